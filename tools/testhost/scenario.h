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
//   frames N step=MS [FIELD=VALUE ...]   N Elapse calls, MS apart
//   realtime                     from now on each frame waits for the wall clock
//                                to catch up with the host's time (for listening)
//
// Frame fields: time (ms), location (m), speed (km/h), bc, mr, er, bp, sap
// (kPa), current (A). A field keeps its value until set again; location
// follows the speed over each frame unless it is given.
//
// The plug-ins draw their random numbers from the test host's fixed
// sequence (platform/host_random.h), restarted before each run's Load.
//
// The trace has a line per call made; after each Elapse the returned
// command and, when any changed during that frame, the panel and sound
// indices with their new values.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "tools/testhost/plugin_library.h"

namespace testhost {

struct ScenarioError : std::runtime_error {
    ScenarioError(int lineNumber, const std::string& message)
        : std::runtime_error("line " + std::to_string(lineNumber) + ": " + message), line(lineNumber) {}
    int line;
};

// Checks the whole script, then runs it. Throws ScenarioError for a script
// that does not parse, before any call is made.
std::string runScenario(std::string_view script, const PluginLibrary& plugin);

}  // namespace testhost
