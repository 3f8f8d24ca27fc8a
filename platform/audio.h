// The audio engine, in XAudio2's words and with its meanings: one engine, one
// mastering voice that feeds the default output device, and source voices that
// play buffers of PCM into it. Changes to a voice made with a non-zero
// operation set wait for commitChanges with that set; with 0 they act at once.
//
// Status codes are HRESULTs: negative means failure. Handles are opaque; the
// engine handle is reference counted (createAudioEngine gives the first
// reference) and the mastering voice ends with the engine.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

namespace platform {

// An allocator whose elements made without a value are left unset, so that
// room a decoder is about to fill is not cleared first.
template <typename T>
struct UnsetElementAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UnsetElementAllocator<U>;
    };
    UnsetElementAllocator() = default;
    template <typename U>
    UnsetElementAllocator(const UnsetElementAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* at) noexcept {
        ::new (static_cast<void*>(at)) U;
    }
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

// Decoded PCM bytes. resize() leaves the new bytes unset for the decoder.
using PcmBytes = std::vector<uint8_t, UnsetElementAllocator<uint8_t>>;

struct AudioEngine;
struct MasteringVoice;
struct SourceVoice;
// Attachments of a source voice; camdrive passes none (null).
struct VoiceCallback;
struct VoiceSends;
struct EffectChain;

inline constexpr int32_t kAudioInvalidCall = static_cast<int32_t>(0x88960001);
inline constexpr uint32_t kBufferEndOfStream = 0x40;
inline constexpr uint32_t kLoopInfinite = 255;
inline constexpr uint32_t kVoiceNoPitch = 0x2;
inline constexpr uint32_t kVoiceNoSamplesPlayed = 0x100;
// The range of a source voice's maximum frequency ratio that the engine
// accepts (XAUDIO2_MIN_FREQ_RATIO, XAUDIO2_MAX_FREQ_RATIO).
inline constexpr float kMinFrequencyRatio = 1.0f / 1024.0f;
inline constexpr float kMaxFrequencyRatio = 1024.0f;
// The largest volume (amplitude factor) a voice accepts, either sign
// (XAUDIO2_MAX_VOLUME_LEVEL).
inline constexpr float kMaxVolume = 16777216.0f;
// As an operation set: act at once; as a commit: apply every pending change.
inline constexpr uint32_t kCommitNow = 0;

#pragma pack(push, 1)

// The basic wave format record (WAVEFORMATEX). extraSize bytes of
// format-specific data follow it where a format has them.
struct WaveFormat {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t extraSize = 0;
};

inline constexpr uint16_t kWaveFormatPcm = 1;

// One buffer submitted to a source voice (XAUDIO2_BUFFER). Positions and
// lengths count sample frames; a length of 0 runs to the end.
struct AudioBuffer {
    uint32_t flags = 0;
    uint32_t audioBytes = 0;
    const uint8_t* audioData = nullptr;
    uint32_t playBegin = 0;
    uint32_t playLength = 0;
    uint32_t loopBegin = 0;
    uint32_t loopLength = 0;
    uint32_t loopCount = 0;
    void* context = nullptr;
};

struct VoiceState {
    void* currentBufferContext = nullptr;
    uint32_t buffersQueued = 0;
    uint64_t samplesPlayed = 0;  // sample frames since the voice last started
};

#pragma pack(pop)

static_assert(sizeof(WaveFormat) == 18);
static_assert(sizeof(AudioBuffer) == 44);
static_assert(sizeof(VoiceState) == 20);

// XAudio2Create with flags 0 on the default processor. The engine runs at once.
int32_t createAudioEngine(AudioEngine** engine);
// Whether the hosting program runs its plug-ins without sound (it exports
// HostWithoutAudio, platform/host_audio.h, and that answers non-zero). A
// plug-in then makes no engine: its creation fails with kAudioEngineRefused.
bool hostWithoutAudio();
inline constexpr int32_t kAudioEngineRefused = static_cast<int32_t>(0x80004004);  // E_ABORT
void addEngineReference(AudioEngine* engine);
// The engine ends, with its mastering voice, when its last reference goes.
void releaseEngine(AudioEngine* engine);

// Default channels, sample rate and device, no effects, game-effects category.
int32_t createMasteringVoice(AudioEngine* engine, MasteringVoice** voice);
void destroyMasteringVoice(MasteringVoice* voice);

int32_t startEngine(AudioEngine* engine);
void stopEngine(AudioEngine* engine);
int32_t commitChanges(AudioEngine* engine, uint32_t operationSet);

// A voice for PCM of the given format; formatExtra holds the format's
// extraSize bytes that follow the basic record (may be empty).
int32_t createSourceVoice(AudioEngine* engine, SourceVoice** voice, const WaveFormat& format,
                          std::span<const uint8_t> formatExtra, uint32_t flags, float maxFrequencyRatio,
                          VoiceCallback* callback, const VoiceSends* sendList, const EffectChain* effectChain);
int32_t startVoice(SourceVoice* voice, uint32_t flags, uint32_t operationSet);
int32_t stopVoice(SourceVoice* voice, uint32_t flags, uint32_t operationSet);
int32_t submitSourceBuffer(SourceVoice* voice, const AudioBuffer& buffer);
// Removes the queued buffers that are not playing.
int32_t flushSourceBuffers(SourceVoice* voice);
// With kVoiceNoSamplesPlayed the samples-played count is not computed.
void getVoiceState(SourceVoice* voice, VoiceState& state, uint32_t flags);
int32_t setVoiceVolume(SourceVoice* voice, float volume, uint32_t operationSet);
// Held within the voice's maximum frequency ratio.
int32_t setVoiceFrequencyRatio(SourceVoice* voice, float ratio, uint32_t operationSet);
void destroyVoice(SourceVoice* voice);

}  // namespace platform
