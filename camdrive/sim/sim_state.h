// Run state of the traction and brake simulation.
#pragma once

#include <cstdint>

#include "host/plugin_api.h"

struct SimState {
    // The last handle positions the host gave to SetPower, SetBrake, SetReverser.
    int32_t driverPower = 0;
    int32_t driverBrake = 0;
    int32_t driverReverser = 0;

    // Length of the frame in ms: this frame's time minus prevTime, the time
    // of the previous frame (0 at load, so the first frame's length is the
    // host's time itself).
    int32_t frameMs = 0;
    int32_t prevTime = 0;
    // Brake cylinder pressure of the previous frame, kPa.
    float prevBc = 0.0f;
};

extern SimState sim;

// Frame length of this frame (taken after the handle command's switch rules,
// which still see the previous frame's length).
void takeFrameLength(const VehicleState& state);

// End of the frame: this frame's values become the previous frame's.
void keepPreviousFrameValues(const VehicleState& state);
