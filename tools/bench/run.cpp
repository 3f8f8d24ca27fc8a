// The run: a copy of the train folder with the plug-in beside it, the
// scenario driven through the real camdrive library with the host model, and
// trace.csv, report.html and what the build draws and records of it
// (run_sound.h, plot.h) written into the output folder.
//
// The script is the test host's (tools/testhost/scenario.h) with one more
// command (docs/scenarios.md is the author's description of all of them):
//
//   drive SECONDS [step=MS[,MS...]]   the host model runs the train for SECONDS;
//                                     frames take the lengths in turn (default 16,17,17)
//   drive until speed>=KMH [max=SECONDS] [step=...]
//   drive until stop [max=SECONDS] [step=...]
//                                     the same until the speed camdrive is given
//                                     reaches KMH or 0 (at most max, 300 s by default;
//                                     reaching it first is reported in the summary)
//
// power, brake and reverser move the handles; the model follows the command
// camdrive returns. frame and frames set raw fields as in the test host, and
// the model carries on from what they set.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "camdrive/sound/audio_engine.h"
#include "platform/file_names.h"
#include "platform/host_audio.h"
#include "platform/host_thread.h"
#include "platform/utf8_path.h"
#include "tools/bench/bench.h"
#include "tools/bench/files.h"
#include "tools/bench/findings.h"
#include "tools/bench/host_model.h"
#include "tools/bench/plot.h"
#include "tools/bench/report.h"
#include "tools/bench/run_folder.h"
#include "tools/bench/run_sound.h"
#include "tools/bench/system.h"
#include "tools/testhost/scenario.h"

namespace bench {

namespace {

using testhost::ScenarioError;
using testhost::ScenarioStep;
using Kind = ScenarioStep::Kind;

// The longest run the bench renders (its WAV stays well below 4 GB).
constexpr int64_t kMaxRunMs = 2 * 3600 * 1000;
constexpr size_t kMaxStepLengths = 64;
// And the most frames: a row of trace.csv each.
constexpr int64_t kMaxFrames = 10'000'000;
const std::vector<int32_t> kDefaultStepLengths = {16, 17, 17};

// The indices camdrive writes.
constexpr int kPanelIndices[] = {22, 26, 41, 42, 43, 68, 97, 130, 131, 132, 133, 135, 136, 220, 221, 222, 223, 232, 252};
constexpr int kSoundIndices[] = {95, 96, 97, 98, 107, 108, 109, 110, 111, 220, 223, 224, 227, 228, 229, 239, 243, 244};

// How long `drive until` goes on at most when the script gives no max=.
constexpr int64_t kDefaultUntilMs = 300 * 1000;

struct Drive {
    // drive SECONDS: ms is the time driven. drive until ...: ms is the
    // bound, and the drive ends at the first frame that meets the goal.
    enum class Until { time, speed, stop };
    int64_t ms = 0;
    std::vector<int32_t> steps;
    Until until = Until::time;
    double speed = 0.0;  // km/h, for Until::speed
    std::string goal;    // as written, for the report of a bound reached
};

int64_t driveSeconds(const std::string& text, int line, const char* what) {
    const float seconds = testhost::scenarioFloat(text, line);
    if (!std::isfinite(seconds) || seconds <= 0.0f || seconds > kMaxRunMs / 1000.0f) {
        throw ScenarioError(line, std::string(what) + " needs 0 < SECONDS <= " + std::to_string(kMaxRunMs / 1000));
    }
    return std::llround(seconds * 1000.0);
}

std::vector<int32_t> stepLengths(const std::string& list, int line) {
    std::vector<int32_t> steps;
    std::stringstream items(list);
    std::string item;
    while (std::getline(items, item, ',')) {
        const int32_t ms = testhost::scenarioInt(item, line);
        if (ms < 1 || ms > 1000 || steps.size() >= kMaxStepLengths) {
            throw ScenarioError(line, "frame lengths are 1 to 1000 ms, at most 64 of them");
        }
        steps.push_back(ms);
    }
    if (steps.empty()) throw ScenarioError(line, "step= needs a length");
    return steps;
}

// drive SECONDS [step=MS[,MS...]]
// drive until speed>=KMH [max=SECONDS] [step=MS[,MS...]]
// drive until stop [max=SECONDS] [step=MS[,MS...]]
Drive parseDrive(const std::vector<std::string>& words, int line) {
    const char* usage = "drive takes SECONDS, until speed>=KMH or until stop, then [max=SECONDS] [step=MS[,MS...]]";
    Drive drive;
    drive.steps = kDefaultStepLengths;
    size_t next = 2;
    if (words.size() >= 2 && words[1] == "until") {
        if (words.size() < 3) throw ScenarioError(line, usage);
        drive.goal = words[2];
        drive.ms = kDefaultUntilMs;
        if (words[2] == "stop") {
            drive.until = Drive::Until::stop;
        } else if (words[2].rfind("speed>=", 0) == 0) {
            drive.until = Drive::Until::speed;
            const float speed = testhost::scenarioFloat(words[2].substr(7), line);
            if (!std::isfinite(speed) || speed < 0.0f || speed > 1000.0f) {
                throw ScenarioError(line, "drive until speed>=KMH needs 0 <= KMH <= 1000, got " + words[2].substr(7));
            }
            drive.speed = speed;
        } else {
            throw ScenarioError(line, "drive until takes speed>=KMH (like speed>=40) or stop, not " + words[2]);
        }
        next = 3;
    } else if (words.size() >= 2) {
        drive.ms = driveSeconds(words[1], line, "drive");
    } else {
        throw ScenarioError(line, usage);
    }
    bool stepGiven = false, maxGiven = false;
    for (size_t i = next; i < words.size(); ++i) {
        if (words[i].rfind("step=", 0) == 0 && !stepGiven) {
            drive.steps = stepLengths(words[i].substr(5), line);
            stepGiven = true;
        } else if (words[i].rfind("max=", 0) == 0 && drive.until != Drive::Until::time && !maxGiven) {
            drive.ms = driveSeconds(words[i].substr(4), line, "max=");
            maxGiven = true;
        } else {
            throw ScenarioError(line, std::string(drive.until == Drive::Until::time ? "expected step=MS[,MS...]"
                                                                                     : "expected max=SECONDS or step=MS[,MS...]") +
                                          ", got " + words[i]);
        }
    }
    return drive;
}

std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        quoted += c;
        if (c == '"') quoted += '"';
    }
    return quoted + "\"";
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : "|") + name;
    return out;
}

// Three decimals, rounded as the exact value is (half to even), the same on
// every system: the C library's printf rounds differently on Windows.
std::string number(double value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 3);
    return std::string(text, result.ptr);
}

// camdrive's start-up log in its folder, by the name camdrive gives it.
std::filesystem::path startupLogIn(const std::filesystem::path& folder) {
    return folder / platform::pathFromUtf8(kStartupLogName);
}

// Nothing the bench writes may land in the train's folder, and the run
// folder, which it empties, must not hold the train: refused before anything
// is written. Each output checks its own place again as it is made.
void checkFolders(const RunOptions& options, const std::filesystem::path& out) {
    namespace fs = std::filesystem;
    if (!isFolder(options.train)) throw std::runtime_error(noTrainFolder(options.train));
    if (!isFile(options.plugin)) throw std::runtime_error("no plug-in " + utf8Of(options.plugin));
    for (const auto& library : options.subPlugins) {
        if (library.filename() == pluginFileName() || library.filename() == "detailmodulesx64.txt") {
            throw std::runtime_error("the --sub-plugin library " + utf8Of(library) +
                                     " has a name the bench needs for its own file: copy it under another name");
        }
    }
    protectFolder(options.train, "the train folder",
                  "which the bench only reads; the output folder must lie outside the train folder, and the train "
                  "outside OUT_FOLDER/run and OUT_FOLDER/stems: give another OUT_FOLDER, or move the train folder out "
                  "of it");
    checkOutputPlace(out);
    checkOutputPlace(out / "run", OutputUse::emptied);
    if (options.stems) checkOutputPlace(out / "stems");
}

// A name camdrive would follow out of the run's copy of the train reads
// the author's own file, or another, in place of the copy's: the run stops
// before anything is copied or loaded, naming each as check does.
void refuseNamesOutsideTheCopy(const std::filesystem::path& train, const std::vector<Finding>& findings) {
    std::string names;
    size_t count = 0;
    for (const auto& finding : findings) {
        if (!finding.outsideRunCopy) continue;
        if (++count <= 3) names += "\n  " + findingText(train, finding);
    }
    if (count == 0) return;
    throw std::runtime_error("the train's files name " + std::to_string(count) + (count == 1 ? " file" : " files") +
                             " by a path the run's copy of the train cannot follow, so camdrive would read outside the "
                             "copy; the run stops before camdrive loads. Correct " +
                             (count == 1 ? "this name" : "these names") + " (check lists every one):" + names);
}

// The folder camdrive runs from: a copy of the train's files, holding no
// link, with the plug-in beside them. The user's own folder is only read.
RunFolder assembleRunFolder(const RunOptions& options, const std::filesystem::path& out, const TrainFiles& files) {
    namespace fs = std::filesystem;
    std::error_code error;
    RunFolder run = prepareRunFolder(out, options.train);
    for (const auto& file : files.read) {
        const auto real = realPath(file, error);
        if (!error) run.read.insert(real);
    }
    copyTrainFolder(run);
    copyOutsideFiles(run, files.outside);
    placeFile(run, options.plugin, pluginFileName());
    const auto listFile = run.trainCopy / "detailmodulesx64.txt";
    std::string list;
    if (!options.noSubPlugins && existsAt(listFile)) {
        try {
            list = readBoundedFile(listFile, size_t{16} << 20);
        } catch (const std::exception& problem) {
            throw std::runtime_error(withAuthorPaths(run, problem.what()));
        }
    }
    for (const auto& library : options.subPlugins) {
        placeFile(run, library, library.filename());
        // A list that does not end its last line gets a line break first.
        if (!list.empty() && list.back() != '\n') list += "\r\n";
        list += utf8Of(library.filename()) + "\r\n";
    }
    if (options.noSubPlugins && list.empty()) {
        removeRunFile(run, "detailmodulesx64.txt");
    } else if (options.noSubPlugins || !options.subPlugins.empty()) {
        writeRunFile(run, "detailmodulesx64.txt", list);
    }
    // camdrive writes its start-up log there: listed now, in case the run is cut short.
    addMade(run, startupLogIn(run.trainInRun));
    return run;
}

// The configuration errors and failed sounds camdrive wrote into its start-up log.
std::vector<std::string> startupProblems(const std::filesystem::path& log) {
    std::vector<std::string> problems;
    std::istringstream in;
    try {
        in.str(readBoundedFile(log, size_t{16} << 20));
    } catch (const std::exception&) {
        return problems;
    }
    std::string line, pending;
    while (std::getline(in, line) && problems.size() < 1000) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == "設定ファイルの読み込み失敗" || line == "ソースボイスの作成失敗") {
            pending = line;
        } else if (!pending.empty() && line.rfind("ファイル名：", 0) == 0) {
            problems.push_back(pending + ": " + line.substr(std::string("ファイル名：").size()));
            pending.clear();
        } else if (!pending.empty()) {
            pending += " " + line;
        }
    }
    return problems;
}

struct Progress {
    int64_t totalMs = 0;
    int shown = -1;
    void update(int64_t doneMs) {
        if (totalMs < 5000 || !errorsOnTerminal()) return;  // short runs need no bar, nor a log file
        const int percent = static_cast<int>(std::clamp<int64_t>(doneMs * 100 / totalMs, 0, 100));
        if (percent == shown) return;
        shown = percent;
        std::fprintf(stderr, "\r[%-50s] %3d%%", std::string(static_cast<size_t>(percent / 2), '#').c_str(), percent);
        std::fflush(stderr);
    }
    void finish() {
        if (shown >= 0) std::fprintf(stderr, "\n");
    }
};

struct Run {
    HostModel model;
    std::ofstream csv;
    PlotRecorder plot;
    ReportRecorder report;
    std::map<std::string, int> starts;
    // The run's own clock: the host's clock summed frame by frame round its
    // int32 circle, from 0 at the first frame.
    int32_t lastTime = 0;
    int64_t elapsedMs = 0;
    int64_t longestMs = 0;
    bool started = false;
    bool reverserReturned = false;  // camdrive returned a reverser other than 0 in some frame
    bool noAudio = false;           // --no-audio: no sound at all
    Progress progress;
    // The driver's handles as the script last set them.
    HandleCommand handles{};
    // Each drive until that ended at its bound, in plain words.
    std::vector<std::string> unreached;
};

// The listed libraries camdrive did not load, from its start-up log: each
// message (in camdrive's words, with the list's line) and the library's path.
std::vector<std::pair<std::string, std::string>> subPluginProblems(const std::filesystem::path& log) {
    std::vector<std::pair<std::string, std::string>> problems;
    std::istringstream in;
    try {
        in.str(readBoundedFile(log, size_t{16} << 20));
    } catch (const std::exception&) {
        return problems;
    }
    std::string line, message;
    bool inEntry = false;
    while (std::getline(in, line) && problems.size() < 1000) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == "サブプラグインの読み込み失敗") {
            inEntry = true;
            message.clear();
        } else if (inEntry && line.rfind("エラー:", 0) == 0) {
            message = line.substr(std::string("エラー:").size());
        } else if (inEntry && line.rfind("ファイル名：", 0) == 0) {
            problems.emplace_back(message, line.substr(std::string("ファイル名：").size()));
            inEntry = false;
        }
    }
    return problems;
}

// What the run did that the author most likely did not mean.
std::vector<std::string> runWarnings(const RunOptions& options, const std::vector<ScenarioStep>& steps, const Run& run,
                                     const RunFolder& folder) {
    std::vector<std::string> warnings;
    const std::string scenario = utf8Of(options.scenario);
    const auto has = [&](Kind kind) {
        return std::any_of(steps.begin(), steps.end(), [&](const ScenarioStep& step) { return step.kind == kind; });
    };
    if (!has(Kind::Initialize)) {
        warnings.push_back(scenario + ": the scenario never sends initialize, which the simulator sends at every start of "
                           "a run, so camdrive starts from no known state; add initialize after spec");
    }
    const bool reverserSet = std::any_of(steps.begin(), steps.end(), [](const ScenarioStep& step) {
        return step.kind == Kind::Reverser && step.ints[0] != 0;
    });
    if (reverserSet && !run.reverserReturned && !has(Kind::DoorClose)) {
        warnings.push_back(scenario + ": the doors start open and the scenario never closes them, so camdrive held the "
                           "reverser at 0 all run and the train could not move; add doorclose before the reverser");
    }
    int32_t highest = 0;
    for (const auto& step : steps) {
        if (step.kind == Kind::Power) highest = std::max(highest, step.ints[0]);
    }
    const auto& notches = run.model.curves.powerNotch;
    if (has(Kind::Power) && !notches.empty() && highest < notches.back()) {
        warnings.push_back(scenario + ": the highest power notch of the run is " + std::to_string(highest) +
                           ", so the camshaft never reaches its last position, which needs notch " +
                           std::to_string(notches.back()) + " (RequiredNotch_Up in the power parameter file); drive with power " +
                           std::to_string(notches.back()) + " to hear the whole progression");
    }
    for (const auto& [message, library] : subPluginProblems(startupLogIn(folder.trainCopy))) {
        warnings.push_back(withAuthorPaths(folder, library) + ": the sub-plug-in of the module list " + message +
                           "; the run went on without it (check's findings above say what to do" +
                           otherSystemLibraryAdvice() + ")");
    }
    return warnings;
}

void writeCsvHeader(std::ostream& csv) {
    csv << "time_ms,speed_kmh,current_a,bc_kpa,sap_kpa,bp_kpa,mr_kpa,brake,power,reverser";
    for (int i : kPanelIndices) csv << ",panel" << i;
    for (int i : kSoundIndices) csv << ",sound" << i;
    csv << ",host_power_step,host_brake_step,handle_power,handle_brake,handle_reverser,audio_end,sounding,started,stopped\n";
}

void recordFrame(Run& run, const testhost::HostSession& session) {
    const auto& s = session.state;
    const auto& c = session.lastCommand;
    if (!run.started) {
        run.lastTime = s.time;
        run.started = true;
    }
    run.elapsedMs += testhost::clockDifference(s.time, run.lastTime);
    run.lastTime = s.time;
    const int64_t sinceStart = run.elapsedMs;
    run.reverserReturned = run.reverserReturned || c.reverser != 0;
    if (sinceStart > kMaxRunMs) throw std::runtime_error("the run is longer than two hours");
    run.longestMs = std::max(run.longestMs, sinceStart);
    const FrameSound sound = run.noAudio ? FrameSound{} : soundAtFrame(sinceStart);

    auto& csv = run.csv;
    csv << s.time << ',' << number(s.speed) << ',' << number(s.current) << ',' << number(s.brakeCylinderPressure) << ','
        << number(s.straightAirPipePressure) << ',' << number(s.brakePipePressure) << ','
        << number(s.mainReservoirPressure) << ',' << c.brake << ',' << c.power << ',' << c.reverser;
    for (int i : kPanelIndices) csv << ',' << session.panel[static_cast<size_t>(i)];
    for (int i : kSoundIndices) csv << ',' << session.sound[static_cast<size_t>(i)];
    csv << ',' << run.model.state.powerStep << ',' << run.model.state.brakeStep;
    csv << ',' << run.handles.power << ',' << run.handles.brake << ',' << run.handles.reverser;
    csv << ',' << sound.audioEnd << ',' << (sound.anySounding ? 1 : 0) << ',' << csvField(joined(sound.started)) << ','
        << csvField(joined(sound.stopped)) << '\n';

    const double t = static_cast<double>(sinceStart) / 1000.0;
    // A raw frame may carry anything; the plot gets finite values.
    const auto finite = [](double value) { return std::isfinite(value) ? std::clamp(value, -1e6, 1e6) : 0.0; };
    PlotValues plot{};
    plot[kSpeed] = finite(s.speed);
    plot[kCurrent] = finite(s.current);
    plot[kPowerReturned] = c.power;
    plot[kPowerHandle] = run.handles.power;
    plot[kBrakeReturned] = c.brake;
    plot[kBrakeHandle] = run.handles.brake;
    plot[kReverserReturned] = c.reverser;
    plot[kReverserHandle] = run.handles.reverser;
    plot[kBc] = finite(s.brakeCylinderPressure);
    plot[kSap] = finite(s.straightAirPipePressure);
    plot[kBp] = finite(s.brakePipePressure);
    plot[kMr] = finite(s.mainReservoirPressure);
    const int needles[] = {130, 131, 132, 133, 22, 26, 232};
    for (size_t i = 0; i < 7; ++i) plot[kBcNeedle + i] = session.panel[static_cast<size_t>(needles[i])];
    plot[kSpeedNeedle] /= 100.0;
    recordPlotFrame(run.plot, t, plot);
    recordReportFrame(run.report, t,
                      {finite(s.speed), finite(s.current), static_cast<double>(c.power),
                       static_cast<double>(run.handles.power), static_cast<double>(c.brake),
                       static_cast<double>(run.handles.brake), finite(s.brakeCylinderPressure),
                       finite(s.straightAirPipePressure), finite(s.brakePipePressure), finite(s.mainReservoirPressure),
                       session.panel[22] / 100.0, static_cast<double>(session.panel[26]),
                       static_cast<double>(session.panel[130]), static_cast<double>(session.panel[131]),
                       static_cast<double>(session.panel[232])});
    for (const auto& name : sound.started) {
        ++run.starts[name];
        const auto& model = run.model.state;
        recordReportEvent(run.report, {t, name,
                                       model.powerStep != 0   ? std::string("P") + std::to_string(model.powerStep)
                                       : model.brakeStep != 0 ? std::string("B") + std::to_string(model.brakeStep)
                                                              : "0",
                                       finite(s.current), finite(s.speed)});
        if (name.rfind("kamujiku/", 0) == 0) {
            auto label = name.substr(9);
            if (label.size() > 4 && label.substr(label.size() - 4) == ".wav") label.resize(label.size() - 4);
            recordPlotMark(run.plot, {t, label});
        }
    }
    run.progress.update(sinceStart);
}

bool goalMet(const Drive& what, const testhost::HostSession& session) {
    const double speed = std::fabs(static_cast<double>(session.state.speed));
    switch (what.until) {
        case Drive::Until::speed: return speed >= what.speed;
        case Drive::Until::stop: return speed == 0.0;
        case Drive::Until::time: break;
    }
    return false;
}

// Returns false when a drive until reached its bound before its goal.
bool drive(Run& run, testhost::HostSession& session, const Drive& what) {
    int64_t done = 0;
    for (size_t i = 0; done < what.ms; ++i) {
        if (goalMet(what, session)) return true;
        const int32_t ms = what.steps[i % what.steps.size()];
        done += ms;
        auto& state = session.state;
        state.time = testhost::clockAdvanced(state.time, ms);
        stepHostModel(run.model, session.lastCommand, ms / 1000.0);
        fillVehicleState(run.model.state, state);
        state.location += static_cast<double>(state.speed) / 3600.0 * ms;
        session.elapse();
    }
    return what.until == Drive::Until::time || goalMet(what, session);
}

// The simulated time a script covers, for the progress bar and the length
// bound, and its number of frames (at most).
// A drive until counts with its bound in `possibleMs` only.
int64_t scriptMs(const std::vector<ScenarioStep>& steps, const std::map<int, Drive>& drives, int64_t& frames,
                 int64_t& possibleMs) {
    int64_t total = 0;
    frames = 0;
    possibleMs = 0;
    for (const auto& step : steps) {
        if (step.kind == Kind::Frames) {
            total += int64_t{step.count} * std::max(0, step.stepMs);
            frames += step.count;
        }
        if (step.kind == Kind::Extension) {
            const auto& drive = drives.at(step.line);
            (drive.until == Drive::Until::time ? total : possibleMs) += drive.ms;
            frames += drive.ms / *std::min_element(drive.steps.begin(), drive.steps.end()) + 1;
        }
    }
    possibleMs += total;
    return total;
}

}  // namespace

int runBench(const RunOptions& options) {
    namespace fs = std::filesystem;
    const std::string script = testhost::readScenarioFile(options.scenario);
    std::map<int, Drive> drives;
    std::vector<ScenarioStep> steps;
    try {
        steps = testhost::parseScenario(script, [&](const std::vector<std::string>& words, int line) {
            if (words[0] != "drive") return false;
            drives[line] = parseDrive(words, line);
            return true;
        });
    } catch (const ScenarioError& error) {
        throw std::runtime_error(utf8Of(options.scenario) + ": " + error.what());
    }
    Run run;
    run.noAudio = options.noAudio;
    if (options.plotFrom) run.plot.from = *options.plotFrom;
    if (options.plotTo) run.plot.to = *options.plotTo;
    int64_t frames = 0;
    if (scriptMs(steps, drives, frames, run.progress.totalMs) > kMaxRunMs) {
        throw std::runtime_error(utf8Of(options.scenario) + ": the scenario is longer than two hours");
    }
    if (frames > kMaxFrames) {
        throw std::runtime_error(utf8Of(options.scenario) + ": the scenario has more than 10 million frames");
    }

    // Every path the run writes, and the plug-in's own folder, absolute: the
    // plug-in reports its files by the path it was loaded from.
    const auto out = fs::absolute(options.out).lexically_normal();
    const auto csvPath = out / "trace.csv";
    const auto tracePath = out / "trace.txt";
    const auto pngPath = out / "run.png";
    const auto reportPath = out / "report.html";
    checkFolders(options, out);
    // The checks of `check`, on the author's own folder, before the run.
    TrainFiles files;
    const auto findings = examineTrain(options.train, &files);
    printFindings(options.train, findings);
    std::fflush(stdout);
    refuseNamesOutsideTheCopy(options.train, findings);
    for (const auto& file : {csvPath, tracePath, pngPath, reportPath}) prepareOutputFile(file);
    for (const auto& file : soundFiles(out)) prepareOutputFile(file);
    auto folder = assembleRunFolder(options, out, files);
    const auto& runFolder = folder.trainCopy;

    std::vector<std::string> hostErrors;
    run.model.parameters = readHostParameters(runFolder, hostErrors);
    run.model.curves = readHostCurves(runFolder, hostErrors);

    // The thread calls the plug-in as the simulator's own thread does; with
    // --no-audio the plug-in gets no audio engine.
    platform::enterHostApartment();
    platform::setHostWithoutAudio(options.noAudio);
    const auto wallStart = std::chrono::steady_clock::now();
    auto plugin = testhost::openPlugin(runFolder / pluginFileName());
    run.csv.open(systemPath(csvPath), std::ios::binary | std::ios::trunc);
    if (!run.csv) throw std::runtime_error("cannot write " + utf8Of(csvPath) + ": check that OUT_FOLDER can be written");
    writeCsvHeader(run.csv);
    std::ofstream traceFile(systemPath(tracePath), std::ios::binary | std::ios::trunc);
    if (!traceFile) throw std::runtime_error("cannot write " + utf8Of(tracePath) + ": check that OUT_FOLDER can be written");
    if (!options.noAudio) beginRunSound({out, runFolder, options.stems});
    testhost::HostSession session(plugin, traceFile);
    session.afterElapse = [&] { recordFrame(run, session); };
    session.state.brakePipePressure = static_cast<float>(run.model.state.bp);
    session.state.equalizingReservoirPressure = static_cast<float>(run.model.state.bp);
    session.state.mainReservoirPressure = static_cast<float>(run.model.state.mr);
    const auto before = loadedLibraries();
    session.load();
    // What Load brought in: the sub-plug-ins of the module list and what they need.
    std::vector<std::string> loaded;
    for (const auto& name : loadedLibraries()) {
        if (before.count(name) == 0) loaded.push_back(utf8Of(authorPath(folder, platform::pathFromUtf8(name).lexically_normal())));
    }
    std::sort(loaded.begin(), loaded.end());
    try {
        for (const auto& step : steps) {
            session.runStep(step);
            switch (step.kind) {
                case Kind::Spec: run.model.state.brakeNotches = step.ints[0]; break;
                case Kind::Power: run.handles.power = step.ints[0]; break;
                case Kind::Brake: run.handles.brake = step.ints[0]; break;
                case Kind::Reverser: run.handles.reverser = step.ints[0]; break;
                case Kind::DoorOpen: run.model.state.doorsOpen = true; break;
                case Kind::DoorClose: run.model.state.doorsOpen = false; break;
                case Kind::Frames: takeVehicleState(run.model.state, session.state); break;
                case Kind::Extension: {
                    const auto& what = drives.at(step.line);
                    if (!drive(run, session, what)) {
                        char text[400];
                        std::snprintf(text, sizeof text,
                                      "line %d: drive until %s was not reached within %.1f s (the train ran at %.1f "
                                      "km/h); the run went on with the next line. Give a longer max=SECONDS, or "
                                      "check the handles set before this line",
                                      step.line, what.goal.c_str(), static_cast<double>(what.ms) / 1000.0,
                                      std::fabs(static_cast<double>(session.state.speed)));
                        run.unreached.push_back(utf8Of(options.scenario) + ": " + text);
                    }
                    break;
                }
                default: break;
            }
        }
    } catch (...) {
        session.dispose();
        std::vector<std::string> ignored;
        if (!options.noAudio) endRunSound(ignored);
        markRunLeftovers(folder);
        throw;
    }
    session.dispose();
    testhost::closePlugin(plugin);
    markRunLeftovers(folder);
    // Each output that could not be written, with what to do.
    std::vector<std::string> unwritten;
    const auto cannotWrite = [&](const fs::path& file) {
        unwritten.push_back("cannot write " + utf8Of(file) + ": check the disk's free space and that the folder can be written");
    };
    if (!options.noAudio) endRunSound(unwritten);
    const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    run.progress.finish();
    run.csv.close();
    if (run.csv.fail()) cannotWrite(csvPath);
    traceFile.close();
    if (traceFile.fail()) cannotWrite(tracePath);
    const bool framesRun = session.frames > 0;
    // The plot of the window asked for, when the run reached it.
    const double seconds = static_cast<double>(run.longestMs) / 1000.0;
    std::string plotNote;
    if (framesRun && !drawsPictures()) {
        plotNote = std::string("none, ") + kNoPictures;
    } else if (framesRun && run.plot.buckets.empty()) {
        char text[200];
        std::snprintf(text, sizeof text, "none, the run ended at %.1f s, before --from %g: give an earlier --from",
                      seconds, run.plot.from);
        plotNote = text;
    } else if (framesRun) {
        const auto data = plotData(run.plot);
        const auto layout = plotLayout(data, options.plotFrom ? *options.plotFrom : NAN,
                                       options.plotTo ? *options.plotTo : NAN);
        const std::string png = plotPng(data, layout);
        std::ofstream pngFile(systemPath(pngPath), std::ios::binary | std::ios::trunc);
        pngFile << png;
        pngFile.close();
        if (png.empty()) {
            unwritten.push_back("cannot write " + utf8Of(pngPath) + ": PLplot drew nothing (see its messages above)");
        } else if (pngFile.fail()) {
            cannotWrite(pngPath);
        }
        if (layout.unlabelled > 0) {
            char text[300];
            std::snprintf(text, sizeof text,
                          "note: run.png has no room to name %zu camshaft sounds (the first at %.1f s), their "
                          "lines stand unlabelled; draw that stretch alone with --from and --to\n",
                          layout.unlabelled, layout.firstUnlabelled);
            plotNote = text;
        }
    }

    // What the run itself found wrong, for the summary and the report.
    std::vector<std::string> unplayable;
    // The configuration errors of the start-up log are among the findings; its sounds that did not load are not.
    // Missing sounds are among the findings too; only the ones there that did not decode are listed here.
    for (const auto& problem : startupProblems(startupLogIn(runFolder))) {
        const auto file = problem.rfind(": ");
        if (problem.starts_with("設定ファイルの読み込み失敗") || file == std::string::npos) continue;
        if (!isFile(platform::findFile(platform::pathFromUtf8(problem.substr(file + 2))).path)) continue;
        unplayable.push_back(withAuthorPaths(folder, problem.substr(file + 2)) +
                             ": camdrive could not play this sound; make it a WAV file");
    }
    auto warnings = runWarnings(options, steps, run, folder);
    // A drive until that ended at its bound did not do what the scenario meant either.
    warnings.insert(warnings.end(), run.unreached.begin(), run.unreached.end());
    const std::string noSubPlugin =
        "camdrive hosts no sub-plug-in, so the brake it returns stays released (list an ATS plug-in, or pass --sub-plugin)";
    SoundOutcome sound;
    if (options.noAudio) {
        sound.summary.push_back("audio: none (--no-audio)");
        sound.soundLine = "none (--no-audio)";
        sound.noAudio = framesRun ? "the run was made with --no-audio, so camdrive had no audio engine and played "
                                    "nothing (its rules saw no sound playing). Run it again without --no-audio to hear it."
                                  : "the scenario has no frames, so there is nothing to hear or plot.";
    } else {
        sound = runSoundOutcome(framesRun, unwritten);
    }

    ReportPage page;
    page.train = utf8Of(options.train);
    page.scenario = utf8Of(options.scenario);
    for (const auto& finding : findings) {
        page.findings.push_back({finding.severity == Severity::error, findingText(options.train, finding)});
    }
    page.warnings = warnings;
    page.warnings.insert(page.warnings.end(), unplayable.begin(), unplayable.end());
    if (loaded.empty()) page.warnings.push_back(noSubPlugin);
    page.warnings.insert(page.warnings.end(), sound.warnings.begin(), sound.warnings.end());
    page.audioFile = sound.audioFile;
    page.noAudio = sound.noAudio;
    page.stems = sound.stems;
    for (const auto& message : unwritten) page.warnings.push_back(message);
    {
        std::ofstream reportFile(systemPath(reportPath), std::ios::binary | std::ios::trunc);
        reportFile << pageHtml("camdrive-bench run: " + utf8Of(options.train.filename()), reportJson(run.report, page));
        reportFile.close();
        if (reportFile.fail()) cannotWrite(reportPath);
    }

    // The summary.
    std::printf("run: %s through %s\n", utf8Of(options.train).c_str(), utf8Of(options.scenario).c_str());
    std::printf("duration: %.1f s in %d frames\n", seconds, session.frames);
    std::printf("libraries the train's module list loaded (their code ran in the bench):\n");
    if (loaded.empty()) std::printf("  none\n");
    for (const auto& name : loaded) std::printf("  %s\n", name.c_str());
    std::printf("sounds played (starts):\n");
    if (run.starts.empty()) std::printf("  none\n");
    for (const auto& [name, count] : run.starts) std::printf("  %-28s %d\n", name.c_str(), count);
    std::printf("configuration errors: %zu, warnings: %zu (listed before the run)\n", countOf(findings, Severity::error),
                countOf(findings, Severity::warning));
    for (const auto& problem : unplayable) std::printf("  %s\n", problem.c_str());
    std::printf("run warnings: %zu\n", warnings.size());
    for (const auto& warning : warnings) std::printf("  %s\n", warning.c_str());
    if (loaded.empty()) std::printf("note: %s\n", noSubPlugin.c_str());
    for (const auto& line : sound.summary) std::printf("%s\n", line.c_str());
    if (!options.noAudio && !rendersRunWav()) {
        std::printf("run speed: paced in real time (%.2f s for %.1f s)\n", wallSeconds, seconds);
    } else {
        std::printf("render speed: %.0fx real time (%.2f s for %.1f s)\n", wallSeconds > 0 ? seconds / wallSeconds : 0.0,
                    wallSeconds, seconds);
    }
    std::printf("trace: %s\n", utf8Of(csvPath).c_str());
    std::printf("sound: %s\n", sound.soundLine.c_str());
    if (framesRun && (!drawsPictures() || run.plot.buckets.empty())) {
        std::printf("plot:  %s\n", plotNote.c_str());
    } else if (framesRun) {
        std::printf("plot:  %s\n", utf8Of(pngPath).c_str());
        if (!plotNote.empty()) std::printf("%s", plotNote.c_str());
    } else {
        std::printf("plot:  none, the scenario has no frames\n");
    }
    if (options.stems) std::printf("stems: %zu in %s\n", sound.stemCount, utf8Of(out / "stems").c_str());
    std::printf("report: %s\n", utf8Of(reportPath).c_str());
    std::fflush(stdout);
    for (const auto& message : unwritten) std::fprintf(stderr, "camdrive-bench: %s\n", message.c_str());
    return unwritten.empty() ? 0 : 1;
}

}  // namespace bench
