/*
 * Turns handle moves into run state in sim and sound requests, then shapes the frame's handle
 * command from that state. The move functions compare the new notch with the stored one before
 * overwriting it, so the store comes last on each path. Pending flags set here only ask for a
 * sound; the camshaft's sound rules play it later. In a frame takeFrameInputs goes first, because
 * the acceleration and the 5 km/h sounds compare its absSpeed with prevAbsSpeed, and
 * keepPreviousTractionValues follows them.
 */
#include "camdrive/sim/handle_input.h"

#include <cmath>
#include <limits>

#include "camdrive/ground/frame_state.h"
#include "camdrive/ground/sim_state.h"
#include "camdrive/ground/sound_requests.h"
#include "camdrive/ground/switch_state.h"
#include "camdrive/sim/camshaft_reversal.h"
#include "camdrive/sound/audio_engine.h"
#include "camdrive/sound/effect_sounds.h"

namespace {

// Host sounds of the brake handle and of passing 5 km/h.
constexpr int kSoundBrakeFromEmergency = 220;
constexpr int kSoundBrakeRelease = 243;
constexpr int kSoundBrakeStep = 244;
constexpr int kSoundBelow5 = 97;
constexpr int kSoundAbove5 = 98;
constexpr float kSpeedSoundThreshold = 5.0f;  // km/h

void stopIfPlaying(SoundVoice& voice) {
    if (voice.isPlaying()) {
        voice.stop(audio.operationSet);
    }
}

}  // namespace

void movePowerHandle(int32_t notch) {
    auto& s = sim;
    auto& fx = effectSounds;
    sendCamshaftHomeAfterBrakeEnd();
    // Moving from 0 straight to 3 requests both start sounds, from 1 to 3 only start2. Each
    // request disarms its sound, so notching off and on again stays silent until it is re-armed.
    if (notch >= 1 && s.driverPower == 0 && s.start1Armed) {
        fx.start1Sound.pending = true;
        s.start1Armed = false;
    }
    if (notch >= 2) {
        if (s.driverPower < 2 && s.start2Armed) {
            fx.start2Sound.pending = true;
            s.start2Armed = false;
        }
        s.driverPower = notch;
        return;
    }
    if (notch == 0) {
        fx.start1Sound.pending = false;
        stopIfPlaying(fx.start1Sound);
        fx.start2Sound.pending = false;
        stopIfPlaying(fx.start2Sound);
        // With the brake still applied the breaker delay keeps counting through a power-off.
        if (s.driverBrake == 0) {
            s.breakerDelayTimer = 0;
        }
    }
    s.driverPower = notch;
}

void moveBrakeHandle(int32_t notch) {
    auto& s = sim;
    const int32_t emergency = frame.emergencyNotch;
    const int32_t serviceMax = frame.brakeNotchCount;
    // Taken before any branch stores driverBrake, since two of them return early; a repeated notch
    // counts as no increase.
    s.brakeIncreased = notch > s.driverBrake;
    if (notch == 0) {
        // The release sounds add up: with 8 service notches, going from 9 to 0 requests 220, 244
        // and 243, from 1 to 0 only 243.
        if (s.driverBrake > serviceMax) {
            requestSoundStart(kSoundBrakeFromEmergency);
        }
        if (s.driverBrake > 1) {
            requestSoundStart(kSoundBrakeStep);
        }
        requestSoundStart(kSoundBrakeRelease);
        sendCamshaftHomeAfterBrakeEnd();
        effectSounds.reverser2Sound.pending = false;
        if (s.driverPower >= 0) {
            s.breakerDelayTimer = 0;
        }
    } else {
        // Applied where no dynamic brake exists: the camshaft runs to its
        // brake end, and the handle makes no sound of its own.
        if (notch != emergency && s.driverReverser != 0 && s.brakeCurveLastValue == 0.0f &&
            !effectSounds.reverser2Sound.pending) {
            // Does nothing unless the camshaft is home, yet the move ends silently either way.
            // Once a run is pending, further notches take the ordinary sound path below.
            requestBrakeRunFromHome();
            s.driverBrake = notch;
            return;
        }
        if (notch == 1) {
            requestSoundStart(kSoundBrakeStep);
            s.driverBrake = 1;
            return;
        }
    }
    // Only reaching full service sounds here: 220 when coming down from emergency, 244 from
    // elsewhere. A step from 3 to 4 of 8 is silent.
    if (s.driverBrake == emergency) {
        if (notch == serviceMax) {
            requestSoundStart(kSoundBrakeFromEmergency);
        }
    } else if (notch == serviceMax) {
        requestSoundStart(kSoundBrakeStep);
    }
    s.driverBrake = notch;
}

void moveReverser(int32_t position) {
    requestRunsForReverser(position);
    sim.driverReverser = position;
}

void resetTractionRun() {
    auto& s = sim;
    s.prevAbsCurrent = 0.0f;
    // A negative value left from an earlier run would pass for the end of dynamic braking and cut
    // power in the first frame.
    s.prevCurrent = 0.0f;
    s.camshaftHome = false;
    s.brakeIncreased = false;
    s.forwardSelected = false;
    s.backwardSelected = false;
    s.forwardRun = false;
    s.backwardRun = false;
    effectSounds.reverser1Sound.pending = false;
    effectSounds.reverser2Sound.pending = false;
    s.start1Armed = true;
    s.start2Armed = true;
}

void takeFrameInputs(const VehicleState& state) {
    sim.absSpeed = std::fabs(state.speed);
    sim.absCurrent = std::fabs(state.current);
}

void takeAcceleration() {
    auto& s = sim;
    const float change = s.absSpeed - s.prevAbsSpeed;
    if (s.frameMs != 0) {
        // From 36.0 to 36.1 km/h in 20 ms gives 0.1 / 20 * 1000 = 5 km/h per s; slowing down is
        // negative in either direction of travel.
        s.acceleration = change / static_cast<float>(s.frameMs) * 1000.0f;
    } else if (change == 0.0f || std::isnan(change)) {
        // A frame of no length: what IEEE division by zero gives, without dividing.
        s.acceleration = std::numeric_limits<float>::quiet_NaN();
    } else {
        s.acceleration = std::copysign(std::numeric_limits<float>::infinity(), change);
    }
}

void requestSpeedSounds() {
    const auto& s = sim;
    // Exactly 5.0 counts as above, so 4.9 to 5.0 sounds once and holding 5.0 stays silent.
    if (s.prevAbsSpeed < kSpeedSoundThreshold && s.absSpeed >= kSpeedSoundThreshold) {
        requestSoundStart(kSoundAbove5);
    }
    if (s.prevAbsSpeed >= kSpeedSoundThreshold && s.absSpeed < kSpeedSoundThreshold) {
        requestSoundStart(kSoundBelow5);
    }
}

void applyPowerAndReverserRules(HandleCommand& command) {
    const auto& s = sim;
    const auto& fx = effectSounds;
    command.power = s.driverPower;
    // Takes away the reverser only; the power notch stays in the command.
    if (!keySwitches.doorsClosed || fx.resetSound.isPlaying()) {
        command.reverser = 0;
    }
    if (fx.reverser1Sound.isPlaying() || fx.reverser2Sound.isPlaying() || fx.reverser3Sound.isPlaying() ||
        fx.notchOffSound.isPlaying() || fx.start1Sound.isPlaying()) {
        command.power = 0;
        if (s.driverBrake > 0) {
            command.reverser = 0;
        }
    }
    // No traction in the first frame after dynamic braking.
    if (s.prevCurrent < 0.0f && command.power > 0) {
        command.power = 0;
    }
}

void cutReverserForOpenDoors(HandleCommand& command) {
    if (!keySwitches.doorsClosed) {
        command.reverser = 0;
    }
}

void keepPreviousTractionValues(const VehicleState& state) {
    sim.prevAbsCurrent = sim.absCurrent;
    // Keeps its sign, because a negative current is how braking is recognised in the next frame.
    sim.prevCurrent = state.current;
    sim.prevAbsSpeed = sim.absSpeed;
}
