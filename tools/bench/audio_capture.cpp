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

// Between the bench's thread and the mixer thread: the bench asks for one
// quantum and waits; the engine procedure mixes it and hands it over. Only
// one of the two runs at a time, so every run mixes the same samples.
struct MixerHandshake {
    std::mutex mutex;
    std::condition_variable changed;
    bool requested = false;
    bool freeRun = true;  // until a capture begins, and from the engine's release on
    std::vector<float> quantum;
};

MixerHandshake& handshake() {
    static MixerHandshake shared;
    return shared;
}

uint32_t quantumFrames() { return std::max<uint32_t>(1, capture.sampleRate / 100); }

void FAUDIOCALL engineProcedure(FAudioEngineCallEXT mix, FAudio* audio, float* output, void*) {
    auto& h = handshake();
    std::unique_lock lock(h.mutex);
    h.changed.wait(lock, [&] { return h.requested || h.freeRun; });
    mix(audio, output);
    if (h.requested) {
        const size_t count = size_t{quantumFrames()} * capture.channels;
        h.quantum.assign(output, output + count);
        h.requested = false;
        h.changed.notify_all();
    }
}

std::string shortName(const char* file) {
    std::string name = file != nullptr ? file : "";
    if (!capture.folderPrefix.empty() && name.rfind(capture.folderPrefix, 0) == 0) {
        name.erase(0, capture.folderPrefix.size());
    }
    return name.empty() ? "(unknown)" : name;
}

void onEngineCreated(FAudio* audio) {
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
    capture.voices[voice] = {shortName(file), 0, false, false};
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

const HostAudioHookTable kHook = {onEngineCreated, onMasteringVoice, onEngineRunning, onEngineReleasing, onVoiceCreated,
                                  onVoiceDestroyed, onBufferSubmitted};

// A voice sounds in a quantum when it played samples in it at a volume
// above zero (its count also changes when a one-shot buffer ends in it). It
// starts when it sounds after a quantum in which it did not, or after a
// buffer was queued on it (a restart while it sounded).
void watchVoices(bool mixed) {
    for (auto& [voice, watched] : capture.voices) {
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

int16_t pcm16(float sample) {
    if (!std::isfinite(sample)) return 0;
    const float scaled = std::nearbyint(std::clamp(sample, -1.0f, 1.0f) * 32767.0f);
    return static_cast<int16_t>(scaled);
}

void put16(std::ostream& out, uint16_t value) {
    const char bytes[2] = {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
    out.write(bytes, 2);
}

void put32(std::ostream& out, uint32_t value) {
    put16(out, static_cast<uint16_t>(value & 0xFFFF));
    put16(out, static_cast<uint16_t>(value >> 16));
}

void writeHeader(std::ostream& out, uint32_t dataBytes) {
    out.write("RIFF", 4);
    put32(out, 36 + dataBytes);
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, 1);
    put16(out, static_cast<uint16_t>(capture.channels));
    put32(out, capture.sampleRate);
    put32(out, capture.sampleRate * capture.channels * 2);
    put16(out, static_cast<uint16_t>(capture.channels * 2));
    put16(out, 16);
    out.write("data", 4);
    put32(out, dataBytes);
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

bool beginCapture(const std::filesystem::path& wavFile, const std::filesystem::path& runFolder) {
    capture.folderPrefix = runFolder.string() + "/";
    quietenSdl();
    capture.wav.open(wavFile, std::ios::binary | std::ios::trunc);
    if (!capture.wav) return false;
    writeHeader(capture.wav, 0);  // completed by endCapture
    std::lock_guard lock(handshake().mutex);
    handshake().freeRun = false;
    return true;
}

void renderUntil(int64_t milliseconds) {
    auto& h = handshake();
    const uint64_t target = static_cast<uint64_t>(std::max<int64_t>(0, milliseconds)) * capture.sampleRate / 1000;
    std::vector<char> bytes;
    while (capture.samplesWritten < target) {
        const bool mix = capture.engine != nullptr && capture.hasMaster && capture.running;
        std::vector<float> quantum(size_t{quantumFrames()} * capture.channels, 0.0f);
        if (mix) {
            std::unique_lock lock(h.mutex);
            h.requested = true;
            h.changed.notify_all();
            // Guards against a mixer that never comes, not a timing rule.
            if (!h.changed.wait_for(lock, std::chrono::seconds(30), [&] { return !h.requested; })) {
                h.requested = false;
                throw std::runtime_error("the audio engine's mixer does not run");
            }
            quantum.swap(h.quantum);
            quantum.resize(size_t{quantumFrames()} * capture.channels, 0.0f);
            ++capture.quantaMixed;
        }
        watchVoices(mix);
        writeStemQuantum(quantumFrames(), capture.channels, mix);
        bytes.resize(quantum.size() * 2);
        for (size_t i = 0; i < quantum.size(); ++i) {
            const auto value = static_cast<uint16_t>(pcm16(quantum[i]));
            bytes[2 * i] = static_cast<char>(value & 0xFF);
            bytes[2 * i + 1] = static_cast<char>(value >> 8);
        }
        capture.wav.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        capture.samplesWritten += quantumFrames();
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
    if (!capture.wav.is_open()) return false;
    const uint64_t dataBytes = capture.samplesWritten * capture.channels * 2;
    capture.wav.seekp(0);
    writeHeader(capture.wav, static_cast<uint32_t>(std::min<uint64_t>(dataBytes, 0xFFFFFFFFu - 36)));
    capture.wav.close();
    return !capture.wav.fail();
}

}  // namespace bench
