/*
 * Copies the notch tables' constants into sim, so the tables must be filled first; a
 * breakerDelayOn of 0.5 becomes 500 ms.
 */
#include "camdrive/sim/notch_constants.h"

#include "camdrive/config/notch_tables.h"
#include "camdrive/ground/numeric.h"
#include "camdrive/ground/sim_state.h"

void takeNotchConstants() {
    sim.holdingInhibit = false;
    sim.currentLimitingValueEmpty = notchTables.currentLimitingValueEmpty;
    sim.breakerDelayMs = truncateToInt32(notchTables.breakerDelayOn * 1000.0f);
    sim.noLoadCurrent = notchTables.noLoadCurrent;
    sim.holdingNotch = static_cast<int32_t>(static_cast<uint32_t>(notchTables.brakeRequiredNotchMax));
}
