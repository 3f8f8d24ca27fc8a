// camdrive-bench run and check, through the built program.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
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

struct Result {
    int status = -1;
    std::string output;
};

Result bench(const std::string& arguments, const fs::path& folder) {
    const auto output = folder / "output.txt";
    const std::string command = std::string("'") + BENCH + "' " + arguments + " > '" + output.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(output)};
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

// The 16-bit samples of the bench's WAV (its header is the plain 44 bytes).
std::vector<int16_t> wavSamples(const fs::path& path, uint16_t& channels) {
    const std::string bytes = readFile(path);
    EXPECT_GE(bytes.size(), 44u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    channels = static_cast<uint16_t>(static_cast<uint8_t>(bytes[22]) | static_cast<uint8_t>(bytes[23]) << 8);
    std::vector<int16_t> samples((bytes.size() - 44) / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[44 + 2 * i]) |
                                          static_cast<uint8_t>(bytes[45 + 2 * i]) << 8);
    }
    return samples;
}

// Every frame's stretch of the WAV (from the previous frame's audio_end to
// its own) is silent exactly when the trace says no voice sounded in it.
// Returns the numbers of sounding and of silent stretches seen.
std::pair<int, int> expectWavFollowsTrace(const fs::path& out) {
    const Csv csv = readCsv(out / "trace.csv");
    uint16_t channels = 0;
    const auto samples = wavSamples(out / "run.wav", channels);
    EXPECT_GT(channels, 0);
    const size_t endColumn = csv.column("audio_end");
    const size_t soundingColumn = csv.column("sounding");
    size_t begin = 0;
    int sounding = 0, silent = 0;
    for (const auto& row : csv.rows) {
        const size_t end = std::stoull(row[endColumn]) * channels;
        EXPECT_LE(end, samples.size());
        if (end <= begin || end > samples.size()) continue;
        int peak = 0;
        for (size_t i = begin; i < end; ++i) peak = std::max(peak, std::abs(int{samples[i]}));
        if (row[soundingColumn] == "1") {
            ++sounding;
            EXPECT_GT(peak, 30) << "silent at " << row[0] << " ms though a voice sounds";
        } else {
            ++silent;
            EXPECT_EQ(peak, 0) << "sound at " << row[0] << " ms though no voice sounds";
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

// The test host's raw frame fields reach camdrive, and the host model
// carries on from what they set.
TEST(BenchRun, RawFramesAndDrivenFramesShareOneRun) {
    const auto folder = workFolder("raw");
    writeFile(folder / "raw.scn",
              "spec 8\ninitialize\nreverser 1\nframe time=1000 speed=36 current=0 bc=0 mr=800 bp=490 sap=0\n"
              "frames 2 step=50 current=120.5 bc=42\npower 0\ndrive 0.2 step=30,20\n");
    const auto result = bench(runArguments(EXAMPLE_TRAIN, folder / "raw.scn", folder / "out"), folder);
    ASSERT_EQ(result.status, 0) << result.output;
    const Csv csv = readCsv(folder / "out/trace.csv");
    ASSERT_EQ(csv.rows.size(), 11u);
    const std::vector<std::string> times = {"1000", "1050", "1100", "1130", "1150", "1180",
                                            "1200", "1230", "1250", "1280", "1300"};
    for (size_t i = 0; i < times.size(); ++i) EXPECT_EQ(csv.rows[i][0], times[i]);
    EXPECT_EQ(csv.rows[2][csv.column("current_a")], "120.500");
    EXPECT_EQ(csv.rows[2][csv.column("bc_kpa")], "42.000");
    // Coasting from 36 km/h on the model: slowing a little, the cylinder
    // exhausting, the current dying away frame by frame to exactly zero.
    const size_t current = csv.column("current_a");
    EXPECT_GT(std::stod(csv.rows[4][current]), 0.0);
    for (size_t i = 3; i < 11; ++i) {
        const double now = std::stod(csv.rows[i][current]);
        const double before = std::stod(csv.rows[i - 1][current]);
        EXPECT_TRUE(now < before || (now == 0.0 && before == 0.0)) << csv.rows[i][0];
    }
    EXPECT_EQ(csv.rows[10][current], "0.000");
    const double speed = std::stod(csv.rows[10][csv.column("speed_kmh")]);
    EXPECT_LT(speed, 36.0);
    EXPECT_GT(speed, 35.5);
    EXPECT_LT(std::stod(csv.rows[10][csv.column("bc_kpa")]), 42.0);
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

TEST(BenchCheck, ExampleTrainPasses) {
    const auto folder = workFolder("check-example");
    const auto result = bench(std::string("check '") + EXAMPLE_TRAIN + "'", folder);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("configuration errors: 0"), std::string::npos);
    EXPECT_NE(result.output.find("power current curves: 11 positions"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("motor sounds (AtsMotorConfig.txt): 3"), std::string::npos);
    EXPECT_NE(result.output.find("kamujiku/watari.wav        present"), std::string::npos);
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
                                 "BenchHost.txt(3): unknown key Mas", "BenchHost.txt(4): out of range",
                                 "detailmodulesx64.txt(1): names ats/none.so, which is missing",
                                 "kamujiku/watari.wav        missing", "configuration errors: 7"}) {
        EXPECT_NE(result.output.find(expected), std::string::npos) << expected << "\n" << result.output;
    }
    fs::remove_all(folder);
}
