// How a run is heard: part of the bench's seam, one implementation per
// build. On Linux the plug-in's engine is rendered in lock step with the
// frames into OUT_FOLDER/run.wav (tools/bench/posix/run_sound.cpp, on the
// capture of audio_capture.cpp); on Windows the frames are paced in real
// time and the plug-in plays through the system's XAudio2, its sounds
// marked through the voice watch (tools/bench/win32/run_sound.cpp). A run
// with --no-audio uses none of this: run.cpp runs it unpaced, and the
// plug-in gets no engine (platform/host_audio.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/bench/report.h"

namespace bench {

struct RunSoundSetup {
    std::filesystem::path out;        // OUT_FOLDER
    std::filesystem::path trainCopy;  // camdrive's folder in the run: voices' files are named relative to it
    bool stems = false;
};

// What sounded since the frame before, for trace.csv and the report.
struct FrameSound {
    std::vector<std::string> started, stopped;
    bool anySounding = false;
    uint64_t audioEnd = 0;  // sample frames of run.wav so far; 0 where there is none
};

// What the run's sound left, for the summary and the report page.
struct SoundOutcome {
    std::vector<std::string> summary;  // the summary's lines on the sound (audio, level)
    std::string soundLine;             // after "sound: "
    std::vector<std::string> warnings;  // for the page
    std::string audioFile;             // beside the page, or empty
    std::string noAudio;               // why there is none
    std::vector<Stem> stems;           // for the page
    size_t stemCount = 0;              // written
};

// Whether this build renders run.wav (and the stems).
bool rendersRunWav();
// The files a run writes, and what the run's description in --help says
// of its sound beyond them ("" when nothing).
const char* runOutputsHelp();
const char* runSoundHelp();
// The files of OUT_FOLDER the sound writes (made ready before the run).
std::vector<std::filesystem::path> soundFiles(const std::filesystem::path& out);

// Before Load. std::runtime_error when a file cannot be written.
void beginRunSound(const RunSoundSetup& setup);
// After the frame `sinceStartMs` into the run.
FrameSound soundAtFrame(int64_t sinceStartMs);
// After Dispose, or when the run is cut short. What could not be written
// goes into `unwritten`, as "cannot write FILE: what to do".
void endRunSound(std::vector<std::string>& unwritten);
SoundOutcome runSoundOutcome(bool framesRun, const std::vector<std::string>& unwritten);

}  // namespace bench
