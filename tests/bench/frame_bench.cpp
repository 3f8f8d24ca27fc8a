// Speed of the per-frame path through the real library. Not run by the tests
// (timings on shared machines prove nothing); run
// build/linux/tests/bench/frame_bench by hand.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "tools/testhost/plugin_library.h"

namespace {

// One Elapse of the real camdrive.so beside the example train, hosting
// timerstop, as the simulator calls it every frame.
void CamdriveElapse(benchmark::State& state) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("camdrive-bench-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::copy(EXAMPLE_TRAIN, folder, fs::copy_options::recursive);
    fs::copy_file(fs::path(PLUGIN_DIR) / "camdrive.so", folder / "camdrive.so");
    fs::copy_file(fs::path(PLUGIN_DIR) / "timerstop.so", folder / "timerstop.so");
    std::ofstream(folder / "detailmodulesx64.txt") << "timerstop.so\r\n";

    auto plugin = testhost::openPlugin(folder / "camdrive.so");
    plugin.load();
    plugin.setVehicleSpec({8, 0, 0, 0, 0});
    plugin.initialize(0);
    plugin.doorClose();
    plugin.setReverser(1);
    plugin.setPower(3);
    int32_t panel[256] = {};
    int32_t sound[256] = {};
    VehicleState vehicle{};
    vehicle.current = 250.0f;
    for (auto _ : state) {
        vehicle.time += 16;
        vehicle.speed = static_cast<float>(vehicle.time % 100000) / 1000.0f;
        vehicle.location += vehicle.speed / 3600.0 * 16;
        benchmark::DoNotOptimize(plugin.elapse(vehicle, panel, sound));
    }
    plugin.dispose();
    testhost::closePlugin(plugin);
    fs::remove_all(folder);
}
BENCHMARK(CamdriveElapse);

}  // namespace

BENCHMARK_MAIN();
