#include "camdrive/sound/motor_sounds.h"

#include <algorithm>
#include <cmath>

#include "camdrive/config/motor_sound_config.h"
#include "camdrive/sound/audio_engine.h"

MotorSoundState motorSounds;

namespace {

// When no frequency curve of a sound has a point, nothing bounds its pitch:
// its voice gets the limit every voice has by default.
constexpr float kLimitWithoutCurves = 2.0f;

const CurveTable& curveOf(const std::vector<CurveTable>& list, size_t i) {
    static const CurveTable empty;
    return i < list.size() ? list[i] : empty;
}

// The voices hold what the curves give at this speed and pair since the
// last frame that sent them all.
bool voicesHold(float speed, int curves) {
    return motorSounds.heldSpeed && *motorSounds.heldSpeed == speed && motorSounds.heldCurves == curves;
}

}  // namespace

float motorFrequencyLimit(const CurveTable& power, const CurveTable& brake, const CurveTable& neutral) {
    bool found = false;
    float limit = 0.0f;
    const auto consider = [&](float ratio) {
        // A NaN bounds nothing.
        if (!std::isnan(ratio) && (!found || ratio > limit)) {
            limit = ratio;
            found = true;
        }
    };
    // An empty curve contributes nothing: it has no greatest point, and its
    // lookup would only give back the speed itself.
    for (const CurveTable* curve : {&power, &brake, &neutral}) {
        if (!curve->points.empty()) {
            consider(curve->maxPoint().y);
        }
    }
    for (const CurveTable* curve : {&power, &brake, &neutral}) {
        if (!curve->points.empty()) {
            consider(curve->lookup(kFrequencyLimitSpeed));
        }
    }
    if (!found) {
        return kLimitWithoutCurves;
    }
    // The engine refuses a voice whose limit lies outside its range; held
    // within it, the voice is still made and plays as near the curves as it can.
    return std::clamp(limit, platform::kMinFrequencyRatio, platform::kMaxFrequencyRatio);
}

void createMotorVoices(std::ostream* log) {
    const auto& config = motorSoundConfig;
    auto& voices = motorSounds.motorVoices;
    // A voice per configured sound, also after an earlier Load.
    voices.clear();
    motorSounds.heldSpeed.reset();
    motorSounds.motorSoundCount = config.soundCount;
    voices.reserve(config.soundCount);
    for (size_t i = 0; i < config.soundCount; ++i) {
        const float limit = motorFrequencyLimit(curveOf(config.powerFrequency, i), curveOf(config.brakeFrequency, i),
                                                curveOf(config.neutralFrequency, i));
        const auto file = i < config.soundFiles.size() ? config.soundFiles[i] : std::filesystem::path();
        voices.emplace_back(audio.audioEngine, log, file, static_cast<int32_t>(platform::kLoopInfinite), 0u, limit);
    }
    voices.shrink_to_fit();
}

void updateMotorVoices(const VehicleState& state) {
    const float speed = std::fabs(state.speed);
    const float current = state.current;
    if (std::isnan(current)) {
        return;
    }
    const auto& config = motorSoundConfig;
    // -0.0 is not below zero: it coasts like 0.0.
    const int curves = current > 0.0f ? 1 : current < 0.0f ? -1 : 0;
    if (voicesHold(speed, curves)) {
        return;
    }
    const auto& frequencies = current > 0.0f   ? config.powerFrequency
                              : current < 0.0f ? config.brakeFrequency
                                               : config.neutralFrequency;
    const auto& volumes = current > 0.0f   ? config.powerVolume
                          : current < 0.0f ? config.brakeVolume
                                           : config.neutralVolume;
    auto& voices = motorSounds.motorVoices;
    const size_t count = std::min<uint64_t>(motorSounds.motorSoundCount, voices.size());
    bool allHeld = true;
    for (size_t i = 0; i < count; ++i) {
        const float ratio = curveOf(frequencies, i).lookup(speed);
        voices[i].setFrequencyRatio(ratio, audio.operationSet);
        float volume = curveOf(volumes, i).lookup(speed);
        // A NaN passes as it is.
        if (volume > 1.0f) {
            volume = 1.0f;
        } else if (volume < 0.0f) {
            volume = 0.0f;
        }
        voices[i].setVolume(volume, audio.operationSet);
        allHeld = allHeld && voices[i].holds(ratio, volume);
    }
    // A value the engine refused (or a NaN) is tried again next frame.
    if (allHeld) {
        motorSounds.heldSpeed = speed;
        motorSounds.heldCurves = curves;
    } else {
        motorSounds.heldSpeed.reset();
    }
}

void releaseMotorVoices() {
    for (auto& voice : motorSounds.motorVoices) {
        voice = SoundVoice();
    }
}
