// The driver's handles and the handle command that Elapse returns: the
// handle moves with their camshaft and brake handle sound requests, the
// per-frame inputs of the simulation and the rules that shape the command.
#pragma once

#include <cstdint>

#include "host/plugin_api.h"

// SetPower, SetBrake (after the keyboard snapshot) and SetReverser.
void movePowerHandle(int32_t notch);
void moveBrakeHandle(int32_t notch);
void moveReverser(int32_t position);

// Initialize: the run state that starts afresh at every run.
void resetTractionRun();

// First in the frame: absSpeed and absCurrent.
void takeFrameInputs(const VehicleState& state);

// After the camshaft events: the acceleration in km/h per s.
void takeAcceleration();

// The 5 km/h sounds: 98 on passing 5 km/h upwards, 97 downwards.
void requestSpeedSounds();

// The command's power is the driver's notch, cut while the doors are open,
// while certain camshaft sounds play and in the first frame after braking.
void applyPowerAndReverserRules(HandleCommand& command);

// At the very end of the frame: no reverser while the doors are open.
void cutReverserForOpenDoors(HandleCommand& command);

// The simulation's previous-frame copies of current and speed.
void keepPreviousTractionValues(const VehicleState& state);
