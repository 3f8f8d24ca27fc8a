// testhost PLUGIN SCENARIO [TRACE]
// Loads PLUGIN as the train simulator would, runs the scenario script and
// writes the trace to TRACE, or to standard output, as the run goes. The file
// is written byte for byte, so traces of different platforms compare equal.
#include <cstdio>
#include <fstream>
#include <iostream>

#include "platform/command_line.h"
#include "platform/utf8_path.h"
#include "tools/testhost/scenario.h"

int main(int argc, char** argv) {
    auto args = platform::commandLineArguments(argc, argv);
    if (args.size() != 3 && args.size() != 4) {
        std::fprintf(stderr, "usage: testhost PLUGIN SCENARIO [TRACE]\n");
        return 2;
    }
    std::string script;
    try {
        script = testhost::readScenarioFile(platform::pathFromUtf8(args[2]));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "testhost: %s\n", error.what());
        return 2;
    }
    std::ofstream file;
    if (args.size() == 4) {
        file.open(platform::pathFromUtf8(args[3]), std::ios::binary | std::ios::trunc);
        if (!file) {
            std::fprintf(stderr, "testhost: cannot write %s\n", args[3].c_str());
            return 2;
        }
    }
    std::ostream& trace = args.size() == 4 ? static_cast<std::ostream&>(file) : std::cout;
    try {
        auto plugin = testhost::openPlugin(platform::pathFromUtf8(args[1]));
        testhost::runScenario(script, plugin, trace);
        testhost::closePlugin(plugin);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "testhost: %s: %s\n", args[2].c_str(), error.what());
        return 1;
    }
    if (!trace.flush()) {
        std::fprintf(stderr, "testhost: cannot write %s\n", args.size() == 4 ? args[3].c_str() : "the trace");
        return 2;
    }
    return 0;
}
