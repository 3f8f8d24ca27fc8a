#include "timerstop/timerstop.h"

#include <algorithm>
#include <cmath>

#include "platform/keyboard.h"
#include "platform/module.h"

namespace timerstop {

State state;

namespace {

// Host clock values and counters are taken as they come: sums and differences
// wrap round in 32 bits instead of overflowing.
int32_t wrappingAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t wrappingSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// Two spacings whose differences lie closer than this are a tie. Halfway
// between two entries (3.125 m, 6.25 m, 9.375 m) the rounded differences can
// come out a last bit apart (at 9.375 m the 70 entry would win); the margin
// lets the lower, stricter entry win every such tie. A nanometre is far below
// what the positions of two frames can resolve.
constexpr double kTieMargin = 1e-9;  // m

}  // namespace

bool overspeed(double distance, int32_t elapsedMs) {
    // An elapsed time of 0 (frames that did not advance the clock) gives an
    // infinite speed if the train moved, which trips, and NaN if it did not,
    // which compares false.
    const double speed = distance / static_cast<double>(elapsedMs) * 3600.0;
    const double spacing = std::fabs(distance);
    size_t nearest = 0;
    double nearestDifference = std::fabs(spacing - speedLimitTable[0] / 7.2);
    for (size_t k = 1; k < speedLimitTable.size(); ++k) {
        const double difference = std::fabs(spacing - speedLimitTable[k] / 7.2);
        if (difference < nearestDifference - kTieMargin) {  // a tie keeps the lower entry
            nearest = k;
            nearestDifference = difference;
        }
    }
    return speed > speedLimitTable[nearest] + 1;
}

namespace {

void timerBeacon() {
    if (!state.armed) {
        state.windowMs = 0;
        state.framesSinceFirst = 0;
        state.firstTime = state.lastTime;
        state.firstLocation = state.lastLocation;
        state.armed = true;
        return;
    }
    // The window stays open either way; only Elapse closes it.
    if (state.windowMs < kWindowMs && state.framesSinceFirst != 0 &&
        overspeed(state.lastLocation - state.firstLocation, wrappingSub(state.lastTime, state.firstTime))) {
        state.tripped = true;
    }
}

HandleCommand elapse(const VehicleState& vehicle, int32_t* panel, int32_t* sound) {
    const int32_t dt = wrappingSub(vehicle.time, state.lastTime);
    state.lastTime = vehicle.time;
    state.lastLocation = vehicle.location;
    if (state.armed) {
        state.framesSinceFirst = wrappingAdd(state.framesSinceFirst, 1);
        state.windowMs = wrappingAdd(state.windowMs, dt);
    }
    // Unsigned, so a window driven negative by a clock jump closes too.
    if (static_cast<uint32_t>(state.windowMs) > static_cast<uint32_t>(kWindowMs)) {
        state.armed = false;
    }

    HandleCommand command{};
    command.power = state.driverPower;
    command.brake = state.tripped ? state.emergencyNotch : state.driverBrake;
    command.reverser = state.doorsClosed ? state.driverReverser : 0;
    command.constantSpeed = 0;

    if (state.resetPressSound) {
        sound[kSoundResetPressed] = kSoundPlayOnce;
        state.resetPressSound = false;
    } else if (state.resetReleaseSound) {
        sound[kSoundResetPressed] = kSoundStop;
        sound[kSoundResetReleased] = kSoundPlayOnce;
        state.resetReleaseSound = false;
    } else {
        sound[kSoundResetPressed] = kSoundContinue;
        sound[kSoundResetReleased] = kSoundContinue;
    }

    panel[kPanelTrippedLamp] = state.tripped ? 1 : 0;
    panel[kPanelNormalLamp] = state.tripped ? 0 : 1;
    return command;
}

void beacon(const BeaconData& data) {
    if (data.type != kTimerBeaconType) {
        return;
    }
    switch (data.optional) {
        case -1:
            timerBeacon();
            break;
        case 0:
        case 1:
        case 2:
        case 3:
            if (data.signal == data.optional) {
                timerBeacon();
            }
            break;
        case 5:
            if (data.signal == 0) {
                state.tripped = true;
            }
            break;
        case 6:
            state.tripped = true;
            break;
        default:
            break;
    }
}

void keyDown(int32_t key) {
    if (key != kResetKey) {
        return;
    }
    if (platform::keyHeld(platform::kVirtualKeyShift)) {
        state.tripped = true;  // test trip
    } else if (!state.resetHeld) {
        state.resetHeld = true;
        state.tripped = false;
        state.windowMs = 0;
        state.resetPressSound = true;
    }
}

void keyUp(int32_t key) {
    if (key == kResetKey && state.resetHeld) {
        state.resetHeld = false;
        state.resetReleaseSound = true;
    }
}

}  // namespace
}  // namespace timerstop

// timerstop needs nothing from its own file path.
void onModuleAttach() {}

using timerstop::state;

// Nothing here can throw, so the exports need no guard.
extern "C" {

void Load() {}

void Dispose() {}

int32_t GetPluginVersion() { return kPluginInterfaceVersion; }

void SetVehicleSpec(VehicleSpec spec) {
    // More notches than a cab can have count as that many, so a trip still
    // brakes instead of wrapping round to a negative notch.
    state.emergencyNotch = std::min(spec.brakeNotches, timerstop::kMaxBrakeNotches) + 1;
}

void Initialize(int32_t) {
    state.windowMs = 1000;
    state.lastTime = 0;
    state.framesSinceFirst = 0;
    state.armed = false;
    state.tripped = false;
}

HandleCommand Elapse(VehicleState vehicle, int32_t* panel, int32_t* sound) {
    return timerstop::elapse(vehicle, panel, sound);
}

void SetPower(int32_t notch) { state.driverPower = notch; }

void SetBrake(int32_t notch) { state.driverBrake = notch; }

void SetReverser(int32_t position) { state.driverReverser = position; }

void KeyDown(int32_t key) { timerstop::keyDown(key); }

void KeyUp(int32_t key) { timerstop::keyUp(key); }

void HornBlow(int32_t) {}

void DoorOpen() { state.doorsClosed = false; }

void DoorClose() { state.doorsClosed = true; }

void SetSignal(int32_t) {}

void SetBeaconData(BeaconData beacon) { timerstop::beacon(beacon); }
}
