#include "camdrive/sim/sim_state.h"

#include <cmath>

#include "camdrive/config/notch_tables.h"
#include "camdrive/sim/brake_air.h"

SimState sim;

void takeFrameLength(const VehicleState& state) {
    // Wraps rather than overflows when the host's clock jumps a long way.
    sim.frameMs = static_cast<int32_t>(static_cast<uint32_t>(state.time) - static_cast<uint32_t>(sim.prevTime));
    sim.prevTime = state.time;
}

void keepPreviousFrameValues(const VehicleState& state) { keepBrakeAirPrevious(state); }

namespace {

// Truncates toward zero; a float outside int32 has no int32 value of its own.
int32_t truncateToInt32(float value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 2147483648.0f) {
        return INT32_MAX;
    }
    if (value <= -2147483648.0f) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}

}  // namespace

void takeNotchConstants() {
    sim.holdingInhibit = false;
    sim.currentLimitingValueEmpty = notchTables.currentLimitingValueEmpty;
    sim.breakerDelayMs = truncateToInt32(notchTables.breakerDelayOn * 1000.0f);
    sim.noLoadCurrent = notchTables.noLoadCurrent;
    sim.holdingNotch = static_cast<int32_t>(static_cast<uint32_t>(notchTables.brakeRequiredNotchMax));
}
