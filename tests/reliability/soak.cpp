// camdrive_soak --frames N --train FOLDER --plugins DIR --work DIR [--seed S]
//               [--frame-bound-ms MS] [--memory-bound-mb MB] [--report-only]
//
// Drives the built libraries through their sixteen exports, as the train
// simulator would, with random and hostile inputs, and checks after every
// frame what must always hold. Three phases share the frames:
//   1. camdrive beside a copy of FOLDER (the example train: motor sounds on
//      the real audio engine), hosting timerstop and a sub-plug-in whose
//      calls throw and return garbage;
//   2. camdrive beside the same train with no sub-plug-in;
//   3. timerstop loaded by itself.
// The inputs: speeds, currents and pressures that are NaN, infinite, huge or
// negative; a clock that runs with uneven frames, stands still, jumps back
// and wraps; handle, key, door, horn, signal and beacon events with values
// in and far out of range; held keys (P stops and restarts the engine);
// Initialize and SetVehicleSpec again in mid-run; panel 3 (which camdrive
// reads) and every index it does not own set by the host to random values.
//
// Checked in every frame: no exception comes out of an export; every index
// a plug-in does not own is left as the host put it; camdrive's lamps,
// display digits, sweep and sound commands hold legal values (also where a
// sub-plug-in wrote garbage into them first); constantSpeed is 0. At the
// end of each camdrive phase: the resident memory grew by no more than the
// bound from the end of its first tenth (at most a million frames) to its
// last frame; no frame took
// longer than the frame bound in both processor time and wall time (so
// that neither the machine's other work, which delays the wall time, nor
// coarse processor time accounting alone fails the run). Exit status 0 when all held, 1 otherwise.
// With --report-only (for sanitizer builds, whose timing and memory are not
// the product's) the two bounds are reported but do not fail the run.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/plugin_api.h"
#include "platform/host_keyboard.h"
#include "tools/testhost/plugin_library.h"

namespace fs = std::filesystem;

namespace {

struct Options {
    uint64_t frames = 200000;
    fs::path train;
    fs::path plugins;
    fs::path work;
    uint32_t seed = 1;
    double frameBoundMs = 50.0;
    double memoryBoundMb = 16.0;
    bool reportOnly = false;
};

// What each plug-in may write, and what it may write there.
struct Ownership {
    std::set<int> panel;
    std::set<int> sound;
};

const std::set<int> kCamdrivePanel = {22, 26, 41, 42, 43, 68, 97, 130, 131, 132, 133, 135, 136, 220, 221, 222, 223, 232, 252};
const std::set<int> kCamdriveSound = {95, 96, 97, 98, 107, 108, 109, 110, 111, 220, 223, 224, 227, 228, 229, 239, 243, 244};
const std::set<int> kTimerstopPanel = {120, 121};
const std::set<int> kTimerstopSound = {24, 25};

struct Failures {
    uint64_t count = 0;
    void add(uint64_t frame, const std::string& what) {
        if (++count <= 20) {
            std::fprintf(stderr, "soak: frame %llu: %s\n", static_cast<unsigned long long>(frame), what.c_str());
        }
    }
};

double residentMb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

// Random inputs, half of them ordinary and half of them hostile.
struct Inputs {
    std::mt19937 random;

    explicit Inputs(uint32_t seed) : random(seed) {}

    uint32_t below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(random); }
    bool chance(uint32_t inN) { return below(inN) == 0; }

    float hostileFloat(float ordinaryLimit) {
        static constexpr float kExtremes[] = {
            std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
            std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
            std::numeric_limits<float>::denorm_min(), -0.0f, 1e30f, -1e30f, 3e9f, -3e9f, 2147483648.0f};
        if (below(4) != 0) {
            return std::uniform_real_distribution<float>(-0.1f * ordinaryLimit, ordinaryLimit)(random);
        }
        return kExtremes[below(sizeof kExtremes / sizeof kExtremes[0])];
    }

    int32_t hostileInt(int32_t ordinaryLow, int32_t ordinaryHigh) {
        static constexpr int32_t kExtremes[] = {INT32_MIN, INT32_MIN + 1, INT32_MAX, -1000000, 1000000, 255, 256, -256};
        if (below(8) != 0) {
            return std::uniform_int_distribution<int32_t>(ordinaryLow, ordinaryHigh)(random);
        }
        return kExtremes[below(sizeof kExtremes / sizeof kExtremes[0])];
    }

    // The host's clock: mostly uneven frames forward, sometimes standing,
    // jumping back or far ahead, and running over the end of int32.
    int32_t nextTime(int32_t time) {
        const uint32_t kind = below(100);
        int64_t next = time;
        if (kind < 80) {
            next += below(120);
        } else if (kind < 88) {
            // stands still
        } else if (kind < 94) {
            next -= below(100000);
        } else if (kind < 97) {
            next += below(10000000);
        } else if (kind < 99) {
            next = INT32_MAX - below(200);
        } else {
            next = static_cast<int32_t>(random());
        }
        // Wrapping as a 32-bit millisecond counter does.
        return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(next)));
    }
};

// Calls one export; an exception that comes out of it is a failure.
template <typename Call>
void call(Failures& failures, uint64_t frame, const char* name, Call&& work) {
    try {
        work();
    } catch (const std::exception& error) {
        failures.add(frame, std::string("exception out of ") + name + ": " + error.what());
    } catch (...) {
        failures.add(frame, std::string("exception out of ") + name);
    }
}

void checkCamdriveValues(const int32_t* panel, const int32_t* sound, Failures& failures, uint64_t frame) {
    auto require = [&](bool ok, const char* array, int index, int32_t value) {
        if (!ok) {
            failures.add(frame, std::string(array) + "[" + std::to_string(index) + "] = " + std::to_string(value));
        }
    };
    for (int index : {41, 135, 136, 252}) {
        require(panel[index] == 0 || panel[index] == 1, "panel", index, panel[index]);
    }
    for (int index : {42, 43}) {
        require(panel[index] == 1, "panel", index, panel[index]);
    }
    require(panel[68] >= 0 && panel[68] <= 2, "panel", 68, panel[68]);
    require(panel[97] >= -10000 && panel[97] <= 10000, "panel", 97, panel[97]);
    for (int index = 220; index <= 223; ++index) {
        require(panel[index] >= 0 && panel[index] <= 10, "panel", index, panel[index]);  // 10: blank
    }
    for (int index : kCamdriveSound) {
        const int32_t value = sound[index];
        const bool ok = index == 239 ? value == kSoundLoopFull || value == kSoundStop
                                     : value == kSoundStop || value == kSoundPlayOnce || value == kSoundContinue;
        require(ok, "sound", index, value);
    }
}

void checkTimerstopValues(const int32_t* panel, const int32_t* sound, Failures& failures, uint64_t frame) {
    for (int index : kTimerstopPanel) {
        if (panel[index] != 0 && panel[index] != 1) {
            failures.add(frame, "timerstop panel[" + std::to_string(index) + "] = " + std::to_string(panel[index]));
        }
    }
    for (int index : kTimerstopSound) {
        const int32_t value = sound[index];
        if (value != kSoundStop && value != kSoundPlayOnce && value != kSoundContinue) {
            failures.add(frame, "timerstop sound[" + std::to_string(index) + "] = " + std::to_string(value));
        }
    }
}

// The processor time of this thread: a frame's own work, whatever else
// the machine runs at the time.
double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// What the kernel counts for this thread: processor time in user space and
// in the kernel, page faults and context switches.
struct ThreadUsage {
    double userMs = 0.0;
    double systemMs = 0.0;
    long minorFaults = 0;
    long majorFaults = 0;
    long voluntarySwitches = 0;
    long involuntarySwitches = 0;
};

ThreadUsage threadUsage() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0; };
    return {ms(usage.ru_utime), ms(usage.ru_stime), usage.ru_minflt, usage.ru_majflt, usage.ru_nvcsw, usage.ru_nivcsw};
}

ThreadUsage operator-(const ThreadUsage& a, const ThreadUsage& b) {
    return {a.userMs - b.userMs,           a.systemMs - b.systemMs,
            a.minorFaults - b.minorFaults, a.majorFaults - b.majorFaults,
            a.voluntarySwitches - b.voluntarySwitches, a.involuntarySwitches - b.involuntarySwitches};
}

// The processor time that the machine's hypervisor took from all of this
// virtual machine's processors (the steal column of /proc/stat), in ms; 0
// where there is none. A frame can stall for it without any work of ours.
double stolenMs() {
    std::ifstream stat("/proc/stat");
    std::string cpu;
    uint64_t user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    stat >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
    return stat ? static_cast<double>(steal) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK)) : 0.0;
}

// Steal is read every this many frames: often enough to place a stall, too
// seldom to cost the soak anything.
constexpr uint64_t kStealSampleFrames = 256;

struct PhaseResult {
    double worstFrameMs = 0.0;  // the lesser of processor and wall time
    double worstCpuMs = 0.0;    // processor time
    double worstWallMs = 0.0;   // wall time, with whatever else ran meanwhile
    uint64_t worstFrame = 0;
    ThreadUsage worstUsage;     // the kernel's account of the slowest frame
    uint32_t worstKeys = 0;     // the keys held in it: 0 none, 1 P, 2 Shift, 3 random
    double worstStolenMs = 0.0;  // stolen from the machine in the frames around it
    double stolenMs = 0.0;       // stolen during the whole phase
    double memoryAtTenthMb = 0.0;
    double memoryAtEndMb = 0.0;
};

enum class Phase { camdriveWithSubPlugins, camdriveAlone, timerstopAlone };

const char* phaseName(Phase phase) {
    switch (phase) {
        case Phase::camdriveWithSubPlugins:
            return "camdrive hosting timerstop and a hostile sub-plug-in";
        case Phase::camdriveAlone:
            return "camdrive alone";
        case Phase::timerstopAlone:
            return "timerstop alone";
    }
    return "";
}

// The plug-in's folder for the phase: a copy of the train beside a copy of
// the library (and of the sub-plug-ins it lists).
fs::path preparePhaseFolder(const Options& options, Phase phase) {
    const fs::path folder = options.work / (phase == Phase::camdriveWithSubPlugins ? "hosting"
                                            : phase == Phase::camdriveAlone       ? "alone"
                                                                                  : "timerstop");
    fs::remove_all(folder);
    fs::create_directories(folder);
    if (phase == Phase::timerstopAlone) {
        fs::copy_file(options.plugins / "timerstop.so", folder / "timerstop.so");
        return folder / "timerstop.so";
    }
    fs::copy(options.train, folder, fs::copy_options::recursive);
    fs::copy_file(options.plugins / "camdrive.so", folder / "camdrive.so");
    if (phase == Phase::camdriveWithSubPlugins) {
        fs::copy_file(options.plugins / "timerstop.so", folder / "timerstop.so");
        fs::copy_file(options.plugins / "hostile.so", folder / "hostile.so");
        std::ofstream(folder / "detailmodulesx64.txt", std::ios::binary) << "timerstop.so\nhostile.so\n";
    }
    return folder / "camdrive.so";
}

PhaseResult runPhase(const Options& options, Phase phase, uint64_t frames, Inputs& in, Failures& failures) {
    const bool isCamdrive = phase != Phase::timerstopAlone;
    Ownership owned;
    if (isCamdrive) {
        owned.panel = kCamdrivePanel;
        owned.sound = kCamdriveSound;
    }
    if (phase != Phase::camdriveAlone) {
        owned.panel.insert(kTimerstopPanel.begin(), kTimerstopPanel.end());
        owned.sound.insert(kTimerstopSound.begin(), kTimerstopSound.end());
    }

    auto plugin = testhost::openPlugin(preparePhaseFolder(options, phase));
    PhaseResult result;
    uint64_t frame = 0;
    call(failures, frame, "Load", [&] { plugin.load(); });
    call(failures, frame, "GetPluginVersion", [&] { (void)plugin.getPluginVersion(); });
    call(failures, frame, "SetVehicleSpec", [&] { plugin.setVehicleSpec({8, 5, 4, 2, 1}); });
    call(failures, frame, "Initialize", [&] { plugin.initialize(0); });

    int32_t panel[256] = {};
    int32_t sound[256] = {};
    int32_t hostPanel[256] = {};
    int32_t hostSound[256] = {};
    uint8_t keys[256] = {};
    uint32_t keysHeld = 0;
    VehicleState state{};
    // Memory is compared from here on: a tenth of the phase, at most a million frames.
    const uint64_t tenth = std::min<uint64_t>(1000000, frames / 10);

    const double phaseStolenStart = stolenMs();
    double windowStolenStart = phaseStolenStart;
    bool worstInWindow = false;
    for (frame = 1; frame <= frames; ++frame) {
        if (frame % kStealSampleFrames == 0) {
            const double stolen = stolenMs();
            if (worstInWindow) {
                result.worstStolenMs = stolen - windowStolenStart;
                worstInWindow = false;
            }
            windowStolenStart = stolen;
        }
        // Events between frames.
        if (in.chance(20)) call(failures, frame, "SetPower", [&] { plugin.setPower(in.hostileInt(-2, 7)); });
        if (in.chance(20)) call(failures, frame, "SetBrake", [&] { plugin.setBrake(in.hostileInt(0, 10)); });
        if (in.chance(40)) call(failures, frame, "SetReverser", [&] { plugin.setReverser(in.hostileInt(-1, 1)); });
        if (in.chance(15)) call(failures, frame, "KeyDown", [&] { plugin.keyDown(in.hostileInt(-1, 16)); });
        if (in.chance(15)) call(failures, frame, "KeyUp", [&] { plugin.keyUp(in.hostileInt(-1, 16)); });
        if (in.chance(200)) call(failures, frame, "DoorOpen", [&] { plugin.doorOpen(); });
        if (in.chance(150)) call(failures, frame, "DoorClose", [&] { plugin.doorClose(); });
        if (in.chance(300)) call(failures, frame, "HornBlow", [&] { plugin.hornBlow(in.hostileInt(0, 2)); });
        if (in.chance(100)) call(failures, frame, "SetSignal", [&] { plugin.setSignal(in.hostileInt(0, 6)); });
        if (in.chance(50)) {
            BeaconData beacon{in.below(3) == 0 ? 7 : in.hostileInt(0, 40), in.hostileInt(0, 6), in.hostileFloat(2000.0f),
                              in.hostileInt(0, 1000)};
            call(failures, frame, "SetBeaconData", [&] { plugin.setBeaconData(beacon); });
        }
        if (in.chance(5000)) call(failures, frame, "Initialize", [&] { plugin.initialize(in.hostileInt(0, 2)); });
        if (in.chance(20000)) {
            // A new vehicle spec in mid-run, with brake notch counts in and
            // out of the ordinary range.
            VehicleSpec spec{in.hostileInt(-2, 40), in.hostileInt(0, 10), in.hostileInt(0, 10), in.hostileInt(0, 10),
                             in.hostileInt(0, 10)};
            call(failures, frame, "SetVehicleSpec", [&] { plugin.setVehicleSpec(spec); });
        }
        if (in.chance(50)) {
            // Keys held in the host's keyboard: none mostly, or P, Shift, or random ones.
            std::memset(keys, 0, sizeof keys);
            const uint32_t kind = in.below(6);
            keysHeld = kind <= 3 ? kind : 0;
            if (kind == 1) keys[0x50] = 0x80;  // P: the engine stops while it is held
            if (kind == 2) keys[0x10] = 0x80;  // Shift
            if (kind == 3) {
                for (int i = 0; i < 8; ++i) keys[in.below(256)] = static_cast<uint8_t>(in.below(256));
            }
            platform::setHostKeyboardState(keys);
        }

        // The vehicle state.
        state.time = in.nextTime(state.time);
        state.speed = in.hostileFloat(130.0f);
        state.current = in.hostileFloat(800.0f) * (in.chance(2) ? -1.0f : 1.0f);
        state.brakeCylinderPressure = in.hostileFloat(500.0f);
        state.mainReservoirPressure = in.hostileFloat(900.0f);
        state.equalizingReservoirPressure = in.hostileFloat(500.0f);
        state.brakePipePressure = in.hostileFloat(500.0f);
        state.straightAirPipePressure = in.hostileFloat(500.0f);
        state.location = in.chance(100) ? std::numeric_limits<double>::quiet_NaN() : state.location + 1.0;

        // The host's arrays: what the plug-ins do not own gets a new random
        // value (index 3, which camdrive reads, among them); what they own
        // stays as they left it.
        for (int i = 0; i < 256; ++i) {
            if (!owned.panel.contains(i)) panel[i] = hostPanel[i] = in.hostileInt(-3, 3);
            if (!owned.sound.contains(i)) sound[i] = hostSound[i] = in.hostileInt(-3, 3);
        }

        HandleCommand command{};
        const ThreadUsage usageStart = threadUsage();
        const double cpuStart = threadCpuMs();
        const auto start = std::chrono::steady_clock::now();
        call(failures, frame, "Elapse", [&] { command = plugin.elapse(state, panel, sound); });
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const double cpuMs = threadCpuMs() - cpuStart;
        // A frame is as slow as the lesser of the two: a frame that works
        // too long shows in both, while the machine's other work shows in
        // the wall time only and the coarse accounting of some virtual
        // machines in the processor time only.
        const double slowMs = std::min(cpuMs, ms);
        if (slowMs > result.worstFrameMs) {
            result.worstFrameMs = slowMs;
            result.worstFrame = frame;
            result.worstUsage = threadUsage() - usageStart;
            result.worstKeys = keysHeld;
            worstInWindow = true;
        }
        result.worstCpuMs = std::max(result.worstCpuMs, cpuMs);
        result.worstWallMs = std::max(result.worstWallMs, ms);

        if (isCamdrive && command.constantSpeed != 0) {
            failures.add(frame, "constantSpeed " + std::to_string(command.constantSpeed));
        }
        for (int i = 0; i < 256; ++i) {
            if (!owned.panel.contains(i) && panel[i] != hostPanel[i]) {
                failures.add(frame, "panel[" + std::to_string(i) + "] written, not owned");
            }
            if (!owned.sound.contains(i) && sound[i] != hostSound[i]) {
                failures.add(frame, "sound[" + std::to_string(i) + "] written, not owned");
            }
        }
        if (isCamdrive) checkCamdriveValues(panel, sound, failures, frame);
        if (phase != Phase::camdriveAlone) checkTimerstopValues(panel, sound, failures, frame);

        if (frame == tenth) result.memoryAtTenthMb = residentMb();
    }
    result.memoryAtEndMb = residentMb();
    const double phaseStolenEnd = stolenMs();
    if (worstInWindow) {
        result.worstStolenMs = phaseStolenEnd - windowStolenStart;
    }
    result.stolenMs = phaseStolenEnd - phaseStolenStart;
    call(failures, frame, "Dispose", [&] { plugin.dispose(); });
    std::memset(keys, 0, sizeof keys);
    platform::setHostKeyboardState(keys);
    testhost::closePlugin(plugin);
    return result;
}

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--report-only") {
            options.reportOnly = true;
        } else if (arg == "--frames" && hasValue) {
            options.frames = std::stoull(argv[++i]);
        } else if (arg == "--train" && hasValue) {
            options.train = argv[++i];
        } else if (arg == "--plugins" && hasValue) {
            options.plugins = argv[++i];
        } else if (arg == "--work" && hasValue) {
            options.work = argv[++i];
        } else if (arg == "--seed" && hasValue) {
            options.seed = static_cast<uint32_t>(std::stoul(argv[++i]));
        } else if (arg == "--frame-bound-ms" && hasValue) {
            options.frameBoundMs = std::stod(argv[++i]);
        } else if (arg == "--memory-bound-mb" && hasValue) {
            options.memoryBoundMb = std::stod(argv[++i]);
        } else {
            return false;
        }
    }
    return !options.train.empty() && !options.plugins.empty() && !options.work.empty();
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        if (!parse(argc, argv, options)) {
            std::fprintf(stderr,
                         "usage: camdrive_soak --frames N --train FOLDER --plugins DIR --work DIR [--seed S]\n"
                         "       [--frame-bound-ms MS] [--memory-bound-mb MB] [--report-only]\n");
            return 2;
        }
    } catch (const std::exception&) {
        std::fprintf(stderr, "camdrive_soak: a number does not read\n");
        return 2;
    }

    Inputs in(options.seed);
    Failures failures;
    bool boundsHeld = true;
    // Most frames go to camdrive hosting its sub-plug-ins, where most can go wrong.
    const uint64_t hosting = options.frames / 2;
    const uint64_t alone = options.frames * 3 / 10;
    const uint64_t timerstop = options.frames - hosting - alone;
    const std::pair<Phase, uint64_t> phases[] = {
        {Phase::camdriveWithSubPlugins, hosting}, {Phase::camdriveAlone, alone}, {Phase::timerstopAlone, timerstop}};
    try {
        for (const auto& [phase, frames] : phases) {
            const PhaseResult result = runPhase(options, phase, frames, in, failures);
            const double growth = result.memoryAtEndMb - result.memoryAtTenthMb;
            std::printf("%s: %llu frames, slowest frame %.3f ms (frame %llu; most processor time %.3f ms, "
                        "most wall time %.3f ms); resident memory %.1f MB after its first tenth, %.1f MB at the end\n",
                        phaseName(phase), static_cast<unsigned long long>(frames), result.worstFrameMs,
                        static_cast<unsigned long long>(result.worstFrame), result.worstCpuMs, result.worstWallMs,
                        result.memoryAtTenthMb, result.memoryAtEndMb);
            const ThreadUsage& u = result.worstUsage;
            std::printf("  slowest frame as the kernel counts it: %.3f ms user, %.3f ms system, %ld+%ld page faults, "
                        "%ld+%ld context switches (voluntary+involuntary); keys held: %s; the hypervisor took "
                        "%.0f ms from the machine's processors in its %llu frames, %.0f ms in the whole phase\n",
                        u.userMs, u.systemMs, u.minorFaults, u.majorFaults, u.voluntarySwitches, u.involuntarySwitches,
                        result.worstKeys == 1 ? "P" : result.worstKeys == 2 ? "Shift" : result.worstKeys == 3 ? "random" : "none",
                        result.worstStolenMs, static_cast<unsigned long long>(kStealSampleFrames), result.stolenMs);
            if (result.worstFrameMs > options.frameBoundMs) {
                std::printf("  a frame took longer than the bound of %.0f ms\n", options.frameBoundMs);
                boundsHeld = false;
            }
            if (growth > options.memoryBoundMb) {
                std::printf("  memory grew by %.1f MB, more than the bound of %.0f MB\n", growth,
                            options.memoryBoundMb);
                boundsHeld = false;
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "camdrive_soak: %s\n", error.what());
        return 1;
    }
    std::printf("%llu failed checks\n", static_cast<unsigned long long>(failures.count));
    if (!boundsHeld && options.reportOnly) {
        std::printf("(bounds reported only on this build)\n");
    }
    return failures.count == 0 && (boundsHeld || options.reportOnly) ? 0 : 1;
}
