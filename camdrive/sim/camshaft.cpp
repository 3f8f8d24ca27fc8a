#include "camdrive/sim/camshaft.h"

#include <cmath>
#include <cstddef>

#include "camdrive/config/notch_tables.h"
#include "camdrive/ground/sim_state.h"
#include "camdrive/sim/breaker_voltage.h"
#include "camdrive/sim/camshaft_reversal.h"
#include "camdrive/sound/audio_engine.h"
#include "camdrive/sound/effect_sounds.h"

namespace {

// How close the current must lie to a curve to be on it, and the margins
// by which it must pass a curve (A).
constexpr float kOnCurve = 2.0f;
constexpr float kPastCurve = 0.1f;
// A rise of the current by more than this between frames is a camshaft step (A).
constexpr float kStepRise = 0.05f;
// The notch the camshaft raises notch 1 or 2 to.
constexpr int32_t kRaisedNotch = 3;

// Position k of the power current curves at this frame's speed; a position
// the notch files do not have counts as 0 A.
float powerCurveValue(size_t k) {
    const auto& curves = notchTables.powerCurrentCurves;
    return k < curves.size() ? curves[k].lookup(sim.absSpeed) : 0.0f;
}

bool onCurve(size_t k) { return std::fabs(sim.absCurrent - powerCurveValue(k)) < kOnCurve; }

bool stepSoundPlaying() {
    return effectSounds.shindan1Sound.isPlaying() || effectSounds.shindan2Sound.isPlaying();
}

void play(SoundVoice& voice) { voice.play(audio.operationSet); }

void evaluatePowerEvents(float current, const HandleCommand& command) {
    auto& s = sim;
    const float a = s.absCurrent;
    // 1. On the curve of the first step that needs the higher notch.
    if (a > powerCurveValue(0) + kPastCurve) {
        if (onCurve(1) && current > 0.0f && !s.transitionEvent) {
            s.curve1Event = true;
            if (s.driverPower == 1 || s.driverPower == 2) {
                s.driverPower = kRaisedNotch;
            }
        }
    }
    // 2. Up to the curve after it with notch 3 or more: the transition.
    if (a > powerCurveValue(2) - kPastCurve && current > 0.0f && command.power >= kRaisedNotch &&
        (s.curve1Latched || s.prevAbsCurrent == 0.0f)) {
        s.curve1Event = false;
        s.transitionEvent = true;
    }
    // 3. The first step's event lasts only while a step sound plays.
    if (!stepSoundPlaying()) {
        s.curve1Event = false;
    }
    // 4. and 5. The zone from position 4 (past position 3) to position 5.
    if (a - powerCurveValue(3) > kPastCurve) {
        if (onCurve(4) && current > 0.0f) {
            s.curve4Zone = true;
        }
    }
    if (onCurve(5) && current > 0.0f) {
        s.curve4Zone = false;
    }
    // 6. On position 8 while a step sound plays.
    s.curve8Event = onCurve(8) && current > 0.0f && stepSoundPlaying();
    // 7. Position 10 reached.
    if (onCurve(10) && current > 0.0f) {
        s.curve10Event = true;
    }
}

// The camshaft leaves the power side by one of three roads.
void evaluateEndOfPowering(float current) {
    auto& s = sim;
    auto& fx = effectSounds;
    if (s.prevCurrent > 0.0f && current <= 0.0f && !fx.reverser2Sound.isPlaying() &&
        !fx.reverser3Sound.isPlaying()) {
        if (s.curve8Event || s.curve8Latched) {
            fx.notchOffSound.pending = true;
        } else if (s.curve4Zone || s.curve4Latched) {
            fx.reverser3Sound.pending = true;
        } else {
            fx.reverser1Sound.pending = true;
            if (!s.transitionEvent) {
                s.camshaftHome = true;
            }
        }
    }
}

}  // namespace

void evaluateCamshaftEvents(const VehicleState& state, const HandleCommand& command) {
    auto& s = sim;
    const float current = state.current;
    evaluatePowerEvents(current, command);
    takeBrakeCurveValues();
    evaluateBrakeSideEvents(current, command);
    if (current == 0.0f) {
        s.curve1Event = false;
        s.curve4Zone = false;
        s.curve8Event = false;
        s.curve10Event = false;
        s.brakeCurveEvent = false;
    }
    evaluateEndOfPowering(current);
    evaluateEndOfDynamicBraking(state);
    releaseHoldingInhibit(current);
}

void playCamshaftSounds(const VehicleState& state, const HandleCommand& command) {
    auto& s = sim;
    auto& fx = effectSounds;
    const float current = state.current;
    // 1. Reset.
    playResetSound();
    // 2. and 3. The start of the line-up, once a direction is set.
    if (fx.start1Sound.pending && !fx.resetSound.isPlaying() && s.driverPower > 0 && command.reverser != 0 &&
        !s.brakeEndReached && !fx.reverser1Sound.isPlaying() && !fx.reverser2Sound.isPlaying() &&
        !fx.reverser3Sound.isPlaying() && !fx.reverser1Sound.pending && !fx.reverser2Sound.pending &&
        !fx.reverser3Sound.pending) {
        play(fx.start1Sound);
        fx.start1Sound.pending = false;
    }
    if (fx.start2Sound.pending && !fx.start1Sound.pending && !fx.start1Sound.isPlaying() && s.driverPower > 0 &&
        command.reverser != 0) {
        play(fx.start2Sound);
        fx.start2Sound.pending = false;
        fx.shindan2Sound.pending = true;
    }
    // 4. to 8. Each zone's sound on the zone's rising edge.
    if (!s.curve1Latched && s.curve1Event) {
        play(fx.shindan2Sound);
        fx.shindan2Sound.pending = false;
    }
    if (!s.curve1Event && !s.transitionLatched && s.transitionEvent) {
        play(fx.watariSound);
        fx.shindan2Sound.pending = false;
    }
    if (!s.curve4Latched && s.curve4Zone) {
        play(fx.shindan1Sound);
        fx.shindan2Sound.pending = true;
    }
    if (!s.curve8Latched && s.curve8Event) {
        play(fx.shindan1Sound);
        fx.shindan2Sound.pending = true;
    }
    if (!s.curve10Latched && s.curve10Event) {
        play(fx.shindan1Sound);
        fx.shindan2Sound.pending = true;
    }
    // 9. Every other rise of the current is a step, shindan1 and shindan2 in
    // turn; under dynamic braking too, except while the train speeds up.
    if (s.absCurrent > s.prevAbsCurrent + kStepRise && !fx.start2Sound.isPlaying() && !fx.reverser2RunSound.pending &&
        !s.start2Armed && !s.curve1Event && !s.curve4Zone && !s.curve8Event && !s.curve10Event &&
        !(current < 0.0f && s.acceleration > 0.0f)) {
        if (!fx.shindan2Sound.pending) {
            play(fx.shindan1Sound);
            fx.shindan2Sound.pending = true;
        } else {
            play(fx.shindan2Sound);
            fx.shindan2Sound.pending = false;
        }
    }
    // 10. The breaker opens when the current has fallen to exactly zero.
    if (s.prevCurrent > 0.0f && s.absCurrent == 0.0f && !s.curve4Latched) {
        play(fx.breakerOffSound);
    }
    // 11. to 13. The runs.
    playReverserSounds();
    // 14. Notch off.
    if (fx.notchOffSound.pending) {
        play(fx.notchOffSound);
        fx.notchOffSound.pending = false;
    }
}

void updateCamshaftBusy() {
    auto& s = sim;
    s.camshaftBusy = s.curve1Event || s.curve4Zone || s.curve8Event || s.curve10Event || s.brakeCurveEvent ||
                     s.brakeEndReached;
}

void detectStop() {
    auto& s = sim;
    // A speed that is not a number counts as moving.
    if (!(s.prevAbsSpeed == 0.0f) && s.absSpeed == 0.0f) {
        s.start1Armed = true;
        s.start2Armed = true;
    }
}

void latchCamshaftEvents() {
    auto& s = sim;
    s.curve1Latched = s.curve1Latched || s.curve1Event;
    s.transitionLatched = s.transitionLatched || s.transitionEvent;
    s.curve4Latched = s.curve4Latched || s.curve4Zone;
    s.curve8Latched = s.curve8Latched || s.curve8Event;
    s.curve10Latched = s.curve10Latched || s.curve10Event;
}

void clearLatchesWithoutCurrent() {
    auto& s = sim;
    if (s.absCurrent == 0.0f) {
        s.curve1Latched = false;
        s.transitionEvent = false;
        s.transitionLatched = false;
        s.curve4Latched = false;
        s.curve8Latched = false;
        s.curve10Latched = false;
        effectSounds.shindan2Sound.pending = true;
    }
}
