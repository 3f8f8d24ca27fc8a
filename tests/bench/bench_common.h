// What both benchmark programs share: the counted heap, the train folder,
// the frames they drive and the way they print a figure.
//
// Every measured piece of work runs in an extern "C" function whose name
// starts with "measured_", never inlined, so that scripts/bench.sh can count
// its instructions with callgrind (--toggle-collect=measured_...).
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "host/plugin_api.h"

namespace bench {

// Heap allocations through operator new since the program started (the
// counting operator new is defined in bench_common.cpp).
uint64_t allocationCount();

// A copy of the example train in a folder of its own; removed with the object.
struct TrainFolder {
    std::filesystem::path path;
    explicit TrainFolder(std::string_view tag) {
        path = std::filesystem::temp_directory_path() /
               ("camdrive-bench-" + std::string(tag) + "-" + std::to_string(getpid())) / "";
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        std::filesystem::copy(EXAMPLE_TRAIN, path, std::filesystem::copy_options::recursive);
    }
    ~TrainFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TrainFolder(const TrainFolder&) = delete;
    TrainFolder& operator=(const TrainFolder&) = delete;
};

// Frame lengths as a host gives them: uneven, with the odd long one.
inline int32_t frameLength(size_t frame) {
    constexpr int32_t kLengths[] = {16, 17, 16, 15, 33, 16, 8, 17, 16, 24};
    return kLengths[frame % std::size(kLengths)];
}

// A train driving: powering and speeding up, so that every motor sound's
// pitch and volume move in every frame. steady: standing still instead.
inline void advance(VehicleState& state, size_t frame, bool steady) {
    const int32_t ms = frameLength(frame);
    state.time += ms;
    if (steady) {
        state.speed = 0.0f;
        state.current = 0.0f;
        return;
    }
    state.speed = 5.0f + static_cast<float>(frame % 4000) * 0.025f;
    state.current = 250.0f;
    state.location += state.speed / 3600.0 * ms;
}

inline double nanoseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::nano>(d).count();
}

inline double median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One figure: "name value", read by scripts/bench.sh.
inline void print(std::string_view name, double value) {
    std::printf("%.*s %.6g\n", static_cast<int>(name.size()), name.data(), value);
}
inline void printText(std::string_view name, std::string_view text) {
    std::printf("%.*s %.*s\n", static_cast<int>(name.size()), name.data(), static_cast<int>(text.size()),
                text.data());
}

// "--only SECTION" runs one section (for callgrind); without it, all.
inline bool wanted(int argc, char** argv, std::string_view section) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string_view(argv[i]) == "--only") {
            return section == argv[i + 1];
        }
    }
    return true;
}

}  // namespace bench
