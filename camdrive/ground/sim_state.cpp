#include "camdrive/ground/sim_state.h"

SimState sim;

void takeFrameLength(const VehicleState& state) {
    // Wraps rather than overflows when the host's clock jumps a long way.
    sim.frameMs = static_cast<int32_t>(static_cast<uint32_t>(state.time) - static_cast<uint32_t>(sim.prevTime));
    sim.prevTime = state.time;
}
