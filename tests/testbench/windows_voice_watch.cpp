// camdrive-bench's voice watch on Windows (under Wine): the real camdrive.dll,
// copied beside a copy of the example train in a folder with a Japanese
// name, with timerstop.dll in its module list (it passes the driver's brake
// on), is driven in real time through the start of a powering, and the
// sounds it plays through XAudio2 must be reported as the bench marks them:
// the camshaft's sounds and the motor sounds started with their files named
// in the train, the breaker's sound restarted while it still sounds started
// again, everything silent while the engine is paused, and each stopped
// when it ends (the loops when their voices end at Dispose).
//   windows_voice_watch CAMDRIVE_DLL TIMERSTOP_DLL EXAMPLE_TRAIN WORK_DIR
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/command_line.h"
#include "platform/host_thread.h"
#include "platform/utf8_path.h"
#include "tools/bench/win32/voice_watch.h"
#include "tools/testhost/scenario.h"

namespace {

// The doors closed and forward selected: the camshaft, not at its reset
// position after Initialize, runs with reverser1. Notch 2: start1, then
// start2; each rise of the current is a camshaft step with its step sound
// (shindan2, shindan1, ...), and the motor sounds with the speed. The
// current falls to nothing, comes back and falls again 100 ms later: the
// breaker's sound (400 ms) starts again while it still sounds. Power off: the motor falls silent while the
// gears and the blower go on, silent only while P (the sound pause) is held
// and the engine is stopped, until Dispose ends their voices. The brake at
// speed: after the breaker-on delay the camshaft's brake run sounds, on a
// voice that copies reverser2's sound (named by its PCM, not by a decoder).
constexpr const char* kScript = R"(spec 8
initialize
doorclose
frame time=0 speed=0
reverser 1
frames 20 step=50
power 2
frames 14 step=50
frame time=1700 speed=1 current=120
frames 5 step=60
frame time=2000 speed=3 current=180
frames 5 step=60
frame time=2300 speed=6 current=240
frames 5 step=60
frame time=2600 speed=10 current=270
frames 5 step=60
frame time=2900 speed=14 current=300
frames 7 step=70 speed=16
frames 6 step=70 speed=18
frames 3 step=100 speed=19 current=280
frames 1 step=100 speed=19.8 current=285
frames 1 step=60 speed=20 current=300
frames 6 step=100 speed=24 current=280
frames 1 step=100 speed=25 current=300
frames 8 step=100 speed=29 current=280
frames 1 step=50 current=0
frames 1 step=50 current=280
frames 1 step=50 current=0
power 0
frames 20 step=100
keys p
frames 5 step=100
keys
frames 5 step=100
brake 3
frames 20 step=100 bc=150
)";

struct Mark {
    int32_t time = 0;
    bool start = false;
    std::string file;
};

int failures = 0;

void expect(bool condition, const std::string& what) {
    if (!condition) {
        std::fprintf(stderr, "FAILED: %s\n", what.c_str());
        ++failures;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const auto args = platform::commandLineArguments(argc, argv);
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: windows_voice_watch CAMDRIVE_DLL TIMERSTOP_DLL EXAMPLE_TRAIN WORK_DIR\n");
        return 2;
    }
    const auto pluginFile = platform::pathFromUtf8(args[1]);
    const auto subPluginFile = platform::pathFromUtf8(args[2]);
    const auto train = platform::pathFromUtf8(args[3]);
    const auto work = platform::pathFromUtf8(args[4]);
    const auto copy = work / platform::pathFromUtf8("列車の写し");
    try {
        std::filesystem::remove_all(work);
        std::filesystem::create_directories(work);
        std::filesystem::copy(train, copy, std::filesystem::copy_options::recursive);
        std::filesystem::copy_file(pluginFile, copy / "camdrive.dll");
        std::filesystem::copy_file(subPluginFile, copy / "timerstop.dll");
        std::ofstream(copy / "detailmodulesx64.txt", std::ios::binary) << "timerstop.dll\r\n";
    } catch (const std::exception& error) {
        std::fprintf(stderr, "windows_voice_watch: %s\n", error.what());
        return 2;
    }

    std::vector<Mark> marks;
    bool soundedAtAll = false;
    const auto record = [&](int32_t time, const bench::VoiceEvents& events) {
        for (const auto& file : events.started) marks.push_back({time, true, file});
        for (const auto& file : events.stopped) marks.push_back({time, false, file});
        soundedAtAll = soundedAtAll || events.anySounding;
    };

    platform::enterHostApartment();
    bench::beginVoiceWatch(copy);
    bool lastAnySounding = true;
    try {
        const auto steps = testhost::parseScenario(kScript);
        auto plugin = testhost::openPlugin(copy / "camdrive.dll");
        std::ostringstream trace;
        testhost::HostSession session(plugin, trace);
        // From the first frame on (Load decodes every sound first), each
        // frame is followed by the time up to its own host time, as the
        // simulator's frames follow each other; then the watch is asked.
        std::chrono::steady_clock::time_point begin{};
        session.afterElapse = [&] {
            const auto time = std::chrono::milliseconds(session.state.time);
            if (session.frames == 1) begin = std::chrono::steady_clock::now() - time;
            std::this_thread::sleep_until(begin + time);
            record(session.state.time, bench::takeVoiceEvents());
        };
        session.load();
        for (const auto& step : steps) session.runStep(step);
        session.dispose();
        const auto atDispose = bench::takeVoiceEvents();
        record(session.state.time + 1, atDispose);
        lastAnySounding = atDispose.anySounding;
        testhost::closePlugin(plugin);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "windows_voice_watch: %s\n", error.what());
        return 1;
    }
    bench::endVoiceWatch();
    platform::leaveHostApartment();

    for (const auto& mark : marks) {
        std::printf("%6d ms  %-5s %s\n", mark.time, mark.start ? "start" : "stop", mark.file.c_str());
    }
    expect(soundedAtAll, "nothing sounded: XAudio2 played nothing, or the voices were not watched");
    expect(!lastAnySounding, "a voice still sounds after Dispose");

    // Each file's marks in order: "+" a start, "-" a stop.
    std::map<std::string, std::string> byFile;
    for (const auto& mark : marks) byFile[mark.file] += mark.start ? '+' : '-';
    for (const auto& [file, signs] : byFile) {
        const bool known = std::filesystem::exists(copy / platform::pathFromUtf8(file));
        expect(known, "\"" + file + "\" is not a file named in the train's copy with '/'");
    }
    // Every sound started ends: each stop follows one start or more (a voice
    // given its buffer anew while it sounds starts again, and one that ended
    // and was started again between two frames counts so too), and the last
    // mark is a stop.
    for (const char* file : {"kamujiku/reverser1.wav", "kamujiku/start1.wav", "kamujiku/start2.wav",
                             "kamujiku/shindan1.wav", "kamujiku/shindan2.wav", "kamujiku/reverser2.wav",
                             "motor/motor.wav"}) {
        const auto& signs = byFile[file];
        bool whole = !signs.empty() && signs.front() == '+' && signs.back() == '-';
        for (size_t i = 1; i < signs.size(); ++i) whole = whole && !(signs[i] == '-' && signs[i - 1] == '-');
        expect(whole, std::string(file) + ": marks " + signs + ", not each stop after a start and a stop last");
    }
    // The breaker's sound, started again 100 ms after it began (400 ms long).
    expect(byFile["kamujiku/breakeroff.wav"] == "++-",
           "kamujiku/breakeroff.wav: marks " + byFile["kamujiku/breakeroff.wav"] +
               ", not started, started again while it sounded and stopped");
    // The steps, each with its own sound: shindan2 and shindan1 in turn,
    // at least two each in the powering.
    expect(std::count(byFile["kamujiku/shindan1.wav"].begin(), byFile["kamujiku/shindan1.wav"].end(), '+') >= 2 &&
               std::count(byFile["kamujiku/shindan2.wav"].begin(), byFile["kamujiku/shindan2.wav"].end(), '+') >= 2,
           "fewer than two starts of each step sound");
    // The motor sounds only with power: from the first current (1700 ms)
    // to its end; the gears and the blower go on until Dispose.
    const auto at = [&](const std::string& file, bool start) {
        const auto found = std::find_if(marks.begin(), marks.end(),
                                        [&](const Mark& mark) { return mark.file == file && mark.start == start; });
        return found != marks.end() ? found->time : -1;
    };
    const int32_t disposed = marks.empty() ? 0 : marks.back().time;
    expect(at("motor/motor.wav", true) >= 1700, "the motor sounded before the current flowed");
    const int32_t breakerOpens = at("kamujiku/breakeroff.wav", true);
    expect(at("motor/motor.wav", false) >= breakerOpens && at("motor/motor.wav", false) < disposed,
           "the motor's stop is not marked when the current ends");
    const auto lastMark = [&](const std::string& file) {
        const auto found = std::find_if(marks.rbegin(), marks.rend(), [&](const Mark& mark) { return mark.file == file; });
        return found != marks.rend() ? found->time : -1;
    };
    for (const char* file : {"motor/gear.wav", "motor/blower.wav"}) {
        const auto& signs = byFile[file];
        expect(signs == "+-+-" && lastMark(file) == disposed,
               std::string(file) + ": marks " + signs + ", not stopped by the pause, started again after it and "
               "stopped when Dispose ends its voice");
    }
    return failures == 0 ? 0 : 1;
}
