// Run state of the plug-in frame: the train's brake notch counts and the
// brake pressure of each service notch.
#pragma once

#include <cstdint>
#include <vector>

#include "host/plugin_api.h"

struct BrakeNotchPressure {
    uint8_t learned = 0;
    float pressure = 0.0f;  // kPa
};

// The most service brake notches a train can have here; a specification with
// more counts as this many.
inline constexpr int32_t kMaxBrakeNotches = 255;

struct FrameState {
    int32_t brakeNotchCount = 0;
    int32_t emergencyNotch = 0;
    // One entry per brake notch 0..brakeNotchCount.
    std::vector<BrakeNotchPressure> brakeNotchPressureTable;
    uint32_t learnedEntryCount = 0;
};

extern FrameState frame;

// Sets the notch counts and lays out the pressure table afresh for a train
// with spec.brakeNotches service notches (at most kMaxBrakeNotches).
void applyVehicleSpec(const VehicleSpec& spec);
