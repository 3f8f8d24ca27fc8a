#include "camdrive/sim/camshaft_reversal.h"

#include <algorithm>
#include <cmath>

#include "camdrive/ground/frame_state.h"
#include "camdrive/ground/sim_state.h"
#include "camdrive/sound/audio_engine.h"
#include "camdrive/sound/effect_sounds.h"
#include "platform/audio.h"

namespace {

// Tolerance of the brake-side curve tests, and the first brake curve's
// value below which it never lights the busy lamp (A).
constexpr float kBrakeCurveBand = 10.0f;
constexpr float kBrakeCurveBusyMin = 11.0f;
// At this speed and above the run back is heard whole (km/h); below it
// starts later in the sound, at standstill at 8/9 of its length.
constexpr float kRunBackFullSpeed = 80.0f;
constexpr float kRunBackSpeedSpan = 90.0f;

// The sample frame of reverser2.wav from which the run back starts at this
// speed. A speed that is not a number, or any value the float arithmetic
// cannot turn into a frame of the sound, starts it from the beginning.
uint32_t runBackFrame(float absSpeed) {
    const uint32_t frames = effectSounds.reverser2Frames;
    const float share = std::max(0.0f, kRunBackFullSpeed - absSpeed) / kRunBackSpeedSpan;
    const float frame = share * static_cast<float>(frames);
    if (!(frame >= 0.0f) || frame >= static_cast<float>(frames)) {
        return 0;
    }
    return static_cast<uint32_t>(frame);
}

bool anyReverserSoundPlaying() {
    const auto& fx = effectSounds;
    return fx.reverser1Sound.isPlaying() || fx.reverser2Sound.isPlaying() || fx.reverser3Sound.isPlaying();
}

// A run to or from the brake side for a reverser direction: `selected` and
// `run` are that direction's flags, `otherSelected` and `otherRun` the other's.
void selectDirection(bool& selected, bool& otherSelected, bool& run, bool& otherRun) {
    auto& s = sim;
    auto& fx = effectSounds;
    const uint32_t k = s.reverser2ResumeFrame;
    if (!selected) {
        if (k == 0 && !s.camshaftHome) {
            fx.reverser1Sound.pending = true;
        }
        selected = true;
        otherSelected = false;
    }
    const bool braking = s.driverBrake != 0 && s.driverBrake != frame.emergencyNotch;
    if (((!run && braking) || k != 0) && s.brakeCurveLastValue == 0.0f && !fx.reverser2Sound.pending &&
        !fx.reverser2Sound.isPlaying() && !fx.reverser3Sound.isPlaying()) {
        run = true;
        otherRun = false;
        fx.reverser2Sound.pending = true;
    }
}

}  // namespace

void sendCamshaftHomeAfterBrakeEnd() {
    auto& s = sim;
    if (s.brakeEndReached) {
        s.camshaftHome = true;
        s.brakeEndReached = false;
        effectSounds.resetSound.pending = true;
    }
}

void requestBrakeRunFromHome() {
    auto& s = sim;
    if ((s.driverReverser == 1 || s.driverReverser == -1) && s.camshaftHome) {
        effectSounds.reverser2Sound.pending = true;
        s.camshaftHome = false;
        s.forwardRun = s.driverReverser == 1;
        s.backwardRun = s.driverReverser == -1;
    }
}

void requestRunsForReverser(int32_t position) {
    auto& s = sim;
    auto& fx = effectSounds;
    switch (position) {
        case 1:
            selectDirection(s.forwardSelected, s.backwardSelected, s.forwardRun, s.backwardRun);
            break;
        case -1:
            selectDirection(s.backwardSelected, s.forwardSelected, s.backwardRun, s.forwardRun);
            break;
        case 0:
            s.brakeEndReached = false;
            s.breakerDelayTimer = 0;
            // A run that is sounding stops where it is and goes on from
            // there at the next move to a direction.
            if (fx.reverser2Sound.isPlaying()) {
                s.reverser2ResumeFrame = reverser2FrameOf(fx.reverser2Sound);
                fx.reverser2Sound.stop(platform::kCommitNow);
            } else {
                s.reverser2ResumeFrame = 0;
            }
            fx.reverser2Sound.pending = false;
            fx.reverser3Sound.pending = false;
            fx.reverser3Sound.stop(platform::kCommitNow);
            break;
        default:
            break;
    }
}

void evaluateBrakeSideEvents(float current, const HandleCommand& command) {
    auto& s = sim;
    auto& fx = effectSounds;
    const float first = s.brakeCurveFirstValue;
    const float last = s.brakeCurveLastValue;

    s.brakeCurveEvent = std::fabs(s.absCurrent - first) < kBrakeCurveBand && current < 0.0f &&
                        first > kBrakeCurveBusyMin &&
                        (fx.shindan1Sound.isPlaying() || fx.shindan2Sound.isPlaying() ||
                         fx.reverser2RunSound.isPlaying());

    // The brake end: the braking current on the last brake curve, or a
    // brake applied where no dynamic brake exists, once no run is left to do.
    if (std::fabs(s.absCurrent - last) < kBrakeCurveBand && current < 0.0f) {
        s.brakeEndReached = true;
    } else if (command.brake != 0 && command.brake != frame.emergencyNotch && last == 0.0f && command.power == 0 &&
               command.reverser != 0 && !fx.reverser1Sound.pending && !fx.reverser1Sound.isPlaying() &&
               !fx.reverser2Sound.pending && !fx.reverser2Sound.isPlaying() && !fx.reverser3Sound.isPlaying() &&
               !fx.reverser2RunSound.pending && !s.camshaftHome) {
        s.brakeEndReached = true;
    } else if (current != 0.0f) {
        s.brakeEndReached = false;
    }

    if ((fx.reverser2Sound.isPlaying() || fx.reverser2RunSound.isPlaying()) && s.driverReverser != 0 &&
        (command.brake == 0 || command.brake == frame.emergencyNotch)) {
        fx.reverser3Sound.pending = true;
    }
}

void evaluateEndOfDynamicBraking(const VehicleState& state) {
    auto& s = sim;
    // Moving backwards (or a speed that is no number) the run back is not heard.
    if (s.prevCurrent < 0.0f && state.current >= 0.0f && !s.brakeEndReached && state.speed > 0.0f) {
        s.reverser2ResumeFrame = runBackFrame(s.absSpeed);
        playReverser2From(s.reverser2ResumeFrame);
    }
}

void playResetSound() {
    auto& s = sim;
    auto& fx = effectSounds;
    if (fx.resetSound.pending && !fx.reverser1Sound.pending && !fx.reverser2Sound.pending &&
        !anyReverserSoundPlaying() && !fx.reverser2RunSound.isPlaying()) {
        fx.resetSound.play(audio.operationSet);
        fx.resetSound.pending = false;
        s.camshaftHome = true;
        s.reverser2ResumeFrame = 0;
    }
}

void playReverserSounds() {
    auto& s = sim;
    auto& fx = effectSounds;
    if (fx.reverser1Sound.pending && !anyReverserSoundPlaying()) {
        fx.reverser1Sound.play(audio.operationSet);
        fx.reverser1Sound.pending = false;
    }
    if (fx.reverser2Sound.pending && !fx.reverser1Sound.isPlaying() && !fx.reverser3Sound.isPlaying()) {
        playReverser2From(s.reverser2ResumeFrame);
        fx.reverser2Sound.pending = false;
        s.camshaftHome = false;
    }
    if (fx.reverser3Sound.pending && !fx.reverser1Sound.isPlaying() && !fx.reverser2Sound.isPlaying()) {
        fx.reverser3Sound.play(audio.operationSet);
        fx.reverser3Sound.pending = false;
    }
}

void clearHomeWithCurrent() {
    if (sim.absCurrent != 0.0f) {
        sim.camshaftHome = false;
    }
}

void resetDirectionFlags(float current) {
    auto& s = sim;
    if (current > 0.0f) {
        s.forwardSelected = false;
        s.backwardSelected = false;
    }
    if (current < 0.0f) {
        s.forwardRun = false;
        s.backwardRun = false;
    }
}
