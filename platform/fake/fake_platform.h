// The recording fake backend for unit tests: every platform service answers
// from this state, which a test sets up and inspects. Reset with `resetFakePlatform()`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/clock.h"

struct FakeLibrary {
    std::filesystem::path file;
    std::map<std::string, void*> symbols;
};

// A source voice of the fake audio engine. Its handle is its id, so a voice
// that outlives a reset of the fake is still harmless.
struct FakeSourceVoice {
    int id = 0;
    platform::WaveFormat format{};
    std::vector<uint8_t> formatExtra;
    uint32_t flags = 0;
    float maxFrequencyRatio = 0.0f;
    std::vector<platform::AudioBuffer> submitted;  // every buffer, in order (while calls are recorded)
    // What GetState reports; the test sets them (the fake plays nothing).
    uint32_t buffersQueued = 0;
    uint64_t samplesPlayed = 0;
    bool destroyed = false;
    // The ratio the voice plays at (the engine's 1 until set; a voice
    // without pitch change keeps it), and whether it was ever started or set
    // above its limit, which a real engine may not hold it to.
    float frequencyRatio = 1.0f;
    bool exceededLimit = false;
};

// A file as the fake decoder delivers it; see FakeAudio::files.
struct FakeMediaFile {
    int32_t openResult = 0;
    bool needsMediaPlatform = false;  // opening fails until the platform is started
    int32_t outputResult = 0;         // of setPcmOutput
    int32_t formatResult = 0;         // of pcmWaveFormat
    platform::WaveFormat format{platform::kWaveFormatPcm, 1, 22050, 44100, 2, 16, 0};
    std::vector<uint8_t> formatExtra;
    // Delivered one per ReadSample; an empty one is a read that delivers nothing.
    std::vector<std::vector<uint8_t>> samples;
    int32_t readResult = 0;  // when negative, returned once the samples are out instead of the end
    uint64_t sizeHint = 0;   // what pcmSizeHint answers
};

struct FakeAudio {
    // Every engine and decoder call in order, e.g. "Start #1 set 3",
    // "GetState #2 flags 0x100", "MFCreateSourceReaderFromURL /fake/plugin/a.wav".
    std::vector<std::string> calls;
    // Every engine and decoder call counts here, recorded or not; clear
    // recordCalls to count without recording (a recorded call allocates).
    uint64_t callCount = 0;
    bool recordCalls = true;
    // What an operation returns, by the name it has in `calls` (default 0).
    std::map<std::string, int32_t, std::less<>> results;
    bool masteringVoiceDespiteFailure = false;
    bool hostWithoutAudio = false;  // what hostWithoutAudio answers  // a failing CreateMasteringVoice still gives a handle
    int engineReferences = 0;
    std::vector<FakeSourceVoice> voices;  // voice #n is voices[n - 1]
    // The files the decoder can open, by the exact path it is given; others
    // fail with 0x80070002 (file not found).
    std::map<std::filesystem::path, FakeMediaFile> files;
    int mediaPlatformStarts = 0;  // successful start-ups not yet shut down
    std::vector<size_t> readCapacities;  // capacity of the PCM array at each ReadSample

    FakeSourceVoice& voice(int id) { return voices.at(static_cast<size_t>(id - 1)); }
};

struct FakePlatform {
    std::filesystem::path moduleFile = "/fake/plugin/camdrive.so";
    uint8_t keys[256] = {};
    bool keyboardReadable = true;  // false: keyboardState reports failure
    uint64_t keyboardReads = 0;    // calls of keyboardState
    platform::LocalTime time{2026, 12, 16, 9, 5, 7, 42};
    std::vector<uint32_t> randomNumbers;  // answered in turn, then 0
    size_t randomNext = 0;

    // Libraries that loadLibrary finds, by the path it is given.
    std::map<std::filesystem::path, FakeLibrary> libraries;
    std::vector<std::string> calls;  // "load <path>", "free <path>"
    // What findFile answers for a path (as Windows would find it in another
    // letter case); a path not listed is found as given.
    std::map<std::filesystem::path, std::filesystem::path> foundFiles;
    std::vector<std::string> debugMessages;
    FakeAudio audio;
};

extern FakePlatform fakePlatform;

// Puts the fake back to how it starts. (A named fresh object is moved in:
// assigning the temporary of `fakePlatform = {}` read uninitialised map
// headers under GCC 12 with the sanitizers.)
void resetFakePlatform();
