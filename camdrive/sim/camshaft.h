// The camshaft's power side, recognised from the motor current: the events
// of each frame against the current curves with their latches, the ordered
// rules that play the camshaft's sounds, the busy state and the re-arming
// of the start sounds at a stop.
#pragma once

#include "host/plugin_api.h"

// Every camshaft event of the frame in its order, the brake side's included,
// then the end of powering and of dynamic braking. May raise driverPower
// from 1 or 2 to 3. The command's power is still the chain's here.
void evaluateCamshaftEvents(const VehicleState& state, const HandleCommand& command);

// The fourteen sound rules in their order.
void playCamshaftSounds(const VehicleState& state, const HandleCommand& command);

// camshaftBusy from this frame's events.
void updateCamshaftBusy();

// At a stop the start sounds are armed again.
void detectStop();

// After the previous-frame copies: this frame's events become latched.
void latchCamshaftEvents();

// After the command's last reverser rule: a frame without current clears
// the latches, and the next alternating step sound is shindan2.
void clearLatchesWithoutCurrent();
