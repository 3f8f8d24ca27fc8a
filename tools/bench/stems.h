// The stems of a run (run --stems): a WAV per voice of the plug-in, cut
// from the same mix as run.wav. Each source voice sends to a submix voice
// of its own, which passes it on to the mastering voice unchanged; an
// effect on the submix copies what passes through, quantum by quantum, so
// every stem is rendered in the same lock step as the whole mix.
#pragma once

#include <FAudio.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

// At most this many stems; further voices play in the mix without one.
inline constexpr size_t kMaxStems = 128;

struct StemInfo {
    std::string voice;             // the voice's file, with " (2)" etc. for a second voice on it
    std::filesystem::path file;    // OUT_FOLDER/stems/<name>.wav (16-bit PCM)
    std::string relative;          // stems/<name>.wav
};

// From now on each voice made gets its stem in `folder` (OUT_FOLDER/stems,
// made here; a link or a file there is refused with std::runtime_error).
void beginStems(const std::filesystem::path& folder);
bool stemsWanted();

// Hooks of the capture (tools/bench/audio_capture.cpp).
// `framesBefore`: the sample frames of the mix so far, silence in the stem.
void attachStem(FAudio* engine, FAudioSourceVoice* voice, const std::string& name, uint32_t channels,
                uint32_t sampleRate, uint64_t framesBefore);
void detachStem(FAudioSourceVoice* voice);
void detachAllStems();
// After each quantum: what each stem's voice sent in it (silence when the
// engine did not mix).
void writeStemQuantum(uint32_t frames, uint32_t channels, bool mixed);
// Closes the files; the stems written, and problems in words.
std::vector<StemInfo> endStems(std::vector<std::string>& problems);

}  // namespace bench
