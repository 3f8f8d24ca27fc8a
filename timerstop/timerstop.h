// timerstop: a two-point timer automatic train stop. Two beacons a short
// distance apart time the train; a train faster than the spacing stands for,
// a stop signal or a trip beacon applies the emergency brake until reset.
#pragma once

#include <array>
#include <cstdint>

#include "host/plugin_api.h"

namespace timerstop {

// Entry k stands for a beacon spacing of speedLimitTable[k] / 7.2 m, the
// distance covered in 0.5 s at that speed. There is no 45 km/h entry.
inline constexpr std::array<int32_t, 15> speedLimitTable = {5, 10, 15, 20, 25, 30, 35, 40,
                                                            50, 55, 60, 65, 70, 75, 80};

// The most service brake notches a train can have.
inline constexpr int32_t kMaxBrakeNotches = 255;

inline constexpr int32_t kWindowMs = 600;
inline constexpr int32_t kResetKey = 4;
inline constexpr int32_t kTimerBeaconType = 7;

inline constexpr int kPanelNormalLamp = 120;
inline constexpr int kPanelTrippedLamp = 121;
inline constexpr int kSoundResetPressed = 24;
inline constexpr int kSoundResetReleased = 25;

struct State {
    int32_t emergencyNotch = 0;
    int32_t driverPower = 0;
    int32_t driverBrake = 0;
    int32_t driverReverser = 0;
    bool doorsClosed = false;
    int32_t lastTime = 0;
    double lastLocation = 0.0;
    bool armed = false;
    int32_t windowMs = 0;
    int32_t framesSinceFirst = 0;
    int32_t firstTime = 0;
    double firstLocation = 0.0;
    bool tripped = false;
    bool resetHeld = false;
    bool resetPressSound = false;
    bool resetReleaseSound = false;
};

extern State state;

// True when the run from the first beacon to now is faster than the limit of
// the nearest tabulated spacing.
bool overspeed(double distance, int32_t elapsedMs);

}  // namespace timerstop
