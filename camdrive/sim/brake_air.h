// The brake air system: learns the straight air pipe pressure of each
// service brake notch, works out the pressures the cab gauges show, and
// decides the air sounds ("air\sap.wav", the air loop and the brake pipe's
// sound index 239). Each function is one place in Elapse; all state is in
// `sim` and the table in `frame`.
#pragma once

#include "host/plugin_api.h"

// Pressures beyond this (kPa, either sign) count as this much; a NaN counts
// as 0. Far outside anything a brake holds, small enough that sums of a few
// of them stay finite.
inline constexpr float kPressureBound = 1.0e6f;
// How long the straight air pipe must stay unchanged before its pressure is
// learned for the notch, and how long it must not fall before the exhaust
// sound stops.
inline constexpr int32_t kLearnSteadyMs = 500;
inline constexpr int32_t kExhaustStopMs = 125;
inline constexpr float kShownBcMax = 320.0f;

// After the frame length is taken: the steadiness of the straight air pipe
// and, once it has been steady for more than 500 ms on a settled brake
// notch outside the key-9 mode, the learning of that notch's pressure.
void learnBrakePressures(const HandleCommand& command, const VehicleState& state);

// Just before the sound commands are written: index 239 sounds while the
// brake pipe pressure rises.
void setBrakePipeSound(const VehicleState& state);

// After the switch lamps: the shown straight air pipe and brake cylinder
// pressures, the exhaust sound and the air loop's volume.
void updateBrakeAir(const HandleCommand& command, const VehicleState& state);

// End of the frame: prevBc, prevShownBc, prevBp, prevSap, prevShownSap.
void keepBrakeAirPrevious(const VehicleState& state);

// Initialize: the previous frame's host pressures start from 0.
void resetBrakeAirRun();

// A host pressure as the gauges use it: NaN is 0, the rest within kPressureBound.
float boundedPressure(float pressure);
