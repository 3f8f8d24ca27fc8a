// testhost PLUGIN SCENARIO [TRACE]
// Loads PLUGIN as the train simulator would, runs the scenario script and
// writes the trace to TRACE, or to standard output. The file is written byte
// for byte, so traces of different platforms compare equal.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/command_line.h"
#include "tools/testhost/scenario.h"

int main(int argc, char** argv) {
    auto args = platform::commandLineArguments(argc, argv);
    if (args.size() != 3 && args.size() != 4) {
        std::fprintf(stderr, "usage: testhost PLUGIN SCENARIO [TRACE]\n");
        return 2;
    }
    std::ifstream file(testhost::pathFromUtf8(args[2]), std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "testhost: cannot read %s\n", args[2].c_str());
        return 2;
    }
    std::ostringstream script;
    script << file.rdbuf();
    try {
        auto plugin = testhost::openPlugin(testhost::pathFromUtf8(args[1]));
        std::string trace = testhost::runScenario(script.str(), plugin);
        testhost::closePlugin(plugin);
        if (args.size() == 4) {
            std::ofstream out(testhost::pathFromUtf8(args[3]), std::ios::binary);
            out << trace;
            if (!out.flush()) {
                std::fprintf(stderr, "testhost: cannot write %s\n", args[3].c_str());
                return 2;
            }
        } else {
            std::fwrite(trace.data(), 1, trace.size(), stdout);
        }
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "testhost: %s: %s\n", args[2].c_str(), error.what());
        return 1;
    }
}
