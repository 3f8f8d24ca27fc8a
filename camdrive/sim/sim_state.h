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

    // Constants of the notch files, taken once at the end of Load.
    float currentLimitingValueEmpty = 0.0f;  // A
    int32_t breakerDelayMs = 0;
    float noLoadCurrent = 0.0f;  // A
    int32_t holdingNotch = 100;
    uint8_t holdingInhibit = 0;
};

extern SimState sim;

// Frame length of this frame (taken after the handle command's switch rules,
// which still see the previous frame's length).
void takeFrameLength(const VehicleState& state);

// End of the frame: this frame's values become the previous frame's.
void keepPreviousFrameValues(const VehicleState& state);

// Clears holdingInhibit and copies the notch files' constants from
// notchTables: breakerDelayMs is breakerDelayOn in whole milliseconds
// (toward zero; NaN gives 0, beyond int32 the nearest int32), holdingNotch
// the low 32 bits of brakeRequiredNotchMax.
void takeNotchConstants();
