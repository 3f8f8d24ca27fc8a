#include "tools/bench/audio_capture.h"

#include <FAudio.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "platform/posix/audio_host_hook.h"
#include "tools/bench/stems.h"

namespace bench {

AudioCaptureState capture;

namespace {

// Between the bench's thread and the engine's own mixer thread (SDL's
// audio thread): while a capture runs, that thread stops in the engine
// procedure, handing over the engine's mixing call, and the bench mixes
// each quantum itself on its own thread, in lock step with the frames (no
// thread hand-over per quantum). Every run mixes the same samples. From the
// engine's release on (and before a capture) the mixer thread runs free.
struct MixerHandshake {
    std::mutex mutex;
    std::condition_variable changed;
    bool freeRun = true;
    FAudioEngineCallEXT mix = nullptr;
    FAudio* mixing = nullptr;  // the engine whose call `mix` is
};

MixerHandshake& handshake() {
    static MixerHandshake shared;
    return shared;
}

uint32_t quantumFrames() { return std::max<uint32_t>(1, capture.sampleRate / 100); }

void FAUDIOCALL engineProcedure(FAudioEngineCallEXT mix, FAudio* audio, float* output, void*) {
    auto& h = handshake();
    std::unique_lock lock(h.mutex);
    h.mix = mix;
    h.mixing = audio;
    h.changed.notify_all();
    h.changed.wait(lock, [&] { return h.freeRun; });
    mix(audio, output);
}

std::string shortName(const char* file) {
    std::string name = file != nullptr ? file : "";
    if (!capture.folderPrefix.empty() && name.rfind(capture.folderPrefix, 0) == 0) {
        name.erase(0, capture.folderPrefix.size());
    }
    return name.empty() ? "(unknown)" : name;
}

void onEngineCreated(FAudio* audio) {
    {
        std::lock_guard lock(handshake().mutex);
        handshake().mix = nullptr;
        handshake().mixing = nullptr;
    }
    capture.engine = audio;
    capture.hasMaster = false;
    capture.running = true;
    FAudio_SetEngineProcedureEXT(audio, engineProcedure, nullptr);
}

void onMasteringVoice(FAudio* audio, int exists) {
    if (audio != capture.engine) return;
    capture.hasMaster = exists != 0;
    if (exists == 0) detachAllStems();
    if (exists != 0) {
        FAudioDeviceDetails details{};
        if (FAudio_GetDeviceDetails(audio, 0, &details) == 0 && details.OutputFormat.Format.nSamplesPerSec >= 100 &&
            details.OutputFormat.Format.nChannels >= 1 && details.OutputFormat.Format.nChannels <= 8 &&
            capture.samplesWritten == 0) {
            capture.sampleRate = details.OutputFormat.Format.nSamplesPerSec;
            capture.channels = details.OutputFormat.Format.nChannels;
        }
    }
}

void onEngineRunning(FAudio* audio, int running) {
    if (audio == capture.engine) capture.running = running != 0;
}

void onEngineReleasing(FAudio* audio) {
    if (audio != capture.engine) return;
    releaseMixer();
    capture.engine = nullptr;
    capture.hasMaster = false;
}

void onVoiceCreated(FAudioSourceVoice* voice, const char* file) {
    capture.voices[voice] = {shortName(file), 0, false, false, ++capture.voicesMade};
    attachStem(capture.engine, voice, shortName(file), capture.channels, capture.sampleRate, capture.samplesWritten);
}

void onVoiceDestroyed(FAudioSourceVoice* voice) {
    detachStem(voice);
    auto found = capture.voices.find(voice);
    if (found == capture.voices.end()) return;
    if (found->second.sounding) capture.stopped.push_back(found->second.file);
    capture.voices.erase(found);
}

// camdrive restarts a one-shot voice that still sounds by queueing its
// buffer anew; its sample count goes on, so only this tells of the restart.
void onBufferSubmitted(FAudioSourceVoice* voice) {
    auto found = capture.voices.find(voice);
    if (found != capture.voices.end()) found->second.submitted = true;
}

const HostAudioHookTable kHook = {platform::kHostAudioHookMagic, sizeof(HostAudioHookTable),
                                  onEngineCreated, onMasteringVoice, onEngineRunning, onEngineReleasing,
                                  onVoiceCreated, onVoiceDestroyed, onBufferSubmitted};

// A voice sounds in a quantum when it played samples in it at a volume
// above zero (its count also changes when a one-shot buffer ends in it). It
// starts when it sounds after a quantum in which it did not, or after a
// buffer was queued on it (a restart while it sounded).
// The voices are gone through in the order they were made, so that the
// sounds a quantum starts are listed alike on every run (not by where in
// memory their voices happen to lie).
void watchVoices(bool mixed) {
    std::vector<std::pair<uint64_t, FAudioSourceVoice*>> inOrder;
    inOrder.reserve(capture.voices.size());
    for (const auto& [voice, watched] : capture.voices) inOrder.emplace_back(watched.made, voice);
    std::sort(inOrder.begin(), inOrder.end());
    for (const auto& [made, voice] : inOrder) {
        auto& watched = capture.voices[voice];
        FAudioVoiceState state{};
        FAudioSourceVoice_GetState(voice, &state, 0);
        float volume = 0.0f;
        FAudioVoice_GetVolume(voice, &volume);
        const bool sounding = mixed && state.SamplesPlayed != watched.lastSamplesPlayed && volume > 0.0f;
        watched.lastSamplesPlayed = state.SamplesPlayed;
        if (sounding && (!watched.sounding || watched.submitted)) capture.started.push_back(watched.file);
        watched.submitted = false;
        if (!sounding && watched.sounding) capture.stopped.push_back(watched.file);
        watched.sounding = sounding;
        capture.anySounding = capture.anySounding || sounding;
    }
}

// The level of one quantum of the mix, starting at sample frame `first`.
void measureLevel(const std::vector<float>& quantum, uint64_t first) {
    const uint64_t join = static_cast<uint64_t>(kClipJoinSeconds * capture.sampleRate);
    for (size_t i = 0; i < quantum.size(); ++i) {
        const float level = std::fabs(quantum[i]);
        capture.peak = std::max(capture.peak, level);
        if (level <= 1.0f) continue;
        const uint64_t frame = first + i / capture.channels;
        const bool newStretch = capture.clipSamples == 0 || frame - capture.lastClipFrame > join;
        ++capture.clipSamples;
        capture.lastClipFrame = frame;
        if (newStretch && capture.clips.size() < kMaxClipStretches) {
            capture.clips.push_back({frame, frame, 0, 0.0f});
        } else if (newStretch || capture.clipsLeftOut > 0) {
            // Past the bound the stretches are only counted.
            capture.clipsLeftOut += newStretch ? 1 : 0;
            continue;
        }
        auto& stretch = capture.clips.back();
        stretch.last = frame;
        ++stretch.samples;
        stretch.peak = std::max(stretch.peak, level);
    }
}

// SDL, below FAudio, announces its disk driver on every run as a critical
// message; the bench chose that driver, so only that notice is dropped.
using SdlLogOutput = void (*)(void*, int, int, const char*);
void sdlLog(void*, int, int, const char* message) {
    const std::string text = message != nullptr ? message : "";
    if (text.find("SDL disk i/o audio driver") == std::string::npos && text.find("Writing to file") == std::string::npos) {
        std::fprintf(stderr, "SDL: %s\n", text.c_str());
    }
}

void quietenSdl() {
    using SetOutput = void (*)(SdlLogOutput, void*);
    if (const auto set = reinterpret_cast<SetOutput>(dlsym(RTLD_DEFAULT, "SDL_LogSetOutputFunction"))) {
        set(sdlLog, nullptr);
    }
}

}  // namespace

}  // namespace bench

// Looked up by the plug-in's audio backend (platform/posix/audio_host_hook.h).
extern "C" __attribute__((visibility("default"))) const HostAudioHookTable* HostAudioHook() { return &bench::kHook; }

namespace bench {

namespace {

std::filesystem::path wavPath;
uint32_t wavRate = 0, wavChannels = 0;  // the format the file was opened with

// A 32-bit float WAV of the mixer's format, written over. libsndfile's PEAK
// chunk is left out: it carries the time of writing, and two runs must give
// the same bytes (the summary reports the peak instead).
bool openWav() {
    if (capture.wav != nullptr) sf_close(capture.wav);
    SF_INFO info{};
    info.samplerate = static_cast<int>(capture.sampleRate);
    info.channels = static_cast<int>(capture.channels);
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    capture.wav = sf_open(wavPath.c_str(), SFM_WRITE, &info);
    if (capture.wav == nullptr) return false;
    sf_command(capture.wav, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    wavRate = capture.sampleRate;
    wavChannels = capture.channels;
    return true;
}

// The mix goes to the file a second at a time: one write per quantum cost
// the render a system call every 10 ms of sound.
constexpr uint32_t kWriteQuanta = 100;

void flushWav() {
    const auto frames = static_cast<sf_count_t>(capture.unwritten.size() / capture.channels);
    if (capture.wav == nullptr || sf_writef_float(capture.wav, capture.unwritten.data(), frames) != frames) {
        capture.writeFailed = true;
    }
    capture.unwritten.clear();
}

}  // namespace

bool beginCapture(const std::filesystem::path& wavFile, const std::filesystem::path& runFolder) {
    capture.folderPrefix = runFolder.string() + "/";
    quietenSdl();
    wavPath = wavFile;
    if (!openWav()) return false;
    std::lock_guard lock(handshake().mutex);
    handshake().freeRun = false;
    return true;
}

void renderUntil(int64_t milliseconds) {
    auto& h = handshake();
    const uint64_t target = static_cast<uint64_t>(std::max<int64_t>(0, milliseconds)) * capture.sampleRate / 1000;
    while (capture.samplesWritten < target) {
        const bool mix = capture.engine != nullptr && capture.hasMaster && capture.running;
        const size_t count = size_t{quantumFrames()} * capture.channels;
        // Room beyond one quantum, whatever the engine's mixing call writes.
        std::vector<float> quantum(2 * size_t{quantumFrames()} * 8, 0.0f);
        if (mix) {
            FAudioEngineCallEXT call = nullptr;
            {
                std::unique_lock lock(h.mutex);
                // Guards against a mixer thread that never comes, not a timing rule.
                if (!h.changed.wait_for(lock, std::chrono::seconds(30),
                                        [&] { return h.mix != nullptr && h.mixing == capture.engine; })) {
                    throw std::runtime_error("the audio engine's mixer does not run");
                }
                call = h.mix;
            }
            call(capture.engine, quantum.data());
            ++capture.quantaMixed;
        }
        quantum.resize(count);
        watchVoices(mix);
        writeStemQuantum(quantumFrames(), capture.channels, mix);
        // The mix as the engine made it; only a sample that is no number becomes silence.
        for (auto& sample : quantum) {
            if (!std::isfinite(sample)) sample = 0.0f;
        }
        measureLevel(quantum, capture.samplesWritten);
        // The engine's format is known once its mastering voice exists, before the first sample is written.
        if (capture.samplesWritten == 0 && (wavRate != capture.sampleRate || wavChannels != capture.channels) &&
            !openWav()) {
            capture.writeFailed = true;
        }
        capture.unwritten.insert(capture.unwritten.end(), quantum.begin(), quantum.end());
        capture.samplesWritten += quantumFrames();
        if (capture.unwritten.size() >= size_t{kWriteQuanta} * quantum.size()) flushWav();
    }
}

void releaseMixer() {
    auto& h = handshake();
    std::lock_guard lock(h.mutex);
    h.freeRun = true;
    h.changed.notify_all();
}

bool endCapture() {
    releaseMixer();
    if (capture.wav == nullptr) return false;
    flushWav();
    const bool closed = sf_close(capture.wav) == 0;
    capture.wav = nullptr;
    return closed && !capture.writeFailed;
}

std::string levelText() {
    std::string text;
    char line[200];
    if (capture.peak > 0.0f) {
        std::snprintf(line, sizeof line, "level: peak %.3f of full scale (%.1f dBFS)\n", static_cast<double>(capture.peak),
                      20.0 * std::log10(static_cast<double>(capture.peak)));
    } else {
        std::snprintf(line, sizeof line, "level: silent\n");
    }
    text += line;
    if (capture.clips.empty()) {
        text += "clipping on a 16-bit device: none";
        return text;
    }
    const auto seconds = [](uint64_t frame) { return static_cast<double>(frame) / capture.sampleRate; };
    std::snprintf(line, sizeof line,
                  "clipping on a 16-bit device: %llu samples beyond full scale (|sample| > 1.0) in %llu stretches; "
                  "lower the volume curves of the sounds that play there:",
                  static_cast<unsigned long long>(capture.clipSamples),
                  static_cast<unsigned long long>(capture.clips.size() + capture.clipsLeftOut));
    text += line;
    for (const auto& stretch : capture.clips) {
        std::snprintf(line, sizeof line, "\n  %.3f s to %.3f s: %llu samples, peak %.3f", seconds(stretch.first),
                      seconds(stretch.last + 1), static_cast<unsigned long long>(stretch.samples),
                      static_cast<double>(stretch.peak));
        text += line;
    }
    if (capture.clipsLeftOut > 0) {
        std::snprintf(line, sizeof line, "\n  and %llu more stretches", static_cast<unsigned long long>(capture.clipsLeftOut));
        text += line;
    }
    return text;
}

}  // namespace bench
