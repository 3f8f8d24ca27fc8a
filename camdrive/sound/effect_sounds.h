// The effect sounds: the camshaft controller's sounds and the two brake air
// sounds, each one voice loaded in Load. The simulation decides when each
// plays; this file loads them, gives reverser2.wav a second voice and
// releases them all in Dispose.
#pragma once

#include <cstdint>
#include <ostream>

#include "camdrive/sound/sound_voice.h"
#include "platform/audio.h"

struct EffectSoundState {
    // One-shot sounds, in load order.
    SoundVoice resetSound;
    SoundVoice start1Sound;
    SoundVoice start2Sound;
    SoundVoice reverser1Sound;
    SoundVoice reverser2Sound;
    SoundVoice reverser3Sound;
    SoundVoice notchOffSound;
    SoundVoice breakerOffSound;
    SoundVoice shindan1Sound;
    SoundVoice shindan2Sound;
    SoundVoice watariSound;
    SoundVoice sapSound;
    // The brake air loop, silent until the brake air system sets its volume.
    SoundVoice airLoopSound;
    // A second, independent voice of reverser2.wav, made after the needle tables.
    SoundVoice reverser2RunSound;

    // reverser2Sound's format (only its channel count and bits per sample
    // are read) and its length in sample frames, taken once in Load.
    platform::WaveFormat reverser2Format{};
    uint32_t reverser2Frames = 0;
};

extern EffectSoundState effectSounds;

// Load, during the audio start-up: the twelve one-shot sounds in their
// order, then the air loop: "air\bc.wav" when "air\sap.wav" got a source
// voice, else "airloop.wav". Each adds its lines to log.
void loadEffectSounds(std::ostream* log);

// Load, after the needle tables: reverser2Format, reverser2Frames and
// reverser2RunSound, a copy of reverser2Sound with a voice of its own.
void prepareReverser2Run();

// Plays reverser2Sound from sample frame `frame` to its end, in the frame's batch.
void playReverser2From(uint32_t frame);

// Plays reverser2RunSound whole, in the frame's batch.
void playReverser2Run();

// The sample frame of reverser2.wav that a voice of it has reached since it
// was last started (by playReverser2From or playReverser2Run); 0 when
// reverser2.wav has no channels or no frames.
uint32_t reverser2FrameOf(const SoundVoice& voice);

// Dispose, after the motor voices: every effect voice reset, in load order
// with reverser2RunSound last.
void resetEffectSounds();
