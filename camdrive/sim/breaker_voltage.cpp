/*
 * Derives the brake curve values, the holding notch, the brake run sound and the line voltage from
 * speed, current and the handles, with its state in `sim`. applyHoldingNotch relies on the curve
 * value from takeBrakeCurveValues and on the inhibit that releaseHoldingInhibit may have lifted.
 * The run's pending flag joins the two helpers: runBreakerDelay sets it on starting the run,
 * applyHoldingNotch clears it. updateLineVoltage stands apart, with its own timer.
 */
#include "camdrive/sim/breaker_voltage.h"

#include <algorithm>

#include "camdrive/config/notch_tables.h"
#include "camdrive/ground/frame_state.h"
#include "camdrive/ground/numeric.h"
#include "camdrive/ground/sim_state.h"
#include "camdrive/sound/audio_engine.h"
#include "camdrive/sound/effect_sounds.h"
#include "platform/random.h"

namespace {

constexpr float kLineVoltageStart = 1400.0f;  // V, plus 0 to 199
constexpr uint32_t kLineVoltageStartSpan = 200;
constexpr int32_t kVoltageUpdateMs = 500;
constexpr float kVoltageStep = 10.0f;  // V
// r runs from 0 to 99, so r > 84 covers the 15 values 85 to 99, as many as r < 15 does.
constexpr uint32_t kStepUpAbove = 84;  // of r mod 100: 15 % up
constexpr uint32_t kStepDownBelow = 15;  // 15 % down
constexpr float kBaseMin = 1380.0f;
constexpr float kBaseMax = 1620.0f;
constexpr float kDropPerAmpere = 0.2f;  // V
constexpr float kShownMin = 1310.0f;
constexpr float kShownMax = 1700.0f;

bool brakeRunBlockedBySound() {
    const auto& fx = effectSounds;
    return fx.reverser1Sound.isPlaying() || fx.reverser2Sound.isPlaying() || fx.reverser3Sound.isPlaying() ||
           fx.notchOffSound.isPlaying() || fx.start1Sound.isPlaying() || fx.resetSound.isPlaying() ||
           fx.reverser2RunSound.isPlaying();
}

// A brake applied at speed with a direction set, while no camshaft sound
// plays: the breaker-on delay counts, then the brake run starts in the
// first frame without current.
void runBreakerDelay(float current, const HandleCommand& command) {
    auto& s = sim;
    auto& run = effectSounds.reverser2RunSound;
    const bool braking = (command.brake > 0 && command.brake != frame.emergencyNotch) || command.power < 0;
    // Leaving here neither advances nor clears breakerDelayTimer. The negated comparison also
    // turns away a speed that is not a number.
    if (s.brakeEndReached || !(s.absSpeed > 0.0f) || run.pending || !braking || command.reverser == 0 ||
        brakeRunBlockedBySound()) {
        return;
    }
    // The frame that completes the delay still returns: with a delay of 100 ms and frames of 40 ms
    // the timer goes 40, 80, 120, and the run can start in the fourth frame.
    if (s.breakerDelayTimer < s.breakerDelayMs) {
        s.breakerDelayTimer = saturatingSum(s.breakerDelayTimer, s.frameMs);
        return;
    }
    if (current == 0.0f && !run.isPlaying()) {
        playReverser2Run();
        run.pending = true;
    }
}

void applyHoldingNotch(float current, HandleCommand& command) {
    auto& s = sim;
    auto& run = effectSounds.reverser2RunSound;
    const bool released = command.brake == 0 && command.power >= 0;
    if ((s.driverPower == 0 && current < -s.currentLimitingValueEmpty) || s.driverPower < 0 ||
        (released && s.brakeCurveLastValue > 0.0f)) {
        s.holdingInhibit = true;
        if (run.pending) {
            run.stop(audio.operationSet);
            run.pending = false;
            // Released: the run goes on, on the voice the reverser handle can interrupt.
            if (released) {
                s.reverser2ResumeFrame = reverser2FrameOf(run);
                playReverser2From(s.reverser2ResumeFrame);
            }
        }
    }
    // With the last curve at 0, also its value when there are no curves, this sets again the
    // inhibit that releaseHoldingInhibit lifted. The flag is cleared without stopping the voice.
    if (s.brakeCurveLastValue == 0.0f && current >= 0.0f) {
        run.pending = false;
        s.holdingInhibit = true;
    }
    // Replaces the power the command came with: a holding notch of 5 becomes -5.
    if (current < 0.0f && !s.holdingInhibit && s.driverPower >= 0) {
        command.power = wrappingNegate(s.holdingNotch);
    }
    if (current > 0.0f) {
        run.pending = false;
    }
}

}  // namespace

void takeRandomLineVoltage() {
    sim.lineVoltageBase = kLineVoltageStart + static_cast<float>(platform::randomNumber() % kLineVoltageStartSpan);
}

void takeBrakeCurveValues() {
    auto& s = sim;
    const auto& curves = notchTables.brakeCurrentCurves;
    s.brakeCurveFirstValue = curves.empty() ? 0.0f : curves.front().lookup(s.absSpeed);
    s.brakeCurveLastValue = curves.empty() ? 0.0f : curves.back().lookup(s.absSpeed);
}

void releaseHoldingInhibit(float current) {
    if (current >= 0.0f) {
        sim.holdingInhibit = false;
    }
}

void runBreakerAndHoldingNotch(const VehicleState& state, HandleCommand& command) {
    runBreakerDelay(state.current, command);
    applyHoldingNotch(state.current, command);
}

void updateLineVoltage(const VehicleState& state) {
    auto& s = sim;
    if (s.voltageTimer >= kVoltageUpdateMs) {
        const uint32_t r = platform::randomNumber() % 100;
        if (r > kStepUpAbove) {
            s.lineVoltageBase += kVoltageStep;
        } else if (r < kStepDownBelow) {
            s.lineVoltageBase -= kVoltageStep;
        }
        s.lineVoltageBase = std::clamp(s.lineVoltageBase, kBaseMin, kBaseMax);
        // Only a powering current drops the voltage; one that is no number drops nothing.
        const float powering = state.current > 0.0f ? state.current : 0.0f;
        // The base itself keeps its value: 1500 V and 400 A give 1420 V, while 1000 A would give
        // 1300 and is held at 1310.
        s.lineVoltage = std::clamp(s.lineVoltageBase - kDropPerAmpere * powering, kShownMin, kShownMax);
        // A timer of 1230 ms gives one step and keeps 230.
        s.voltageTimer %= kVoltageUpdateMs;
    } else {
        s.voltageTimer = std::max(s.voltageTimer, 0);
    }
    s.voltageTimer = saturatingSum(s.voltageTimer, s.frameMs);
}
