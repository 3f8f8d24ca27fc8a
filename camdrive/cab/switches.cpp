#include "camdrive/cab/switches.h"

#include <cstdint>

#include "camdrive/ground/frame_state.h"
#include "camdrive/ground/sim_state.h"
#include "camdrive/ground/sound_requests.h"
#include "platform/keyboard.h"

namespace {

// Sound indices of the switches.
constexpr int kSoundSwitchOn = 107;
constexpr int kSoundSwitchOff = 108;
constexpr int kSoundKey6Off = 109;
constexpr int kSoundKey6On = 110;
constexpr int kSoundSweepReversal = 111;
constexpr int kSoundDoorClose = 95;
constexpr int kSoundDoorOpen = 96;
constexpr int kSoundKey9OnStart = 223;
constexpr int kSoundKey9OffStart = 224;
constexpr int kSoundKey9On = 227;
constexpr int kSoundKey9Off = 228;
constexpr int kSoundKey9Released = 229;

// Panel indices.
constexpr int kPanelSweep = 97;
constexpr int kPanelKey5Only = 135;
constexpr int kPanelKey5And6 = 136;
constexpr int kPanelKey12 = 252;

// Inverts the switch unless its key has already toggled it since it went
// down. True when it toggled.
bool toggle(bool& switchState, bool& held) {
    if (held) {
        return false;
    }
    held = true;
    switchState = !switchState;
    return true;
}

void toggleWithClick(bool& switchState, bool& held) {
    if (toggle(switchState, held)) {
        requestSoundStart(switchState ? kSoundSwitchOn : kSoundSwitchOff);
    }
}

// int32 sum that wraps around instead of overflowing: a sub-plug-in's brake
// or a jump of the host's clock may be any int32.
int32_t wrappingSum(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Keys held now, from the whole keyboard's state. False when it cannot be read.
bool readHeldKeys(std::bitset<256>& keys) {
    uint8_t state[256];
    if (!platform::keyboardState(state)) {
        return false;
    }
    keys.reset();
    for (size_t key = 0; key < 256; ++key) {
        if (state[key] & 0x80) {
            keys.set(key);
        }
    }
    return true;
}

}  // namespace

void switchKeyDown(int32_t key) {
    auto& s = keySwitches;
    switch (key) {
        case 5:
            if (!platform::keyHeld(platform::kVirtualKeyShift)) {
                toggleWithClick(s.key5Switch, s.key5Held);
            }
            break;
        case 6:
            if (!platform::keyHeld(platform::kVirtualKeyShift) && toggle(s.key6Switch, s.key6Held)) {
                requestSoundStart(s.key6Switch ? kSoundKey6On : kSoundKey6Off);
            }
            break;
        case 8:
            toggleWithClick(s.key8Switch, s.key8Held);
            break;
        case 9:
            if (toggle(s.key9Switch, s.key9Held)) {
                if (s.key9Switch) {
                    requestSoundStop(kSoundKey9Off);
                    requestSoundStart(kSoundKey9On);
                    requestSoundStart(kSoundKey9OnStart);
                } else {
                    requestSoundStop(kSoundKey9On);
                    requestSoundStart(kSoundKey9Off);
                    requestSoundStart(kSoundKey9OffStart);
                }
            }
            break;
        case 12:
            toggleWithClick(s.key12Switch, s.key12Held);
            break;
        case 13:
            s.sweepRate -= kSweepRateStep;
            if (s.sweepRate < 0.0f) {
                s.sweepRate = 0.0f;
            }
            break;
        case 14:
            s.sweepRate += kSweepRateStep;
            if (s.sweepRate > kSweepRateMax) {
                s.sweepRate = kSweepRateMax;
            }
            break;
        default:
            break;
    }
}

void switchKeyUp(int32_t key) {
    auto& s = keySwitches;
    switch (key) {
        case 5: s.key5Held = false; break;
        case 6: s.key6Held = false; break;
        case 8: s.key8Held = false; break;
        case 9: s.key9Held = false; break;
        case 12: s.key12Held = false; break;
        default: break;
    }
}

void openDoors() {
    keySwitches.doorsClosed = false;
    requestSoundStart(kSoundDoorOpen);
}

void closeDoors() {
    keySwitches.doorsClosed = true;
    requestSoundStart(kSoundDoorClose);
}

void clearLoadSwitches() {
    keySwitches.key5Switch = false;
    keySwitches.key6Switch = false;
    keySwitches.key8Switch = false;
}

void filterKeyboardBrake() {
    auto& s = keySwitches;
    const int32_t driverBrake = sim.driverBrake;
    s.brakeForwardGate = true;
    if (frame.brakeNotchCount <= kBrakeFilterNotches) {
        s.acceptedBrake = driverBrake;
        return;
    }
    // Only a single step can be held back, so the keyboard is read only
    // then: every other frame ends as one whose keyboard cannot be read.
    // (The step is measured in 64 bits: notches at the ends of int32 are far
    // apart, not one step across an overflow.)
    const int64_t step = int64_t{driverBrake} - s.acceptedBrake;
    if ((step != 1 && step != -1) || !readHeldKeys(s.heldKeys)) {
        s.acceptedBrake = driverBrake;
        return;
    }
    // A single step made with a key that is still held, and that was not
    // held at the last step the other way, waits until it is released.
    if (step == 1) {
        if ((s.heldKeys & s.keysAtBrakeUp & ~s.keysAtBrakeDown).any()) {
            s.brakeForwardGate = false;
        }
    } else if (step == -1) {
        if ((s.heldKeys & s.keysAtBrakeDown & ~s.keysAtBrakeUp).any()) {
            s.brakeForwardGate = false;
        }
    }
    // Release, full service and emergency always pass.
    if (driverBrake == frame.emergencyNotch || driverBrake == frame.brakeNotchCount || driverBrake == 0) {
        s.brakeForwardGate = true;
        s.acceptedBrake = driverBrake;
    } else if (s.brakeForwardGate) {
        s.acceptedBrake = driverBrake;
    }
}

void takeBrakeKeySnapshot(int32_t notch) {
    auto& s = keySwitches;
    if (frame.brakeNotchCount <= kBrakeFilterNotches) {
        return;
    }
    std::bitset<256> held;
    if (!readHeldKeys(held)) {
        s.keysAtBrakeUp.reset();
        s.keysAtBrakeDown.reset();
        return;
    }
    if (notch > sim.driverBrake) {
        s.keysAtBrakeUp = held;
    } else if (notch < sim.driverBrake) {
        s.keysAtBrakeDown = held;
    }
}

void applySwitchRules(HandleCommand& command, const VehicleState& state) {
    auto& s = keySwitches;
    if (s.key8Switch && command.power == 0 && command.brake > 0) {
        command.reverser = 0;
    }
    if (s.key9Switch) {
        if (command.brake == 0 && command.power == 0) {
            command.reverser = 0;
        }
        // Beyond emergency: with the motors braking the chain's notch rides on top.
        if (state.current < 0.0f && command.power >= 0) {
            command.brake = wrappingSum(wrappingSum(command.brake, frame.emergencyNotch), 1);
        } else if (command.brake != frame.emergencyNotch) {
            command.brake = wrappingSum(frame.emergencyNotch, 1);
        }
        s.key9Release = true;
        s.key9WaitFall = true;
        s.key9HoldMs = 0;
        s.key9RiseMs = 0;
        return;
    }
    if (!s.key9Release) {
        return;
    }
    // After switch-off: wait for the brake cylinder to fall, then time how
    // long it does not fall and how long it rises. frameMs still holds the
    // previous frame's length here.
    const float bc = state.brakeCylinderPressure;
    if (bc >= sim.prevBc && !s.key9WaitFall) {
        s.key9HoldMs = wrappingSum(s.key9HoldMs, sim.frameMs);
    }
    if (bc > sim.prevBc && !s.key9WaitFall) {
        s.key9RiseMs = wrappingSum(s.key9RiseMs, sim.frameMs);
    }
    if (bc < sim.prevBc) {
        s.key9WaitFall = false;
    }
    if (s.key9HoldMs > kKey9TimerLimitMs) {
        requestSoundStop(kSoundKey9Off);
    }
    if (s.key9RiseMs > kKey9TimerLimitMs) {
        s.key9Release = false;
        requestSoundStart(kSoundKey9Released);
    }
}

float shapeSweep(float p) {
    constexpr float A = kSweepAmplitude;
    if (p > 0.7f * A) {
        return (1.0f - 0.975f) / (1.0f - 0.7f) * (p - 0.7f * A) + 0.975f * A;
    }
    if (p > 0.1f * A) {
        return (0.975f - 0.025f) / (0.7f - 0.1f) * (p - 0.1f * A) + 0.025f * A;
    }
    if (p > -0.1f * A) {
        return 0.025f / 0.1f * p;
    }
    if (p > -0.7f * A) {
        return (0.975f - 0.025f) / (0.7f - 0.1f) * (p + 0.1f * A) - 0.025f * A;
    }
    return (1.0f - 0.975f) / (1.0f - 0.7f) * (p + 0.7f * A) - 0.975f * A;
}

void moveSweep() {
    auto& s = keySwitches;
    // The reversal of the previous frame is heard before the sweep moves on.
    if (s.sweepRising != s.sweepRisingSeen && s.sweepRate >= kSweepReversalSoundRate) {
        requestSoundStart(kSoundSweepReversal);
    }
    s.sweepRisingSeen = s.sweepRising;

    const float d = s.sweepRate / 1000.0f * static_cast<float>(sim.frameMs);
    s.sweepPhase += s.sweepRising ? d : -d;
    if (s.sweepPhase > kSweepAmplitude) {
        s.sweepPhase = kSweepAmplitude;
        s.sweepRising = false;
    } else if (s.sweepPhase < -kSweepAmplitude) {
        s.sweepPhase = -kSweepAmplitude;
        s.sweepRising = true;
    }
    s.sweepOutput = shapeSweep(s.sweepPhase);
}

void showSwitchLamps(int32_t* panel) {
    const auto& s = keySwitches;
    panel[kPanelKey5Only] = s.key5Switch && !s.key6Switch ? 1 : 0;
    panel[kPanelKey5And6] = s.key5Switch && s.key6Switch ? 1 : 0;
    panel[kPanelSweep] = static_cast<int32_t>(s.sweepOutput);
}

void showKey12Lamp(int32_t* panel) { panel[kPanelKey12] = keySwitches.key12Switch ? 1 : 0; }
