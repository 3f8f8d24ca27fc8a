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

#include <unistd.h>

#include "tools/bench/audio_capture.h"
#include "tools/bench/bench.h"
#include "tools/bench/host_model.h"
#include "tools/bench/plot.h"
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

// The folder camdrive runs from: the train's files with the plug-in beside
// them. The user's own folder is only read.
std::filesystem::path assembleRunFolder(const RunOptions& options) {
    namespace fs = std::filesystem;
    if (!fs::is_directory(options.train)) throw std::runtime_error("no train folder " + utf8Of(options.train));
    if (!fs::is_regular_file(options.plugin)) throw std::runtime_error("no plug-in " + utf8Of(options.plugin));
    const auto train = fs::weakly_canonical(options.train);
    const auto out = fs::weakly_canonical(options.out);
    const auto run = out / "run";
    const auto within = [](const fs::path& inner, const fs::path& outer) {
        return std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first == outer.end();
    };
    // The run folder is emptied first: it must be neither in nor around the train's folder.
    if (within(out, train) || within(train, run)) {
        throw std::runtime_error("the output folder must lie outside the train folder, and the train outside OUT_FOLDER/run");
    }
    fs::create_directories(out);
    fs::remove_all(run);
    fs::create_directories(run);
    fs::copy(train, run, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::copy_file(options.plugin, run / "camdrive.so", fs::copy_options::overwrite_existing);
    for (const auto& library : options.subPlugins) {
        if (!fs::is_regular_file(library)) throw std::runtime_error("no sub-plug-in " + utf8Of(library));
        fs::copy_file(library, run / library.filename(), fs::copy_options::overwrite_existing);
        // A list that does not end its last line gets a line break first.
        const auto list = run / "detailmodulesx64.txt";
        std::string before;
        if (std::ifstream in{list, std::ios::binary}) before.assign(std::istreambuf_iterator<char>(in), {});
        std::ofstream listOut(list, std::ios::binary | std::ios::app);
        if (!before.empty() && before.back() != '\n') listOut << "\r\n";
        listOut << utf8Of(library.filename()) << "\r\n";
    }
    return run;
}

// The configuration errors and failed sounds camdrive wrote into its start-up log.
std::vector<std::string> startupProblems(const std::filesystem::path& log) {
    std::ifstream in(log, std::ios::binary);
    std::vector<std::string> problems;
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
    PlotData plot;
    std::map<std::string, int> starts;
    int32_t firstTime = 0;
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
        run.firstTime = s.time;
        run.started = true;
    }
    const int64_t sinceStart = int64_t{s.time} - run.firstTime;
    if (sinceStart > kMaxRunMs) throw std::runtime_error("the run is longer than two hours");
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
    auto& p = run.plot;
    // A raw frame may carry anything; the plot gets finite values.
    const auto finite = [](double value) { return std::isfinite(value) ? std::clamp(value, -1e6, 1e6) : 0.0; };
    p.time.push_back(t);
    p.speed.push_back(finite(s.speed));
    p.current.push_back(finite(s.current));
    p.power.push_back(c.power);
    p.brake.push_back(c.brake);
    p.bc.push_back(finite(s.brakeCylinderPressure));
    p.sap.push_back(finite(s.straightAirPipePressure));
    p.bp.push_back(finite(s.brakePipePressure));
    p.mr.push_back(finite(s.mainReservoirPressure));
    p.speedNeedle.push_back(session.panel[22] / 100.0);
    p.ammeter.push_back(session.panel[26]);
    p.bcNeedle.push_back(session.panel[130]);
    p.sapNeedle.push_back(session.panel[131]);
    p.voltmeter.push_back(session.panel[232]);
    for (const auto& name : capture.started) {
        ++run.starts[name];
        if (name.rfind("kamujiku/", 0) == 0) {
            auto label = name.substr(9);
            if (label.size() > 4 && label.substr(label.size() - 4) == ".wav") label.resize(label.size() - 4);
            p.marks.push_back({t, label});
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
        if (int64_t{state.time} + ms > INT32_MAX) throw std::runtime_error("the host's clock would run past 2^31 ms");
        state.time += ms;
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
    std::ifstream scriptFile(options.scenario, std::ios::binary);
    if (!scriptFile) throw std::runtime_error("cannot read " + utf8Of(options.scenario));
    std::ostringstream script;
    script << scriptFile.rdbuf();

    std::map<int, Drive> drives;
    const auto steps = testhost::parseScenario(script.str(), [&](const std::vector<std::string>& words, int line) {
        if (words[0] != "drive") return false;
        drives[line] = parseDrive(words, line);
        return true;
    });
    Run run;
    int64_t frames = 0;
    run.progress.totalMs = scriptMs(steps, drives, frames);
    if (run.progress.totalMs > kMaxRunMs) throw std::runtime_error("the scenario is longer than two hours");
    if (frames > kMaxFrames) throw std::runtime_error("the scenario has more than 10 million frames");

    const auto runFolder = assembleRunFolder(options);
    std::vector<std::string> hostErrors;
    run.model.parameters = readHostParameters(runFolder, hostErrors);
    run.model.curves = readHostCurves(runFolder, hostErrors);

    // No sound card, no pacing: SDL's disk driver writes into nothing as fast as the bench asks.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);

    const auto wallStart = std::chrono::steady_clock::now();
    auto plugin = testhost::openPlugin(runFolder / "camdrive.so");
    run.csv.open(options.out / "trace.csv", std::ios::binary | std::ios::trunc);
    writeCsvHeader(run.csv);
    if (!beginCapture(options.out / "run.wav", runFolder)) throw std::runtime_error("cannot write run.wav");
    testhost::HostSession session(plugin);
    session.afterElapse = [&] { recordFrame(run, session); };
    session.state.brakePipePressure = static_cast<float>(run.model.state.bp);
    session.state.equalizingReservoirPressure = static_cast<float>(run.model.state.bp);
    session.state.mainReservoirPressure = static_cast<float>(run.model.state.mr);
    session.load();
    try {
        for (const auto& step : steps) {
            session.runStep(step);
            switch (step.kind) {
                case Kind::Spec: run.model.state.brakeNotches = step.ints[0]; break;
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
        throw;
    }
    session.dispose();
    testhost::closePlugin(plugin);
    const bool wavWritten = endCapture();
    const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    run.progress.finish();
    run.csv.close();
    std::ofstream(options.out / "trace.txt", std::ios::binary) << session.trace.str();
    const bool framesRun = session.frames > 0;
    const bool plotted = framesRun && plotRun(run.plot, options.out / "run.png");

    // The summary.
    const double seconds = run.plot.time.empty() ? 0.0 : run.plot.time.back();
    std::printf("run: %s through %s\n", utf8Of(options.train).c_str(), utf8Of(options.scenario).c_str());
    std::printf("duration: %.1f s in %d frames\n", seconds, session.frames);
    std::printf("sounds played (starts):\n");
    if (run.starts.empty()) std::printf("  none\n");
    for (const auto& [name, count] : run.starts) std::printf("  %-28s %d\n", name.c_str(), count);
    auto problems = startupProblems(runFolder / "XAudio2初期化ログ.txt");
    problems.insert(problems.end(), hostErrors.begin(), hostErrors.end());
    std::printf("configuration errors: %zu\n", problems.size());
    for (const auto& problem : problems) std::printf("  %s\n", problem.c_str());
    if (!std::filesystem::exists(runFolder / "detailmodulesx64.txt")) {
        std::printf("note: camdrive hosts no sub-plug-in, so the brake it returns stays released "
                    "(list an ATS plug-in, or pass --sub-plugin)\n");
    }
    if (capture.quantaMixed == 0) std::printf("audio: the engine mixed nothing (see the start-up log)\n");
    std::printf("render speed: %.0fx real time (%.2f s for %.1f s)\n", wallSeconds > 0 ? seconds / wallSeconds : 0.0,
                wallSeconds, seconds);
    std::printf("trace: %s\n", utf8Of(options.out / "trace.csv").c_str());
    std::printf("sound: %s%s\n", utf8Of(options.out / "run.wav").c_str(), wavWritten ? "" : " (could not be written)");
    if (framesRun) {
        std::printf("plot:  %s%s\n", utf8Of(options.out / "run.png").c_str(), plotted ? "" : " (could not be drawn)");
    } else {
        std::printf("plot:  none, the scenario has no frames\n");
    }
    return wavWritten && (plotted || !framesRun) ? 0 : 1;
}

}  // namespace bench
