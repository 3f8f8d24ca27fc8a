#include "camdrive/sound/motor_sounds.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "camdrive/config/motor_sound_config.h"
#include "camdrive/sound/audio_engine.h"

MotorSoundState motorSounds;

namespace {

// When no frequency curve of a sound has a point, nothing bounds its pitch:
// its voice gets the limit every voice has by default.
constexpr float kLimitWithoutCurves = 2.0f;

const CurveTable kNoCurve;

const CurveTable& curveOf(const std::vector<CurveTable>& list, size_t i) {
    return i < list.size() ? list[i] : kNoCurve;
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
    // A frame whose speed is not finite, or whose current is not a number,
    // leaves every voice at its last pitch and volume. (A curve value that is
    // not finite is likewise not passed on: see SoundVoice.)
    if (std::isnan(current) || !std::isfinite(speed)) {
        return;
    }
    const auto& config = motorSoundConfig;
    // -0.0 is not below zero: it coasts like 0.0.
    // Taken once: the voices' calls cannot change the lists or the batch.
    const std::span<const CurveTable> frequencies = current > 0.0f   ? config.powerFrequency
                                                    : current < 0.0f ? config.brakeFrequency
                                                                     : config.neutralFrequency;
    const std::span<const CurveTable> volumes = current > 0.0f   ? config.powerVolume
                                                : current < 0.0f ? config.brakeVolume
                                                                 : config.neutralVolume;
    const std::span<SoundVoice> voices(motorSounds.motorVoices.data(),
                                       std::min<uint64_t>(motorSounds.motorSoundCount, motorSounds.motorVoices.size()));
    const uint32_t operationSet = audio.operationSet;
    for (size_t i = 0; i < voices.size(); ++i) {
        voices[i].setFrequencyRatio((i < frequencies.size() ? frequencies[i] : kNoCurve).lookup(speed), operationSet);
        float volume = (i < volumes.size() ? volumes[i] : kNoCurve).lookup(speed);
        // A NaN passes as it is.
        if (volume > 1.0f) {
            volume = 1.0f;
        } else if (volume < 0.0f) {
            volume = 0.0f;
        }
        voices[i].setVolume(volume, operationSet);
    }
}

void releaseMotorVoices() {
    for (auto& voice : motorSounds.motorVoices) {
        voice = SoundVoice();
    }
}
