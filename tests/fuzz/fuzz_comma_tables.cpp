// Comma-separated tables: current tables, the no-load table, the needle
// tables and the motor curve files, in both decodings.
#include "camdrive/config/needle_tables.h"
#include "camdrive/config/notch_tables.h"
#include "fuzz_support.h"

// The column list is deliberately awkward: out of order, with 2 twice, and with 0 and the largest
// number. The reader must still give one curve per listed column, seven here, whatever the input
// holds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto bytes = fuzz::input(data, size);
    const std::vector<uint64_t> columns = {1, 2, 3, 2, 8, 0, UINT64_MAX};
    for (auto decoding : {TextDecoding::utf8, TextDecoding::singleByte}) {
        std::vector<CurveTable> curves;
        fuzz::read(bytes, decoding, [&](TextFile& file) { readCurveColumns(file, columns, curves); });
        if (curves.size() != columns.size()) {
            std::abort();
        }
        for (const auto& curve : curves) {
            fuzz::checkCurve(curve);
        }
        CurveTable needle;
        fuzz::read(bytes, decoding, [&](TextFile& file) { readNeedleTable(file, needle); });
        fuzz::checkCurve(needle);
        // Emptied for each decoding, so that the second reading does not start from the first
        // one's table.
        notchTables = {};
        fuzz::read(bytes, decoding, readNoLoadCurrent);
    }
    return 0;
}
