// The run: a copy of the train folder with the plug-in beside it, the
// scenario driven through the real camdrive.so with the host model, and
// trace.csv, run.wav and run.png written into the output folder.
//
// The script is the test host's (tools/testhost/scenario.h) with one more command:
//
//   drive SECONDS [step=MS[,MS...]]   the host model runs the train for SECONDS;
//                                     frames take the lengths in turn (default 16,17,17)
//
// power, brake and reverser move the handles; the model follows the command
// camdrive returns. frame and frames set raw fields as in the test host, and
// the model carries on from what they set.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <iterator>
#include <sstream>

#include <link.h>
#include <unistd.h>

#include <set>

#include "tools/bench/audio_capture.h"
#include "tools/bench/bench.h"
#include "tools/bench/findings.h"
#include "tools/bench/host_model.h"
#include "tools/bench/plot.h"
#include "tools/bench/report.h"
#include "tools/bench/run_folder.h"
#include "tools/bench/stems.h"
#include "tools/testhost/scenario.h"

namespace bench {

std::string utf8Of(const std::filesystem::path& path) {
    const auto text = path.u8string();
    return {text.begin(), text.end()};
}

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

struct Drive {
    int64_t ms = 0;
    std::vector<int32_t> steps;
};

Drive parseDrive(const std::vector<std::string>& words, int line) {
    if (words.size() < 2 || words.size() > 3) {
        throw ScenarioError(line, "drive takes SECONDS [step=MS[,MS...]]");
    }
    const float seconds = testhost::scenarioFloat(words[1], line);
    if (!std::isfinite(seconds) || seconds <= 0.0f || seconds > kMaxRunMs / 1000.0f) {
        throw ScenarioError(line, "drive needs 0 < SECONDS <= " + std::to_string(kMaxRunMs / 1000));
    }
    Drive drive{static_cast<int64_t>(std::llround(seconds * 1000.0)), kDefaultStepLengths};
    if (words.size() == 3) {
        if (words[2].rfind("step=", 0) != 0) {
            throw ScenarioError(line, "expected step=MS[,MS...], got " + words[2]);
        }
        drive.steps.clear();
        std::stringstream list(words[2].substr(5));
        std::string item;
        while (std::getline(list, item, ',')) {
            const int32_t ms = testhost::scenarioInt(item, line);
            if (ms < 1 || ms > 1000 || drive.steps.size() >= kMaxStepLengths) {
                throw ScenarioError(line, "frame lengths are 1 to 1000 ms, at most 64 of them");
            }
            drive.steps.push_back(ms);
        }
        if (drive.steps.empty()) throw ScenarioError(line, "step= needs a length");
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

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

bool within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
    return std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first == outer.end();
}

// Nothing the bench writes may land in the train's folder, and the run
// folder, which it empties, must not hold the train.
void checkFolders(const RunOptions& options, const std::filesystem::path& out) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::is_directory(options.train, error)) throw std::runtime_error("no train folder " + utf8Of(options.train));
    if (!fs::is_regular_file(options.plugin, error)) throw std::runtime_error("no plug-in " + utf8Of(options.plugin));
    for (const auto& library : options.subPlugins) {
        if (library.filename() == "camdrive.so" || library.filename() == "detailmodulesx64.txt") {
            throw std::runtime_error("the --sub-plugin library " + utf8Of(library) +
                                     " has a name the bench needs for its own file: copy it under another name");
        }
    }
    const auto train = fs::weakly_canonical(options.train);
    const auto outReal = fs::weakly_canonical(out);
    if (within(outReal, train) || within(train, outReal / "run")) {
        throw std::runtime_error("the output folder must lie outside the train folder, and the train outside OUT_FOLDER/run");
    }
}

// The folder camdrive runs from: a copy of the train's files, holding no
// link, with the plug-in beside them. The user's own folder is only read.
RunFolder assembleRunFolder(const RunOptions& options, const std::filesystem::path& out) {
    namespace fs = std::filesystem;
    std::error_code error;
    RunFolder run = prepareRunFolder(out, options.train);
    copyTrainFolder(run);
    placeFile(run, options.plugin, "camdrive.so");
    const auto listFile = run.path / "detailmodulesx64.txt";
    std::string list;
    if (!options.noSubPlugins && fs::exists(listFile, error)) {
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
    addMade(run, "XAudio2初期化ログ.txt");
    return run;
}

// The shared objects the process has loaded, by the names the loader gives them.
std::set<std::string> loadedObjects() {
    std::set<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
                static_cast<std::set<std::string>*>(data)->insert(info->dlpi_name);
            }
            return 0;
        },
        &names);
    return names;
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
        if (totalMs < 5000 || !isatty(2)) return;  // short runs need no bar, nor a log file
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
    // The driver's handles as the script last set them.
    int32_t handlePower = 0;
    int32_t handleBrake = 0;
    std::map<std::string, int> starts;
    // The run's own clock: the host's clock summed frame by frame round its
    // int32 circle, from 0 at the first frame.
    int32_t lastTime = 0;
    int64_t elapsedMs = 0;
    int64_t longestMs = 0;
    bool started = false;
    Progress progress;
};

void writeCsvHeader(std::ostream& csv) {
    csv << "time_ms,speed_kmh,current_a,bc_kpa,sap_kpa,bp_kpa,mr_kpa,brake,power,reverser";
    for (int i : kPanelIndices) csv << ",panel" << i;
    for (int i : kSoundIndices) csv << ",sound" << i;
    csv << ",host_power_step,host_brake_step,audio_end,sounding,started,stopped\n";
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
    if (sinceStart > kMaxRunMs) throw std::runtime_error("the run is longer than two hours");
    run.longestMs = std::max(run.longestMs, sinceStart);
    capture.started.clear();
    capture.stopped.clear();
    capture.anySounding = false;
    renderUntil(sinceStart);

    auto& csv = run.csv;
    csv << s.time << ',' << number(s.speed) << ',' << number(s.current) << ',' << number(s.brakeCylinderPressure) << ','
        << number(s.straightAirPipePressure) << ',' << number(s.brakePipePressure) << ','
        << number(s.mainReservoirPressure) << ',' << c.brake << ',' << c.power << ',' << c.reverser;
    for (int i : kPanelIndices) csv << ',' << session.panel[static_cast<size_t>(i)];
    for (int i : kSoundIndices) csv << ',' << session.sound[static_cast<size_t>(i)];
    csv << ',' << run.model.state.powerStep << ',' << run.model.state.brakeStep;
    csv << ',' << capture.samplesWritten << ',' << (capture.anySounding ? 1 : 0) << ',' << csvField(joined(capture.started))
        << ',' << csvField(joined(capture.stopped)) << '\n';

    const double t = static_cast<double>(sinceStart) / 1000.0;
    // A raw frame may carry anything; the plot gets finite values.
    const auto finite = [](double value) { return std::isfinite(value) ? std::clamp(value, -1e6, 1e6) : 0.0; };
    recordPlotFrame(run.plot, t,
                    {finite(s.speed), finite(s.current), static_cast<double>(c.power), static_cast<double>(c.brake),
                     finite(s.brakeCylinderPressure), finite(s.straightAirPipePressure), finite(s.brakePipePressure),
                     finite(s.mainReservoirPressure), session.panel[22] / 100.0, static_cast<double>(session.panel[26]),
                     static_cast<double>(session.panel[130]), static_cast<double>(session.panel[131]),
                     static_cast<double>(session.panel[232])});
    recordReportFrame(run.report, t,
                      {finite(s.speed), finite(s.current), static_cast<double>(c.power),
                       static_cast<double>(run.handlePower), static_cast<double>(c.brake),
                       static_cast<double>(run.handleBrake), finite(s.brakeCylinderPressure),
                       finite(s.straightAirPipePressure), finite(s.brakePipePressure), finite(s.mainReservoirPressure),
                       session.panel[22] / 100.0, static_cast<double>(session.panel[26]),
                       static_cast<double>(session.panel[130]), static_cast<double>(session.panel[131]),
                       static_cast<double>(session.panel[232])});
    for (const auto& name : capture.started) {
        ++run.starts[name];
        const auto& model = run.model.state;
        recordReportEvent(run.report, {t, name,
                                       model.powerStep != 0   ? "P" + std::to_string(model.powerStep)
                                       : model.brakeStep != 0 ? "B" + std::to_string(model.brakeStep)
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

void drive(Run& run, testhost::HostSession& session, const Drive& what) {
    int64_t done = 0;
    for (size_t i = 0; done < what.ms; ++i) {
        const int32_t ms = what.steps[i % what.steps.size()];
        done += ms;
        auto& state = session.state;
        state.time = testhost::clockAdvanced(state.time, ms);
        stepHostModel(run.model, session.lastCommand, ms / 1000.0);
        fillVehicleState(run.model.state, state);
        state.location += static_cast<double>(state.speed) / 3600.0 * ms;
        session.elapse();
    }
}

// The simulated time a script covers, for the progress bar and the length
// bound, and its number of frames (at most).
int64_t scriptMs(const std::vector<ScenarioStep>& steps, const std::map<int, Drive>& drives, int64_t& frames) {
    int64_t total = 0;
    frames = 0;
    for (const auto& step : steps) {
        if (step.kind == Kind::Frames) {
            total += int64_t{step.count} * std::max(0, step.stepMs);
            frames += step.count;
        }
        if (step.kind == Kind::Extension) {
            const auto& drive = drives.at(step.line);
            total += drive.ms;
            frames += drive.ms / *std::min_element(drive.steps.begin(), drive.steps.end()) + 1;
        }
    }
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
    int64_t frames = 0;
    run.progress.totalMs = scriptMs(steps, drives, frames);
    if (run.progress.totalMs > kMaxRunMs) {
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
    const auto wavPath = out / "run.wav";
    const auto pngPath = out / "run.png";
    const auto reportPath = out / "report.html";
    checkFolders(options, out);
    // The checks of `check`, on the author's own folder, before the run.
    const auto findings = examineTrain(options.train);
    printFindings(options.train, findings);
    std::fflush(stdout);
    for (const auto& file : {csvPath, tracePath, wavPath, pngPath, reportPath}) prepareOutputFile(file);
    auto folder = assembleRunFolder(options, out);
    const auto& runFolder = folder.path;

    std::vector<std::string> hostErrors;
    run.model.parameters = readHostParameters(runFolder, hostErrors);
    run.model.curves = readHostCurves(runFolder, hostErrors);

    // No sound card, no pacing: SDL's disk driver writes into nothing as fast as the bench asks.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);

    const auto wallStart = std::chrono::steady_clock::now();
    auto plugin = testhost::openPlugin(runFolder / "camdrive.so");
    run.csv.open(csvPath, std::ios::binary | std::ios::trunc);
    if (!run.csv) throw std::runtime_error("cannot write " + utf8Of(csvPath) + ": check that OUT_FOLDER can be written");
    writeCsvHeader(run.csv);
    std::ofstream traceFile(tracePath, std::ios::binary | std::ios::trunc);
    if (!traceFile) throw std::runtime_error("cannot write " + utf8Of(tracePath) + ": check that OUT_FOLDER can be written");
    if (options.stems) beginStems(out / "stems");
    if (!beginCapture(wavPath, runFolder)) {
        throw std::runtime_error("cannot write " + utf8Of(wavPath) + ": check that OUT_FOLDER can be written");
    }
    testhost::HostSession session(plugin, traceFile);
    session.afterElapse = [&] { recordFrame(run, session); };
    session.state.brakePipePressure = static_cast<float>(run.model.state.bp);
    session.state.equalizingReservoirPressure = static_cast<float>(run.model.state.bp);
    session.state.mainReservoirPressure = static_cast<float>(run.model.state.mr);
    const auto before = loadedObjects();
    session.load();
    // What Load brought in: the sub-plug-ins of the module list and what they need.
    std::vector<std::string> loaded;
    for (const auto& name : loadedObjects()) {
        if (before.count(name) == 0) loaded.push_back(utf8Of(authorPath(folder, fs::path(name).lexically_normal())));
    }
    std::sort(loaded.begin(), loaded.end());
    try {
        for (const auto& step : steps) {
            session.runStep(step);
            switch (step.kind) {
                case Kind::Spec: run.model.state.brakeNotches = step.ints[0]; break;
                case Kind::Power: run.handlePower = step.ints[0]; break;
                case Kind::Brake: run.handleBrake = step.ints[0]; break;
                case Kind::DoorOpen: run.model.state.doorsOpen = true; break;
                case Kind::DoorClose: run.model.state.doorsOpen = false; break;
                case Kind::Frames: takeVehicleState(run.model.state, session.state); break;
                case Kind::Extension: drive(run, session, drives.at(step.line)); break;
                default: break;
            }
        }
    } catch (...) {
        session.dispose();
        endCapture();
        std::vector<std::string> ignored;
        if (options.stems) endStems(ignored);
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
    if (!endCapture()) cannotWrite(wavPath);
    std::vector<Stem> stems;
    if (options.stems) {
        for (const auto& stem : endStems(unwritten)) stems.push_back({stem.voice, stem.relative});
    }
    const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    run.progress.finish();
    run.csv.close();
    if (run.csv.fail()) cannotWrite(csvPath);
    traceFile.close();
    if (traceFile.fail()) cannotWrite(tracePath);
    const bool framesRun = session.frames > 0;
    if (framesRun) {
        const std::string png = plotPng(plotData(run.plot));
        std::ofstream pngFile(pngPath, std::ios::binary | std::ios::trunc);
        pngFile << png;
        pngFile.close();
        if (png.empty()) {
            unwritten.push_back("cannot write " + utf8Of(pngPath) + ": PLplot drew nothing (see its messages above)");
        } else if (pngFile.fail()) {
            cannotWrite(pngPath);
        }
    }

    // What the run itself found wrong, for the summary and the report.
    std::vector<std::string> unplayable;
    // The configuration errors of the start-up log are among the findings; its sounds that did not load are not.
    for (const auto& problem : startupProblems(runFolder / "XAudio2初期化ログ.txt")) {
        const auto file = problem.rfind(": ");
        if (problem.starts_with("設定ファイルの読み込み失敗") || file == std::string::npos) continue;
        unplayable.push_back(withAuthorPaths(folder, problem.substr(file + 2)) +
                             ": camdrive could not play this sound; make it a WAV file");
    }
    const std::string noSubPlugin =
        "camdrive hosts no sub-plug-in, so the brake it returns stays released (list an ATS plug-in, or pass --sub-plugin)";
    const std::string mixedNothing = "the engine mixed nothing (see the start-up log)";

    ReportPage page;
    page.train = utf8Of(options.train);
    page.scenario = utf8Of(options.scenario);
    for (const auto& finding : findings) {
        page.findings.push_back({finding.severity == Severity::error, findingText(options.train, finding)});
    }
    page.warnings = unplayable;
    if (loaded.empty()) page.warnings.push_back(noSubPlugin);
    if (capture.quantaMixed == 0 && framesRun) page.warnings.push_back("audio: " + mixedNothing);
    if (!framesRun) {
        page.noAudio = "the scenario has no frames, so there is nothing to hear or plot.";
    } else if (capture.quantaMixed == 0) {
        page.noAudio = "camdrive's audio engine mixed nothing in this run, so run.wav holds only silence. "
                       "Its start-up log (XAudio2初期化ログ.txt in the run folder) says why.";
    } else if (!unwritten.empty() && unwritten.front().find(utf8Of(wavPath)) != std::string::npos) {
        page.noAudio = "run.wav could not be written: " + unwritten.front();
    } else {
        page.audioFile = "run.wav";
        page.stems = stems;
    }
    for (const auto& message : unwritten) page.warnings.push_back(message);
    {
        std::ofstream reportFile(reportPath, std::ios::binary | std::ios::trunc);
        reportFile << pageHtml("camdrive-bench run: " + utf8Of(options.train.filename()), reportJson(run.report, page));
        reportFile.close();
        if (reportFile.fail()) cannotWrite(reportPath);
    }

    // The summary.
    const double seconds = static_cast<double>(run.longestMs) / 1000.0;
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
    if (loaded.empty()) std::printf("note: %s\n", noSubPlugin.c_str());
    if (capture.quantaMixed == 0) std::printf("audio: %s\n", mixedNothing.c_str());
    std::printf("render speed: %.0fx real time (%.2f s for %.1f s)\n", wallSeconds > 0 ? seconds / wallSeconds : 0.0,
                wallSeconds, seconds);
    std::printf("trace: %s\n", utf8Of(csvPath).c_str());
    std::printf("sound: %s\n", utf8Of(wavPath).c_str());
    if (framesRun) {
        std::printf("plot:  %s\n", utf8Of(pngPath).c_str());
    } else {
        std::printf("plot:  none, the scenario has no frames\n");
    }
    if (options.stems) std::printf("stems: %zu in %s\n", stems.size(), utf8Of(out / "stems").c_str());
    std::printf("report: %s\n", utf8Of(reportPath).c_str());
    std::fflush(stdout);
    for (const auto& message : unwritten) std::fprintf(stderr, "camdrive-bench: %s\n", message.c_str());
    return unwritten.empty() ? 0 : 1;
}

}  // namespace bench
