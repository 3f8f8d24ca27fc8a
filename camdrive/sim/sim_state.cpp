/*
 * Holds the simulation's shared run state and fills in its frame length and notch constants. Call
 * takeFrameLength once a frame: it moves prevTime on, so a second call with the same time gives a
 * length of 0.
 */
#include "camdrive/sim/sim_state.h"

#include "camdrive/config/notch_tables.h"
#include "camdrive/ground/numeric.h"

SimState sim;

void takeFrameLength(const VehicleState& state) {
    // Wraps rather than overflows when the host's clock jumps a long way.
    sim.frameMs = static_cast<int32_t>(static_cast<uint32_t>(state.time) - static_cast<uint32_t>(sim.prevTime));
    sim.prevTime = state.time;
}

void takeNotchConstants() {
    sim.holdingInhibit = false;
    sim.currentLimitingValueEmpty = notchTables.currentLimitingValueEmpty;
    sim.breakerDelayMs = truncateToInt32(notchTables.breakerDelayOn * 1000.0f);
    sim.noLoadCurrent = notchTables.noLoadCurrent;
    sim.holdingNotch = static_cast<int32_t>(static_cast<uint32_t>(notchTables.brakeRequiredNotchMax));
}
