// camdrive-bench run TRAIN_FOLDER SCENARIO OUT_FOLDER [--plugin CAMDRIVE_SO] [--sub-plugin LIBRARY ...] [--no-sub-plugins] [--stems]
// camdrive-bench check TRAIN_FOLDER
// camdrive-bench compare RUN_A RUN_B OUT_FOLDER [--tolerance MS]
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "platform/command_line.h"
#include "tools/bench/bench.h"
#include "tools/testhost/plugin_library.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: camdrive-bench run TRAIN_FOLDER SCENARIO OUT_FOLDER [--plugin CAMDRIVE_SO] [--sub-plugin LIBRARY ...]\n"
                 "                          [--no-sub-plugins] [--stems]\n"
                 "       camdrive-bench check TRAIN_FOLDER\n"
                 "       camdrive-bench compare RUN_A RUN_B OUT_FOLDER [--tolerance MS]\n");
    return 2;
}

// camdrive.so as the build lays it out: build/<preset>/plugins beside build/<preset>/tools.
std::filesystem::path builtPlugin() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path("camdrive.so") : self.parent_path().parent_path() / "plugins" / "camdrive.so";
}

}  // namespace

int main(int argc, char** argv) {
    auto args = platform::commandLineArguments(argc, argv);
    try {
        if (args.size() == 3 && args[1] == "check") {
            return bench::checkTrain(testhost::pathFromUtf8(args[2]));
        }
        if ((args.size() == 5 || args.size() == 7) && args[1] == "compare") {
            double tolerance = 100.0;
            if (args.size() == 7) {
                if (args[5] != "--tolerance") return usage();
                char* end = nullptr;
                tolerance = std::strtod(args[6].c_str(), &end);
                if (args[6].empty() || *end != '\0') return usage();
            }
            // 0 and 1 say whether the runs differ; a run that cannot be read is 2.
            try {
                return bench::compareRuns(testhost::pathFromUtf8(args[2]), testhost::pathFromUtf8(args[3]),
                                          testhost::pathFromUtf8(args[4]), tolerance);
            } catch (const std::exception& error) {
                std::fprintf(stderr, "camdrive-bench: %s\n", error.what());
                return 2;
            }
        }
        if (args.size() >= 5 && args[1] == "run") {
            bench::RunOptions options{testhost::pathFromUtf8(args[2]), testhost::pathFromUtf8(args[3]),
                                      testhost::pathFromUtf8(args[4]), builtPlugin(), {}};
            for (size_t i = 5; i < args.size(); ++i) {
                if (args[i] == "--no-sub-plugins") {
                    options.noSubPlugins = true;
                } else if (args[i] == "--stems") {
                    options.stems = true;
                } else if (args[i] == "--plugin" && i + 1 < args.size()) {
                    options.plugin = testhost::pathFromUtf8(args[++i]);
                } else if (args[i] == "--sub-plugin" && i + 1 < args.size()) {
                    options.subPlugins.push_back(testhost::pathFromUtf8(args[++i]));
                } else {
                    return usage();
                }
            }
            return bench::runBench(options);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "camdrive-bench: %s\n", error.what());
        return 1;
    }
    return usage();
}
