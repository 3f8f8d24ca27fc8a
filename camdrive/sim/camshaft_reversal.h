// The camshaft's runs to and from its brake positions and its return to the
// reset position: reverser1 (start of a run), reverser2 (the run, which the
// reverser handle interrupts and resumes), reverser3 (end of a run) and reset.
#pragma once

#include <cstdint>

#include "host/plugin_api.h"

// SetPower and SetBrake(0): after the brake end the camshaft goes home.
void sendCamshaftHomeAfterBrakeEnd();

// SetBrake where no dynamic brake exists: with the camshaft home, a run to
// the brake side for the reverser's direction.
void requestBrakeRunFromHome();

// SetReverser, before the new position is stored: neutral interrupts a run
// and remembers its frame; a direction requests reverser1 or the run.
void requestRunsForReverser(int32_t position);

// Camshaft events: busy state near the first brake curve, the brake end,
// reverser3 at the end of a run. current is the signed motor current.
void evaluateBrakeSideEvents(float current, const HandleCommand& command);

// Camshaft events: the run back when the motors stop braking.
void evaluateEndOfDynamicBraking(const VehicleState& state);

// Sound rules 1 (reset) and 11 to 13 (reverser1, reverser2, reverser3).
void playResetSound();
void playReverserSounds();

// With a current the camshaft is not at its reset position.
void clearHomeWithCurrent();

// Last in the frame: which direction and run were seen.
void resetDirectionFlags(float current);
