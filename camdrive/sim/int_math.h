// int32 arithmetic of the simulation that any input may push to the ends of
// the range: none of it overflows.
#pragma once

#include <cstdint>
#include <limits>

// a + b, held at the ends of int32 instead of overflowing (a timer that
// counts a huge frame stays at the top rather than wrapping to negative).
inline int32_t saturatingAdd(int32_t a, int32_t b) {
    const int64_t sum = int64_t{a} + b;
    if (sum > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    if (sum < std::numeric_limits<int32_t>::min()) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(sum);
}

// -a with int32 wrap-around: the one value without a negative, INT32_MIN,
// stays INT32_MIN.
inline int32_t wrappingNegate(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }
