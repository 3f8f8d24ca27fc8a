// The commands this Windows build of the bench does not have yet: each says
// so and what to use instead, and does nothing else.
#include <cstdio>

#include "tools/bench/bench.h"

namespace bench {

namespace {

constexpr const char* kLinuxBench =
    "use camdrive-bench on Linux (on this computer: in a Debian distribution under the Windows Subsystem for Linux, "
    "where C:\\ is /mnt/c/)";

}  // namespace

int runBench(const RunOptions&) {
    std::fprintf(stderr, "camdrive-bench run: this Windows bench cannot run a train yet; to hear and see a run, %s\n",
                 kLinuxBench);
    return 1;
}

int plotCurves(const std::filesystem::path&, const std::filesystem::path&) {
    std::fprintf(stderr, "camdrive-bench curves: this Windows bench cannot draw curves yet; %s\n", kLinuxBench);
    return 1;
}

int compareRuns(const std::filesystem::path&, const std::filesystem::path&, const std::filesystem::path&, double) {
    std::fprintf(stderr, "camdrive-bench compare: this Windows bench cannot compare runs yet; %s\n", kLinuxBench);
    return 2;
}

}  // namespace bench
