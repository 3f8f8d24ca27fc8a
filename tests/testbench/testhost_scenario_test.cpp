// The test host's scenario scripts, which the bench shares: how numbers
// read, what a script may ask for, and the host's clock round its int32 circle.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/testhost/scenario.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so the searches in it below fail rather
// than this helper.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The process id in the name keeps test processes running at the same time apart. What an earlier
// process with the same id left is removed first, so the folder starts empty; the caller removes
// it at its end, and a failed ASSERT before that leaves it in place.
fs::path workFolder(const std::string& name) {
    auto folder = fs::path(WORK_DIR) / (name + "-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// The error of a script, or "" when it parses.
std::string parseError(const std::string& script) {
    try {
        // Only ScenarioError becomes text; an exception of another type leaves the helper and
        // fails the test.
        testhost::parseScenario(script);
    } catch (const testhost::ScenarioError& error) {
        return error.what();
    }
    return "";
}

}  // namespace

TEST(Scenario, ReadsIntegersStrictlyOverTheWholeOfInt32) {
    // The sign stands before the 0x. The magnitude 2147483648 (0x80000000) fits only with a minus,
    // as int32 reaches one further below zero than above.
    const std::pair<const char*, int32_t> good[] = {
        {"5", 5},           {"-5", -5},           {"+5", 5},          {"0x10", 16},
        {"-0x10", -16},     {"0X7fffffff", INT32_MAX}, {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN}, {"-0x80000000", INT32_MIN}, {"0", 0}, {"-0", 0}, {"007", 7},
    };
    for (const auto& [text, value] : good) {
        const auto steps = testhost::parseScenario(std::string("power ") + text + "\n");
        ASSERT_EQ(steps.size(), 1u) << text;
        EXPECT_EQ(steps[0].ints[0], value) << text;
    }
    // Refused are a second sign, a sign after the 0x, values one past either end, one too long
    // even for 64 bits, a sign or prefix without digits, and anything left over after the digits.
    for (const char* text : {"--5", "0x-5", "-0x-5", "+-5", "-+5", "++5", "0x+5", "2147483648", "-2147483649",
                             "0x80000000", "-0x80000001", "99999999999999999999", "-", "+", "0x", "-0x", "5x",
                             "0x5g", "1e3", "5.0", "0b1"}) {
        const auto error = parseError(std::string("power ") + text + "\n");
        // rfind with position 0 tests the start of the message alone; what follows it is left
        // open.
        EXPECT_EQ(error.rfind("line 1: not a number", 0), 0u) << text << ": " << error;
    }
    // The same reading for every integer of a script.
    EXPECT_EQ(parseError("frame\nframe time=--5\n").rfind("line 2: not a number", 0), 0u);
    EXPECT_EQ(parseError("frames 0x-5 step=1\n").rfind("line 1: not a number", 0), 0u);
}

TEST(Scenario, RefusesNegativeStepsAndMoreThanTenMillionFrames) {
    EXPECT_EQ(parseError("frame\nframes 3 step=-1000\n"), "line 2: frames needs a step of 0 ms or more, got -1000");
    EXPECT_EQ(parseError("frames 3 step=0\n"), "");
    EXPECT_EQ(parseError("frames 9999999 step=1\nframe\n"), "");
    EXPECT_EQ(parseError("frames 9999999 step=1\nframe\n\nframe\n"), "line 4: the script has more than 10 million frames");
    EXPECT_EQ(parseError("frames 2147483647 step=0\n"), "line 1: the script has more than 10 million frames");
}

// Through the test host itself, on the recording plug-in, which logs the
// time and location of every frame it is given.
TEST(Scenario, ClockWrapsAsTheHostsInt32Clock) {
    const auto folder = workFolder("clock-wrap");
    fs::copy_file(fs::path(PLUGIN_DIR) / "recorder_a.so", folder / "recorder_a.so");
    // 2147483000 + 1000 is 2147484000, past INT32_MAX, and less 2^32 it is -2147483296. The last
    // frame gives neither speed nor location: the speed stays 36 and the location moves on from 0.
    std::ofstream(folder / "wrap.scn") << "frame time=2147483000 speed=36 location=0\n"
                                          "frames 3 step=1000\n"
                                          "frame time=2147483647 location=0\n"
                                          "frame time=-2147483647\n";
    const std::string command = std::string("'") + TESTHOST + "' '" + (folder / "recorder_a.so").string() + "' '" +
                                (folder / "wrap.scn").string() + "' '" + (folder / "trace.txt").string() + "'";
    // The status is 0 only when the shell ran the test host and that exited with 0.
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto trace = readFile(folder / "trace.txt");
    for (const char* time : {"frame 1 time=2147483000:", "frame 2 time=-2147483296:", "frame 3 time=-2147482296:",
                             "frame 4 time=-2147481296:", "frame 5 time=2147483647:", "frame 6 time=-2147483647:"}) {
        EXPECT_NE(trace.find(time), std::string::npos) << time << "\n" << trace;
    }
    // 36 km/h is 10 m a second: over the wrap the train goes 10 m a frame,
    // and from 2147483647 to -2147483647 (2 ms) 2 cm.
    const auto log = readFile(folder / "subplugins.log");
    for (const char* location : {"location=10 speed=36 time=-2147483296", "location=30 speed=36 time=-2147481296",
                                 "location=0.02 speed=36 time=-2147483647"}) {
        EXPECT_NE(log.find(location), std::string::npos) << location << "\n" << log;
    }
    fs::remove_all(folder);
}

// The trace goes to its file as the run goes: two million frames take no
// more memory than a few.
TEST(Scenario, TraceOfALongRunIsWrittenAsItGoes) {
#ifdef TESTBENCH_SANITIZED
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory, so its peak says nothing here";
#endif
    const auto folder = workFolder("long-trace");
    std::ofstream(folder / "long.scn") << "frame time=0\nframes 2000000 step=1\n";
    const std::string command = std::string("'") + TESTHOST + "' '" + PLUGIN_DIR + "/timerstop.so' '" +
                                (folder / "long.scn").string() + "' '" + (folder / "trace.txt").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Over 50 bytes a frame on average: a trace this size held in memory would by itself break the
    // 64 MiB limit below.
    EXPECT_GT(fs::file_size(folder / "trace.txt"), 100'000'000u);
    rusage usage{};
    // This covers children already waited for, which std::system has done, and ru_maxrss is the
    // peak of the largest one, not a sum. Test hosts run earlier by this same process count as
    // well.
    getrusage(RUSAGE_CHILDREN, &usage);
    EXPECT_LT(usage.ru_maxrss, 64 * 1024) << "peak resident kB of the test host";
    fs::remove_all(folder);
}

TEST(Scenario, ScriptFilesAreBoundedAndNamedInErrors) {
    const auto folder = workFolder("script-files");
    const auto fifo = folder / "fifo.scn";
    // Opening a fifo to read blocks until a writer comes, and none does here, so the file's kind
    // has to be checked before a blocking open.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto big = folder / "big.scn";
    std::ofstream(big).close();
    // One byte over the limit, set by size alone without writing the content.
    fs::resize_file(big, (size_t{16} << 20) + 1);
    // /dev/zero never ends, so reading it to its end would not return.
    for (const auto& [file, message] : {std::pair{fifo, "is not a script file"}, std::pair{big, "is larger than 16 MiB"},
                                        std::pair{fs::path("/dev/zero"), "is not a script file"},
                                        std::pair{folder, "is not a script file"}}) {
        try {
            testhost::readScenarioFile(file);
            ADD_FAILURE() << file;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()).rfind(file.string() + " " + message, 0), 0u) << error.what();
        }
    }
    fs::remove_all(folder);
}
