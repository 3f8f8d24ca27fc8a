// Run state of the traction and brake simulation.
#pragma once

#include <cstdint>

struct SimState {
    // The last handle positions the host gave to SetPower, SetBrake, SetReverser.
    int32_t driverPower = 0;
    int32_t driverBrake = 0;
    int32_t driverReverser = 0;
};

extern SimState sim;
