// camdrive-bench: drives a train folder through a run (run) and checks a
// train folder's configuration (check) and shows its current curves (curves).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace bench {

struct RunOptions {
    std::filesystem::path train;
    std::filesystem::path scenario;
    std::filesystem::path out;
    std::filesystem::path plugin;  // the camdrive library to run
    // Libraries put beside it and added to the run folder's module list, as
    // a train's author lists an ATS plug-in (camdrive returns their brake).
    std::vector<std::filesystem::path> subPlugins;
    // Leaves out the train's own module list: only subPlugins are loaded.
    bool noSubPlugins = false;
    // The stretch of the run that run.png shows, in s from its first frame
    // (the whole run when not given).
    std::optional<double> plotFrom, plotTo;
    // Also a WAV per voice in OUT_FOLDER/stems.
    bool stems = false;
    // Unpaced and without sound: the plug-in gets no audio engine.
    bool noAudio = false;
};

// Exit status: 0 when the run completed, 1 when it could not be made.
int runBench(const RunOptions& options);

// Exit status: 0 without configuration errors, 1 with them.
int checkTrain(const std::filesystem::path& train);

// Lists the positions camdrive recognises on the notch files' current curves
// and draws the curves with them marked into OUT_FOLDER/curves.png.
// Exit status: 0 when the picture was written.
int plotCurves(const std::filesystem::path& train, const std::filesystem::path& outFolder);
// Writes OUT/compare.html and prints what differs. Exit status: 0 when
// nothing differs beyond the tolerance, 1 otherwise; std::runtime_error for
// a folder without a readable trace.csv.
int compareRuns(const std::filesystem::path& runA, const std::filesystem::path& runB,
                const std::filesystem::path& out, double toleranceMs);

std::string utf8Of(const std::filesystem::path& path);

}  // namespace bench
