// The audio engine on XAudio2 2.8. xaudio2_8.dll is bound at run time
// (XAudio2Create is its ordinal 1), so that the plug-in still loads, and runs
// silently, on systems without it; the failure code goes to the log.
// A hosting program that exports HostAudioHook (platform/win32/audio_host_hook.h)
// is told of the engine and of every voice with the file it plays.
//
// This file defines the interface identifiers it uses (initguid.h first).
#include <initguid.h>
// initguid.h must come first.
#include <mmdeviceapi.h>
#include <xaudio2.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/win32/decoded_sound.h"

// WaveFormat bytes are handed to the engine as a WAVEFORMATEX, so the build stops if the sizes
// part. Only sizes are compared here, not the order of members.
static_assert(sizeof(WAVEFORMATEX) == sizeof(platform::WaveFormat));
static_assert(sizeof(XAUDIO2_BUFFER) == sizeof(platform::AudioBuffer));
static_assert(sizeof(XAUDIO2_VOICE_STATE) == sizeof(platform::VoiceState));

// The engine with its mastering voice, so that releasing the last reference
// also ends the mastering voice.
struct platform::AudioEngine {
    IXAudio2* xaudio = nullptr;
    IXAudio2MasteringVoice* master = nullptr;
    // Starts at 1 for the creator; releaseEngine tears everything down when it reaches 0.
    ULONG references = 1;
};

namespace {

using XAudio2CreateFn = HRESULT(WINAPI*)(IXAudio2**, UINT32, XAUDIO2_PROCESSOR);

constexpr XAUDIO2_PROCESSOR kDefaultProcessor = Processor1;  // XAudio2 2.8's default processor (1)
constexpr AUDIO_STREAM_CATEGORY kGameEffects = AudioCategory_GameEffects;
static_assert(kGameEffects == 6);

// HRESULT_FROM_WIN32 makes a nonzero Windows error negative, so it reads as a failure like any
// HRESULT.
int32_t lastError() { return static_cast<int32_t>(HRESULT_FROM_WIN32(GetLastError())); }

// Loads xaudio2_8.dll once and keeps it for the life of the process.
XAudio2CreateFn xaudio2Create(int32_t& failure) {
    // Stays null after a failed load, so the next call tries again; once loaded, the same module
    // is reused. failure is written only when null is returned.
    static HMODULE module = nullptr;
    if (module == nullptr) {
        module = LoadLibraryW(L"xaudio2_8.dll");
        if (module == nullptr) {
            failure = lastError();
            return nullptr;
        }
    }
    // An ordinal passed through MAKEINTRESOURCEA takes the place of the name.
    auto create = reinterpret_cast<XAudio2CreateFn>(reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(1))));
    if (create == nullptr) {
        failure = lastError();
    }
    return create;
}

// Asks for the default render endpoint first: without one XAudio2 reports the
// same failure (and some implementations would crash in CreateMasteringVoice).
int32_t defaultEndpoint() {
    // COM must already be initialised on the calling thread. Only the result code matters to the
    // caller: the device found is released at once, and a negative code means there is no endpoint
    // to play on.
    IMMDeviceEnumerator* enumerator = nullptr;
    HRESULT result = CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator,
                                      reinterpret_cast<void**>(&enumerator));
    if (FAILED(result)) {
        return static_cast<int32_t>(result);
    }
    IMMDevice* device = nullptr;
    result = enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device);
    if (device != nullptr) {
        device->Release();
    }
    enumerator->Release();
    return static_cast<int32_t>(result);
}

// A SourceVoice handle is the XAudio2 voice pointer under another type: createSourceVoice casts it
// one way, this casts it back. No SourceVoice object exists behind it.
IXAudio2SourceVoice* native(platform::SourceVoice* voice) { return reinterpret_cast<IXAudio2SourceVoice*>(voice); }

// For the host audio hook: the file of each decoded sound by its PCM, and the
// voices made without a decoder open (copies, voices made anew), named at
// their first buffer.
struct VoiceNames {
    // Two files with identical PCM share one entry, and the file whose voice was created last
    // gives the name.
    std::map<win32_audio::PcmDigest, std::string> files;
    // A voice stays here from its creation until its first buffer or its destruction, whichever
    // comes first.
    std::set<IXAudio2SourceVoice*> unnamed;
};

VoiceNames& voiceNames() {
    static VoiceNames names;
    return names;
}

// Runs for each source voice made. With a tracked reader open, the voice takes that file's name at
// once and the digest is remembered for later copies. For those copies to match, the voice must be
// made after the last sample was read and before the reader is released. Otherwise the voice waits
// for nameVoiceAtSubmit.
void nameVoiceCreated(IXAudio2SourceVoice* voice) {
    const auto* hook = win32_audio::hostAudioHook();
    if (hook == nullptr) {
        return;
    }
    if (const auto* decoded = win32_audio::soundBeingDecoded()) {
        voiceNames().files[decoded->digest] = decoded->file;
        hook->voiceCreated(voice, decoded->file.c_str());
    } else {
        voiceNames().unnamed.insert(voice);
    }
}

void nameVoiceAtSubmit(IXAudio2SourceVoice* voice, const platform::AudioBuffer& buffer) {
    const auto* hook = win32_audio::hostAudioHook();
    // erase answers 1 only for a voice still waiting for its name, so each waiting voice is
    // announced once and later buffers cost no digest.
    if (hook == nullptr || voiceNames().unnamed.erase(voice) == 0) {
        return;
    }
    win32_audio::PcmDigest digest;
    if (buffer.audioData != nullptr) {
        digest.add(buffer.audioData, buffer.audioBytes);
    }
    // A match needs the buffer to hold the PCM exactly as the decoder delivered it. When none is
    // found the hook still hears of the voice, with an empty name.
    const auto found = voiceNames().files.find(digest);
    hook->voiceCreated(voice, found != voiceNames().files.end() ? found->second.c_str() : "");
}

// A copy of the program's table, or null when it gives none that is
// complete: the whole table or nothing.
const HostAudioHookTable* takeHook() {
    // Static because the returned pointer is kept and used long after this function ends.
    static HostAudioHookTable table{};
    if (!platform::takeProgramTable("HostAudioHook", platform::kHostAudioHookMagic, table)) {
        return nullptr;
    }
    // Members beyond the size the program gave are left null. With 8-byte pointers the full table
    // takes 8 + 6 * 8 = 56 bytes; a size of 48 covers only five functions, bufferSubmitted stays
    // null and the whole hook is refused. Callers therefore need to test only the table pointer,
    // not each function.
    const bool complete = table.engineCreated != nullptr && table.engineRunning != nullptr &&
                          table.engineReleasing != nullptr && table.voiceCreated != nullptr &&
                          table.voiceDestroyed != nullptr && table.bufferSubmitted != nullptr;
    return complete ? &table : nullptr;
}

}  // namespace

const HostAudioHookTable* win32_audio::hostAudioHook() {
    // The program is asked once, at the first call. The answer is kept even when it is null, so a
    // hook cannot appear or vanish later.
    static const HostAudioHookTable* const hook = takeHook();
    return hook;
}

// On success the caller holds the first reference and gives it back with releaseEngine. On failure
// *engine stays null.
int32_t platform::createAudioEngine(AudioEngine** engine) {
    *engine = nullptr;
    int32_t failure = 0;
    XAudio2CreateFn create = xaudio2Create(failure);
    if (create == nullptr) {
        return failure;
    }
    IXAudio2* xaudio = nullptr;
    const HRESULT result = create(&xaudio, 0, kDefaultProcessor);
    if (FAILED(result)) {
        return static_cast<int32_t>(result);
    }
    *engine = new AudioEngine{xaudio};
    // The caller receives the engine only when this function returns, so the hook is certain to
    // hear of it before a mastering voice can be created.
    if (const auto* hook = win32_audio::hostAudioHook()) {
        hook->engineCreated(xaudio);
    }
    return static_cast<int32_t>(result);
}

void platform::addEngineReference(AudioEngine* engine) { ++engine->references; }

// The order matters: the hook must unregister while the engine still exists, and the mastering
// voice must go before the engine that owns it. Source voices must have been destroyed by then,
// because they do not outlive the engine.
void platform::releaseEngine(AudioEngine* engine) {
    if (--engine->references > 0) {
        return;
    }
    if (const auto* hook = win32_audio::hostAudioHook()) {
        hook->engineReleasing(engine->xaudio);
    }
    if (engine->master != nullptr) {
        engine->master->DestroyVoice();
    }
    engine->xaudio->Release();
    delete engine;
}

// The mastering voice handle is the engine it belongs to.
int32_t platform::createMasteringVoice(AudioEngine* engine, MasteringVoice** voice) {
    *voice = nullptr;
    // A missing endpoint ends the call here with its own code, before XAudio2 is asked for
    // anything.
    const int32_t endpoint = defaultEndpoint();
    if (endpoint < 0) {
        return endpoint;
    }
    IXAudio2MasteringVoice* master = nullptr;
    const HRESULT result = engine->xaudio->CreateMasteringVoice(&master, XAUDIO2_DEFAULT_CHANNELS,
                                                                XAUDIO2_DEFAULT_SAMPLERATE, 0, nullptr, nullptr,
                                                                kGameEffects);
    if (master != nullptr) {
        // The engine keeps the real voice, so that either destroyMasteringVoice or the last
        // releaseEngine can end it.
        engine->master = master;
        *voice = reinterpret_cast<MasteringVoice*>(engine);
    }
    return static_cast<int32_t>(result);
}

// The handle is cast back to the engine, so this must run before the last reference to the engine
// goes.
void platform::destroyMasteringVoice(MasteringVoice* voice) {
    auto* engine = reinterpret_cast<AudioEngine*>(voice);
    if (engine->master != nullptr) {
        engine->master->DestroyVoice();
        // Tells releaseEngine that there is no mastering voice left to destroy.
        engine->master = nullptr;
    }
}

int32_t platform::startEngine(AudioEngine* engine) {
    const HRESULT result = engine->xaudio->StartEngine();
    // The hook hears of a start only when it succeeded. StopEngine reports no result, so
    // stopEngine passes on each stop.
    if (const auto* hook = win32_audio::hostAudioHook(); hook != nullptr && SUCCEEDED(result)) {
        hook->engineRunning(engine->xaudio, 1);
    }
    return static_cast<int32_t>(result);
}

void platform::stopEngine(AudioEngine* engine) {
    engine->xaudio->StopEngine();
    if (const auto* hook = win32_audio::hostAudioHook()) {
        hook->engineRunning(engine->xaudio, 0);
    }
}

// Calls given a nonzero operationSet are held back until that set is committed here, which lets
// several voices change at the same moment. A call given 0 takes effect immediately.
int32_t platform::commitChanges(AudioEngine* engine, uint32_t operationSet) {
    return static_cast<int32_t>(engine->xaudio->CommitChanges(operationSet));
}

// callback, sendList and effectChain are passed on by cast alone, so they must have the layout of
// their XAudio2 counterparts. The callback object must live as long as the voice, which calls it
// from the engine's thread.
int32_t platform::createSourceVoice(AudioEngine* engine, SourceVoice** voice, const WaveFormat& format,
                                    std::span<const uint8_t> formatExtra, uint32_t flags, float maxFrequencyRatio,
                                    VoiceCallback* callback, const VoiceSends* sendList,
                                    const EffectChain* effectChain) {
    // The whole record in one block, as the engine reads it.
    std::vector<uint8_t> record(sizeof format + formatExtra.size());
    // The extra bytes must follow the basic record directly: 18 bytes and 22 extra ones give a
    // block of 40. The engine takes the number of extra bytes from the record itself, so that
    // count has to agree with formatExtra.
    std::memcpy(record.data(), &format, sizeof format);
    if (!formatExtra.empty()) {
        std::memcpy(record.data() + sizeof format, formatExtra.data(), formatExtra.size());
    }
    IXAudio2SourceVoice* created = nullptr;
    const HRESULT result = engine->xaudio->CreateSourceVoice(
        &created, reinterpret_cast<const WAVEFORMATEX*>(record.data()), flags, maxFrequencyRatio,
        reinterpret_cast<IXAudio2VoiceCallback*>(callback), reinterpret_cast<const XAUDIO2_VOICE_SENDS*>(sendList),
        reinterpret_cast<const XAUDIO2_EFFECT_CHAIN*>(effectChain));
    *voice = SUCCEEDED(result) ? reinterpret_cast<SourceVoice*>(created) : nullptr;
    if (SUCCEEDED(result)) {
        nameVoiceCreated(created);
    }
    return static_cast<int32_t>(result);
}

int32_t platform::startVoice(SourceVoice* voice, uint32_t flags, uint32_t operationSet) {
    return static_cast<int32_t>(native(voice)->Start(flags, operationSet));
}

int32_t platform::stopVoice(SourceVoice* voice, uint32_t flags, uint32_t operationSet) {
    return static_cast<int32_t>(native(voice)->Stop(flags, operationSet));
}

// XAudio2 does not copy the samples. The memory behind audioData must stay valid and unchanged
// until the voice has finished with the buffer or is destroyed.
int32_t platform::submitSourceBuffer(SourceVoice* voice, const AudioBuffer& buffer) {
    XAUDIO2_BUFFER nativeBuffer{};
    nativeBuffer.Flags = buffer.flags;
    nativeBuffer.AudioBytes = buffer.audioBytes;
    nativeBuffer.pAudioData = buffer.audioData;
    nativeBuffer.PlayBegin = buffer.playBegin;
    nativeBuffer.PlayLength = buffer.playLength;
    nativeBuffer.LoopBegin = buffer.loopBegin;
    nativeBuffer.LoopLength = buffer.loopLength;
    nativeBuffer.LoopCount = buffer.loopCount;
    nativeBuffer.pContext = buffer.context;
    // Comes before the submission so that the hook learns of a waiting voice before it hears of
    // that voice's first buffer.
    nameVoiceAtSubmit(native(voice), buffer);
    const HRESULT result = native(voice)->SubmitSourceBuffer(&nativeBuffer, nullptr);
    if (const auto* hook = win32_audio::hostAudioHook(); hook != nullptr && SUCCEEDED(result)) {
        hook->bufferSubmitted(native(voice));
    }
    return static_cast<int32_t>(result);
}

// On a running voice the buffer now playing stays queued; to drop it too, the voice must be
// stopped first.
int32_t platform::flushSourceBuffers(SourceVoice* voice) {
    return static_cast<int32_t>(native(voice)->FlushSourceBuffers());
}

void platform::getVoiceState(SourceVoice* voice, VoiceState& state, uint32_t flags) {
    XAUDIO2_VOICE_STATE nativeState{};
    native(voice)->GetState(&nativeState, flags);
    state.currentBufferContext = nativeState.pCurrentBufferContext;
    state.buffersQueued = nativeState.BuffersQueued;
    state.samplesPlayed = nativeState.SamplesPlayed;
}

int32_t platform::setVoiceVolume(SourceVoice* voice, float volume, uint32_t operationSet) {
    return static_cast<int32_t>(native(voice)->SetVolume(volume, operationSet));
}

// XAudio2 limits the ratio to the maxFrequencyRatio given when the voice was created.
int32_t platform::setVoiceFrequencyRatio(SourceVoice* voice, float ratio, uint32_t operationSet) {
    return static_cast<int32_t>(native(voice)->SetFrequencyRatio(ratio, operationSet));
}

void platform::destroyVoice(SourceVoice* voice) {
    if (const auto* hook = win32_audio::hostAudioHook()) {
        // The address is forgotten before the voice goes, since a new voice may be given the same
        // one.
        voiceNames().unnamed.erase(native(voice));
        hook->voiceDestroyed(native(voice));
    }
    // Waits until the engine's thread has let go of the voice, so it must not be called from a
    // voice callback. The hook was told first, while the pointer was still valid.
    native(voice)->DestroyVoice();
}
