// Run state of the traction and brake simulation.
#pragma once

#include <cstdint>

struct SimState {
    // The last handle positions the host gave to SetPower, SetBrake, SetReverser.
    int32_t driverPower = 0;
    int32_t driverBrake = 0;
    int32_t driverReverser = 0;

    // Constants of the notch files, taken once at the end of Load.
    float currentLimitingValueEmpty = 0.0f;  // A
    int32_t breakerDelayMs = 0;
    float noLoadCurrent = 0.0f;  // A
    int32_t holdingNotch = 0;
    uint8_t holdingInhibit = 0;
};

extern SimState sim;

// Clears holdingInhibit and copies the notch files' constants from
// notchTables: breakerDelayMs is breakerDelayOn in whole milliseconds
// (toward zero; NaN gives 0, beyond int32 the nearest int32), holdingNotch
// the low 32 bits of brakeRequiredNotchMax.
void takeNotchConstants();
