// Hostile train folders: the example train with one file replaced by
// something a careless or malicious train author could put there. The real
// camdrive library beside each folder is loaded and driven through a short
// run in a child process; each case must end within the time and memory
// bounds below, with legal outputs, and with what the log must say.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/plugin_api.h"
#include "run_bounded.h"
#include "tools/testhost/plugin_library.h"

namespace fs = std::filesystem;

namespace {

// Bounds of one hostile folder's Load, run and Dispose (generous: they catch
// hangs and runaway reads, not slowness; the sanitizer build gets three
// times as much).
#ifdef RELIABILITY_SANITIZED
constexpr double kTimeBoundSeconds = 60.0;
constexpr double kMemoryBoundMb = 1536.0;
#else
constexpr double kTimeBoundSeconds = 20.0;
// Compared with the child's peak resident memory. It is over twenty times the size of a huge file,
// so a few copies of one fit, while collecting /dev/zero without end does not.
constexpr double kMemoryBoundMb = 512.0;
#endif

constexpr const char* kLogName = "XAudio2初期化ログ.txt";
constexpr size_t kHugeBytes = 24u << 20;      // "huge" files: 24 MB
constexpr size_t kLongLineBytes = 4u << 20;   // one line of 4 MB

// A file that cannot be opened gives an empty string and no error, so a case for a file the train
// lacks starts from empty text, and a log that was not written simply contains nothing.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// ---- What a case puts into the folder -------------------------------------

using Maker = std::function<void(const fs::path& folder)>;

// The seed is fixed, so each run writes the same 4096 bytes and a failure can be repeated. Bits 16
// to 23 are taken because the low bits of such a generator repeat after a short period: the first
// step from 7 gives 3429651764, whose byte there is 0x6C.
std::string binaryBytes() {
    std::string bytes;
    uint32_t x = 7;
    for (int i = 0; i < 4096; ++i) {
        x = x * 1103515245u + 12345u;
        bytes.push_back(static_cast<char>(x >> 16));
    }
    // Guarantees a zero byte near the start, whatever the generator delivers.
    bytes[10] = '\0';
    return bytes;
}

// Little-endian with a byte order mark: "ab" becomes FF FE 61 00 62 00. Each input byte becomes a
// unit of its own, which is right for ASCII only.
std::string utf16(const std::string& ascii) {
    std::string bytes = "\xFF\xFE";
    for (char c : ascii) {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    return bytes;
}

// Invalid UTF-8 in the middle of the file's second line.
std::string withInvalidUtf8(const std::string& text) {
    std::string result = text;
    const size_t secondLine = result.find('\n');
    // The position is one character into the second line: in "ab\ncdef" the newline is at 2, so
    // the bytes go in at 4, between c and d. Text without a newline gets them at its front.
    result.insert(secondLine == std::string::npos ? 0 : secondLine + 2, "\xC3\x28\xFF\xFE\xED\xA0\x80");
    return result;
}

// Every number replaced by one that is not finite or too big for its type.
std::string withHostileNumbers(const std::string& text) {
    static const char* const numbers[] = {"nan", "inf", "-inf", "1e39", "-1e39", "1e400", "99999999999999999999",
                                          "-2147483649", "0x7fffffff", "-nan"};
    // The word boundaries leave digits inside names alone, such as the 1 in start1.wav, but a key
    // that is a plain number is replaced like a value. Static, so that the expression is compiled
    // once.
    static const std::regex number(R"(-?\b[0-9]+(\.[0-9]+)?\b)");
    std::string result;
    size_t next = 0;
    auto begin = std::sregex_iterator(text.begin(), text.end(), number);
    size_t last = 0;
    // Here last is the index just past the previous number, so each round copies the text between
    // two numbers and then a replacement. "h,10,20" becomes "h,nan,inf"; the eleventh number
    // starts the list again with nan.
    for (auto it = begin; it != std::sregex_iterator(); ++it) {
        result += text.substr(last, static_cast<size_t>(it->position()) - last);
        result += numbers[next++ % (sizeof numbers / sizeof numbers[0])];
        last = static_cast<size_t>(it->position() + it->length());
    }
    return result + text.substr(last);
}

// The original content stays in front and is still read; the padding follows it and overshoots
// kHugeBytes by less than one comment line.
std::string hugeFile(const std::string& text) {
    std::string result = text;
    result.reserve(kHugeBytes + 64);
    const std::string comment = "; a comment line that only makes the file big, over and over again...\n";
    while (result.size() < kHugeBytes) result += comment;
    return result;
}

// The added row has a readable first field and a second one of 4194304 digits, far beyond what a
// float can hold.
std::string longLine(const std::string& text) { return text + "1," + std::string(kLongLineBytes, '9') + "\n"; }

// A header and the rows 0, 40, 80 and 120, each with 5000 values after the first field. The values
// repeat from 0.000000 to 0.600000 every seven columns.
std::string manyColumns() {
    std::string text = "km/h";
    for (int i = 0; i < 5000; ++i) text += ",c" + std::to_string(i);
    text += "\n";
    for (int row = 0; row < 4; ++row) {
        text += std::to_string(row * 40);
        for (int i = 0; i < 5000; ++i) text += "," + std::to_string((i % 7) * 0.1);
        text += "\n";
    }
    return text;
}

// ---- The cases ---------------------------------------------------------------

struct FolderCase {
    // Serves as both the test's name and its folder's name, so it must be unique among all cases
    // and hold only letters, digits and underscores, as GoogleTest demands.
    std::string name;
    // Called once the train and the libraries have been copied into the folder, and before
    // camdrive is loaded, so it may replace or copy any of them.
    Maker make;
    // Each must be found in the start-up log.
    std::vector<std::string> logHas;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FolderCase; without it a failure would print the struct's raw bytes.
void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

// Paths relative to the train folder. Each file gets the nine cases built in textFileCases, and a
// curve file gets a tenth with 5000 columns.
const char* const kTextFiles[] = {
    "notch/notch.txt",         "notch/power_params.csv",     "notch/brake_params.csv",
    "notch/power_current.csv", "notch/brake_current.csv",    "notch/noload_current.csv",
    "AtsMotorConfig.txt",      "motor/power_volume.csv",     "motor/power_frequency.csv",
    "motor/brake_volume.csv",  "motor/brake_frequency.csv",  "motor/neutral_volume.csv",
    "motor/neutral_frequency.csv", "NeedleTable/PressureL.csv", "NeedleTable/PressureR.csv",
    "NeedleTable/Speed.csv",   "NeedleTable/Current.csv",    "NeedleTable/Voltage.csv",
    "detailmodulesx64.txt",    "PanelModify.txt"};

const char* const kSoundFiles[] = {"motor/motor.wav", "kamujiku/start1.wav", "kamujiku/reverser2.wav",
                                   "air/sap.wav", "air/bc.wav"};

// Each name stands for a .wav file in HOSTILE_SOUNDS. Even ogg and mp3 carry that extension, and
// they are copied under the name of the train's own sound.
const char* const kHostileSounds[] = {"empty",   "bad_header", "truncated", "lying_size",  "absurd_format",
                                      "u8",      "s24",        "float",     "channels8",   "rate192k",
                                      "ogg",     "mp3",        "nan_samples"};

std::string caseName(std::string text) {
    for (char& c : text) {
        // The cast matters: isalnum is undefined for a negative char, which a byte outside ASCII
        // can be.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return text;
}

std::vector<FolderCase> textFileCases() {
    std::vector<FolderCase> cases;
    for (const char* file : kTextFiles) {
        const std::string relative = file;
        const bool isCurve = relative.ends_with(".csv") && relative.find("params") == std::string::npos;
        // Turns a function from old text to new text into a Maker. Both captures are copies
        // because the Maker runs long after this loop has moved on, and the original is read only
        // then, from the case's own copy of the train.
        auto replace = [relative](std::function<std::string(const std::string&)> content) -> Maker {
            return [relative, content](const fs::path& folder) {
                const std::string original = readFile(folder / relative);
                writeFile(folder / relative, content(original));
            };
        };
        const std::string base = caseName(relative);
        cases.push_back({base + "_empty", replace([](const std::string&) { return std::string(); }), {}});
        cases.push_back({base + "_binary", replace([](const std::string&) { return binaryBytes(); }), {}});
        cases.push_back({base + "_utf16", replace([](const std::string& t) { return utf16(t); }), {}});
        cases.push_back({base + "_invalid_utf8", replace(withInvalidUtf8), {}});
        // A needle table's number that does not read ends its reading, and
        // the log says where.
        const bool isNeedle = relative.starts_with("NeedleTable/");
        // Both strings must appear: the failure message, and the file's name with the bracket that
        // opens its line number. For the other files the list is empty, so those cases only have
        // to end within bounds with legal outputs.
        const std::vector<std::string> readError =
            isNeedle ? std::vector<std::string>{"設定ファイルの読み込み失敗", relative + "("} : std::vector<std::string>{};
        cases.push_back({base + "_hostile_numbers", replace(withHostileNumbers), readError});
        cases.push_back({base + "_huge", replace(hugeFile), {}});
        cases.push_back({base + "_long_line", replace(longLine), readError});
        if (isCurve) {
            cases.push_back({base + "_5000_columns", replace([](const std::string&) { return manyColumns(); }), {}});
        }
        // Files that never end, or never deliver.
        cases.push_back({base + "_dev_zero",
                         [relative](const fs::path& folder) {
                             // The old file has to go first, since create_symlink fails on a name
                             // that is taken. Removing a file that does not exist is no error, and
                             // its folder is then created.
                             fs::remove(folder / relative);
                             fs::create_directories((folder / relative).parent_path());
                             fs::create_symlink("/dev/zero", folder / relative);
                         },
                         {}});
        cases.push_back({base + "_fifo",
                         [relative](const fs::path& folder) {
                             fs::remove(folder / relative);
                             fs::create_directories((folder / relative).parent_path());
                             // Opening a pipe for reading normally waits for a writer, and none
                             // ever comes here, so a plain blocking open would run into the time
                             // bound. Mode 0600 keeps the open from failing on permissions
                             // instead.
                             mkfifo((folder / relative).c_str(), 0600);
                         },
                         {}});
    }
    return cases;
}

std::vector<FolderCase> soundCases() {
    std::vector<FolderCase> cases;
    for (const char* file : kSoundFiles) {
        for (const char* sound : kHostileSounds) {
            const std::string relative = file;
            const std::string source = std::string(HOSTILE_SOUNDS) + "/" + sound + ".wav";
            // A file that is no sound at all fails to load, and the log names it.
            const bool noSound = std::string_view(sound) == "empty" || std::string_view(sound) == "bad_header";
            // The message and the file name are searched for separately, so whatever the log puts
            // in front of the relative path does not matter.
            cases.push_back({caseName(relative) + "_" + sound,
                             [relative, source](const fs::path& folder) {
                                 fs::create_directories((folder / relative).parent_path());
                                 fs::copy_file(source, folder / relative, fs::copy_options::overwrite_existing);
                             },
                             noSound ? std::vector<std::string>{"ソースボイスの作成失敗\r\nエラー:0XC00D36C4\r\nファイル名：",
                                                                relative + "\r\n"}
                                     : std::vector<std::string>{}});
        }
    }
    return cases;
}

Maker moduleList(std::string content, std::function<void(const fs::path&)> extra = {}) {
    return [content, extra](const fs::path& folder) {
        // The extra step is optional, and calling an empty std::function would throw.
        if (extra) extra(folder);
        writeFile(folder / "detailmodulesx64.txt", content);
    };
}

std::vector<FolderCase> moduleListCases() {
    std::vector<FolderCase> cases;
    cases.push_back({"modules_itself", moduleList("camdrive.so\n"), {}});
    // Two lists that name each other: the outer one names the copy, whose own list names the outer
    // library again. The copy is a different file, so the system's loader treats it as a second
    // library with its own globals.
    cases.push_back({"modules_copy_of_camdrive",
                     moduleList("copy/camdrive.so\n",
                                [](const fs::path& folder) {
                                    fs::create_directories(folder / "copy");
                                    fs::copy_file(folder / "camdrive.so", folder / "copy/camdrive.so");
                                    writeFile(folder / "copy/detailmodulesx64.txt", "../camdrive.so\n");
                                }),
                     {}});
    cases.push_back({"modules_folder", moduleList("notch\n"), {}});
    cases.push_back({"modules_fifo",
                     moduleList("pipe.so\n", [](const fs::path& folder) { mkfifo((folder / "pipe.so").c_str(), 0600); }),
                     {}});
    cases.push_back({"modules_not_a_library", moduleList("AtsMotorConfig.txt\nnotch/notch.txt\n"), {}});
    // The one good library stands last, so the two failures before it come first.
    cases.push_back({"modules_unloadable_and_timerstop", moduleList("missing.so\nAtsMotorConfig.txt\ntimerstop.so\n"), {}});
    std::string thousand;
    // Even entries name the same library 500 times; odd ones are 500 different names that do not
    // exist.
    for (int i = 0; i < 1000; ++i) thousand += (i % 2 == 0 ? "timerstop.so\n" : "missing" + std::to_string(i) + ".so\n");
    cases.push_back({"modules_a_thousand_entries", moduleList(thousand), {}});
    // The first name is longer than a whole Linux path may be (4096 bytes). The second path has
    // only 601 characters, but each of its two parts exceeds the 255 allowed for a single name.
    cases.push_back({"modules_very_long_path", moduleList(std::string(5000, 'a') + ".so\n" +
                                                          std::string(300, 'b') + "/" + std::string(300, 'c') + "\n"), {}});
    cases.push_back({"modules_hostile_sub_plugin", moduleList("hostile.so\ntimerstop.so\n"), {}});
    cases.push_back({"modules_partial_sub_plugin", moduleList("recorder_elapse_only.so\ntimerstop.so\n"), {}});
    // A path whose existence test fails (a loop of links) ends the list as
    // an error that the log reports with its line; so does the marker test.
    cases.push_back({"modules_path_test_fails",
                     moduleList("timerstop.so\nloop/x.so\n",
                                [](const fs::path& folder) { fs::create_symlink("loop", folder / "loop"); }),
                     {"設定ファイルの読み込み失敗", "detailmodulesx64.txt(2行目)"}});
    cases.push_back({"panel_modify_test_fails",
                     [](const fs::path& folder) { fs::create_symlink("PanelModify.txt", folder / "PanelModify.txt"); },
                     {"設定ファイルの読み込み失敗", "PanelModify.txt"}});
    return cases;
}

// Only describes the cases; no folder is touched until a test calls its make function.
std::vector<FolderCase> allCases() {
    std::vector<FolderCase> cases = textFileCases();
    auto sounds = soundCases();
    auto modules = moduleListCases();
    cases.insert(cases.end(), sounds.begin(), sounds.end());
    cases.insert(cases.end(), modules.begin(), modules.end());
    return cases;
}

// ---- The run in the child --------------------------------------------------

int legalSound(int index, int32_t value) {
    // Index 239 is judged by its own pair of values, because it is played as a loop; the other
    // owned sounds are played once and then continued.
    if (index == 239) return value == kSoundLoopFull || value == kSoundStop;
    return value == kSoundStop || value == kSoundPlayOnce || value == kSoundContinue;
}

// Load, a short run over uneven frames with power, brake and hostile
// vehicle states, Dispose. Exit code 0, or 3 for an illegal output.
int driveCamdrive(const fs::path& library) {
    auto plugin = testhost::openPlugin(library);
    plugin.load();
    (void)plugin.getPluginVersion();
    plugin.setVehicleSpec({8, 5, 4, 2, 1});
    plugin.initialize(0);
    plugin.doorClose();
    plugin.setReverser(1);
    plugin.setPower(4);
    int32_t panel[256] = {};
    int32_t sound[256] = {};
    VehicleState state{};
    // The zero steps give two frames in a row the same time: frames 4 and 5 are both at 156. One
    // round of ten adds 1449, so the last of the 40 frames is at 5796.
    const int32_t steps[] = {0, 16, 33, 7, 100, 0, 250, 1000, 3, 40};
    const float speeds[] = {0.0f, 5.0f, 20.0f, -0.0f, NAN, 3e38f, -INFINITY, 1e30f, INFINITY, 0.0f};
    const float currents[] = {0.0f, 200.0f, 400.0f, NAN, -300.0f, -INFINITY, 0.0f, 3e38f, 100.0f, 0.0f};
    int result = 0;
    for (int i = 0; i < 40; ++i) {
        // Power stays at 4 until frame 25, so frames 20 to 24 run with power and brake applied
        // together.
        if (i == 20) plugin.setBrake(5);
        if (i == 25) plugin.setPower(0);
        state.time += steps[i % 10];
        state.speed = speeds[i % 10];
        state.current = currents[i % 10];
        // A cycle of seven against the ten of the other tables varies the mixtures: NaN pressure
        // meets NaN current in frame 3 and NaN speed in frame 24.
        state.brakeCylinderPressure = i % 7 == 3 ? NAN : 100.0f * static_cast<float>(i % 5);
        const HandleCommand command = plugin.elapse(state, panel, sound);
        // A bad output only sets the result and the run goes on, so the later frames, Dispose and
        // the unloading are exercised as well.
        if (command.constantSpeed != 0) result = 3;
        for (int index : {95, 96, 97, 98, 107, 108, 109, 110, 111, 220, 223, 224, 227, 228, 229, 239, 243, 244}) {
            if (!legalSound(index, sound[index])) result = 3;
        }
    }
    plugin.dispose();
    testhost::closePlugin(plugin);
    return result;
}

class HostileFolder : public testing::TestWithParam<FolderCase> {};

TEST_P(HostileFolder, LoadsAndRunsWithinBounds) {
    const FolderCase& c = GetParam();
#ifdef RELIABILITY_SANITIZED
    // Reading time and memory of huge files are the product build's; the
    // sanitizer checks the parsing with every other case, at a CI's pace.
    if (c.name.ends_with("_huge")) {
        GTEST_SKIP() << "huge files are measured on the product build";
    }
#endif
    const fs::path folder = fs::temp_directory_path() / ("camdrive-hostile-" + std::to_string(getpid())) / c.name;
    // Leftovers of an earlier run under the same process number would make the copies below fail,
    // as they do not overwrite.
    fs::remove_all(folder);
    // The recursive copy creates the train folder itself but not the folders above it.
    fs::create_directories(folder.parent_path());
    fs::copy(EXAMPLE_TRAIN, folder, fs::copy_options::recursive);
    // The libraries must be in place before make runs, since a case may copy camdrive.so from this
    // folder.
    for (const char* library : {"camdrive.so", "timerstop.so", "hostile.so", "recorder_elapse_only.so"}) {
        fs::copy_file(fs::path(PLUGIN_DIR) / library, folder / library);
    }
    c.make(folder);

    // The child's exit code is what driveCamdrive returns, so 3 means an illegal output, while a
    // crash shows up as a signal and leaves the test program running.
    const auto run = reliability::runBounded(kTimeBoundSeconds, [&] { return driveCamdrive(folder / "camdrive.so"); });
    const std::string log = readFile(folder / kLogName);
    EXPECT_TRUE(run.finished && run.signal == 0 && run.exitCode == 0)
        << run.describe() << " after " << run.seconds << " s\nlog:\n"
        << log;
    EXPECT_LE(run.peakMb, kMemoryBoundMb) << "peak resident memory";
    for (const auto& expected : c.logHas) {
        EXPECT_NE(log.find(expected), std::string::npos) << expected << "\nlog:\n" << log;
    }
    if (std::getenv("HOSTILE_SHOW_LOGS") != nullptr) {
        std::printf("%s: %.2f s, %.0f MB\n%s\n", c.name.c_str(), run.seconds, run.peakMb, log.c_str());
    }
    // The checks above do not end the test, so the folder is removed after a failure too, and the
    // log survives only in the printed message.
    fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileFolder, testing::ValuesIn(allCases()),
                         [](const testing::TestParamInfo<FolderCase>& param) { return param.param.name; });

}  // namespace
