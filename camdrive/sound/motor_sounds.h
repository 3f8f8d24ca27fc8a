// The motor sounds: one looping voice per sound of the motor sound
// configuration, running from Load to Dispose. Every frame each voice takes
// its pitch and volume from the train's speed through the curve pair of the
// running state: powering (current > 0), braking (current < 0) or coasting.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "camdrive/config/curve_table.h"
#include "camdrive/sound/sound_voice.h"
#include "host/plugin_api.h"

struct MotorSoundState {
    // Voice i plays motor sound i; a voice whose file did not load is reset
    // and ignores every update.
    std::vector<SoundVoice> motorVoices;
    // soundCount of the configuration when the voices were made.
    uint64_t motorSoundCount = 0;
};

extern MotorSoundState motorSounds;

// The speed (km/h) up to which a motor voice must reach every frequency its
// curves give.
inline constexpr float kFrequencyLimitSpeed = 160.0f;

// The highest frequency ratio a motor voice is made for: the greatest of the
// frequency curves' greatest points and their values at 160 km/h, held
// within the range the engine accepts.
float motorFrequencyLimit(const CurveTable& power, const CurveTable& brake, const CurveTable& neutral);

// Load: one voice per configured motor sound, in configuration order, each
// adding its lines to log.
void createMotorVoices(std::ostream* log);

// Elapse, last before the frame's end: pitch, then volume, of every voice
// in the frame's batch.
void updateMotorVoices(const VehicleState& state);

// Dispose: every voice stopped and released; the voices stay, empty.
void releaseMotorVoices();
