// camdrive_bench_fake [--only elapse|floor|large]
// Elapse of the example train hosting timerstop, with camdrive's code on the
// fake engine (calls counted, not recorded), beside its floor: a loop that
// makes the same curve lookups per frame and nothing else. Also counts the
// heap allocations and the engine calls of steady frames; and (large) the
// same frames of the train whose speed needle table is a 16 MiB file of a
// million points, the largest a train may give, where the speed moves past
// hundreds of points between frames. Prints
// "name value" lines; scripts/bench.sh turns them into the report. A steady
// frame that allocates fails the run (exit status 1), so that the smoke test
// of the test command holds the count at zero.
#include <dlfcn.h>

#include <cstdio>
#include <map>

#include "camdrive/config/curve_table.h"
#include "camdrive/config/motor_sound_config.h"
#include "camdrive/config/needle_tables.h"
#include "camdrive/ground/module_directory.h"
#include "camdrive/subplugin/sub_plugins.h"
#include "platform/fake/fake_platform.h"
#include "tests/bench/bench_common.h"
#include "tests/bench/frame_lookups.h"

namespace {

constexpr size_t kFrames = 20000;
constexpr size_t kWarmUpFrames = 50;

struct Frames {
    VehicleState state{};
    int32_t panel[256] = {};
    int32_t sound[256] = {};
};

// The lookups of one frame: each motor sound's frequency and volume curve of
// the running state at the speed, and the camshaft's and needles' curves.
float floorLookups(const VehicleState& state) {
    const auto& config = motorSoundConfig;
    const float speed = std::fabs(state.speed);
    const auto& frequencies = state.current > 0.0f ? config.powerFrequency
                              : state.current < 0.0f ? config.brakeFrequency
                                                     : config.neutralFrequency;
    const auto& volumes = state.current > 0.0f ? config.powerVolume
                          : state.current < 0.0f ? config.brakeVolume
                                                 : config.neutralVolume;
    float sum = 0.0f;
    const size_t count = std::min({static_cast<size_t>(config.soundCount), frequencies.size(), volumes.size()});
    for (size_t i = 0; i < count; ++i) {
        sum += frequencies[i].lookup(speed) + volumes[i].lookup(speed);
    }
    return sum + bench::frameCurveLookups(state, state.brakeCylinderPressure, state.straightAirPipePressure, 1500.0f);
}

}  // namespace

extern "C" {

__attribute__((noinline)) HandleCommand measured_fake_elapse(Frames& f) { return Elapse(f.state, f.panel, f.sound); }

__attribute__((noinline)) float measured_floor_frame(const Frames& f) { return floorLookups(f.state); }

__attribute__((noinline)) HandleCommand measured_large_elapse(Frames& f) { return Elapse(f.state, f.panel, f.sound); }

}  // extern "C"

namespace {

// timerstop.so, bound into the fake's library table as the sub-plug-in list names it.
void offerTimerstop(const std::filesystem::path& folder) {
    void* library = dlopen((std::filesystem::path(PLUGIN_DIR) / "timerstop.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "camdrive_bench_fake: %s\n", dlerror());
        std::exit(1);
    }
    FakeLibrary fake;
    fake.file = folder / "timerstop.so";
    std::filesystem::copy_file(std::filesystem::path(PLUGIN_DIR) / "timerstop.so", fake.file);
    for (const char* name : {"Load", "Dispose", "GetPluginVersion", "SetVehicleSpec", "Initialize", "Elapse",
                             "SetPower", "SetBrake", "SetReverser", "KeyDown", "KeyUp", "HornBlow", "DoorOpen",
                             "DoorClose", "SetSignal", "SetBeaconData"}) {
        fake.symbols[name] = dlsym(library, name);
    }
    fakePlatform.libraries[fake.file] = fake;
    std::ofstream(folder / "detailmodulesx64.txt") << "timerstop.so\r\n";
}

// Every sound file of the folder, as a short sound the fake decoder delivers.
void offerSounds(const std::filesystem::path& folder) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.path().extension() == ".wav") {
            FakeMediaFile file;
            file.samples = {std::vector<uint8_t>(22050, 0)};
            fakePlatform.audio.files[entry.path().lexically_normal()] = file;
        }
    }
}

void start(const std::filesystem::path& folder) {
    ModuleDirectory = folder;
    fakePlatform.moduleFile = folder / "camdrive.so";
    offerTimerstop(folder);
    offerSounds(folder);
    Load();
    if (subPluginHost.subPlugins.size() != 1) {
        std::fprintf(stderr, "camdrive_bench_fake: timerstop is not hosted\n");
        std::exit(1);
    }
    SetVehicleSpec({8, 0, 0, 0, 0});
    Initialize(0);
    DoorClose();
    SetReverser(1);
    SetPower(3);
}

// The calls of n frames, by kind ("SetVolume", "CommitChanges", ...).
std::string callsOf(Frames& f, size_t first, size_t n, bool steady) {
    auto& fake = fakePlatform.audio;
    fake.calls.clear();
    fake.recordCalls = true;
    for (size_t i = first; i < first + n; ++i) {
        bench::advance(f.state, i, steady);
        Elapse(f.state, f.panel, f.sound);
    }
    fake.recordCalls = false;
    std::map<std::string, size_t> kinds;
    for (const auto& call : fake.calls) {
        ++kinds[call.substr(0, call.find(' '))];
    }
    std::string text;
    for (const auto& [kind, count] : kinds) {
        char part[96];
        std::snprintf(part, sizeof part, "%s%s %.3g", text.empty() ? "" : ", ", kind.c_str(),
                      static_cast<double>(count) / static_cast<double>(n));
        text += part;
    }
    fake.calls.clear();
    fake.calls.shrink_to_fit();
    return text.empty() ? "none" : text;
}

// The speed needle's table as the largest file camdrive reads: 16 MiB of
// rows, a point every 0.00016 km/h from 0 to about 150 km/h.
void writeLargeSpeedTable(const std::filesystem::path& folder) {
    std::ofstream table(folder / "NeedleTable" / "Speed.csv", std::ios::binary | std::ios::trunc);
    std::string text = "km/h,value/100\n";
    constexpr size_t kBytes = size_t{16} << 20;
    char row[64];
    for (size_t i = 0;; ++i) {
        const double speed = static_cast<double>(i) * 0.00016;
        const int length = std::snprintf(row, sizeof row, "%.5f,%.4f\n", speed, speed * 0.4);
        if (text.size() + static_cast<size_t>(length) > kBytes) {
            break;
        }
        text.append(row, static_cast<size_t>(length));
    }
    table << text;
}

}  // namespace

int main(int argc, char** argv) {
    bool failed = false;
    bench::TrainFolder folder("fake");
    start(folder.path);
    fakePlatform.audio.recordCalls = false;
    Frames f;
    for (size_t i = 0; i < kWarmUpFrames; ++i) {
        bench::advance(f.state, i, false);
        Elapse(f.state, f.panel, f.sound);
    }

    if (bench::wanted(argc, argv, "elapse")) {
        std::vector<double> times;
        times.reserve(kFrames);
        const uint64_t allocationsBefore = bench::allocationCount();
        const uint64_t callsBefore = fakePlatform.audio.callCount;
        for (size_t i = 0; i < kFrames; ++i) {
            bench::advance(f.state, kWarmUpFrames + i, false);
            const auto begin = std::chrono::steady_clock::now();
            measured_fake_elapse(f);
            times.push_back(bench::nanoseconds(std::chrono::steady_clock::now() - begin));
        }
        const uint64_t allocations = bench::allocationCount() - allocationsBefore;
        bench::print("fake.frames", kFrames);
        bench::print("fake.elapse_ns", bench::median(times));
        bench::print("fake.driving.calls_per_frame",
                     static_cast<double>(fakePlatform.audio.callCount - callsBefore) / kFrames);
        bench::print("fake.driving.allocations_per_frame", static_cast<double>(allocations) / kFrames);

        // Standing still: after the first frame, nothing changes.
        bench::advance(f.state, 0, true);
        Elapse(f.state, f.panel, f.sound);
        const uint64_t steadyAllocations = bench::allocationCount();
        const uint64_t steadyCalls = fakePlatform.audio.callCount;
        for (size_t i = 0; i < kFrames; ++i) {
            bench::advance(f.state, i, true);
            Elapse(f.state, f.panel, f.sound);
        }
        bench::print("fake.steady.calls_per_frame",
                     static_cast<double>(fakePlatform.audio.callCount - steadyCalls) / kFrames);
        const uint64_t standingAllocations = bench::allocationCount() - steadyAllocations;
        bench::print("fake.steady.allocations_per_frame", static_cast<double>(standingAllocations) / kFrames);
        bench::printText("fake.steady.calls", callsOf(f, 0, 100, true));
        bench::printText("fake.driving.calls", callsOf(f, kWarmUpFrames, 100, false));
        if (allocations != 0 || standingAllocations != 0) {
            std::fprintf(stderr, "heap allocations in %zu steady frames: %llu driving, %llu standing\n", kFrames,
                         static_cast<unsigned long long>(allocations),
                         static_cast<unsigned long long>(standingAllocations));
            failed = true;
        }
    }

    if (bench::wanted(argc, argv, "floor")) {
        Frames g;
        std::vector<double> times;
        times.reserve(kFrames);
        volatile float sink = 0.0f;
        for (size_t i = 0; i < kFrames; ++i) {
            bench::advance(g.state, kWarmUpFrames + i, false);
            const auto begin = std::chrono::steady_clock::now();
            sink = sink + measured_floor_frame(g);
            times.push_back(bench::nanoseconds(std::chrono::steady_clock::now() - begin));
        }
        bench::print("fake.floor_ns", bench::median(times));
    }

    if (bench::wanted(argc, argv, "large")) {
        Dispose();
        bench::TrainFolder large("fake-large");
        writeLargeSpeedTable(large.path);
        start(large.path);
        Frames g;
        std::vector<double> times;
        times.reserve(kFrames);
        for (size_t i = 0; i < kFrames; ++i) {
            bench::advance(g.state, kWarmUpFrames + i, false);
            const auto begin = std::chrono::steady_clock::now();
            measured_large_elapse(g);
            times.push_back(bench::nanoseconds(std::chrono::steady_clock::now() - begin));
        }
        bench::print("large.speed_points", static_cast<double>(needleTables.needleSpeed.points.size()));
        bench::print("large.elapse_ns", bench::median(times));
        bench::print("large.elapse_max_ns", *std::max_element(times.begin(), times.end()));
        Dispose();
    }

    Dispose();
    return failed ? 1 : 0;
}
