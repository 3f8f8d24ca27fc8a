// Run state of the traction and brake simulation. It lies beneath sim/ and
// cab/, because the cab reads it too (the frame length, the driver's brake
// notch, the shown pressures, speed, current and voltage).
#pragma once

#include <cstdint>

#include "host/plugin_api.h"

struct SimState {
    // Handles: the last positions the host gave to SetPower, SetBrake and
    // SetReverser (driverPower may be raised to 3 by the camshaft).
    int32_t driverPower = 0;
    int32_t driverBrake = 0;
    int32_t driverReverser = 0;
    bool brakeIncreased = false;

    // Per-frame inputs and their previous-frame copies.
    float absSpeed = 0.0f;    // km/h
    float absCurrent = 0.0f;  // A
    // Length of the frame in ms: this frame's time minus prevTime, the time
    // of the previous frame (0 at load, so the first frame's length is the
    // host's time itself).
    int32_t frameMs = 0;
    int32_t prevTime = 0;
    float acceleration = 0.0f;  // km/h per s
    float prevAbsSpeed = 0.0f;
    float prevAbsCurrent = 0.0f;
    float prevCurrent = 0.0f;  // signed

    // Camshaft progression: events of this frame and their latches.
    bool start1Armed = false;
    bool start2Armed = false;
    bool curve1Event = false;
    bool curve1Latched = false;
    bool transitionEvent = false;
    bool transitionLatched = false;
    bool curve4Zone = false;
    bool curve4Latched = false;
    bool curve8Event = false;
    bool curve8Latched = false;
    bool curve10Event = false;
    bool curve10Latched = false;
    bool camshaftBusy = false;

    // Camshaft reversal and reset.
    bool camshaftHome = false;
    bool brakeEndReached = false;
    bool brakeCurveEvent = false;
    bool forwardSelected = false;
    bool backwardSelected = false;
    bool forwardRun = false;
    bool backwardRun = false;
    uint32_t reverser2ResumeFrame = 0;

    // Motor current, breaker and line voltage.
    float brakeCurveFirstValue = 0.0f;  // A
    float brakeCurveLastValue = 0.0f;   // A
    int32_t breakerDelayTimer = 0;      // ms
    float lineVoltageBase = 0.0f;       // V
    float lineVoltage = 0.0f;           // V
    int32_t voltageTimer = 0;           // ms

    // Constants of the notch files, taken once at the end of Load.
    float currentLimitingValueEmpty = 0.0f;  // A
    int32_t breakerDelayMs = 0;
    float noLoadCurrent = 0.0f;  // A
    int32_t holdingNotch = 100;
    bool holdingInhibit = false;

    // Brake air system, kPa and ms.
    float prevSap = 0.0f;
    float prevBc = 0.0f;
    float prevBp = 0.0f;
    int32_t sapSteadyMs = 0;
    float sapOffset = 0.0f;
    float shownSap = 0.0f;
    float prevShownSap = 0.0f;
    float bcOffset = 0.0f;
    float shownBc = 0.0f;
    float prevShownBc = 0.0f;
    int32_t sapHoldMs = 0;
    float airLoopVolume = 0.0f;
};

extern SimState sim;

// Frame length of this frame (taken after the handle command's switch rules,
// which still see the previous frame's length).
void takeFrameLength(const VehicleState& state);
