// The cab's key switches, doors and sweep, and the keyboard filter that holds
// back single brake steps made while a key is held.
#pragma once

#include <bitset>
#include <cstdint>

#include "host/plugin_api.h"

struct KeySwitchState {
    // Toggle switches, each with a latch that is set while its key is down
    // and has already toggled it.
    bool key5Switch = false;
    bool key6Switch = false;
    bool key8Switch = false;
    bool key9Switch = false;
    bool key12Switch = false;
    bool key5Held = false;
    bool key6Held = false;
    bool key8Held = false;
    bool key9Held = false;
    bool key12Held = false;

    bool doorsClosed = false;

    // The sweep shown at panel 97: rate in units per second, phase between
    // -10000 and 10000, and the shaped output.
    float sweepRate = 0.0f;
    float sweepPhase = 10000.0f;
    bool sweepRising = false;
    bool sweepRisingSeen = false;
    float sweepOutput = 10000.0f;

    // Virtual keys held at the start of the last Elapse that had a single
    // brake step to judge, and when SetBrake last raised or lowered the brake
    // notch (trains of more than 11 notches).
    std::bitset<256> heldKeys;
    std::bitset<256> keysAtBrakeUp;
    std::bitset<256> keysAtBrakeDown;
    // The driver's brake notch as the keyboard brake filter accepts it.
    int32_t acceptedBrake = 0;
    // Clear while the filter holds a brake step back from the sub-plug-ins.
    bool brakeForwardGate = true;

    // Follow-up after key 9 is switched off, until the brake cylinder
    // pressure has fallen and then risen for a while.
    bool key9Release = false;
    bool key9WaitFall = false;
    int32_t key9HoldMs = 0;
    int32_t key9RiseMs = 0;
};

extern KeySwitchState keySwitches;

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
