// Run state of the cab's key switches, doors and sweep, and of the keyboard
// brake filter. It lies beneath cab/ and sim/, because the simulation reads
// it too (key 9 and its follow-up, the doors, the accepted brake notch).
#pragma once

#include <bitset>
#include <cstdint>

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
