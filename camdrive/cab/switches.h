// The cab's key switches, doors and sweep, and the keyboard filter that holds
// back single brake steps made while a key is held.
#pragma once

#include <cstdint>

#include "camdrive/ground/switch_state.h"
#include "host/plugin_api.h"

inline constexpr float kSweepAmplitude = 10000.0f;
inline constexpr float kSweepRateStep = 1000.0f;
inline constexpr float kSweepRateMax = 50000.0f;
inline constexpr float kSweepReversalSoundRate = 1.5f * kSweepAmplitude;
inline constexpr int32_t kKey9TimerLimitMs = 100;
// The keyboard brake filter only works on trains with more service notches.
inline constexpr int32_t kBrakeFilterNotches = 11;

// Host key events, after they have gone to the sub-plug-ins.
void switchKeyDown(int32_t key);
void switchKeyUp(int32_t key);

void openDoors();
void closeDoors();

// Load clears the switches of keys 5, 6 and 8; key 9 and 12 keep theirs.
void clearLoadSwitches();

// Start of Elapse: decides acceptedBrake and brakeForwardGate from the keys held now.
void filterKeyboardBrake();

// SetBrake, before the new notch is stored: remembers the keys held at a
// raise or a lowering of the brake notch.
void takeBrakeKeySnapshot(int32_t notch);

// The key-8 and key-9 rules on the merged handle command, and the key-9 follow-up.
void applySwitchRules(HandleCommand& command, const VehicleState& state);

// Once per frame, with this frame's length: the reversal sound, then the move.
void moveSweep();
// The shaped sweep position: slow near the ends and the middle.
float shapeSweep(float phase);

// Panel 135, 136 (switch lamps) and 97 (sweep).
void showSwitchLamps(int32_t* panel);
// Panel 252: the key-12 switch.
void showKey12Lamp(int32_t* panel);
