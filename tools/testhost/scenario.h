// Scenarios: plain-text scripts of host calls and frames, run against a
// plug-in library, giving a deterministic trace.
//
// One command per line; '#' starts a comment. Load is called before the
// first line and Dispose after the last.
//
//   spec N [w1 w2 w3 w4]         SetVehicleSpec with brakeNotches N (other words 0)
//   initialize [N]               Initialize(N), N defaults to 0
//   power N | brake N | reverser N
//   keydown N | keyup N          host key indices
//   dooropen | doorclose
//   horn N | signal N
//   beacon TYPE SIGNAL DISTANCE OPTIONAL
//   keys [KEY ...]               virtual keys held from now on (none when empty):
//                                shift, ctrl, p, a letter or digit, or a number (0x50)
//   panel INDEX VALUE            the host writes into its panel array
//   sound INDEX VALUE            the host writes into its sound array
//   version                      GetPluginVersion, result in the trace
//   frame [FIELD=VALUE ...]      one Elapse
//   frames N step=MS [FIELD=VALUE ...]   N Elapse calls, MS apart (MS 0 or more)
//
// Frame fields: time (ms), location (m), speed (km/h), bc, mr, er, bp, sap
// (kPa), current (A). A field keeps its value until set again; location
// follows the speed over each frame unless it is given.
//
// Integers are int32 (-2147483648 to 2147483647): one optional sign, then
// decimal digits or 0x and hex digits. Other numbers are decimal floats.
// The clock is the host's int32 of milliseconds and wraps as it does: a
// step past 2147483647 comes round from -2147483648, and the time between
// two frames is the difference taken round that circle (from 2147483647 to
// -2147483647 is 2 ms). A script has at most 10 million frames in all.
//
// The plug-ins draw their random numbers from the test host's fixed
// sequence (platform/host_random.h), restarted before each run's Load.
//
// The trace has a line per call made; after each Elapse the returned
// command and, when any changed during that frame, the panel and sound
// indices with their new values.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tools/testhost/plugin_library.h"

namespace testhost {

struct ScenarioError : std::runtime_error {
    ScenarioError(int lineNumber, const std::string& message)
        : std::runtime_error("line " + std::to_string(lineNumber) + ": " + message), line(lineNumber) {}
    int line;
};

struct FrameFields {
    std::optional<int32_t> time;
    std::optional<double> location;
    std::optional<float> speed, bc, mr, er, bp, sap, current;
};

// One parsed line of a script.
struct ScenarioStep {
    enum class Kind {
        Spec, Initialize, Power, Brake, Reverser, KeyDown, KeyUp, DoorOpen, DoorClose,
        Horn, Signal, Beacon, Keys, Panel, Sound, Version, Frames,
        Extension,  // a command of the program that parsed the script; see words
    };
    Kind kind{};
    int line = 0;
    std::string text;  // the command as written, for the trace
    std::vector<std::string> words;
    std::array<int32_t, 5> ints{};
    float distance = 0.0f;
    std::array<uint8_t, 256> keys{};
    int32_t count = 1;
    int32_t stepMs = 0;
    FrameFields fields;
};

inline constexpr int64_t kMaxScenarioFrames = 10'000'000;
// No script comes near this size; a larger one is refused rather than read.
inline constexpr size_t kMaxScenarioBytes = size_t{16} << 20;

// The host's clock: `time` moved on by `ms`, and the milliseconds from
// `earlier` to `later`, both round the int32 circle.
inline int32_t clockAdvanced(int32_t time, int32_t ms) {
    return static_cast<int32_t>(static_cast<uint32_t>(time) + static_cast<uint32_t>(ms));
}
inline int32_t clockDifference(int32_t later, int32_t earlier) {
    return static_cast<int32_t>(static_cast<uint32_t>(later) - static_cast<uint32_t>(earlier));
}

// The text of a script file: a regular file of at most kMaxScenarioBytes.
// Throws std::runtime_error naming the file otherwise.
std::string readScenarioFile(const std::filesystem::path& file);

// Accepts a command that is not the test host's own (returns false for an
// unknown one) and checks its words, throwing ScenarioError when they are wrong.
using ExtensionCommand = std::function<bool(const std::vector<std::string>& words, int line)>;

// The whole script; throws ScenarioError at the first line that does not parse.
std::vector<ScenarioStep> parseScenario(std::string_view script, const ExtensionCommand& extension = {});

// A number of a script, as the test host reads them (integers also in 0x hex).
int32_t scenarioInt(const std::string& text, int line);
float scenarioFloat(const std::string& text, int line);

// The host's side of a run: the records and arrays it passes, the trace it
// prints, and every call it makes to the plug-in.
struct HostSession {
    // The trace goes to `traceOut` as the run goes.
    HostSession(const PluginLibrary& library, std::ostream& traceOut) : plugin(library), trace(traceOut) {}

    void load();
    // Runs a step of the test host's own kinds (an extension step only goes
    // into the trace).
    void runStep(const ScenarioStep& step);
    // One Elapse with `state` as it stands; time and location are the caller's.
    void elapse();
    void dispose();

    const PluginLibrary& plugin;
    std::ostream& trace;
    VehicleState state{};
    std::array<int32_t, 256> panel{};
    std::array<int32_t, 256> sound{};
    HandleCommand lastCommand{};
    int frames = 0;
    // Called after every Elapse.
    std::function<void()> afterElapse;
};

// Checks the whole script, then runs it, writing the trace to `trace` as it
// goes. Throws ScenarioError for a script that does not parse, before any
// call is made.
void runScenario(std::string_view script, const PluginLibrary& plugin, std::ostream& trace);
// The same, with the trace returned.
std::string runScenario(std::string_view script, const PluginLibrary& plugin);

}  // namespace testhost
