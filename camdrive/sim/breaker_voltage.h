// What the simulation derives from the motor current besides the camshaft's
// power side: the brake curves at this speed, the line breaker's closing
// delay with the camshaft's brake run, the holding notch that the command
// carries while the motors brake, and the line voltage.
#pragma once

#include "host/plugin_api.h"

// Load: the line voltage's random start, 1400 to 1599 V.
void takeRandomLineVoltage();

// Camshaft events: the first and last brake curve at this speed.
void takeBrakeCurveValues();

// End of the camshaft events: a current of zero or more lifts the holding inhibit.
void releaseHoldingInhibit(float current);

// After the command's power and reverser rules: the breaker-on delay, the
// brake run on reverser2RunSound, and the holding notch on the command.
void runBreakerAndHoldingNotch(const VehicleState& state, HandleCommand& command);

// Every 500 ms of the host's clock: a random step of the base and the drop
// of the powering current.
void updateLineVoltage(const VehicleState& state);
