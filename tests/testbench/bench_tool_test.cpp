// camdrive-bench run and check, through the built program.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <unistd.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A folder of its own for each test (and process).
fs::path workFolder(const std::string& name) {
    auto folder = fs::path(WORK_DIR) / (name + "-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

fs::path copyOfExampleTrain(const fs::path& folder) {
    const auto train = folder / "train";
    fs::copy(EXAMPLE_TRAIN, train, fs::copy_options::recursive);
    return train;
}

// Everything under a folder as it stands: each entry's path, kind, and a
// link's target or a file's bytes. Links are not followed.
std::string fingerprint(const fs::path& folder) {
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::string line = entry.path().lexically_relative(folder).string();
        if (entry.is_symlink()) {
            line += " -> " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            line += " = " + readFile(entry.path());
        } else {
            line += " /";
        }
        entries.push_back(line);
    }
    std::sort(entries.begin(), entries.end());
    std::string all;
    for (const auto& line : entries) all += line + "\n";
    return all;
}

std::vector<fs::path> linksIn(const fs::path& folder) {
    std::vector<fs::path> links;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_symlink()) links.push_back(entry.path());
    }
    return links;
}

void makeSparseFile(const fs::path& path, uintmax_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).close();
    fs::resize_file(path, size);
}

struct Result {
    int status = -1;
    std::string output;
};

// `input` is a command whose output becomes the bench's standard input.
// `cwd`, when given, is the folder the bench runs in (for relative paths).
Result bench(const std::string& arguments, const fs::path& folder, const std::string& input = "",
             const fs::path& cwd = {}) {
    const auto output = folder / "output.txt";
    // A bench that hangs fails its test rather than holding up the others.
    const std::string command = (cwd.empty() ? "" : "cd '" + cwd.string() + "' && ") +
                                (input.empty() ? "" : input + " | ") + "timeout 240 '" + BENCH + "' " + arguments +
                                " > '" + output.string() + "' 2>&1" + (input.empty() ? " < /dev/null" : "");
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(output)};
}

// Where run puts its copy of a train: as deep inside OUT/run as the train
// lies below its last three folders.
fs::path trainCopy(const fs::path& out, const fs::path& train) {
    const auto real = fs::canonical(train).relative_path();
    const std::vector<fs::path> parts(real.begin(), real.end());
    auto copy = out / "run";
    for (size_t i = parts.size() - std::min<size_t>(parts.size(), 4); i < parts.size(); ++i) copy /= parts[i];
    return copy;
}

std::string runArguments(const fs::path& train, const fs::path& scenario, const fs::path& out) {
    return "run '" + train.string() + "' '" + scenario.string() + "' '" + out.string() + "' --sub-plugin '" +
           PLUGIN_DIR + "/timerstop.so'";
}

// trace.csv as rows of fields (no field of these runs is quoted).
struct Csv {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
    size_t column(const std::string& name) const {
        for (size_t i = 0; i < header.size(); ++i) {
            if (header[i] == name) return i;
        }
        ADD_FAILURE() << "no column " << name;
        return 0;
    }
};

Csv readCsv(const fs::path& path) {
    Csv csv;
    std::istringstream lines(readFile(path));
    std::string line;
    bool first = true;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::stringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, ',')) fields.push_back(cell);
        if (!line.empty() && line.back() == ',') fields.emplace_back();
        (first ? csv.header : csv.rows.emplace_back()) = fields;
        first = false;
    }
    return csv;
}

// The samples of the bench's WAV, read with libsndfile: 32-bit float, as the engine mixed them.
std::vector<float> wavSamples(const fs::path& path, int& channels) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    if (file == nullptr) return {};
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    channels = info.channels;
    std::vector<float> samples(static_cast<size_t>(info.frames * info.channels));
    EXPECT_EQ(sf_readf_float(file, samples.data(), info.frames), info.frames);
    sf_close(file);
    return samples;
}

// Every frame's stretch of the WAV (from the previous frame's audio_end to
// its own) is silent exactly when the trace says no voice sounded in it.
// Returns the numbers of sounding and of silent stretches seen.
std::pair<int, int> expectWavFollowsTrace(const fs::path& out) {
    const Csv csv = readCsv(out / "trace.csv");
    int channels = 0;
    const auto samples = wavSamples(out / "run.wav", channels);
    EXPECT_GT(channels, 0);
    const size_t endColumn = csv.column("audio_end");
    const size_t soundingColumn = csv.column("sounding");
    size_t begin = 0;
    int sounding = 0, silent = 0;
    for (const auto& row : csv.rows) {
        const size_t end = std::stoull(row[endColumn]) * static_cast<size_t>(channels);
        EXPECT_LE(end, samples.size());
        if (end <= begin || end > samples.size()) continue;
        float peak = 0.0f;
        for (size_t i = begin; i < end; ++i) peak = std::max(peak, std::fabs(samples[i]));
        if (row[soundingColumn] == "1") {
            ++sounding;
            EXPECT_GT(peak, 0.001f) << "silent at " << row[0] << " ms though a voice sounds";
        } else {
            ++silent;
            EXPECT_EQ(peak, 0.0f) << "sound at " << row[0] << " ms though no voice sounds";
        }
        begin = end;
    }
    return {sounding, silent};
}

}  // namespace

// The README's main job: the example train's station-to-station run.
class ExampleRun : public testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = workFolder("example-run");
        first_ = bench(runArguments(EXAMPLE_TRAIN, scenario(), folder_ / "a"), folder_);
    }
    static void TearDownTestSuite() { fs::remove_all(folder_); }
    void SetUp() override { ASSERT_EQ(first_.status, 0) << first_.output; }
    static fs::path scenario() { return fs::path(SOURCE_DIR) / "examples/station_run.scn"; }
    static inline fs::path folder_;
    static inline Result first_;
};

TEST_F(ExampleRun, RepeatsByteForByte) {
    const auto second = bench(runArguments(EXAMPLE_TRAIN, scenario(), folder_ / "b"), folder_);
    ASSERT_EQ(second.status, 0) << second.output;
    EXPECT_EQ(readFile(folder_ / "a/trace.csv"), readFile(folder_ / "b/trace.csv"));
    EXPECT_TRUE(readFile(folder_ / "a/run.wav") == readFile(folder_ / "b/run.wav")) << "the WAVs differ";
    EXPECT_GT(fs::file_size(folder_ / "a/run.png"), 10000u);
    EXPECT_NE(first_.output.find("configuration errors: 0"), std::string::npos) << first_.output;
}

TEST_F(ExampleRun, GivesNoWarning) {
    EXPECT_NE(first_.output.find("configuration errors: 0\nwarnings: 0\n"), std::string::npos) << first_.output;
    EXPECT_NE(first_.output.find("run warnings: 0\n"), std::string::npos) << first_.output;
}

TEST_F(ExampleRun, IsAudibleWhereVoicesPlayAndDrivesTheTrainFromStopToStop) {
    const auto [sounding, silent] = expectWavFollowsTrace(folder_ / "a");
    EXPECT_GT(sounding, 1000);
    EXPECT_NE(first_.output.find("motor/motor.wav"), std::string::npos) << first_.output;
    const Csv csv = readCsv(folder_ / "a/trace.csv");
    double top = 0.0;
    for (const auto& row : csv.rows) top = std::max(top, std::stod(row[csv.column("speed_kmh")]));
    EXPECT_GT(top, 40.0);
    EXPECT_EQ(std::stod(csv.rows.back()[csv.column("speed_kmh")]), 0.0);
}

// The run is made so that every camshaft sound has its occasion. Until
// camdrive's traction simulation plays them, there is nothing to count.
TEST_F(ExampleRun, PlaysEveryCamshaftSound) {
    if (first_.output.find("kamujiku/") == std::string::npos) {
        GTEST_SKIP() << "this camdrive.so plays no camshaft sound yet";
    }
    for (const char* name : {"reset", "start1", "start2", "reverser1", "reverser2", "reverser3", "notchoff",
                             "breakeroff", "shindan1", "shindan2", "watari"}) {
        EXPECT_NE(first_.output.find(std::string("kamujiku/") + name + ".wav"), std::string::npos)
            << name << " never played:\n" << first_.output;
    }
}

// The started field of a row as names, without the folder: "kamujiku/shindan1.wav" gives "shindan1".
std::vector<std::string> camshaftStarts(const std::string& field) {
    std::vector<std::string> names;
    std::stringstream list(field);
    std::string name;
    while (std::getline(list, name, '|')) {
        if (name.rfind("kamujiku/", 0) == 0 && name.size() > 13) names.push_back(name.substr(9, name.size() - 13));
    }
    return names;
}

// Every step the host model's camshaft takes while powering is heard: each
// has a step sound of its own (shindan1 or shindan2, a restart of a voice
// that still sounds counted too) starting within two frames of it, no step
// sound starts away from a camshaft step, the transition sounds exactly at
// the steps onto the first parallel position, and full power reaches the
// last step.
TEST_F(ExampleRun, EveryPowerStepHasAStepSoundOfItsOwn) {
    const Csv csv = readCsv(folder_ / "a/trace.csv");
    const size_t powerColumn = csv.column("host_power_step");
    const size_t brakeColumn = csv.column("host_brake_step");
    const size_t startedColumn = csv.column("started");
    std::vector<size_t> powerSteps, brakeSteps, transitionSteps;
    std::vector<size_t> stepSounds, transitionSounds;  // rows, one entry per start
    int previousPower = 0, previousBrake = 0, topStep = 0;
    for (size_t row = 0; row < csv.rows.size(); ++row) {
        const auto& fields = csv.rows[row];
        const int power = std::stoi(fields[powerColumn]);
        const int brake = std::stoi(fields[brakeColumn]);
        for (int step = previousPower + 1; step <= power; ++step) {
            powerSteps.push_back(row);
            if (step == 6) transitionSteps.push_back(row);
        }
        for (int step = previousBrake + 1; step <= brake; ++step) brakeSteps.push_back(row);
        previousPower = power;
        previousBrake = brake;
        topStep = std::max(topStep, power);
        for (const auto& name : camshaftStarts(startedColumn < fields.size() ? fields[startedColumn] : "")) {
            if (name == "shindan1" || name == "shindan2") stepSounds.push_back(row);
            if (name == "watari") transitionSounds.push_back(row);
        }
    }
    const auto time = [&](size_t row) { return csv.rows[row][0]; };
    const auto near = [](size_t a, size_t b) { return (a > b ? a - b : b - a) <= 2; };
    EXPECT_EQ(topStep, 12) << "full power does not reach the last camshaft step";
    EXPECT_GT(powerSteps.size(), 50u);
    // One to one: each step takes the first step sound near it that no earlier step took.
    std::vector<bool> taken(stepSounds.size(), false);
    for (size_t step : powerSteps) {
        bool matched = false;
        for (size_t i = 0; i < stepSounds.size() && !matched; ++i) {
            if (!taken[i] && near(step, stepSounds[i])) taken[i] = matched = true;
        }
        EXPECT_TRUE(matched) << "the camshaft step at " << time(step) << " ms has no step sound of its own";
    }
    for (size_t row : stepSounds) {
        const auto nearStep = [&](const std::vector<size_t>& steps) {
            return std::any_of(steps.begin(), steps.end(), [&](size_t step) { return near(step, row); });
        };
        EXPECT_TRUE(nearStep(powerSteps) || nearStep(brakeSteps)) << "a step sound at " << time(row) << " ms, no step";
    }
    ASSERT_FALSE(transitionSteps.empty());
    EXPECT_EQ(transitionSounds.size(), transitionSteps.size());
    for (size_t i = 0; i < std::min(transitionSounds.size(), transitionSteps.size()); ++i) {
        EXPECT_TRUE(near(transitionSounds[i], transitionSteps[i]))
            << "the transition sounds at " << time(transitionSounds[i]) << " ms, the step is at "
            << time(transitionSteps[i]) << " ms";
    }
}

// A voice restarted while it still sounds is a start in the trace: at the
// step onto the transition's first position camdrive plays shindan2 again
// one frame after the step's own shindan2, which is 150 ms long.
TEST_F(ExampleRun, MarksARestartOfASoundingVoiceAsAStart) {
    const Csv csv = readCsv(folder_ / "a/trace.csv");
    const size_t startedColumn = csv.column("started");
    int restarts = 0;
    std::vector<std::string> before;
    for (const auto& fields : csv.rows) {
        const auto names = camshaftStarts(startedColumn < fields.size() ? fields[startedColumn] : "");
        for (const auto& name : names) restarts += std::count(before.begin(), before.end(), name) > 0 ? 1 : 0;
        before = names;
    }
    EXPECT_GT(restarts, 0) << "no voice starts in two frames running";
}

// The summary's list of sounds played, and the run's files, are the same
// whatever form the output folder is given in: relative and not yet made,
// with "." and ".." in it, or through a link.
TEST_F(ExampleRun, GivesTheSameRunForEveryFormOfTheOutputFolder) {
    const auto soundsPlayed = [](const std::string& output) {
        const auto begin = output.find("sounds played");
        return output.substr(begin, output.find("configuration errors", begin) - begin);
    };
    fs::create_directories(folder_ / "real");
    fs::create_directories(folder_ / "x");
    fs::create_symlink("real", folder_ / "link");
    for (const std::string out : {"relative/out", "./x/../dotted/./out", "link/out"}) {
        const auto result = bench(runArguments(EXAMPLE_TRAIN, scenario(), out), folder_, "", folder_);
        ASSERT_EQ(result.status, 0) << out << ":\n" << result.output;
        EXPECT_EQ(soundsPlayed(result.output), soundsPlayed(first_.output)) << out;
        EXPECT_NE(soundsPlayed(result.output).find("\n  kamujiku/shindan1.wav"), std::string::npos) << result.output;
        for (const char* file : {"trace.csv", "run.wav", "run.png", "trace.txt"}) {
            EXPECT_TRUE(readFile(folder_ / out / file) == readFile(folder_ / "a" / file)) << out << ": " << file;
        }
    }
}

// Every scenario in examples/ runs on the example train without an error,
// its WAV following its trace. sample.scn sets the currents by hand to the
// notch file's curves: at 20 km/h position 1 raises notch 2 to 3 with
// shindan2, at 25 km/h the transition sounds, positions 4, 8 and 10 sound
// shindan1, and power off from there is the notch-off sound.
TEST(ExampleScenarios, EachRunsOnTheExampleTrain) {
    const auto folder = workFolder("examples");
    int scenarios = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(SOURCE_DIR) / "examples")) {
        if (entry.path().extension() != ".scn") continue;
        ++scenarios;
        const auto out = folder / entry.path().stem();
        const auto result = bench(runArguments(EXAMPLE_TRAIN, entry.path(), out), folder);
        ASSERT_EQ(result.status, 0) << entry.path() << ":\n" << result.output;
        EXPECT_NE(result.output.find("configuration errors: 0"), std::string::npos) << result.output;
        EXPECT_NE(result.output.find("kamujiku/shindan1.wav"), std::string::npos) << result.output;
        expectWavFollowsTrace(out);
    }
    EXPECT_GE(scenarios, 2);
    const Csv csv = readCsv(folder / "sample/trace.csv");
    std::vector<std::string> heard;  // "speed current power sound"
    for (const auto& row : csv.rows) {
        for (const auto& name : camshaftStarts(row[csv.column("started")])) {
            if (name == "start1" || name == "start2" || name == "reverser1" || name == "reverser2" || name == "reset") continue;
            heard.push_back(row[csv.column("speed_kmh")] + " " + row[csv.column("current_a")] + " " +
                            row[csv.column("power")] + " " + name);
        }
    }
    const std::vector<std::string> expected = {
        "1.000 120.000 2 shindan2",  "3.000 180.000 2 shindan1",   "6.000 240.000 2 shindan2",
        "10.000 270.000 2 shindan1", "16.000 300.000 2 shindan2",  "19.800 285.000 2 shindan1",
        "20.000 300.000 3 shindan2", "25.000 300.000 3 shindan1",  "25.000 300.000 3 watari",
        "30.000 297.000 3 shindan1", "35.000 300.000 3 shindan2",  "40.000 303.000 3 shindan1",
        "44.800 295.000 3 shindan2", "45.000 306.000 3 shindan1",  "50.000 309.000 3 shindan2",
        "55.000 312.000 3 shindan1", "58.000 0.000 0 notchoff",    "0.000 0.000 0 breakeroff"};
    EXPECT_EQ(heard, expected);
    fs::remove_all(folder);
}

// Silence made by the mixer itself (every voice at volume 0 while the train
// stands) and by the engine stopped while P is held, between stretches of sound.
TEST(BenchRun, WavIsSilentWhereNoVoiceSounds) {
    const auto folder = workFolder("silence");
    const auto train = copyOfExampleTrain(folder);
    writeFile(train / "motor/neutral_volume.csv", "km/h,motor,gear,blower\n0,0,0,0\n10,0,0.7,0.3\n");
    writeFile(train / "motor/power_volume.csv", "km/h,motor,gear,blower\n0,0,0,0\n5,0.7,0.1,0.4\n");
    writeFile(train / "motor/brake_volume.csv", "km/h,motor,gear,blower\n0,0,0,0\n5,0.6,0.1,0.4\n");
    writeFile(folder / "silence.scn",
              "spec 8\ninitialize\nframe time=0 speed=0\nframes 40 step=23\n"
              "frames 40 step=17 speed=30\nkeys p\nframes 30 step=31\nkeys\nframes 30 step=19\n"
              "frames 20 step=29 speed=0\n");
    const auto result = bench(runArguments(train, folder / "silence.scn", folder / "out"), folder);
    ASSERT_EQ(result.status, 0) << result.output;
    const auto [sounding, silent] = expectWavFollowsTrace(folder / "out");
    EXPECT_GT(sounding, 40);
    EXPECT_GT(silent, 60);
    fs::remove_all(folder);
}

// drive until ends at the first frame that meets its goal (none when it is
// met already) and, when its bound comes first, says so and the run goes on.
// --no-audio: no engine for the plug-in (its start-up log says it could not
// make one), nothing rendered, every sound column empty, and the page and
// summary say why there is no sound. --stems wants the sound.
TEST(BenchRun, NoAudioRunsWithoutAnEngine) {
    const auto folder = workFolder("no-audio");
    const auto scenario = fs::path(SOURCE_DIR) / "tests/testbench/short_drive.scn";
    const auto out = folder / "out";
    const auto run = bench(runArguments(EXAMPLE_TRAIN, scenario, out) + " --no-audio", folder);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("\naudio: none (--no-audio)\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\nsound: none (--no-audio)\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("mixed nothing"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(out / "run.wav"));
    const auto log = readFile(trainCopy(out, EXAMPLE_TRAIN) / "XAudio2初期化ログ.txt");
    EXPECT_NE(log.find("XAudio2作成失敗\r\nエラー:0x80004004\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("成功"), std::string::npos) << log;
    EXPECT_NE(readFile(out / "report.html").find("the run was made with --no-audio"), std::string::npos);

    const Csv csv = readCsv(out / "trace.csv");
    ASSERT_GT(csv.rows.size(), 500u);
    const size_t end = csv.column("audio_end"), sounding = csv.column("sounding");
    const size_t started = csv.column("started"), stopped = csv.column("stopped");
    int powered = 0, braked = 0;
    for (const auto& row : csv.rows) {
        ASSERT_EQ(row.size(), csv.header.size());
        EXPECT_EQ(row[end], "0");
        EXPECT_EQ(row[sounding], "0");
        EXPECT_EQ(row[started], "");
        EXPECT_EQ(row[stopped], "");
        powered += row[csv.column("host_power_step")] != "0";
        braked += row[csv.column("host_brake_step")] != "0";
    }
    // The drive still drives: the camshaft steps under power and under the brake.
    EXPECT_GT(powered, 0);
    EXPECT_GT(braked, 0);

    const auto both = bench(runArguments(EXAMPLE_TRAIN, scenario, folder / "stems") + " --no-audio --stems", folder);
    EXPECT_EQ(both.status, 2) << both.output;
    EXPECT_NE(both.output.find("--stems needs the run's sound: leave out --no-audio"), std::string::npos) << both.output;
    EXPECT_FALSE(fs::exists(folder / "stems"));
    fs::remove_all(folder);
}

TEST(BenchRun, DrivesUntilASpeedOrAStop) {
    const auto folder = workFolder("until");
    writeFile(folder / "until.scn",
              "spec 8\ninitialize 6\ndoorclose\nframe time=0 speed=0 bp=490 er=490 mr=830\nreverser 1\ndrive 1\n"
              "power 5\ndrive until speed>=40\npower 0\nbrake 5\ndrive until stop step=20\ndrive until stop\n"
              "brake 0\ndrive until speed>=30 max=3 step=50\n");
    const auto result = bench(runArguments(EXAMPLE_TRAIN, folder / "until.scn", folder / "out"), folder);
    ASSERT_EQ(result.status, 0) << result.output;
    // The frame after which each line of the script ran, from trace.txt.
    std::map<std::string, int> lastFrameBefore;
    std::istringstream trace(readFile(folder / "out/trace.txt"));
    int frame = 0;
    for (std::string line; std::getline(trace, line);) {
        if (line.rfind("frame ", 0) == 0) frame = std::stoi(line.substr(6));
        if (lastFrameBefore.count(line) == 0) lastFrameBefore[line] = frame;
    }
    const Csv csv = readCsv(folder / "out/trace.csv");
    const size_t speed = csv.column("speed_kmh");
    const auto speedAt = [&](int frameNumber) { return std::stod(csv.rows.at(static_cast<size_t>(frameNumber - 1))[speed]); };
    const int reached = lastFrameBefore.at("power 0");
    EXPECT_GE(speedAt(reached), 40.0);
    EXPECT_LT(speedAt(reached - 1), 40.0);
    const int stopped = lastFrameBefore.at("drive until stop");
    EXPECT_EQ(speedAt(stopped), 0.0);
    EXPECT_GT(speedAt(stopped - 1), 0.0);
    EXPECT_EQ(std::stoi(csv.rows.at(static_cast<size_t>(stopped - 1))[0]) -
                  std::stoi(csv.rows.at(static_cast<size_t>(stopped - 2))[0]), 20);
    // Standing already: the second drive until stop runs no frame.
    EXPECT_EQ(lastFrameBefore.at("brake 0"), stopped);
    // The bound: 3 s in 50 ms frames, then the report in plain words.
    EXPECT_EQ(static_cast<int>(csv.rows.size()), stopped + 60);
    EXPECT_NE(result.output.find("  " + (folder / "until.scn").string() +
                                 ": line 14: drive until speed>=30 was not reached within 3.0 s (the train ran at 0.0 "
                                 "km/h); the run went on with the next line. Give a longer max=SECONDS"),
              std::string::npos)
        << result.output;
    fs::remove_all(folder);
}

// run.png is as wide as the run (or the window asked for) needs; a window
// after the run's end draws nothing and says why.
TEST(BenchRun, PlotsTheRunOrTheWindowAskedFor) {
    const auto folder = workFolder("window");
    writeFile(folder / "long.scn", "spec 8\ninitialize 6\ndoorclose\nframe time=0 speed=0 bp=490 er=490 mr=830\n"
                                   "reverser 1\npower 5\ndrive 40\npower 0\ndrive 160 step=100\n");
    const auto pngWidth = [](const fs::path& png) {
        const std::string bytes = readFile(png);
        EXPECT_GT(bytes.size(), 24u);
        if (bytes.size() < 24) return 0u;
        uint32_t width = 0;
        for (size_t i = 16; i < 20; ++i) width = width << 8 | static_cast<uint8_t>(bytes[i]);
        return width;
    };
    const auto args = runArguments(EXAMPLE_TRAIN, folder / "long.scn", folder / "out");
    auto result = bench(args, folder);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_GE(pngWidth(folder / "out/run.png"), 200u * 12u);
    result = bench(args + " --from 10 --to 25", folder);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(pngWidth(folder / "out/run.png"), 1600u);
    result = bench(args + " --from 300", folder);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("plot:  none, the run ended at 200.0 s, before --from 300: give an earlier --from\n"),
              std::string::npos)
        << result.output;
    EXPECT_FALSE(fs::exists(folder / "out/run.png"));
    fs::remove_all(folder);
}

// The first scenario of docs/scenarios.md runs as written there: away from
// the platform to 40 km/h and to a stop; without its doorclose the train
// does not move.
TEST(BenchRun, TheAuthorsGuideFirstScenarioRuns) {
    const auto folder = workFolder("guide");
    const std::string guide = readFile(fs::path(SOURCE_DIR) / "docs/scenarios.md");
    const auto begin = guide.find("```text\n");
    ASSERT_NE(begin, std::string::npos);
    const auto end = guide.find("```", begin + 8);
    const std::string script = guide.substr(begin + 8, end - begin - 8);
    ASSERT_NE(script.find("\ndoorclose "), std::string::npos);
    struct Case {
        std::string name, script;
        double topSpeed;
    };
    std::string closedNever = script;
    closedNever.replace(closedNever.find("doorclose"), 9, "# doorclose");
    for (const Case& c : {Case{"as-written", script, 40.0}, Case{"doors-open", closedNever, 0.0}}) {
        writeFile(folder / (c.name + ".scn"), c.script);
        const auto result = bench(runArguments(EXAMPLE_TRAIN, folder / (c.name + ".scn"), folder / c.name), folder);
        ASSERT_EQ(result.status, 0) << result.output;
        const Csv csv = readCsv(folder / c.name / "trace.csv");
        double top = 0.0;
        for (const auto& row : csv.rows) top = std::max(top, std::stod(row[csv.column("speed_kmh")]));
        EXPECT_GE(top, c.topSpeed) << c.name;
        // The driver's handle beside what camdrive returned: with the doors
        // open forward is asked for and neutral returned all the way.
        size_t asked = 0, returned = 0;
        for (const auto& row : csv.rows) {
            asked += row[csv.column("handle_reverser")] == "1";
            returned += row[csv.column("reverser")] == "1";
        }
        EXPECT_GT(asked, 100u) << c.name;
        EXPECT_EQ(returned > 0, c.topSpeed > 0.0) << c.name;
        if (c.topSpeed > 0.0) {
            EXPECT_EQ(result.output.find("was not reached"), std::string::npos) << result.output;
        } else {
            EXPECT_NE(result.output.find("line 8: drive until speed>=40 was not reached within 300.0 s"),
                      std::string::npos)
                << result.output;
        }
    }
    fs::remove_all(folder);
}

// The WAV holds the mix as the engine made it, beyond full scale too, and
// the summary gives its peak and every stretch beyond full scale (what a
// 16-bit device clips) with its times: a copy of the example train whose
// motor sounds all play at full volume (four asked) while it runs, then stands.
TEST(BenchRun, ReportsThePeakAndEveryStretchThatWouldClip) {
    const auto folder = workFolder("clip");
    const auto train = copyOfExampleTrain(folder);
    for (const char* curve : {"neutral_volume", "power_volume", "brake_volume"}) {
        writeFile(train / "motor" / (std::string(curve) + ".csv"), "km/h,motor,gear,blower\n0,0,0,0\n10,4,4,4\n");
    }
    writeFile(folder / "clip.scn", "spec 8\ninitialize\nframe time=0 speed=0\nframes 20 step=20\n"
                                   "frames 25 step=20 speed=40\nframes 25 step=20 speed=0\n"
                                   "frames 25 step=20 speed=40\nframes 50 step=20 speed=0\n");
    const auto result = bench(runArguments(train, folder / "clip.scn", folder / "out"), folder);
    ASSERT_EQ(result.status, 0) << result.output;
    int channels = 0;
    const auto samples = wavSamples(folder / "out/run.wav", channels);
    ASSERT_GT(channels, 0);
    float peak = 0.0f;
    for (float sample : samples) peak = std::max(peak, std::fabs(sample));
    EXPECT_GT(peak, 1.05f);
    char line[64];
    std::snprintf(line, sizeof line, "level: peak %.3f of full scale", static_cast<double>(peak));
    EXPECT_NE(result.output.find(line), std::string::npos) << line << "\n" << result.output;
    // The stretches as listed: each sample beyond full scale lies in one, and their counts add up.
    struct Stretch {
        double from, to;
        long count;
    };
    std::vector<Stretch> stretches;
    std::istringstream lines(result.output);
    std::string text;
    while (std::getline(lines, text)) {
        Stretch stretch{};
        float stretchPeak = 0.0f;
        if (std::sscanf(text.c_str(), "  %lf s to %lf s: %ld samples, peak %f", &stretch.from, &stretch.to, &stretch.count,
                        &stretchPeak) == 4) {
            stretches.push_back(stretch);
        }
    }
    ASSERT_FALSE(stretches.empty()) << result.output;
    EXPECT_NE(result.output.find("clipping on a 16-bit device: "), std::string::npos);
    std::vector<long> counted(stretches.size(), 0);
    std::vector<double> last(stretches.size(), -1.0);
    const double rate = 48000.0;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) <= 1.0f) continue;
        const double t = static_cast<double>(i / static_cast<size_t>(channels)) / rate;
        const auto in = std::find_if(stretches.begin(), stretches.end(),
                                     [&](const Stretch& s) { return t >= s.from - 0.001 && t < s.to + 0.001; });
        ASSERT_NE(in, stretches.end()) << "a sample beyond full scale at " << t << " s outside every stretch";
        const auto k = static_cast<size_t>(in - stretches.begin());
        ++counted[k];
        // A stretch joins what lies less than 50 ms apart, and only that.
        EXPECT_TRUE(last[k] < 0.0 || t - last[k] <= 0.051) << "a gap of " << t - last[k] << " s inside a stretch";
        last[k] = t;
    }
    for (size_t i = 0; i < stretches.size(); ++i) EXPECT_EQ(counted[i], stretches[i].count) << stretches[i].from;
    // Stretches more than 50 ms apart stay apart: the train stands between
    // its two loud runs, and for its last second.
    ASSERT_GE(stretches.size(), 2u) << result.output;
    for (size_t i = 1; i < stretches.size(); ++i) EXPECT_GT(stretches[i].from - stretches[i - 1].to, 0.049);
    EXPECT_LT(stretches.front().to, 0.95);
    EXPECT_GT(stretches.back().from, 1.4);
    EXPECT_LT(stretches.back().to, 1.95);
    fs::remove_all(folder);
}

// The test host's raw frame fields reach camdrive, and the host model
// carries on from what they set.
TEST(BenchRun, RawFramesAndDrivenFramesShareOneRun) {
    const auto folder = workFolder("raw");
    writeFile(folder / "raw.scn",
              "spec 8\ninitialize\nreverser 1\nframe time=1000 speed=36 current=0 bc=0 mr=800 bp=490 sap=0\n"
              "frames 2 step=50 current=120.5 bc=42\npower 0\ndrive 0.4 step=30,20\n");
    const auto result = bench(runArguments(EXAMPLE_TRAIN, folder / "raw.scn", folder / "out"), folder);
    ASSERT_EQ(result.status, 0) << result.output;
    const Csv csv = readCsv(folder / "out/trace.csv");
    ASSERT_EQ(csv.rows.size(), 19u);
    const std::vector<std::string> times = {"1000", "1050", "1100", "1130", "1150", "1180", "1200",
                                            "1230", "1250", "1280", "1300", "1330", "1350", "1380",
                                            "1400", "1430", "1450", "1480", "1500"};
    for (size_t i = 0; i < times.size(); ++i) EXPECT_EQ(csv.rows[i][0], times[i]);
    EXPECT_EQ(csv.rows[2][csv.column("current_a")], "120.500");
    EXPECT_EQ(csv.rows[2][csv.column("bc_kpa")], "42.000");
    // Coasting from 36 km/h on the model: slowing a little, the cylinder
    // exhausting, the current dying away frame by frame over the example's
    // fall time (0.3 s) to exactly zero.
    const size_t current = csv.column("current_a");
    EXPECT_GT(std::stod(csv.rows[12][current]), 0.0);  // 0.25 s on
    for (size_t i = 3; i < 19; ++i) {
        const double now = std::stod(csv.rows[i][current]);
        const double before = std::stod(csv.rows[i - 1][current]);
        EXPECT_TRUE(now < before || (now == 0.0 && before == 0.0)) << csv.rows[i][0];
    }
    EXPECT_EQ(csv.rows[14][current], "0.000");  // 0.3 s on
    const double speed = std::stod(csv.rows[18][csv.column("speed_kmh")]);
    EXPECT_LT(speed, 36.0);
    EXPECT_GT(speed, 35.5);
    EXPECT_LT(std::stod(csv.rows[18][csv.column("bc_kpa")]), 42.0);
    fs::remove_all(folder);
}

TEST(BenchRun, RefusesBadScriptsAndFoldersWithoutWritingTheTrain) {
    const auto folder = workFolder("refusals");
    const auto train = copyOfExampleTrain(folder);
    const auto before = fs::last_write_time(train / "notch/notch.txt");
    struct Case {
        const char* script;
        const char* message;
    };
    const Case cases[] = {
        {"drive 0\n", "line 1: drive needs 0 < SECONDS"},
        {"drive 7201\n", "line 1: drive needs 0 < SECONDS"},
        {"drive nan\n", "line 1: drive needs 0 < SECONDS"},
        {"frame\ndrive 1 step=0\n", "line 2: frame lengths are 1 to 1000 ms"},
        {"drive 1 steps=3\n", "line 1: expected step="},
        {"drive 1 max=3\n", "line 1: expected step=MS[,MS...], got max=3"},
        {"drive\n", "line 1: drive takes SECONDS, until speed>=KMH or until stop"},
        {"drive until\n", "line 1: drive takes SECONDS, until speed>=KMH or until stop"},
        {"drive until halt\n", "line 1: drive until takes speed>=KMH (like speed>=40) or stop, not halt"},
        {"drive until speed>40\n", "line 1: drive until takes speed>=KMH (like speed>=40) or stop, not speed>40"},
        {"drive until speed>=fast\n", "line 1: not a number: fast"},
        {"drive until speed>=-1\n", "line 1: drive until speed>=KMH needs 0 <= KMH <= 1000, got -1"},
        {"drive until stop max=0\n", "line 1: max= needs 0 < SECONDS <= 7200"},
        {"drive until stop max=7201\n", "line 1: max= needs 0 < SECONDS <= 7200"},
        {"drive until stop max=5 max=6\n", "line 1: expected max=SECONDS or step=MS[,MS...], got max=6"},
        {"drive until stop step=0\n", "line 1: frame lengths are 1 to 1000 ms"},
        {"walk 3\n", "line 1: unknown command: walk"},
        {"frames 2000000 step=1000\n", "longer than two hours"},
        {"frames 2000000000 step=0\n", "more than 10 million frames"},
    };
    for (const auto& c : cases) {
        writeFile(folder / "bad.scn", c.script);
        const auto result = bench(runArguments(train, folder / "bad.scn", folder / "out"), folder);
        EXPECT_EQ(result.status, 1) << c.script;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << c.script << result.output;
    }
    writeFile(folder / "good.scn", "frame\n");
    // A TRAIN_FOLDER that is no folder: each command says what to give instead.
    for (const auto& named : {folder / "no such train", folder / "good.scn"}) {
        for (const auto& arguments : {"check '" + named.string() + "'",
                                      "curves '" + named.string() + "' '" + (folder / "curves").string() + "'",
                                      runArguments(named, folder / "good.scn", folder / "out")}) {
            const auto result = bench(arguments, folder);
            EXPECT_NE(result.status, 0) << arguments;
            EXPECT_NE(result.output.find("no train folder " + named.string()), std::string::npos) << result.output;
            EXPECT_NE(result.output.find(named == folder / "good.scn" ? ": that is a file. Give the folder that holds it"
                                                                     : ": there is no folder of that name"),
                      std::string::npos)
                << result.output;
            EXPECT_NE(result.output.find("the train's camdrive.dll, its notch folder and its sounds"), std::string::npos)
                << result.output;
        }
    }
    const auto inside = bench(runArguments(train, folder / "good.scn", train / "out"), folder);
    EXPECT_EQ(inside.status, 1);
    EXPECT_NE(inside.output.find("outside the train folder"), std::string::npos) << inside.output;
    EXPECT_FALSE(fs::exists(train / "out"));
    // Nor may OUT_FOLDER/run, which the bench empties, be the train folder.
    fs::rename(train, folder / "run");
    const auto itself = bench(runArguments(folder / "run", folder / "good.scn", folder), folder);
    EXPECT_EQ(itself.status, 1);
    EXPECT_NE(itself.output.find("the train outside OUT_FOLDER/run"), std::string::npos) << itself.output;
    EXPECT_TRUE(fs::exists(folder / "run/notch/notch.txt"));
    EXPECT_EQ(fs::last_write_time(folder / "run/notch/notch.txt"), before);
    fs::remove_all(folder);
}

// The example train's sounds, as scripts/make-example-sounds.sh makes them,
// are centred on zero (sox's stats: every channel's DC offset).
TEST(ExampleTrain, SoundsHaveNoDcOffset) {
    const auto folder = workFolder("dc");
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(EXAMPLE_TRAIN)) {
        if (entry.path().extension() != ".wav") continue;
        ++files;
        const auto stats = folder / "stats.txt";
        const std::string command = "sox '" + entry.path().string() + "' -n stats > '" + stats.string() + "' 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << readFile(stats);
        std::istringstream lines(readFile(stats));
        std::string line;
        bool seen = false;
        while (std::getline(lines, line)) {
            if (line.rfind("DC offset", 0) != 0) continue;
            seen = true;
            std::istringstream values(line.substr(9));
            for (double value = 0.0; values >> value;) EXPECT_LT(std::fabs(value), 1e-4) << entry.path() << ": " << line;
        }
        EXPECT_TRUE(seen) << entry.path();
    }
    EXPECT_GE(files, 17);
    fs::remove_all(folder);
}

TEST(BenchCheck, ExampleTrainPasses) {
    const auto folder = workFolder("check-example");
    const auto result = bench(std::string("check '") + EXAMPLE_TRAIN + "'", folder);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("configuration errors: 0\nwarnings: 0\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("power current curves: 11 positions"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("motor sounds (AtsMotorConfig.txt): 3"), std::string::npos);
    EXPECT_NE(result.output.find("kamujiku/watari.wav        present"), std::string::npos);
    fs::remove_all(folder);
}

// check warns of a train file whose whole path is longer than the 259
// characters Windows programs read (counted in characters, not bytes),
// naming the file with the longest path and its length; at 259 it is quiet.
TEST(BenchCheck, WarnsOfAPathLongerThanWindowsReads) {
    const auto folder = workFolder("check-long-path");
    // The example train's file with the longest path inside it.
    std::string longest;
    for (const auto& entry : fs::recursive_directory_iterator(EXAMPLE_TRAIN)) {
        const auto name = entry.path().lexically_relative(EXAMPLE_TRAIN).generic_string();
        if (entry.is_regular_file() && name.size() > longest.size()) longest = name;
    }
    for (const size_t length : {size_t{259}, size_t{260}}) {
        // Folders named in Japanese (three bytes, one character each) up to the length asked for.
        const auto base = folder / std::to_string(length);
        size_t need = length - (base.string().size() + 1 + std::string("train/").size() + longest.size() + 1);
        std::string padding;
        while (need > 0) {
            size_t characters = std::min<size_t>(need, 60);
            if (need > characters && need - characters < 2) --characters;
            for (size_t i = 0; i < characters; ++i) padding += "列";
            need -= characters;
            if (need > 0) {
                padding += "/";
                --need;
            }
        }
        const auto train = base / padding / "train";
        fs::create_directories(train.parent_path());
        fs::copy(EXAMPLE_TRAIN, train, fs::copy_options::recursive);
        const auto result = bench("check '" + train.string() + "'", folder);
        EXPECT_EQ(result.status, 0) << result.output;
        const std::string warning = (train / longest).string() + ": its path is 260 characters long: the simulator, "
                                    "like most Windows programs, may fail to read a file whose path is longer than 259 "
                                    "characters, and then the train is silent or does not load. Move the train folder "
                                    "to a shorter path (such as C:\\Trains\\train) or shorten its folder names\n";
        if (length == 260) {
            EXPECT_NE(result.output.find("warnings: 1\n  " + warning), std::string::npos) << result.output;
        } else {
            EXPECT_NE(result.output.find("configuration errors: 0\nwarnings: 0\n"), std::string::npos) << result.output;
        }
    }
    fs::remove_all(folder);
}

// curves writes its one picture into OUT_FOLDER, never into the train
// folder, and says so for a train without notch files.
TEST(BenchCurves, DrawsIntoTheOutputFolderOnly) {
    const auto folder = workFolder("curves");
    const auto train = copyOfExampleTrain(folder);
    const auto before = fingerprint(train);
    const auto inside = bench("curves '" + train.string() + "' '" + (train / "out").string() + "'", folder);
    EXPECT_NE(inside.status, 0) << inside.output;
    EXPECT_NE(inside.output.find("the output folder must lie outside the train folder"), std::string::npos) << inside.output;
    EXPECT_EQ(fingerprint(train), before);

    fs::remove_all(train / "notch");
    const auto withoutNotch = fingerprint(train);
    const auto result = bench("curves '" + train.string() + "' '" + (folder / "out").string() + "'", folder);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("power positions (no current table named in notch/notch.txt): 0 steps, 0 positions"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(readFile(folder / "out" / "curves.png").substr(1, 3), "PNG");
    EXPECT_EQ(fingerprint(train), withoutNotch);
    fs::remove_all(folder);
}

TEST(BenchCheck, FindsSeededErrorsWithTheirLines) {
    const auto folder = workFolder("check-seeded");
    const auto train = copyOfExampleTrain(folder);
    writeFile(train / "notch/power_params.csv", "# power side\n\nRequiredNotch_Up, 1, 1, two, 2\n");
    writeFile(train / "notch/brake_params.csv", "BreakerDelay_On, 0.5\nCurrentLimitingValue_Empty\n");
    writeFile(train / "motor/brake_volume.csv", "km/h,motor,gear,blower\n0,0,0,0.4\n5,0.6,loud,0.4\n");
    writeFile(train / "NeedleTable/Speed.csv", "km/h,value\n0,0\n80,x\n160,64\n");
    writeFile(train / "BenchHost.txt", "; host model\nMass = 200\nMas = 3\nStepInterval = -1\n");
    writeFile(train / "detailmodulesx64.txt", "ats/none.so\r\n");
    fs::remove(train / "kamujiku/watari.wav");
    const auto result = bench("check '" + train.string() + "'", folder);
    EXPECT_EQ(result.status, 1) << result.output;
    for (const char* expected : {"notch/power_params.csv(3): ", "notch/brake_params.csv(2): ",
                                 "motor/brake_volume.csv(3): ", "NeedleTable/Speed.csv(3): ",
                                 "BenchHost.txt(3): key \"Mas\" is not one the host model knows, so it ignores the line; "
                                 "the nearest known key is Mass",
                                 "BenchHost.txt(4): StepInterval \"-1\" is out of range",
                                 "detailmodulesx64.txt(1): names \"ats/none.so\", which is missing",
                                 "kamujiku/watari.wav        missing",
                                 "kamujiku/watari.wav: camdrive plays kamujiku/watari.wav and it is missing",
                                 "configuration errors: 7", "warnings: 1"}) {
        EXPECT_NE(result.output.find(expected), std::string::npos) << expected << "\n" << result.output;
    }
    fs::remove_all(folder);
}

// A text as Notepad's "Unicode" saves it: UTF-16, little-endian, with or
// without its byte-order mark (the text here is ASCII).
std::string utf16(const std::string& ascii, bool byteOrderMark) {
    std::string bytes = byteOrderMark ? "\xFF\xFE" : "";
    for (char c : ascii) bytes += std::string{c, '\0'};
    return bytes;
}

// Each altered copy of the example train gives its finding: the author's
// file and line, what was found and what to do, as an error (exit 1) or a
// warning (exit 0).
TEST(BenchCheck, NamesEachMistakeOfAnAuthorInPlainWords) {
    const auto folder = workFolder("check-mistakes");
    // "; ノッチ" in Shift-JIS: a Japanese comment from a Windows editor.
    const std::string shiftJisComment = "; \x83\x6D\x83\x62\x83\x60\r\n";
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        int status;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"shift-jis", [&](const fs::path& t) {
             writeFile(t / "notch/notch.txt", "[Power]\r\nParams = power_params.csv\r\n" + shiftJisComment +
                                                  "Current = power_current.csv\r\n");
         }, 1, {"notch/notch.txt(3): is saved as Shift-JIS", "save it as UTF-8"}},
        {"shift-jis-table", [&](const fs::path& t) {
             writeFile(t / "NeedleTable/Speed.csv", "km/h,value\n0,0\n" + shiftJisComment + "160,64\n");
         }, 1, {"NeedleTable/Speed.csv(3): is saved as Shift-JIS"}},
        {"utf16-bom", [](const fs::path& t) {
             writeFile(t / "AtsMotorConfig.txt", utf16("[Sound]\r\n0 = motor\\motor.wav\r\n", true));
         }, 1, {"AtsMotorConfig.txt(1): is saved as UTF-16 (Notepad's \"Unicode\")", "save it as UTF-8"}},
        {"utf16-no-bom", [](const fs::path& t) {
             writeFile(t / "notch/power_params.csv", utf16("RequiredNotch_Up, 1, 1, 2, 2, 3\r\n", false));
         }, 1, {"notch/power_params.csv(1): is saved as UTF-16 without a byte-order mark", "save it as UTF-8"}},
        {"not-utf8", [](const fs::path& t) {
             writeFile(t / "BenchHost.txt", "Mass = 120 ; \xE9t\xE9\n");
         }, 1, {"BenchHost.txt(1): is not UTF-8 text"}},
        // Column 2 ("step1") is read by the host model only, not by camdrive.
        {"letter-o-warning", [](const fs::path& t) {
             writeFile(t / "notch/power_current.csv", "km/h,step1,step2,step3\n0,36O,360,360\n");
         }, 0, {"notch/power_current.csv(2): column 2 (\"step1\") \"36O\": the host model reads 36; the letter O is not a zero",
                "configuration errors: 0\nwarnings: 1\n"}},
        {"letter-o-error", [](const fs::path& t) {
             writeFile(t / "notch/power_current.csv", "km/h,step1,step2,step3\n0,360,O,360\n");
         }, 1, {"notch/power_current.csv(2): column 3 (\"step2\") \"O\" starts with the letter O, not a zero; type the digit 0 "
                "(the host model stops reading this file at this line)"}},
        {"misspelt-key", [](const fs::path& t) {
             writeFile(t / "notch/notch.txt", "[Power]\nParams = power_params.csv\nCurent = power_current.csv\n");
         }, 0, {"notch/notch.txt(3): key \"Curent\" is not one camdrive knows in [Power], so it ignores the line; "
                "the nearest known key is Current"}},
        {"misspelt-section", [](const fs::path& t) {
             writeFile(t / "notch/notch.txt", "[ Power ]\nParams = power_params.csv\n");
         }, 0, {"notch/notch.txt(1): section \"[ Power ]\" is not one camdrive knows",
                "nearest known section is [Power] (write it without blanks inside the brackets)",
                "notch/notch.txt(2): key \"Params\" stands before any section"}},
        {"letter-case", [](const fs::path& t) {
             writeFile(t / "notch/power_params.csv", "RequiredNotch_up, 1, 1, 2, 2, 3\n");
         }, 0, {"notch/power_params.csv(1): key \"RequiredNotch_up\" differs from RequiredNotch_Up in letter case"}},
        {"units-and-commas", [](const fs::path& t) {
             writeFile(t / "BenchHost.txt", "ForcePerAmpere = 250kN\nMass = 0,5\nStepInterval = \xEF\xBC\x90.5\n");
         }, 1, {"BenchHost.txt(1): ForcePerAmpere \"250kN\": the host model reads 250; it ignores the text after the number",
                "BenchHost.txt(2): Mass \"0,5\": the host model reads 0; a decimal comma ends the number",
                "BenchHost.txt(2): Mass \"0,5\" is out of range (above 0",
                "BenchHost.txt(3): StepInterval \"０.5\" is written in full-width digits"}},
        {"extra-fields", [](const fs::path& t) {
             writeFile(t / "NeedleTable/Speed.csv", "km/h,value\n0,0\n160,6,4\n");
         }, 0, {"NeedleTable/Speed.csv(3): row has 3 fields and the header 2; camdrive reads 2 and ignores the rest. "
                "A decimal comma splits a number in two"}},
        {"ranges", [](const fs::path& t) {
             writeFile(t / "BenchHost.txt", "Mass = -3\nMaSS =\nGradient = -150\nGradient = -12.5\n");
             writeFile(t / "notch/brake_params.csv", "RequiredNotch_Up\nBreakerDelay_On\n");
         }, 1, {"BenchHost.txt(1): Mass \"-3\" is out of range", "BenchHost.txt(2): Mass has no value",
                "BenchHost.txt(3): Gradient \"-150\" is out of range (at least -100, at most 100)",
                "notch/brake_params.csv(1): RequiredNotch_Up lists no camshaft step",
                "notch/brake_params.csv(2): BreakerDelay_On has no value"}},
        // The files camdrive looks for.
        {"missing-step-sound", [](const fs::path& t) { fs::remove(t / "kamujiku/shindan1.wav"); },
         1, {"kamujiku/shindan1.wav: camdrive plays kamujiku/shindan1.wav and it is missing, so the train is silent there; "
             "put a WAV file of that name there"}},
        {"name-in-another-case", [](const fs::path& t) {
             fs::rename(t / "motor/motor.wav", t / "motor/Motor.WAV");
             fs::rename(t / "notch/power_params.csv", t / "notch/Power_Params.CSV");
         }, 0, {"AtsMotorConfig.txt(4): [Sound] 0 names \"motor\\motor.wav\", and the file is named motor/Motor.WAV: "
                "the letter case differs. Windows finds it, and so does the bench, but write the name as the file has it",
                "notch/notch.txt(4): [Power] Params names \"power_params.csv\", and the file is named notch/Power_Params.CSV",
                "power current curves: 11 positions", "configuration errors: 0\nwarnings: 2\n"}},
        {"exact-name-wins", [](const fs::path& t) { fs::copy_file(t / "motor/motor.wav", t / "motor/MOTOR.wav"); },
         0, {"configuration errors: 0\nwarnings: 0\n"}},
        {"names-in-two-cases", [](const fs::path& t) {
             fs::copy_file(t / "motor/gear.wav", t / "motor/GEAR.wav");
             fs::rename(t / "motor/gear.wav", t / "motor/Gear.wav");
         }, 1, {"AtsMotorConfig.txt(5): [Sound] 1 names \"motor\\gear.wav\", and no file has that name exactly but several "
                "do in other letter case (", "motor/GEAR.wav", "motor/Gear.wav"}},
        {"path-outside", [](const fs::path& t) {
             writeFile(t / "AtsMotorConfig.txt", "[Sound]\r\n0 = motor\\motor.wav\r\n2 = ..\\common\\blower.wav\r\n");
             fs::create_directories(t / "../common");
             fs::rename(t / "motor/blower.wav", t / "../common/blower.wav");
         }, 0, {"AtsMotorConfig.txt(3): [Sound] 2 names \"..\\common\\blower.wav\", which lies outside the train folder "
                "(../common/blower.wav); the bench copies it for the run, but a train handed out as its folder will lack it"}},
        {"path-too-far-up", [](const fs::path& t) {
             writeFile(t / "AtsMotorConfig.txt", "[Sound]\r\n0 = ..\\..\\..\\..\\motor.wav\r\n");
         }, 1, {"AtsMotorConfig.txt(2): [Sound] 0 names \"..\\..\\..\\..\\motor.wav\", which lies 4 folders above the "
                "train folder; the bench copies files at most 3 folders above it"}},
        {"absolute-path", [](const fs::path& t) {
             writeFile(t / "notch/notch.txt", "[Power]\r\nParams = C:\\trains\\power_params.csv\r\n");
         }, 1, {"notch/notch.txt(2): [Power] Params names \"C:\\trains\\power_params.csv\" by an absolute path",
                "put the file in the train folder and name it relative to the folder of notch/notch.txt"}},
        // The module list, read from the libraries' headers.
        {"windows-library", [](const fs::path& t) {
             fs::copy_file(WINDOWS_PLUGIN, t / "timerstop.dll");
             writeFile(t / "detailmodulesx64.txt", "timerstop.dll\r\n");
         }, 0, {"detailmodulesx64.txt(1): names \"timerstop.dll\": it is a Windows library (.dll): the simulator loads it, "
                "but the bench on Linux cannot; to have it in a run, give camdrive-bench run the Linux build of it with "
                "--sub-plugin"}},
        {"not-a-library", [](const fs::path& t) {
             writeFile(t / "ats.so", "not a library");
             writeFile(t / "detailmodulesx64.txt", "ats.so\r\n");
         }, 1, {"detailmodulesx64.txt(1): names \"ats.so\": it is no library (neither a Linux .so nor a Windows .dll"}},
        {"library-lacking-exports", [](const fs::path& t) {
             fs::copy_file(std::string(PLUGIN_DIR) + "/recorder_elapse_only.so", t / "ats.so");
             fs::copy_file(BENCH, t / "bench.so");
             writeFile(t / "detailmodulesx64.txt", "ats.so\r\nbench.so\r\n");
         }, 1, {"detailmodulesx64.txt(1): names \"ats.so\": it lacks the plug-in functions Dispose, DoorClose",
                "detailmodulesx64.txt(2): names \"bench.so\": it exports none of the plug-in functions"}},
    };
    for (const auto& c : cases) {
        // Each train in a folder of its own, beside which ../common lies.
        const auto train = folder / c.name / "train";
        fs::create_directories(train.parent_path());
        fs::copy(EXAMPLE_TRAIN, train, fs::copy_options::recursive);
        c.make(train);
        const auto result = bench("check '" + train.string() + "'", folder);
        EXPECT_EQ(result.status, c.status) << c.name << "\n" << result.output;
        for (const auto& expected : c.expected) {
            EXPECT_NE(result.output.find(expected), std::string::npos) << c.name << ": " << expected << "\n" << result.output;
        }
        for (const char* library : {"invalid sto", "vector subscript", "out_of_range"}) {
            EXPECT_EQ(result.output.find(library), std::string::npos) << c.name << "\n" << result.output;
        }
    }
    fs::remove_all(folder);
}

// run checks first and says what check says, naming the author's files,
// and a value only the host model reads no longer stops it.
TEST(BenchRun, PrintsTheFindingsOfCheckFirst) {
    const auto folder = workFolder("run-findings");
    const auto train = copyOfExampleTrain(folder);
    writeFile(train / "notch/power_current.csv", "km/h,step1,step2,step3\n0,36O,360,360\n10,360,O,360\n");
    writeFile(train / "notch/notch.txt", "[Power]\nParams = power_params.csv\nCurrent = power_current.csv\nCurent = x\n");
    writeFile(train / "NeedleTable/Speed.csv", utf16("km/h,value\r\n0,0\r\n", true));
    writeFile(folder / "short.scn", "spec 8\ninitialize\nframe time=0\ndrive 1\n");
    const auto checked = bench("check '" + train.string() + "'", folder);
    EXPECT_EQ(checked.status, 1);
    const auto begin = checked.output.find("configuration errors: ");
    ASSERT_NE(begin, std::string::npos) << checked.output;
    const std::string findings = checked.output.substr(begin);
    EXPECT_NE(findings.find("configuration errors: 2\n"), std::string::npos) << findings;
    EXPECT_NE(findings.find("warnings: 2\n"), std::string::npos) << findings;
    const auto result = bench(runArguments(train, folder / "short.scn", folder / "out"), folder);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output.rfind(findings, 0), 0u) << "run begins with check's findings:\n" << result.output;
    EXPECT_NE(result.output.find("configuration errors: 2, warnings: 2"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find((folder / "out/run").string() + "/"), std::string::npos) << result.output;
    fs::remove_all(folder);
}

namespace {

// The example train at FOLDER/trains/mine, its motor sound moved beside it
// to FOLDER/trains/common/NAME.
fs::path trainWithMotorSoundBeside(const fs::path& folder, const std::string& name) {
    const auto train = folder / "trains/mine";
    fs::create_directories(train.parent_path());
    fs::copy(EXAMPLE_TRAIN, train, fs::copy_options::recursive);
    fs::create_directories(folder / "trains/common");
    fs::rename(train / "motor/motor.wav", folder / "trains/common" / name);
    return train;
}

}  // namespace

// A sound named outside the train folder is copied beside the run's copy of
// the train, where camdrive finds it as the simulator would; nothing is
// written outside OUT.
TEST(BenchRun, HearsFilesNamedOutsideTheTrain) {
    const auto folder = workFolder("run-outside");
    const auto train = trainWithMotorSoundBeside(folder, "Motor.wav");
    writeFile(train / "AtsMotorConfig.txt", "[Sound]\r\n0 = ..\\common\\motor.wav\r\n");
    fs::copy_file(std::string(PLUGIN_DIR) + "/recorder_a.so", train / "ats.so");
    writeFile(train / "detailmodulesx64.txt", "ATS.so\r\n");
    writeFile(folder / "short.scn", "spec 8\ninitialize\nframe time=0\ndrive 1\n");
    const auto before = fingerprint(folder / "trains");
    const auto result = bench(runArguments(train, folder / "short.scn", folder / "out"), folder);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("which lies outside the train folder (../common/Motor.wav)"), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("the letter case differs"), std::string::npos) << result.output;
    const auto copy = trainCopy(folder / "out", train);
    EXPECT_EQ(readFile(copy / "../common/Motor.wav"), readFile(folder / "trains/common/Motor.wav"));
    EXPECT_EQ(result.output.find("could not play"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("\n  " + train.string() + "/ats.so\n"), std::string::npos)
        << "the module list's name in another case loads the library\n" << result.output;
    EXPECT_EQ(fingerprint(folder / "trains"), before);
    fs::remove_all(folder);
}

// A name that climbs further above the train folder than the run's copy
// reaches (past the top of the drive and down again, higher on its way than
// where it ends) or is absolute would make camdrive in the copy read outside
// it: check names it as an error, and run stops there before camdrive loads,
// naming the file and line as check does.
TEST(BenchRun, RefusesNamesTheCopyCannotFollowBeforeLoad) {
    const auto folder = workFolder("run-escapes");
    const auto train = trainWithMotorSoundBeside(folder, "motor.wav");
    writeFile(folder / "short.scn", "spec 8\ninitialize\nframe time=0\ndrive 1\n");
    const auto parts = [](const fs::path& path) {
        const auto relative = fs::canonical(path).relative_path();
        return std::vector<std::string>(relative.begin(), relative.end());
    };
    const auto joined = [](const std::vector<std::string>& names, size_t from) {
        std::string text;
        for (size_t i = from; i < names.size(); ++i) text += names[i] + "\\";
        return text;
    };
    const auto up = [](size_t count) {
        std::string text;
        for (size_t i = 0; i < count; ++i) text += "..\\";
        return text;
    };
    const auto trainParts = parts(train);
    const auto commonParts = parts(folder / "trains/common");
    const auto trainsParts = parts(folder / "trains");
    ASSERT_GE(trainsParts.size(), 4u);
    struct Case {
        std::string name;  // as AtsMotorConfig.txt names the sound
        std::string message;
    };
    const Case cases[] = {
        {up(trainParts.size() + 2) + joined(commonParts, 0) + "motor.wav",
         "folders above the train folder, past the top of its drive"},
        {up(5) + joined(trainsParts, trainsParts.size() - 4) + "common\\motor.wav",
         "which climbs 5 folders above the train folder on its way"},
        {"\\" + joined(commonParts, 0) + "motor.wav", "by an absolute path"},
    };
    for (const auto& c : cases) {
        writeFile(train / "AtsMotorConfig.txt", "[Sound]\r\n0 = " + c.name + "\r\n");
        // The finding quotes a long name's start only.
        const std::string finding = train.string() + "/AtsMotorConfig.txt(2): [Sound] 0 names \"" + c.name.substr(0, 40);
        const auto checked = bench("check '" + train.string() + "'", folder);
        EXPECT_EQ(checked.status, 1) << c.name << "\n" << checked.output;
        EXPECT_NE(checked.output.find(finding), std::string::npos) << c.name << "\n" << checked.output;
        EXPECT_NE(checked.output.find(c.message), std::string::npos) << c.name << "\n" << checked.output;
        const auto out = folder / "out";
        fs::remove_all(out);
        const auto result = bench(runArguments(train, folder / "short.scn", out), folder);
        EXPECT_EQ(result.status, 1) << c.name << "\n" << result.output;
        EXPECT_NE(result.output.find("the run stops before camdrive loads. Correct this name (check lists every one):\n  " +
                                     finding),
                  std::string::npos)
            << c.name << "\n" << result.output;
        EXPECT_FALSE(fs::exists(out / "trace.csv")) << c.name;
        EXPECT_FALSE(fs::exists(out / "run")) << c.name;
    }
    fs::remove_all(folder);
}

// A file over 256 MiB that camdrive does not read (a video left beside the
// train, sparse or not) is refused by name rather than written out in full
// for every run; a sound of that size, which camdrive reads, is copied.
TEST(BenchRun, RefusesALargeFileCamdriveDoesNotRead) {
    const auto folder = workFolder("large-files");
    writeFile(folder / "short.scn", "spec 8\ninitialize\nframe time=0\nframes 10 step=20\n");
    const auto train = copyOfExampleTrain(folder);
    const uintmax_t large = (uintmax_t{256} << 20) + 1;
    fs::create_directories(train / "video");
    makeSparseFile(train / "video/cab view.mp4", large);
    auto result = bench(runArguments(train, folder / "short.scn", folder / "out") + " --no-audio", folder);
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find((train / "video/cab view.mp4").string() +
                                 " is larger than 256 MiB (257 MiB) and camdrive does not read it; the bench copies the "
                                 "train folder for every run: move it out of the train folder"),
              std::string::npos)
        << result.output;
    EXPECT_FALSE(fs::exists(trainCopy(folder / "out", train) / "video/cab view.mp4"));

    fs::remove_all(train / "video");
    makeSparseFile(train / "motor/blower.wav", large);
    result = bench(runArguments(train, folder / "short.scn", folder / "out") + " --no-audio", folder);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(fs::file_size(trainCopy(folder / "out", train) / "motor/blower.wav"), large);
    fs::remove_all(folder);
}

// What a run did that its author most likely did not mean is said after it.
TEST(BenchRun, WarnsWhereTheRunCannotBeWhatWasMeant) {
    const auto folder = workFolder("run-warnings");
    const auto train = copyOfExampleTrain(folder);
    fs::copy_file(WINDOWS_PLUGIN, train / "timerstop.dll");
    writeFile(train / "detailmodulesx64.txt", "timerstop.dll\r\n");
    writeFile(folder / "careless.scn", "spec 8\nframe time=0\nbrake 0\nreverser 1\npower 4\ndrive 2\n");
    auto result = bench(runArguments(train, folder / "careless.scn", folder / "out"), folder);
    ASSERT_EQ(result.status, 0) << result.output;
    const std::string scenario = (folder / "careless.scn").string();
    for (const std::string& expected :
         std::vector<std::string>{"run warnings: 4\n", scenario + ": the scenario never sends initialize",
          scenario + ": the doors start open and the scenario never closes them, so camdrive held the reverser at 0 all run",
          scenario + ": the highest power notch of the run is 4, so the camshaft never reaches its last position, which "
                     "needs notch 5",
          train.string() + "/timerstop.dll: the sub-plug-in of the module list cannot be loaded (detailmodulesx64.txt line 1)",
          "--sub-plugin"}) {
        EXPECT_NE(result.output.find(expected), std::string::npos) << expected << "\n" << result.output;
    }
    writeFile(folder / "careful.scn", "spec 8\ninitialize\nframe time=0\ndoorclose\nbrake 0\nreverser 1\npower 5\ndrive 2\n");
    fs::remove(train / "detailmodulesx64.txt");
    result = bench(runArguments(train, folder / "careful.scn", folder / "out"), folder);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("run warnings: 0\n"), std::string::npos) << result.output;
    fs::remove_all(folder);
}

// Links in a downloaded train folder that lead out of it: where the bench
// puts camdrive.so and the sub-plug-ins, the module list it appends to, the
// start-up log camdrive writes, a linked folder and a chain of links. Each
// is refused by name, and nothing outside the train and OUT changes.
TEST(BenchRun, NeverWritesThroughLinksOutOfTheTrain) {
    const auto folder = workFolder("links-out");
    const auto outside = folder / "outside";
    writeFile(outside / "plugin.so", "an author's file");
    writeFile(outside / "sub.so", "another file");
    writeFile(outside / "list.txt", "a list\r\n");
    writeFile(outside / "log.txt", "a log");
    writeFile(outside / "end.txt", "the end of a chain");
    fs::copy(fs::path(EXAMPLE_TRAIN) / "motor", outside / "sounds", fs::copy_options::recursive);
    const auto before = fingerprint(outside);
    writeFile(folder / "short.scn", "spec 8\ninitialize\nframe time=0\nframes 10 step=20\n");
    struct Case {
        const char* link;
        fs::path target;
    };
    const Case cases[] = {
        {"camdrive.so", outside / "plugin.so"},
        {"timerstop.so", outside / "sub.so"},
        {"detailmodulesx64.txt", outside / "list.txt"},
        {"XAudio2初期化ログ.txt", outside / "log.txt"},
        {"motor", outside / "sounds"},
        {"notch/chain", "../chain2"},  // notch/chain -> chain2 -> outside/end.txt
    };
    int n = 0;
    for (const auto& c : cases) {
        const auto train = folder / ("train" + std::to_string(n++));
        fs::copy(EXAMPLE_TRAIN, train, fs::copy_options::recursive);
        fs::remove_all(train / c.link);
        fs::create_symlink(c.target, train / c.link);
        if (std::string(c.link) == "notch/chain") fs::create_symlink(outside / "end.txt", train / "chain2");
        const auto result = bench(runArguments(train, folder / "short.scn", folder / "out"), folder);
        EXPECT_EQ(result.status, 1) << c.link << "\n" << result.output;
        const auto named = std::string(c.link) == "notch/chain" ? train / "chain2" : train / c.link;
        // The chain is refused at whichever of its links the copy meets first.
        const auto either = std::string(c.link) == "notch/chain" ? (train / c.link).string() : named.string();
        EXPECT_TRUE(result.output.find(named.string() + " is a link to ") != std::string::npos ||
                    result.output.find(either + " is a link to ") != std::string::npos)
            << c.link << "\n" << result.output;
        EXPECT_NE(result.output.find("outside the train folder"), std::string::npos) << result.output;
    }
    EXPECT_EQ(fingerprint(outside), before) << "a file outside the train and OUT changed";
    fs::remove_all(folder);
}

// Links that stay inside the train folder are followed: the run's copy holds
// what they point to, and the train folder is left as it was, though the
// bench writes camdrive.so, the sub-plug-in and the module list, and camdrive
// its log, where the train has links.
TEST(BenchRun, LinksInsideTheTrainKeepWorking) {
    const auto folder = workFolder("links-in");
    const auto train = copyOfExampleTrain(folder);
    fs::create_directories(train / "store");
    fs::rename(train / "motor", train / "store/motor");
    fs::create_symlink("store/motor", train / "motor");
    fs::rename(train / "kamujiku/watari.wav", train / "store/watari.wav");
    fs::create_symlink("watari.wav", train / "store/w2");
    fs::create_symlink("../store/w2", train / "kamujiku/watari.wav");
    fs::create_symlink("notch/notch.txt", train / "camdrive.so");
    fs::create_symlink("BenchHost.txt", train / "XAudio2初期化ログ.txt");
    writeFile(train / "store/list.txt", "");
    fs::create_symlink("store/list.txt", train / "detailmodulesx64.txt");
    writeFile(train / "store/ats.bin", "not a library");
    fs::create_symlink(train / "store/ats.bin", train / "timerstop.so");
    const auto before = fingerprint(train);
    const auto notch = readFile(train / "notch/notch.txt");
    const auto host = readFile(train / "BenchHost.txt");
    const auto result =
        bench(runArguments(train, fs::path(SOURCE_DIR) / "examples/station_run.scn", folder / "out"), folder);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("configuration errors: 0"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("motor/motor.wav"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("kamujiku/watari.wav"), std::string::npos) << result.output;
    EXPECT_EQ(fingerprint(train), before);
    EXPECT_EQ(readFile(train / "notch/notch.txt"), notch);
    EXPECT_EQ(readFile(train / "BenchHost.txt"), host);
    EXPECT_TRUE(linksIn(folder / "out/run").empty());
    EXPECT_TRUE(fs::is_regular_file(trainCopy(folder / "out", train) / "motor/motor.wav"));
    fs::remove_all(folder);
}

// What the train folder holds that cannot be copied, and scripts that are no
// files, are refused by name before anything runs.
TEST(BenchRun, RefusesWhatItCannotCopyOrReadNamingIt) {
    const auto folder = workFolder("uncopyable");
    writeFile(folder / "short.scn", "frame\n");
    const auto fifoScript = folder / "fifo.scn";
    ASSERT_EQ(mkfifo(fifoScript.c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        fs::path scenario;
        std::string message;  // after the train's path
    };
    const Case cases[] = {
        {"fifo", [](const fs::path& t) {
             fs::remove(t / "BenchHost.txt");
             ASSERT_EQ(mkfifo((t / "BenchHost.txt").c_str(), 0600), 0);
         }, {},
         "/BenchHost.txt is a FIFO, not a file or folder; remove it from the train folder"},
        {"socket",
         [](const fs::path& t) {
             const int s = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const auto path = (t / "notch/sock").string();
             ASSERT_LT(path.size(), sizeof address.sun_path);
             std::strcpy(address.sun_path, path.c_str());
             ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             close(s);
         },
         {}, "/notch/sock is a socket, not a file or folder"},
        {"loop", [](const fs::path& t) { fs::create_symlink("..", t / "notch/up"); }, {},
         "/notch/up is a link to "},
        {"self", [](const fs::path& t) { fs::create_symlink("self", t / "self"); }, {},
         "/self is a link in a loop of links"},
        {"zero", [](const fs::path&) {}, "/dev/zero", ""},
        {"fifo-script", [](const fs::path&) {}, fifoScript, ""},
    };
    for (const auto& c : cases) {
        // Each train in a folder of its own, beside which ../common lies.
        const auto train = folder / c.name / "train";
        fs::create_directories(train.parent_path());
        fs::copy(EXAMPLE_TRAIN, train, fs::copy_options::recursive);
        c.make(train);
        const auto scenario = c.scenario.empty() ? folder / "short.scn" : c.scenario;
        const auto result = bench(runArguments(train, scenario, folder / "out"), folder);
        EXPECT_EQ(result.status, 1) << c.name << "\n" << result.output;
        const auto expected = c.message.empty() ? scenario.string() + " is not a script file" : train.string() + c.message;
        EXPECT_NE(result.output.find(expected), std::string::npos) << expected << "\n" << result.output;
    }
    fs::remove_all(folder);
}

// OUT_FOLDER/run is the bench's: it empties it for every run, but only of
// what it made there itself.
TEST(BenchRun, RerunsKeepWorkTheBenchDidNotMake) {
    const auto folder = workFolder("rerun");
    const auto out = folder / "out";
    writeFile(folder / "short.scn", "spec 8\ninitialize\nframe time=0\nframes 10 step=20\n");
    const auto run = [&] { return bench(runArguments(EXAMPLE_TRAIN, folder / "short.scn", out), folder); };
    writeFile(out / "run/mywork/notes.txt", "my notes");
    auto result = run();
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find((out / "run").string() + " is not empty and camdrive-bench did not make it (it holds mywork"),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("move what it holds elsewhere, or give another OUT_FOLDER"), std::string::npos);
    EXPECT_EQ(readFile(out / "run/mywork/notes.txt"), "my notes");

    fs::remove_all(out / "run/mywork");
    result = run();
    ASSERT_EQ(result.status, 0) << result.output;  // an empty run folder is taken
    result = run();
    ASSERT_EQ(result.status, 0) << result.output;  // and the bench's own is emptied again
    const auto copy = trainCopy(out, EXAMPLE_TRAIN);
    EXPECT_TRUE(fs::exists(copy / "XAudio2初期化ログ.txt"));

    writeFile(out / "run/mywork/notes.txt", "my notes");
    writeFile(copy / "notch/mine.csv", "mine");
    result = run();
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find((out / "run").string() + " holds what camdrive-bench did not make ("), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("notch/mine.csv"), std::string::npos) << result.output;
    EXPECT_EQ(readFile(out / "run/mywork/notes.txt"), "my notes");
    EXPECT_EQ(readFile(copy / "notch/mine.csv"), "mine");
    EXPECT_TRUE(fs::exists(copy / "notch/notch.txt")) << "nothing is removed when the run is refused";

    // A run folder that is a link leads elsewhere: refused, and left alone.
    writeFile(folder / "elsewhere/keep.txt", "keep");
    fs::remove_all(out / "run");
    fs::create_directory_symlink(folder / "elsewhere", out / "run");
    result = run();
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find((out / "run").string() + " is not a folder"), std::string::npos) << result.output;
    EXPECT_EQ(fingerprint(folder / "elsewhere"), "keep.txt = keep\n");
    fs::remove_all(folder);
}

// Whatever the train folder's place among the outputs (the stems folder,
// behind a link to OUT_FOLDER, a run's copy compare would write into), the
// command is refused by the path before it writes anything there.
TEST(BenchRun, WritesNothingIntoATrainFolderWhereverItLies) {
    const auto folder = workFolder("train-among-outputs");
    writeFile(folder / "short.scn", "spec 8\ninitialize\nframe time=0\nframes 10 step=20\n");
    const auto scenario = folder / "short.scn";
    struct Case {
        const char* name;
        fs::path kept;  // the folder that must stay as it was
        std::string arguments;
        std::string message;
    };
    // The train as OUT_FOLDER/stems of a run with --stems.
    const auto stemsOut = folder / "stems-out";
    const auto stemsTrain = stemsOut / "stems";
    fs::create_directories(stemsOut);
    fs::copy(EXAMPLE_TRAIN, stemsTrain, fs::copy_options::recursive);
    // OUT_FOLDER inside the train, reached through a link.
    const auto linkedTrain = copyOfExampleTrain(folder);
    fs::create_directory_symlink(linkedTrain, folder / "to-train");
    // compare writing into a run's copy of its train.
    const auto runOut = folder / "a";
    ASSERT_EQ(bench(runArguments(EXAMPLE_TRAIN, scenario, runOut) + " --no-audio", folder).status, 0);
    const Case cases[] = {
        {"stems", stemsTrain, runArguments(stemsTrain, scenario, stemsOut) + " --stems",
         "cannot write " + stemsTrain.string() + ": it lies in the train folder " + stemsTrain.string()},
        {"run-through-link", linkedTrain, runArguments(linkedTrain, scenario, folder / "to-train/out"),
         "it lies in the train folder " + linkedTrain.string()},
        {"curves-through-link", linkedTrain,
         "curves '" + linkedTrain.string() + "' '" + (folder / "to-train/pictures").string() + "'",
         "it lies in the train folder " + linkedTrain.string()},
        {"compare", runOut / "run",
         "compare '" + runOut.string() + "' '" + runOut.string() + "' '" + (runOut / "run/compared").string() + "'",
         "it lies in the run folder " + (runOut / "run").string()},
    };
    for (const auto& c : cases) {
        const auto before = fingerprint(c.kept);
        const auto result = bench(c.arguments, folder);
        EXPECT_NE(result.status, 0) << c.name << "\n" << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << c.name << ": " << c.message << "\n" << result.output;
        EXPECT_NE(result.output.find("give another OUT_FOLDER"), std::string::npos) << c.name << "\n" << result.output;
        EXPECT_TRUE(fingerprint(c.kept) == before) << c.name << ": the folder changed";
    }
    EXPECT_FALSE(fs::exists(stemsOut / "trace.csv")) << "refused before anything was written";
    EXPECT_FALSE(fs::exists(stemsOut / "run"));
    // The run's copy stays the bench's own: the next run into it goes ahead.
    EXPECT_EQ(bench(runArguments(EXAMPLE_TRAIN, scenario, runOut) + " --no-audio", folder).status, 0);
    fs::remove_all(folder);
}

// The list of what the bench made keeps every file name a train may hold
// (a line break, a carriage return, bytes that are no UTF-8, a % that reads
// like an escape), so the next run into the same OUT_FOLDER goes ahead; and
// a run folder listed by an earlier bench, without escapes, is still taken.
TEST(BenchRun, RerunsWhateverTheTrainsFileNames) {
    const auto folder = workFolder("rerun-names");
    writeFile(folder / "short.scn", "spec 8\ninitialize\nframe time=0\nframes 10 step=20\n");
    const auto train = copyOfExampleTrain(folder);
    const std::vector<std::string> names = {"line\nbreak.txt", "carriage\rreturn.txt", "tab\tand\x7f.txt",
                                            "latin1 \xe9t\xe9.txt", "100%0A.txt", "%.txt", "%25"};
    for (const auto& name : names) writeFile(train / "notes" / name, name);
    const auto out = folder / "out";
    for (int run = 1; run <= 2; ++run) {
        const auto result = bench(runArguments(train, folder / "short.scn", out) + " --no-audio", folder);
        ASSERT_EQ(result.status, 0) << "run " << run << "\n" << result.output;
    }
    for (const auto& name : names) EXPECT_EQ(readFile(trainCopy(out, train) / "notes" / name), name);

    const auto earlier = folder / "earlier";
    ASSERT_EQ(bench(runArguments(EXAMPLE_TRAIN, folder / "short.scn", earlier) + " --no-audio", folder).status, 0);
    const auto mark = earlier / "run/.camdrive-bench-made";
    const auto listed = readFile(mark);
    ASSERT_NE(listed.find('\n'), std::string::npos);
    writeFile(mark, "camdrive-bench made these in this folder and removes them before its next run:" +
                        listed.substr(listed.find('\n')));
    const auto result = bench(runArguments(EXAMPLE_TRAIN, folder / "short.scn", earlier) + " --no-audio", folder);
    EXPECT_EQ(result.status, 0) << result.output;
    fs::remove_all(folder);
}

// Every output that cannot be written fails the run by its path, and the
// plot's path is no pattern to PLplot, which never reads standard input:
// here a file name waits there for it.
TEST(BenchRun, FailsNamingAnOutputItCannotWrite) {
    const auto folder = workFolder("outputs");
    writeFile(folder / "short.scn", "spec 8\ninitialize\nframe time=0\nframes 10 step=20\n");
    const std::string offered = "yes '" + (folder / "offered.png").string() + "'";
    for (const char* name : {"trace.csv", "trace.txt", "run.wav", "run.png"}) {
        const auto out = folder / (std::string("out-") + name);
        fs::create_directories(out / name);
        const auto result = bench(runArguments(EXAMPLE_TRAIN, folder / "short.scn", out), folder, offered);
        EXPECT_EQ(result.status, 1) << name << "\n" << result.output;
        EXPECT_NE(result.output.find("cannot write " + (out / name).string()), std::string::npos) << result.output;
    }
    const auto out = folder / "out%n%d";
    const auto result = bench(runArguments(EXAMPLE_TRAIN, folder / "short.scn", out), folder, offered);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_GT(fs::file_size(out / "run.png"), 10000u);
    EXPECT_FALSE(fs::exists(folder / "offered.png"));
    fs::remove_all(folder);
}

// The author's own paths in the run's errors, not the run folder's.
TEST(BenchRun, NamesTheAuthorsFilesInItsErrors) {
    const auto folder = workFolder("author-paths");
    const auto train = copyOfExampleTrain(folder);
    makeSparseFile(train / "BenchHost.txt", (uintmax_t{16} << 20) + 1);
    writeFile(train / "notch/power_params.csv", "RequiredNotch_Up, 1, two\n");
    writeFile(folder / "short.scn", "spec 8\ninitialize\nframe time=0\n");
    const auto result = bench(runArguments(train, folder / "short.scn", folder / "out"), folder);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find((train / "BenchHost.txt").string() + ": larger than 16 MiB"), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find((train / "notch/power_params.csv").string()), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find((folder / "out/run").string() + "/"), std::string::npos) << result.output;
    fs::remove_all(folder);
}

// A train's module list runs its own code in the bench: the summary names
// every library by the author's path, and --no-sub-plugins leaves the list out.
TEST(BenchRun, ListsTheLibrariesTheTrainLoaded) {
    const auto folder = workFolder("libraries");
    const auto train = copyOfExampleTrain(folder);
    fs::create_directories(train / "ats");
    fs::copy_file(fs::path(PLUGIN_DIR) / "timerstop.so", train / "ats/timerstop.so");
    writeFile(train / "detailmodulesx64.txt", "ats/timerstop.so\r\n");
    writeFile(folder / "short.scn", "spec 8\ninitialize\nframe time=0\n");
    const std::string base = "run '" + train.string() + "' '" + (folder / "short.scn").string() + "' '" +
                             (folder / "out").string() + "'";
    const std::string heading = "libraries the train's module list loaded (their code ran in the bench):\n";
    auto result = bench(base, folder);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find(heading + "  " + (train / "ats/timerstop.so").string() + "\n"), std::string::npos)
        << result.output;
    result = bench(base + " --no-sub-plugins", folder);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find(heading + "  none\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("note: camdrive hosts no sub-plug-in"), std::string::npos) << result.output;
    const auto recorder = fs::path(PLUGIN_DIR) / "recorder_a.so";
    result = bench(base + " --no-sub-plugins --sub-plugin '" + recorder.string() + "'", folder);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find(heading + "  " + recorder.string() + "\nsounds"), std::string::npos) << result.output;
    fs::remove_all(folder);
}

// The host's clock wraps at 2^31 ms, and the bench's run goes on across it.
TEST(BenchRun, ClockWrapsAsTheHostsDoes) {
    const auto folder = workFolder("wrap");
    writeFile(folder / "wrap.scn", "spec 8\ninitialize\nframe time=2147483000\ndrive 1\n");
    const auto result = bench(runArguments(EXAMPLE_TRAIN, folder / "wrap.scn", folder / "out"), folder);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("duration: 1.0 s in 61 frames"), std::string::npos) << result.output;
    const Csv csv = readCsv(folder / "out/trace.csv");
    ASSERT_EQ(csv.rows.size(), 61u);
    EXPECT_EQ(csv.rows[0][0], "2147483000");
    EXPECT_EQ(csv.rows.back()[0], std::to_string(2147483000LL + 1000 - 4294967296LL));
    fs::remove_all(folder);
}

// The trace, its CSV and the plot's data go out or stay bounded as the run
// goes: a million frames take no more memory than a few.
TEST(BenchRun, LongRunsKeepMemoryFlat) {
#ifdef TESTBENCH_SANITIZED
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory, so its peak says nothing here";
#endif
    const auto folder = workFolder("long");
    writeFile(folder / "long.scn", "spec 8\ninitialize\nframe time=0 speed=20 current=100\nframes 1000000 step=0\n");
    const auto result = bench(runArguments(EXAMPLE_TRAIN, folder / "long.scn", folder / "out"), folder);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_GT(fs::file_size(folder / "out/trace.txt"), 50'000'000u);
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    EXPECT_LT(usage.ru_maxrss, 150 * 1024) << "peak resident kB of the bench";
    fs::remove_all(folder);
}

TEST(BenchCheck, NamesEveryFileItCannotReadAndFinishesItsReport) {
    const auto folder = workFolder("check-unreadable");
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* message;
    };
    const Case cases[] = {
        {"fifo", [](const fs::path& t) {
             fs::remove(t / "BenchHost.txt");
             ASSERT_EQ(mkfifo((t / "BenchHost.txt").c_str(), 0600), 0);
         },
         "BenchHost.txt: not a regular file (a device or a pipe); put a text file there"},
        {"large", [](const fs::path& t) { makeSparseFile(t / "BenchHost.txt", (uintmax_t{16} << 20) + 1); },
         "BenchHost.txt: larger than 16 MiB"},
        {"list", [](const fs::path& t) { makeSparseFile(t / "detailmodulesx64.txt", uintmax_t{64} << 20); },
         "detailmodulesx64.txt: larger than 16 MiB"},
        {"notch", [](const fs::path& t) {
             fs::remove(t / "notch/notch.txt");
             ASSERT_EQ(mkfifo((t / "notch/notch.txt").c_str(), 0600), 0);
         },
         "notch/notch.txt: not a regular file"},
    };
    for (const auto& c : cases) {
        // Each train in a folder of its own, beside which ../common lies.
        const auto train = folder / c.name / "train";
        fs::create_directories(train.parent_path());
        fs::copy(EXAMPLE_TRAIN, train, fs::copy_options::recursive);
        c.make(train);
        const auto result = bench("check '" + train.string() + "'", folder);
        EXPECT_EQ(result.status, 1) << c.name << "\n" << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << c.name << "\n" << result.output;
        EXPECT_NE(result.output.find("\nconfiguration errors: "), std::string::npos) << c.name << "\n" << result.output;
    }
    fs::remove_all(folder);
}

// The command line: help for the program and each command, the version,
// and a mistake named exactly with exit status 2 (the run itself: 0 or 1).
TEST(BenchCommandLine, HelpsAndNamesEachMistake) {
    const auto folder = workFolder("command-line");
    writeFile(folder / "short.scn", "spec 8\ninitialize\nframe time=0\n");
    const std::string good = "run '" + std::string(EXAMPLE_TRAIN) + "' '" + (folder / "short.scn").string() + "' '" +
                             (folder / "out").string() + "'";
    struct Case {
        std::string arguments;
        int status;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"--help", 0, {"Usage: camdrive-bench [OPTIONS]", "check", "run", "--version"}},
        {"run --help", 0, {"camdrive-bench run [OPTIONS] TRAIN_FOLDER SCENARIO OUT_FOLDER", "--sub-plugin LIBRARY",
                           "--no-sub-plugins", "--plugin CAMDRIVE_SO", "--from SECONDS", "--to SECONDS"}},
        {"check --help", 0, {"camdrive-bench check [OPTIONS] TRAIN_FOLDER"}},
        {"--version", 0, {std::string("camdrive-bench ") + BENCH_VERSION + "\n"}},
        {"", 2, {"camdrive-bench: give a command: run, check, curves or compare\n", "Run 'camdrive-bench --help'"}},
        {"drive x", 2, {"camdrive-bench: unknown command drive: the commands are run, check, curves and compare\n"}},
        {"check", 2, {"camdrive-bench check: TRAIN_FOLDER is required\n", "Run 'camdrive-bench check --help'"}},
        {"check a b", 2, {"camdrive-bench check: one argument too many: b\n"}},
        {"run a b", 2, {"camdrive-bench run: OUT_FOLDER is required\n", "Run 'camdrive-bench run --help'"}},
        {good + " --frm 3", 2, {"camdrive-bench run: unknown option --frm (did you mean --from?)\n"}},
        {good + " --sub-plugins x", 2, {"camdrive-bench run: unknown option --sub-plugins (did you mean --sub-plugin?)\n"}},
        {good + " --sub-plugin", 2, {"camdrive-bench run: --sub-plugin: 1 required LIBRARY missing\n"}},
        {good + " --sub-plugin x y", 2, {"camdrive-bench run: one argument too many: y\n"}},
        {good + " --plugin", 2, {"camdrive-bench run: --plugin: 1 required CAMDRIVE_SO missing\n"}},
        {good + " --from -1", 2, {"--from: needs seconds from the run's start, 0 or more (like 12.5), not -1\n"}},
        {good + " --to 1s", 2, {"--to: needs seconds from the run's start, 0 or more (like 12.5), not 1s\n"}},
        {good + " --from 5 --to 3", 2, {"camdrive-bench run: --to 3 must be later than --from 5\n"}},
        // Every option as before, in any order, and the window.
        {good + " --no-sub-plugins --sub-plugin '" + PLUGIN_DIR + "/timerstop.so' --plugin '" + PLUGIN_DIR +
             "/camdrive.so' --sub-plugin='" + PLUGIN_DIR + "/recorder_a.so' --from 0 --to 0.5",
         0, {"timerstop.so\n", "recorder_a.so\n", "plot:  "}},
    };
    for (const auto& c : cases) {
        const auto result = bench(c.arguments, folder);
        EXPECT_EQ(result.status, c.status) << c.arguments << "\n" << result.output;
        for (const auto& message : c.messages) {
            EXPECT_NE(result.output.find(message), std::string::npos) << c.arguments << "\n" << result.output;
        }
    }
    fs::remove_all(folder);
}
