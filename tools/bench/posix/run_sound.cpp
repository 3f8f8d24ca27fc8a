// The Linux run's sound: camdrive's FAudio engine rendered in lock step
// into run.wav (and the stems), through the capture's host hook. SDL below
// FAudio writes into nothing as fast as the bench asks.
#include <cstdio>
#include <cstdlib>

#include "tools/bench/audio_capture.h"
#include "tools/bench/bench.h"
#include "tools/bench/run_sound.h"
#include "tools/bench/stems.h"

namespace bench {

namespace {

// Renders a run's sound frame by frame and gathers what became of the files for the report. One
// run's state lives in a single object here, beside the capture record shared with the audio
// capture. beginRunSound comes first, as it clears that state and starts the stems and the
// capture; soundAtFrame then renders up to each frame's time. endRunSound finishes the files, and
// runSoundOutcome reads what it left, so it belongs last.
struct RenderState {
    std::filesystem::path wav;
    std::filesystem::path stemsFolder;
    bool stems = false;
    bool ended = false;
    bool wavWritten = false;
    std::vector<Stem> stemsWritten;
};

RenderState render;

}  // namespace

bool rendersRunWav() { return true; }

const char* runOutputsHelp() { return "trace.csv, trace.txt, run.wav, run.png and report.html"; }

const char* runSoundHelp() { return ""; }

std::vector<std::filesystem::path> soundFiles(const std::filesystem::path& out) { return {out / "run.wav"}; }

void beginRunSound(const RunSoundSetup& setup) {
    // Clears ended and the stem list too; otherwise a second run in the same process would never
    // be finished by endRunSound.
    render = {};
    render.wav = setup.out / "run.wav";
    render.stems = setup.stems;
    render.stemsFolder = setup.out / "stems";
    // No sound card, no pacing: SDL's disk driver writes into nothing as fast as the bench asks.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    // The last argument, 1, replaces a value already set in the user's environment.
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    if (setup.stems) beginStems(render.stemsFolder);
    if (!beginCapture(render.wav, setup.trainCopy)) {
        throw std::runtime_error("cannot write " + utf8Of(render.wav) + ": check that OUT_FOLDER can be written");
    }
}

FrameSound soundAtFrame(int64_t sinceStartMs) {
    // Emptied before rendering, so the frame reports only the sounds that renderUntil starts and
    // stops for it. samplesWritten is not reset here.
    capture.started.clear();
    capture.stopped.clear();
    capture.anySounding = false;
    renderUntil(sinceStartMs);
    return {capture.started, capture.stopped, capture.anySounding, capture.samplesWritten};
}

void endRunSound(std::vector<std::string>& unwritten) {
    // A repeated call changes nothing, so no failure is listed twice.
    if (render.ended) return;
    render.ended = true;
    render.wavWritten = endCapture();
    if (!render.wavWritten) {
        // Added ahead of what endStems reports, because runSoundOutcome looks for the path of
        // run.wav in the first entry alone.
        unwritten.push_back("cannot write " + utf8Of(render.wav) +
                            ": check the disk's free space and that the folder can be written");
    }
    if (render.stems) {
        for (const auto& stem : endStems(unwritten)) render.stemsWritten.push_back({stem.voice, stem.relative});
    }
}

SoundOutcome runSoundOutcome(bool framesRun, const std::vector<std::string>& unwritten) {
    SoundOutcome outcome;
    const std::string mixedNothing = "the engine mixed nothing (see the start-up log)";
    if (capture.quantaMixed == 0 && framesRun) outcome.warnings.push_back("audio: " + mixedNothing);
    // The first case that fits wins: no frames, then a silent engine, then an unwritten file. A
    // silent run whose file also failed is thus explained by the silence. Only the last branch
    // offers audio and stems.
    if (!framesRun) {
        outcome.noAudio = "the scenario has no frames, so there is nothing to hear or plot.";
    } else if (capture.quantaMixed == 0) {
        outcome.noAudio = "camdrive's audio engine mixed nothing in this run, so run.wav holds only silence. "
                          "Its start-up log (XAudio2初期化ログ.txt in the run folder) says why.";
    } else if (!unwritten.empty() && unwritten.front().find(utf8Of(render.wav)) != std::string::npos) {
        outcome.noAudio = "run.wav could not be written: " + unwritten.front();
    } else {
        outcome.audioFile = "run.wav";
        outcome.stems = render.stemsWritten;
    }
    // Unlike the warning above, this line appears even when the scenario had no frames.
    if (capture.quantaMixed == 0) outcome.summary.push_back("audio: " + mixedNothing);
    outcome.summary.push_back(levelText());
    outcome.soundLine = utf8Of(render.wav);
    // Counts the stems written even where outcome.stems was left empty.
    outcome.stemCount = render.stemsWritten.size();
    return outcome;
}

}  // namespace bench
