// One sound: a file decoded into memory as PCM with the engine's source voice
// that plays it. A looping sound (loopCount 255) runs from load on and is
// shaped by volume and pitch; any other loop count makes a one-shot sound,
// played from its play region each time it is started.
//
// Every operation is harmless on a voice whose file did not load: play and
// stop answer 0x88960001, isPlaying false, samplesPlayed 0.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <limits>
#include <ostream>
#include <vector>

#include "camdrive/sound/engine_reference.h"
#include "platform/audio.h"

// The decoded stream's wave format: the basic record and, when the decoder
// gives a longer one, the extraSize bytes after it, so that the source voice
// receives the record whole.
struct WaveFormatRecord {
    platform::WaveFormat basic{};
    std::vector<uint8_t> extra;
};

inline constexpr uint32_t kDecodedDataReserve = 1000000;  // bytes
inline constexpr int32_t kRejectedWaveFormat = static_cast<int32_t>(0x80070057);
inline constexpr float kNothingSent = std::numeric_limits<float>::quiet_NaN();

class SoundVoice {
public:
    SoundVoice() = default;
    // construct: takes a reference to engine and decodes the file; the
    // outcome is in the log.
    SoundVoice(const EngineReference& engine, std::ostream* log, const std::filesystem::path& file, int32_t loopCount,
               uint32_t voiceFlags, float maxFrequencyRatio);
    // Copies only through copyFrom, which creates a source voice of its own.
    SoundVoice(const SoundVoice&) = delete;
    SoundVoice& operator=(const SoundVoice&) = delete;
    SoundVoice(SoundVoice&& other) noexcept;
    SoundVoice& operator=(SoundVoice&& other) noexcept;
    ~SoundVoice();

    // Refills this voice from a file, on the current audio engine, with the
    // no-pitch-change flag.
    int32_t loadFile(std::ostream* log, const std::filesystem::path& file, int32_t loopCount,
                     float maxFrequencyRatio);
    // Stops and releases everything; back to an empty voice.
    void reset();
    int32_t play(uint32_t operationSet);
    int32_t stop(uint32_t operationSet);
    bool isPlaying() const;
    // A value that is not finite is ignored (the voice keeps its last one);
    // the volume is held within the engine's range, the ratio within
    // [kMinFrequencyRatio, maxFrequencyRatio] (itself held within the
    // engine's range). No voice plays above its limit, not even before its
    // first ratio: one whose limit is below 1 starts at its limit.
    void setVolume(float volume, uint32_t operationSet);
    void setFrequencyRatio(float ratio, uint32_t operationSet);
    // The frames the next play covers; also ends any looping of the buffer.
    void setPlayRegion(uint32_t beginFrame, uint32_t lengthFrames);
    // Low 32 bits of the frames played since the voice last started.
    uint32_t samplesPlayed() const;
    // Gives this voice the other's sound with a source voice of its own. Logs nothing.
    void copyFrom(const SoundVoice& other);
    // Replaces the source voice with a new one for the same sound and play
    // region, stopped and with a samples-played count of 0 on any engine.
    // What the old one was playing ends at once. On failure the voice is reset.
    int32_t renewSourceVoice();

    // Decodes the file into pcmData and waveFormat and creates the source
    // voice; a looping sound starts at once at volume 0. Adds its lines to log.
    int32_t decodeFile(const std::filesystem::path& file, std::ostream* log);

    bool isLooping() const { return loopCount == static_cast<int32_t>(platform::kLoopInfinite); }

    EngineReference engine;
    platform::SourceVoice* sourceVoice = nullptr;
    platform::PcmBytes pcmData;
    int32_t loopCount = static_cast<int32_t>(platform::kLoopInfinite);
    uint32_t voiceFlags = 0;
    float maxFrequencyRatio = 2.0f;
    platform::VoiceCallback* callback = nullptr;
    const platform::VoiceSends* sendList = nullptr;
    const platform::EffectChain* effectChain = nullptr;
    std::unique_ptr<platform::AudioBuffer> bufferDesc;
    std::unique_ptr<WaveFormatRecord> waveFormat;
    bool playing = false;  // started by us and not stopped since (not the engine's view)
    bool pending = false;  // belongs to the voice's user; never read here

    // What this source voice was last sent successfully, so that a call that
    // would leave it as it is is not made; NaN (equal to nothing) until the
    // first such call.
    float sentVolume = kNothingSent;
    float sentFrequencyRatio = kNothingSent;
    // One-shot only: stopped in the engine with nothing queued, so a stop
    // has nothing to do. `stopSet` is the batch of the last Stop sent.
    bool drained = true;
    uint32_t stopSet = 0;
    // One-shot only: started, and the engine has since reported its buffer
    // played out. Nothing plays it again but a new buffer, so the engine
    // need not be asked until then.
    mutable bool playedOut = false;

private:
    int32_t createSourceVoice();
    float engineFrequencyLimit() const;
    void pointBufferAtPcm();
    int32_t startLooping();
    void forgetSentState();
    // Every frame's changes are committed at its end, so the value last sent
    // is the voice's own by the time it would matter. A NaN never equals
    // itself and is always sent.
    bool volumeUnchanged(float volume) const { return sentVolume == volume; }
    bool frequencyRatioUnchanged(float ratio) const { return sentFrequencyRatio == ratio; }
};

// The path as it is opened and logged: separators made the platform's own,
// "." elements and "<element>/.." pairs removed, repeated separators
// collapsed, an empty path made ".".
std::filesystem::path normalisedSoundPath(const std::filesystem::path& file);
