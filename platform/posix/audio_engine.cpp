// The audio engine on FAudio, which mirrors XAudio2 as C functions. Output
// goes through SDL: without a sound card set SDL_AUDIODRIVER=dummy (or disk).
// A hosting program that exports HostAudioHook (platform/posix/audio_host_hook.h)
// is told of the engine and of every voice with the file it plays.
#include "platform/audio.h"

#include <FAudio.h>
#include <dlfcn.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/posix/decoded_sound.h"

// createSourceVoice copies a WaveFormat byte for byte and passes it on as a FAudioWaveFormatEx, so
// the sizes must agree. Buffers and voice states are converted member by member instead.
static_assert(sizeof(FAudioWaveFormatEx) == sizeof(platform::WaveFormat));
static_assert(sizeof(FAudioBuffer) == sizeof(platform::AudioBuffer));
static_assert(sizeof(FAudioVoiceState) == sizeof(platform::VoiceState));

// The engine with its mastering voice, so that releasing the last reference
// also ends the mastering voice (FAudio leaves that to its caller).
struct platform::AudioEngine {
    FAudio* audio = nullptr;
    // Null until createMasteringVoice succeeds and again after destroyMasteringVoice, which keeps
    // releaseEngine from destroying the same voice twice.
    FAudioMasteringVoice* master = nullptr;
    // Starts at 1 for the creator: after one addEngineReference the first releaseEngine leaves 1
    // and the second ends the engine.
    unsigned references = 1;
};

namespace {

// Keeps the bits and changes only the sign, so a code with its top bit set comes out negative.
int32_t status(uint32_t code) { return static_cast<int32_t>(code); }

// A SourceVoice handle is FAudio's own pointer under another type, as createSourceVoice gives it
// out, so this cast only undoes that one.
FAudioSourceVoice* native(platform::SourceVoice* voice) { return reinterpret_cast<FAudioSourceVoice*>(voice); }

// SDL, below FAudio, keeps process-wide state that does not survive being
// unloaded: once an engine exists, FAudio (and with it SDL) stays loaded for
// the life of the process, even when the plug-in itself is unloaded.
void keepAudioLibraryLoaded() {
    // A static initialiser runs once per process. dladdr finds the library file that holds
    // FAudioCreate, and opening it again with RTLD_NODELETE pins the copy already loaded. A
    // failure is ignored and the engine is created all the same.
    static const bool pinned = [] {
        Dl_info info{};
        return dladdr(reinterpret_cast<void*>(&FAudioCreate), &info) != 0 && info.dli_fname != nullptr &&
               dlopen(info.dli_fname, RTLD_NOW | RTLD_NODELETE) != nullptr;
    }();
    static_cast<void>(pinned);
}

// For the host audio hook: the file of each decoded sound by its PCM, and the
// voices made without a decoder open (copies), named at their first buffer.
struct VoiceNames {
    // Keyed by content, so two files with identical PCM share one entry and the later one gives
    // the name.
    std::map<posix_audio::PcmDigest, std::string> files;
    std::set<FAudioSourceVoice*> unnamed;
};

VoiceNames& voiceNames() {
    static VoiceNames names;
    return names;
}

// A voice made while a reader is open is reported at once under that reader's file; otherwise it
// waits in unnamed for nameVoiceAtSubmit.
void nameVoiceCreated(FAudioSourceVoice* voice) {
    const auto* hook = posix_audio::hostAudioHook();
    if (hook == nullptr) {
        return;
    }
    if (const auto* decoded = posix_audio::soundBeingDecoded()) {
        // The digest is stored as it stands now, so a copy is recognised later only if its first
        // buffer holds exactly the PCM delivered up to this point.
        voiceNames().files[decoded->digest] = decoded->file;
        hook->voiceCreated(voice, decoded->file.c_str());
    } else {
        voiceNames().unnamed.insert(voice);
    }
}

void nameVoiceAtSubmit(FAudioSourceVoice* voice, const platform::AudioBuffer& buffer) {
    const auto* hook = posix_audio::hostAudioHook();
    // erase both tests and clears the mark, so a voice is named at most once and later buffers
    // cost no digest.
    if (hook == nullptr || voiceNames().unnamed.erase(voice) == 0) {
        return;
    }
    posix_audio::PcmDigest digest;
    if (buffer.audioData != nullptr) {
        digest.add(buffer.audioData, buffer.audioBytes);
    }
    const auto found = voiceNames().files.find(digest);
    hook->voiceCreated(voice, found != voiceNames().files.end() ? found->second.c_str() : "");
}

FAudioBuffer toNative(const platform::AudioBuffer& buffer) {
    FAudioBuffer out{};
    out.Flags = buffer.flags;
    out.AudioBytes = buffer.audioBytes;
    out.pAudioData = buffer.audioData;
    out.PlayBegin = buffer.playBegin;
    out.PlayLength = buffer.playLength;
    out.LoopBegin = buffer.loopBegin;
    out.LoopLength = buffer.loopLength;
    out.LoopCount = buffer.loopCount;
    out.pContext = buffer.context;
    return out;
}

// A copy of the program's table, or null when it gives none that is
// complete: every member but bufferSubmitted, which may be null.
const HostAudioHookTable* takeHook() {
    // Static because hostAudioHook hands out its address for the rest of the process.
    static HostAudioHookTable table{};
    if (!platform::takeProgramTable("HostAudioHook", platform::kHostAudioHookMagic, table)) {
        return nullptr;
    }
    // The callers test only the hook pointer before calling these six, so a single null among them
    // rejects the whole table.
    const bool complete = table.engineCreated != nullptr && table.masteringVoice != nullptr &&
                          table.engineRunning != nullptr && table.engineReleasing != nullptr &&
                          table.voiceCreated != nullptr && table.voiceDestroyed != nullptr;
    return complete ? &table : nullptr;
}

}  // namespace

const HostAudioHookTable* posix_audio::hostAudioHook() {
    // The first answer is kept, null included, so the lookup is not repeated for each voice or
    // buffer.
    static const HostAudioHookTable* const hook = takeHook();
    return hook;
}

int32_t platform::createAudioEngine(AudioEngine** engine) {
    *engine = nullptr;
    // Comes before FAudioCreate, so that the library is pinned before an engine can set up any
    // state in it.
    keepAudioLibraryLoaded();
    FAudio* audio = nullptr;
    const uint32_t result = FAudioCreate(&audio, 0, FAUDIO_DEFAULT_PROCESSOR);
    if (result != 0) {
        return status(result);
    }
    *engine = new AudioEngine{audio};
    if (const auto* hook = posix_audio::hostAudioHook()) {
        hook->engineCreated(audio);
    }
    return 0;
}

void platform::addEngineReference(AudioEngine* engine) { ++engine->references; }

void platform::releaseEngine(AudioEngine* engine) {
    if (--engine->references > 0) {
        return;
    }
    // The host is told while the engine is still whole. The mastering voice goes next, since it
    // belongs to the engine, and the engine last. No masteringVoice call with 0 is made on this
    // path.
    if (const auto* hook = posix_audio::hostAudioHook()) {
        hook->engineReleasing(engine->audio);
    }
    if (engine->master != nullptr) {
        FAudioVoice_DestroyVoice(engine->master);
    }
    FAudio_Release(engine->audio);
    delete engine;
}

// The mastering voice handle is the engine it belongs to.
int32_t platform::createMasteringVoice(AudioEngine* engine, MasteringVoice** voice) {
    *voice = nullptr;
    FAudioMasteringVoice* master = nullptr;
    const uint32_t result = FAudio_CreateMasteringVoice(engine->audio, &master, FAUDIO_DEFAULT_CHANNELS,
                                                        FAUDIO_DEFAULT_SAMPLERATE, 0, 0, nullptr);
    // Tests the pointer, not the result: the handle is given out only when a voice exists, while
    // the caller gets FAudio's result either way.
    if (master != nullptr) {
        engine->master = master;
        *voice = reinterpret_cast<MasteringVoice*>(engine);
        if (const auto* hook = posix_audio::hostAudioHook()) {
            hook->masteringVoice(engine->audio, 1);
        }
    }
    return status(result);
}

void platform::destroyMasteringVoice(MasteringVoice* voice) {
    // The handle is the engine itself, so it must not be used after the last releaseEngine has
    // deleted that engine.
    auto* engine = reinterpret_cast<AudioEngine*>(voice);
    // A second call finds null and does nothing, so the host hears of the end once.
    if (engine->master != nullptr) {
        if (const auto* hook = posix_audio::hostAudioHook()) {
            hook->masteringVoice(engine->audio, 0);
        }
        FAudioVoice_DestroyVoice(engine->master);
        engine->master = nullptr;
    }
}

int32_t platform::startEngine(AudioEngine* engine) {
    const uint32_t result = FAudio_StartEngine(engine->audio);
    // A failed start is not reported, so the host never takes an engine that did not start for a
    // running one.
    if (const auto* hook = posix_audio::hostAudioHook(); hook != nullptr && result == 0) {
        hook->engineRunning(engine->audio, 1);
    }
    return status(result);
}

void platform::stopEngine(AudioEngine* engine) {
    FAudio_StopEngine(engine->audio);
    if (const auto* hook = posix_audio::hostAudioHook()) {
        hook->engineRunning(engine->audio, 0);
    }
}

int32_t platform::commitChanges(AudioEngine* engine, uint32_t operationSet) {
    // Voice changes made with a nonzero operationSet wait until that number is committed here,
    // which lets several take effect together.
    return status(FAudio_CommitOperationSet(engine->audio, operationSet));
}

int32_t platform::createSourceVoice(AudioEngine* engine, SourceVoice** voice, const WaveFormat& format,
                                    std::span<const uint8_t> formatExtra, uint32_t flags, float maxFrequencyRatio,
                                    VoiceCallback* callback, const VoiceSends* sendList,
                                    const EffectChain* effectChain) {
    // The whole record in one block, as the engine reads it.
    std::vector<uint8_t> record(sizeof format + formatExtra.size());
    std::memcpy(record.data(), &format, sizeof format);
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
    // With 22 extra bytes, as for an extensible format, the record is 18 + 22 = 40 bytes.
    if (!formatExtra.empty()) {
        std::memcpy(record.data() + sizeof format, formatExtra.data(), formatExtra.size());
    }
    FAudioWaveFormatEx* nativeFormat = reinterpret_cast<FAudioWaveFormatEx*>(record.data());
    FAudioSourceVoice* created = nullptr;
    // The callback, sends and effects are cast, not converted, so their layouts must match
    // FAudio's own types.
    const uint32_t result = FAudio_CreateSourceVoice(
        engine->audio, &created, nativeFormat, flags, maxFrequencyRatio, reinterpret_cast<FAudioVoiceCallback*>(callback),
        reinterpret_cast<const FAudioVoiceSends*>(sendList), reinterpret_cast<const FAudioEffectChain*>(effectChain));
    *voice = result == 0 ? reinterpret_cast<SourceVoice*>(created) : nullptr;
    if (result == 0) {
        nameVoiceCreated(created);
    }
    return status(result);
}

int32_t platform::startVoice(SourceVoice* voice, uint32_t flags, uint32_t operationSet) {
    return status(FAudioSourceVoice_Start(native(voice), flags, operationSet));
}

int32_t platform::stopVoice(SourceVoice* voice, uint32_t flags, uint32_t operationSet) {
    return status(FAudioSourceVoice_Stop(native(voice), flags, operationSet));
}

int32_t platform::submitSourceBuffer(SourceVoice* voice, const AudioBuffer& buffer) {
    // Runs before the submission, so the host learns a copy's name before bufferSubmitted reports
    // its buffer. The naming stands even if the submission then fails.
    nameVoiceAtSubmit(native(voice), buffer);
    const FAudioBuffer nativeBuffer = toNative(buffer);
    // Only the description is copied; the samples stay where they are and must remain valid until
    // the voice has finished with them.
    const uint32_t result = FAudioSourceVoice_SubmitSourceBuffer(native(voice), &nativeBuffer, nullptr);
    const auto* hook = posix_audio::hostAudioHook();
    if (result == 0 && hook != nullptr && hook->bufferSubmitted != nullptr) {
        hook->bufferSubmitted(native(voice));
    }
    return status(result);
}

int32_t platform::flushSourceBuffers(SourceVoice* voice) {
    // On a voice that is still started, the buffer now playing stays queued; stop the voice first
    // to clear them all.
    return status(FAudioSourceVoice_FlushSourceBuffers(native(voice)));
}

void platform::getVoiceState(SourceVoice* voice, VoiceState& state, uint32_t flags) {
    // Zeroed first, so a member that the flags tell FAudio to leave out reads as 0.
    FAudioVoiceState nativeState{};
    FAudioSourceVoice_GetState(native(voice), &nativeState, flags);
    state.currentBufferContext = nativeState.pCurrentBufferContext;
    state.buffersQueued = nativeState.BuffersQueued;
    state.samplesPlayed = nativeState.SamplesPlayed;
}

int32_t platform::setVoiceVolume(SourceVoice* voice, float volume, uint32_t operationSet) {
    return status(FAudioVoice_SetVolume(native(voice), volume, operationSet));
}

int32_t platform::setVoiceFrequencyRatio(SourceVoice* voice, float ratio, uint32_t operationSet) {
    return status(FAudioSourceVoice_SetFrequencyRatio(native(voice), ratio, operationSet));
}

void platform::destroyVoice(SourceVoice* voice) {
    if (const auto* hook = posix_audio::hostAudioHook()) {
        // A later voice may get the same address, and a mark left behind would have it named a
        // second time. A voice destroyed before its first buffer is reported as destroyed without
        // ever having been named.
        voiceNames().unnamed.erase(native(voice));
        hook->voiceDestroyed(native(voice));
    }
    FAudioVoice_DestroyVoice(native(voice));
}
