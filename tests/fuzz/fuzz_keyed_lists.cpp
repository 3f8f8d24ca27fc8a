// Keyed comma lists: the power and brake parameter files.
#include "camdrive/config/notch_tables.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto bytes = fuzz::input(data, size);
    notchTables = {};
    fuzz::read(bytes, TextDecoding::utf8, readPowerParams);
    const auto& tables = notchTables;
    // The curves are either still absent or match the columns one to one; any other size aborts,
    // which the fuzzer reports as a crash.
    if (!tables.powerCurrentCurves.empty() && tables.powerCurrentCurves.size() != tables.powerCurrentColumns.size()) {
        std::abort();
    }
    fuzz::read(bytes, TextDecoding::utf8, readBrakeParams);
    return 0;
}
