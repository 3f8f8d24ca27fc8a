// The bench's side of the posix audio backend's host hook: it drives the
// plug-in's audio engine one mixer quantum (10 ms) at a time in lock step
// with the scenario, writes what the engine mixed to a WAV file (32-bit
// float, through libsndfile: the mix as it is, above full scale too), and
// watches which of the plug-in's voices sound and how loud the mix gets.
#pragma once

#include <FAudio.h>
#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace bench {

// A voice of the plug-in and the file it plays, as the bench names it.
struct WatchedVoice {
    std::string file;
    uint64_t lastSamplesPlayed = 0;
    bool sounding = false;
    // A buffer was queued on it since the last quantum: if it sounds now, it
    // started (again), even when it was sounding before.
    bool submitted = false;
    uint64_t made = 0;  // the how-manieth voice made: the voices are watched in this order
};

// A stretch of the mix beyond full scale (|sample| > 1), which a 16-bit
// device would clip: from its first to its last such sample, joining those
// less than kClipJoinSeconds apart.
struct ClipStretch {
    uint64_t first = 0;  // sample frames from the start
    uint64_t last = 0;
    uint64_t samples = 0;  // beyond full scale, over all channels
    float peak = 0.0f;
};
inline constexpr double kClipJoinSeconds = 0.05;
// The most stretches kept; those after are counted only.
inline constexpr size_t kMaxClipStretches = 1000;

struct AudioCaptureState {
    FAudio* engine = nullptr;
    bool hasMaster = false;
    bool running = false;
    uint32_t sampleRate = 48000;  // of the mixer's output; the engine's once known
    uint32_t channels = 2;
    std::string folderPrefix;  // cut from the front of every voice's file name
    std::map<FAudioSourceVoice*, WatchedVoice> voices;
    uint64_t voicesMade = 0;
    // Since the last takeFrameEvents: voices that began or ceased to sound,
    // and whether any sounded at all.
    std::vector<std::string> started;
    std::vector<std::string> stopped;
    bool anySounding = false;
    uint64_t samplesWritten = 0;  // sample frames in the WAV so far
    uint64_t quantaMixed = 0;     // by the engine (the rest were silence)
    SNDFILE* wav = nullptr;
    std::vector<float> unwritten;  // mixed, not yet in the file
    bool writeFailed = false;
    // The level of the mix: its greatest |sample| and the stretches beyond full scale.
    float peak = 0.0f;
    std::vector<ClipStretch> clips;
    uint64_t clipsLeftOut = 0;
    uint64_t clipSamples = 0;  // beyond full scale, in all
    uint64_t lastClipFrame = 0;
};

extern AudioCaptureState capture;

// Opens the WAV file; the engine hook starts working from now on.
bool beginCapture(const std::filesystem::path& wavFile, const std::filesystem::path& runFolder);
// Mixes (or, without a running engine, writes silence) until the WAV holds
// `milliseconds` of sound, in whole quanta.
void renderUntil(int64_t milliseconds);
// Lets the mixer run free: before the engine is released, and at the end.
void releaseMixer();
// Closes the WAV. False when it could not be written.
bool endCapture();
// The summary's lines on the level: the peak, and every stretch beyond full
// scale with its times (no line break after the last).
std::string levelText();

}  // namespace bench
