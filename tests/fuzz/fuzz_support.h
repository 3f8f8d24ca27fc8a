// Shared by the fuzz targets: the input as a configuration file, and the
// only exception a reader may end with.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "camdrive/config/curve_table.h"
#include "camdrive/ground/load_errors.h"
#include "camdrive/ground/text_reading.h"

namespace fuzz {

inline std::string_view input(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Runs a reader on the input; a LoadError is a normal end, every other
// exception escapes and is reported by the fuzzer.
template <typename Reader>
void read(std::string_view bytes, TextDecoding decoding, Reader&& reader) {
    TextFile file = textFromBytes(bytes, decoding, "fuzz.txt");
    try {
        reader(file);
    } catch (const LoadError& error) {
        if (error.line < 1 || error.line > file.lineNumber) {
            std::abort();
        }
    }
}

// A built table is ascending in x (NaN last) and every lookup is safe.
inline void checkCurve(const CurveTable& table) {
    for (size_t i = 1; i < table.points.size(); ++i) {
        float before = table.points[i - 1].x;
        float x = table.points[i].x;
        if (std::isnan(before) ? !std::isnan(x) : x < before) {
            std::abort();
        }
    }
    for (float x : {-1e30f, -1.0f, 0.0f, 0.5f, 10.0f, 1e30f, NAN, INFINITY}) {
        (void)table.lookup(x);
    }
    (void)table.maxPoint();
}

}  // namespace fuzz
