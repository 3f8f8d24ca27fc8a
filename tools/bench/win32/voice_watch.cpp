// The voice watch on XAudio2. The bench exports HostAudioHook, through which
// the plug-in's win32 audio backend reports its engine and voices on the
// thread that calls the plug-in (the bench's frame thread), where
// takeVoiceEvents runs too. Only the pass counters are touched by the
// engine's mixer thread.
//
// A voice sounds when the engine mixed it: its samples-played count moved
// on (it also changes when a one-shot buffer ends and the count starts
// again) and its volume is above zero. The engine mixes in passes of 10 ms
// on a thread of its own, not in step with the frames, so a voice whose
// count stood still between two frames is judged only when a whole pass
// ran between them; until then every voice keeps what it was. A stopped
// engine mixes nothing: then nothing sounds.
#include "tools/bench/win32/voice_watch.h"

#include <windows.h>
// windows.h first.
#include <xaudio2.h>

#include <atomic>
#include <map>
#include <utility>

#include "platform/utf8_path.h"
#include "platform/win32/audio_host_hook.h"

namespace bench {

namespace {

// Counts the engine's processing passes; called on its mixer thread. The
// engine's callback interface has no virtual destructor; the one counter
// lives as long as the program and is never deleted through it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
struct PassCounter final : IXAudio2EngineCallback {
    std::atomic<uint64_t> begun{0};
    std::atomic<uint64_t> ended{0};
    void STDMETHODCALLTYPE OnProcessingPassStart() override { begun.fetch_add(1); }
    void STDMETHODCALLTYPE OnProcessingPassEnd() override { ended.fetch_add(1); }
    void STDMETHODCALLTYPE OnCriticalError(HRESULT) override {}
};
#pragma GCC diagnostic pop

PassCounter passes;

struct WatchedVoice {
    std::string file;  // UTF-8, as the plug-in opened it
    uint64_t lastSamplesPlayed = 0;
    bool sounding = false;
    bool submitted = false;  // a buffer was queued since the last verdict
};

struct VoiceWatchState {
    bool active = false;
    std::filesystem::path trainCopy;
    IXAudio2* engine = nullptr;
    bool counting = false;  // `passes` is registered with the engine
    bool running = false;
    // The passes begun when the voices were last judged: a pass that ended
    // after more than these began after that judgement.
    uint64_t passesBegunAtVerdict = 0;
    std::map<IXAudio2SourceVoice*, WatchedVoice> voices;
    VoiceEvents pending;  // voices ended since the last takeVoiceEvents
};

VoiceWatchState watch;

// A full path as it compares: without the long-path prefix, "." and ".."
// taken away, its letters' case aside.
std::wstring comparable(const std::filesystem::path& path) {
    std::wstring text = path.lexically_normal().native();
    if (text.rfind(L"\\\\?\\", 0) == 0) text.erase(0, 4);
    return text;
}

// The file relative to the train's copy, with '/'; the whole path when it
// lies elsewhere.
std::string nameInTrain(const std::string& file) {
    if (file.empty()) return "(unknown)";
    const auto path = platform::pathFromUtf8(file);
    const std::wstring full = comparable(path);
    std::wstring folder = comparable(watch.trainCopy);
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    const bool inside = !folder.empty() && full.size() > folder.size() &&
                        CompareStringOrdinal(full.c_str(), static_cast<int>(folder.size()), folder.c_str(),
                                             static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL;
    const auto name = std::filesystem::path(inside ? full.substr(folder.size()) : full).generic_u8string();
    return {name.begin(), name.end()};
}

void forgetEngine() {
    if (watch.engine != nullptr && watch.counting) watch.engine->UnregisterForCallbacks(&passes);
    watch.engine = nullptr;
    watch.counting = false;
    watch.running = false;
}

void onEngineCreated(IXAudio2* engine) {
    forgetEngine();
    watch.engine = engine;
    watch.counting = SUCCEEDED(engine->RegisterForCallbacks(&passes));
    // XAudio2Create leaves the engine running.
    watch.running = true;
}

void onEngineRunning(IXAudio2* engine, int running) {
    if (engine == watch.engine) watch.running = running != 0;
}

void onEngineReleasing(IXAudio2* engine) {
    if (engine == watch.engine) forgetEngine();
}

void onVoiceCreated(IXAudio2SourceVoice* voice, const char* file) {
    watch.voices[voice] = {file != nullptr ? file : ""};
}

void onVoiceDestroyed(IXAudio2SourceVoice* voice) {
    const auto found = watch.voices.find(voice);
    if (found == watch.voices.end()) return;
    if (watch.active && found->second.sounding) watch.pending.stopped.push_back(nameInTrain(found->second.file));
    watch.voices.erase(found);
}

// camdrive restarts a one-shot voice that still sounds by queueing its
// buffer anew; its sample count goes on, so only this tells of the restart.
void onBufferSubmitted(IXAudio2SourceVoice* voice) {
    const auto found = watch.voices.find(voice);
    if (found != watch.voices.end()) found->second.submitted = true;
}

const HostAudioHookTable kHook = {platform::kHostAudioHookMagic, sizeof(HostAudioHookTable),
                                  onEngineCreated, onEngineRunning, onEngineReleasing,
                                  onVoiceCreated, onVoiceDestroyed, onBufferSubmitted};

// Whether a whole processing pass ran since the last verdict. Without the
// pass callbacks every call is taken for one.
bool mixedSinceVerdict(uint64_t passesEnded) {
    return !watch.counting || passesEnded > watch.passesBegunAtVerdict;
}

}  // namespace

void beginVoiceWatch(const std::filesystem::path& trainCopy) {
    watch.active = true;
    // As the plug-in's paths come: whole, from a drive or a share.
    std::error_code error;
    watch.trainCopy = std::filesystem::absolute(trainCopy, error);
    if (error) watch.trainCopy = trainCopy;
    watch.pending = {};
    for (auto& [voice, watched] : watch.voices) {
        watched.sounding = false;
        watched.submitted = false;
    }
    watch.passesBegunAtVerdict = passes.begun.load();
}

VoiceEvents takeVoiceEvents() {
    if (!watch.active) return {};
    VoiceEvents events = std::exchange(watch.pending, {});
    const bool running = watch.engine != nullptr && watch.running;
    // Read before the voices' states: a pass that had ended by now has mixed them.
    const uint64_t passesEnded = passes.ended.load();
    if (running && !mixedSinceVerdict(passesEnded)) {
        for (const auto& [voice, watched] : watch.voices) events.anySounding = events.anySounding || watched.sounding;
        return events;
    }
    for (auto& [voice, watched] : watch.voices) {
        XAUDIO2_VOICE_STATE state{};
        voice->GetState(&state, 0);
        float volume = 0.0f;
        voice->GetVolume(&volume);
        const bool sounding = running && state.SamplesPlayed != watched.lastSamplesPlayed && volume > 0.0f;
        watched.lastSamplesPlayed = state.SamplesPlayed;
        if (sounding && (!watched.sounding || watched.submitted)) events.started.push_back(nameInTrain(watched.file));
        if (!sounding && watched.sounding) events.stopped.push_back(nameInTrain(watched.file));
        watched.submitted = false;
        watched.sounding = sounding;
        events.anySounding = events.anySounding || sounding;
    }
    watch.passesBegunAtVerdict = passes.begun.load();
    return events;
}

void endVoiceWatch() {
    watch.active = false;
    watch.pending = {};
}

}  // namespace bench

// Looked up by the plug-in's audio backend (platform/win32/audio_host_hook.h).
extern "C" __declspec(dllexport) const HostAudioHookTable* HostAudioHook() { return &bench::kHook; }
