// The Windows run's sound: the frames are paced in real time and camdrive
// plays through the system's XAudio2, so the author hears the run as the
// simulator would play it; the voice watch says which of its sounds began
// and ceased. Nothing is recorded: run.wav needs the Linux bench's
// lock-step engine (FAudio), which has no Windows build.
#include <chrono>
#include <thread>

#include "tools/bench/run_sound.h"
#include "tools/bench/win32/voice_watch.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

struct PacedState {
    bool started = false;
    bool watching = false;
    Clock::time_point start{};
};

PacedState paced;

constexpr const char* kNoWav =
    "run.wav needs the Linux bench's lock-step engine, which this Windows bench does not have: run camdrive-bench in a "
    "Debian distribution under the Windows Subsystem for Linux (WSL), reading the train from /mnt/c/... (C:\\Trains\\x is "
    "/mnt/c/Trains/x)";

}  // namespace

bool rendersRunWav() { return false; }

const char* runOutputsHelp() { return "trace.csv, trace.txt and report.html"; }

const char* runSoundHelp() {
    return ". The run is paced in real time and plays through the speakers; run.wav needs the Linux bench's lock-step "
           "engine, which this Windows build does not have: run the Linux bench in a Debian distribution under WSL, "
           "reading the train from /mnt/c/... (C:\\Trains\\x is /mnt/c/Trains/x; the README's bench section tells how)";
}

std::vector<std::filesystem::path> soundFiles(const std::filesystem::path&) { return {}; }

void beginRunSound(const RunSoundSetup& setup) {
    paced = {};
    beginVoiceWatch(setup.trainCopy);
    paced.watching = true;
}

FrameSound soundAtFrame(int64_t sinceStartMs) {
    // The first frame sets the clock; each later one waits for its time.
    if (!paced.started) {
        paced.started = true;
        paced.start = Clock::now() - std::chrono::milliseconds(sinceStartMs);
    }
    std::this_thread::sleep_until(paced.start + std::chrono::milliseconds(sinceStartMs));
    auto events = takeVoiceEvents();
    return {std::move(events.started), std::move(events.stopped), events.anySounding, 0};
}

void endRunSound(std::vector<std::string>&) {
    if (paced.watching) endVoiceWatch();
    paced.watching = false;
}

SoundOutcome runSoundOutcome(bool framesRun, const std::vector<std::string>&) {
    SoundOutcome outcome;
    outcome.noAudio = framesRun ? std::string("this run played through the speakers as it ran, paced in real time. ") + kNoWav + "."
                                : "the scenario has no frames, so there is nothing to hear or plot.";
    outcome.summary.push_back("audio: played through the speakers in real time; " + std::string(kNoWav));
    outcome.soundLine = "none written (played through the speakers)";
    return outcome;
}

}  // namespace bench
