#include "camdrive/sound/effect_sounds.h"

#include "camdrive/ground/module_directory.h"
#include "camdrive/sound/audio_engine.h"

EffectSoundState effectSounds;

namespace {

// Effect voices never change pitch; every one is made with this limit.
constexpr float kEffectFrequencyLimit = 2.0f;
constexpr int32_t kOneShot = 0;

struct OneShotFile {
    SoundVoice EffectSoundState::*voice;
    const char* file;
};

constexpr OneShotFile kOneShotFiles[] = {
    {&EffectSoundState::resetSound, "kamujiku\\reset.wav"},
    {&EffectSoundState::start1Sound, "kamujiku\\start1.wav"},
    {&EffectSoundState::start2Sound, "kamujiku\\start2.wav"},
    {&EffectSoundState::reverser1Sound, "kamujiku\\reverser1.wav"},
    {&EffectSoundState::reverser2Sound, "kamujiku\\reverser2.wav"},
    {&EffectSoundState::reverser3Sound, "kamujiku\\reverser3.wav"},
    {&EffectSoundState::notchOffSound, "kamujiku\\notchoff.wav"},
    {&EffectSoundState::breakerOffSound, "kamujiku\\breakeroff.wav"},
    {&EffectSoundState::shindan1Sound, "kamujiku\\shindan1.wav"},
    {&EffectSoundState::shindan2Sound, "kamujiku\\shindan2.wav"},
    {&EffectSoundState::watariSound, "kamujiku\\watari.wav"},
    {&EffectSoundState::sapSound, "air\\sap.wav"},
};

// Starts a voice of reverser2.wav. The frame it reaches is read off the
// engine's samples-played count, which must run from this start. Engines
// differ in when they reset that count: XAudio2's documentation says at a
// start and at the end of a stream, FAudio (and with it XAudio2 under Wine)
// resets it only at the end of a stream, not at a stop, flush and new start.
// So a voice that has counted anything, or is still started, gets a new
// source voice first, whose count starts at 0 on any engine. (Starts are
// rare: at most a few in a braking.)
void startCountingAfresh(SoundVoice& voice) {
    if (voice.playing || voice.samplesPlayed() != 0) {
        voice.renewSourceVoice();
    }
    voice.play(audio.operationSet);
}

}  // namespace

void loadEffectSounds(std::ostream* log) {
    auto& sounds = effectSounds;
    for (const auto& oneShot : kOneShotFiles) {
        (sounds.*oneShot.voice).loadFile(log, dataFilePath(oneShot.file), kOneShot, kEffectFrequencyLimit);
    }
    const char* airLoop = sounds.sapSound.sourceVoice != nullptr ? "air\\bc.wav" : "airloop.wav";
    sounds.airLoopSound.loadFile(log, dataFilePath(airLoop), static_cast<int32_t>(platform::kLoopInfinite),
                                 kEffectFrequencyLimit);
}

void prepareReverser2Run() {
    auto& sounds = effectSounds;
    const SoundVoice& reverser2 = sounds.reverser2Sound;
    if (reverser2.waveFormat) {
        sounds.reverser2Format = reverser2.waveFormat->basic;
    }
    const uint32_t channels = sounds.reverser2Format.channels;
    const uint32_t bits = sounds.reverser2Format.bitsPerSample;
    if (channels != 0 && bits != 0) {
        // Counted in 64 bits, so that a sound of 512 MB or more does not wrap
        // round; the frame count of any sound the engine can play fits 32 bits.
        const uint64_t bitCount = uint64_t{reverser2.pcmData.size()} * 8;
        sounds.reverser2Frames = static_cast<uint32_t>(bitCount / channels / bits);
    }
    sounds.reverser2RunSound.copyFrom(reverser2);
}

void playReverser2From(uint32_t frame) {
    auto& reverser2 = effectSounds.reverser2Sound;
    reverser2.setPlayRegion(frame, effectSounds.reverser2Frames - frame);
    startCountingAfresh(reverser2);
}

void playReverser2Run() {
    auto& run = effectSounds.reverser2RunSound;
    run.setPlayRegion(0, 0);
    startCountingAfresh(run);
}

uint32_t reverser2FrameOf(const SoundVoice& voice) {
    const uint32_t channels = effectSounds.reverser2Format.channels;
    const uint32_t frames = effectSounds.reverser2Frames;
    if (channels == 0 || frames == 0) {
        return 0;
    }
    return voice.samplesPlayed() / channels % frames;
}

void resetEffectSounds() {
    for (const auto& oneShot : kOneShotFiles) {
        (effectSounds.*oneShot.voice).reset();
    }
    effectSounds.airLoopSound.reset();
    effectSounds.reverser2RunSound.reset();
}
