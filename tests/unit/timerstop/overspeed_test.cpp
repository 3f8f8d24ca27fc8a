// The speed test between two beacons: nearest tabulated spacing, ties to the
// lower entry, and the limit one km/h above the entry.
#include <gtest/gtest.h>

#include <cstdint>

#include "timerstop/timerstop.h"

namespace {

struct Case {
    const char* what;
    double distance;  // m
    int32_t elapsedMs;
    bool tripped;
};

// Each pair of neighbouring rows sits on either side of the limit that the
// row's spacing stands for, so a wrong entry or a wrong comparison shows.
const Case cases[] = {
    {"8.333 m in 450 ms is 66.7 km/h, entry 60", 8.333, 450, true},
    {"8.333 m in 520 ms is 57.7 km/h, entry 60", 8.333, 520, false},
    {"6.25 m is a tie of 40 and 50; 45 km/h is over 40's limit", 6.25, 500, true},
    {"6.25 m in 600 ms is 37.5 km/h, under 40's limit", 6.25, 600, false},
    {"3.125 m is a tie of 20 and 25; 22.5 km/h is over 20's limit", 3.125, 500, true},
    {"9.375 m is a tie of 65 and 70; 67.5 km/h is over 65's limit", 9.375, 500, true},
    {"9.375 m in 520 ms is 64.9 km/h, under 65's limit", 9.375, 520, false},
    {"11.25 m in 500 ms is exactly 81 km/h, not over entry 80's limit", 11.25, 500, false},
    {"11.25 m in 499 ms is just over entry 80's limit", 11.25, 499, true},
    {"20 m lies past the table: entry 80, 144 km/h", 20.0, 500, true},
    {"20 m in 900 ms is 80 km/h, under entry 80's limit", 20.0, 900, false},
    {"0.1 m is nearest entry 5; 3.6 km/h", 0.1, 100, false},
    {"0.1 m in 50 ms is 7.2 km/h, over entry 5's limit", 0.1, 50, true},
    {"running backwards gives a negative speed", -8.333, 450, false},
    {"moving in a frame that did not advance the clock", 1.0, 0, true},
    {"standing in a frame that did not advance the clock", 0.0, 0, false},
};

TEST(TimerstopOverspeed, NearestSpacingAndItsLimit) {
    for (const auto& c : cases) {
        EXPECT_EQ(timerstop::overspeed(c.distance, c.elapsedMs), c.tripped) << c.what;
    }
}

}  // namespace
