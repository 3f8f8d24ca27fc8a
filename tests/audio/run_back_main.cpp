// run_back_resume FOLDER
// The camshaft's run back (FOLDER/kamujiku/reverser2.wav, at least a second
// long) interrupted twice by the reverser, through camdrive's own Load,
// Elapse and SetReverser on this build's real audio engine. Each
// interruption keeps the frame that the engine has counted since the run's
// last start, so the second one must count from the resumed start only,
// whatever the engine does with its count at a stop and a new start.
//
// The first interruption waits until the run has passed half of the sound;
// the second comes as soon as the resumed run has counted anything. A
// resumed run ends within the half that is left, so counted from its own
// start it stays below the first frame, and counted on from the first start
// it cannot. Exit status 0 when the second frame is below the first; 1 when
// not, or when the sound ended before the reverser reached neutral in every
// one of a few tries (a machine stalled for seconds).
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "camdrive/frame/lifecycle.h"
#include "camdrive/ground/module_directory.h"
#include "camdrive/ground/sim_state.h"
#include "camdrive/sound/audio_engine.h"
#include "camdrive/sound/effect_sounds.h"
#include "platform/command_line.h"
#include "platform/host_thread.h"

namespace {

int32_t clock = 0;

void frame(float speed, float current) {
    clock += 20;
    VehicleState state{};
    state.time = clock;
    state.speed = speed;
    state.current = current;
    int32_t panel[256] = {};
    int32_t sound[256] = {};
    elapseFrame(state, panel, sound);
}

// Polls until the condition holds or the sound has ended; true if it held.
bool whileSounding(const std::function<bool()>& condition) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (effectSounds.reverser2Sound.isPlaying() && std::chrono::steady_clock::now() < limit) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

enum class Outcome { Passed, Failed, Inconclusive };

Outcome interruptTwice() {
    const uint32_t frames = effectSounds.reverser2Frames;
    auto& run = effectSounds.reverser2Sound;

    // Dynamic braking ends at 80 km/h: the run back plays from its beginning.
    setReverser(1);
    frame(80.0f, -100.0f);
    frame(80.0f, 0.0f);
    if (!whileSounding([&] { return reverser2FrameOf(run) >= frames / 2; })) {
        std::printf("the run ended before it reached half of the sound\n");
        return Outcome::Inconclusive;
    }
    setReverser(0);
    const uint32_t first = sim.reverser2ResumeFrame;

    // Forward again: the run goes on from there, and is interrupted again at once.
    setReverser(1);
    frame(0.0f, 0.0f);
    if (!whileSounding([&] { return run.samplesPlayed() > 0; })) {
        std::printf("the resumed run ended before it was interrupted\n");
        return Outcome::Inconclusive;
    }
    setReverser(0);
    const uint32_t second = sim.reverser2ResumeFrame;
    std::printf("reverser2.wav of %u frames: interrupted at frame %u, then at frame %u\n", frames, first, second);
    if (first < frames / 2 || second == 0) {
        std::printf("an interruption came after the sound had ended\n");
        return Outcome::Inconclusive;
    }
    if (second >= first) {
        std::printf("the second frame counts on from the first start, not from the resumed one\n");
        return Outcome::Failed;
    }
    return Outcome::Passed;
}

}  // namespace

int main(int argc, char** argv) {
    const auto args = platform::commandLineArguments(argc, argv);
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: run_back_resume FOLDER\n");
        return 2;
    }
    const std::u8string folder(args[1].begin(), args[1].end());
    ModuleDirectory = std::filesystem::absolute(std::filesystem::path(folder)) / "";

    platform::enterHostApartment();
    Outcome outcome = Outcome::Inconclusive;
    for (int attempt = 0; attempt < 3 && outcome == Outcome::Inconclusive; ++attempt) {
        loadPlugin();
        setVehicleSpec({8, 0, 0, 0, 0});
        initializeRun(0);
        doorClose();
        if (!audio.audioEngine || effectSounds.reverser2Frames == 0) {
            std::fprintf(stderr, "run_back_resume: no audio engine, or no %skamujiku/reverser2.wav\n",
                         args[1].c_str());
            disposePlugin();
            platform::leaveHostApartment();
            return 1;
        }
        outcome = interruptTwice();
        disposePlugin();
    }
    platform::leaveHostApartment();
    return outcome == Outcome::Passed ? 0 : 1;
}
