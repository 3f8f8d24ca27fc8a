// The key tables of the author's guide (both languages) against the readers:
// every key a table lists is one its reader takes, each fills a different
// value of the reader's store, and together they fill all of them, so a key
// the readers learn, or one the guide misspells, fails here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "camdrive/config/motor_sound_config.h"
#include "camdrive/config/notch_tables.h"
#include "camdrive/ground/text_reading.h"
#include "tools/bench/host_model.h"

namespace {

// One table row of the guide. A cell may name several keys, and the tables without sections are
// tested by their first key only.
struct Row {
    std::string section;  // empty for a file without sections
    std::vector<std::string> keys;
};

// A file that cannot be opened gives an empty string, not an error; keyTable then finds no rows
// and reports the guide by its path.
std::string readWhole(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The names between pairs of backticks, in order; text outside them is ignored. "`A` or `B`" gives
// A and B, and a last backtick without a partner ends the search.
std::vector<std::string> backticked(const std::string& cell) {
    std::vector<std::string> names;
    size_t at = 0;
    while ((at = cell.find('`', at)) != std::string::npos) {
        const size_t end = cell.find('`', at + 1);
        if (end == std::string::npos) break;
        names.push_back(cell.substr(at + 1, end - at - 1));
        at = end + 1;
    }
    return names;
}

// The rows of the table after "<!-- keys: NAME -->": with sections, the
// first column is the section and the second the keys; without, the first
// column is the key.
std::vector<Row> keyTable(const char* guide, const std::string& name, bool sections) {
    // The marker must fill its line exactly. The file is read in binary, so a carriage return at
    // the line's end would stay and prevent the match.
    std::istringstream text(readWhole(guide));
    std::string line;
    while (std::getline(text, line) && line != "<!-- keys: " + name + " -->") {
    }
    std::vector<Row> rows;
    int seen = 0;
    // The table has to start right under the marker: the first line without a leading bar, even a
    // blank one, ends it.
    while (std::getline(text, line) && line.starts_with("|")) {
        if (++seen <= 2) continue;  // the header and its rule
        std::vector<std::string> cells;
        // Dropping the leading bar makes cell 0 the first column. "| `a` | `b` |" splits into two
        // cells, as nothing follows the last bar.
        std::stringstream split(line.substr(1));
        std::string cell;
        while (std::getline(split, cell, '|')) cells.push_back(cell);
        Row row;
        if (sections) {
            // A row without a backticked section throws here, which gtest reports as a failure of
            // the test.
            row.section = backticked(cells.at(0)).at(0);
            row.keys = backticked(cells.at(1));
        } else {
            row.keys = backticked(cells.at(0));
        }
        rows.push_back(row);
    }
    // Without this check a missing table would pass unnoticed in the power parameter loop, which
    // runs once per row and counts nothing afterwards.
    EXPECT_FALSE(rows.empty()) << guide << " has no table after <!-- keys: " << name << " -->";
    return rows;
}

TextFile textOf(const std::string& text) { return textFromBytes(text, TextDecoding::utf8, "guide.txt"); }

class KeyLists : public ::testing::TestWithParam<const char*> {};

TEST_P(KeyLists, NotchIndexKeysFillEveryPathOnce) {
    std::set<std::string> filled;
    for (const auto& row : keyTable(GetParam(), "notch.txt", true)) {
        for (const auto& key : row.keys) {
            // The store is global, so it is emptied for each key: a path found set below can only
            // come from this key. The set of filled paths lives on across all rows.
            notchTables = {};
            TextFile file = textOf(row.section + "\n" + key + " = x.csv\n");
            readNotchIndex(file, "notch");
            const std::pair<const char*, const std::filesystem::path*> paths[] = {
                {"power params", &notchTables.powerParamsPath},   {"power current", &notchTables.powerCurrentPath},
                {"brake params", &notchTables.brakeParamsPath},   {"brake current", &notchTables.brakeCurrentPath},
                {"no-load current", &notchTables.noLoadCurrentPath}};
            int set = 0;
            for (const auto& [what, path] : paths) {
                if (!path->empty()) {
                    ++set;
                    // insert reports false when an earlier key already filled this path, so two
                    // spellings of one key cannot both stand in the guide.
                    EXPECT_TRUE(filled.insert(what).second) << row.section << " " << key << " fills " << what << " again";
                }
            }
            // 0 means the reader does not know the key in this section, 2 or more that it fills
            // several paths.
            EXPECT_EQ(set, 1) << row.section << " " << key << " is not one key of notch.txt";
        }
    }
    // Five is the number of entries in paths; a path added to the store needs an entry there and a
    // higher count here.
    EXPECT_EQ(filled.size(), 5u) << "notch.txt has keys the guide does not list";
}

TEST_P(KeyLists, ParameterFileKeysFillEveryValue) {
    for (const auto& row : keyTable(GetParam(), "power params", false)) {
        notchTables = {};
        TextFile file = textOf(row.keys.at(0) + ", 1, 3\n");
        readPowerParams(file);
        EXPECT_FALSE(notchTables.powerCurrentColumns.empty()) << row.keys.at(0) << " is not read by the power parameter file";
    }
    std::set<std::string> filled;
    for (const auto& row : keyTable(GetParam(), "brake params", false)) {
        notchTables = {};
        TextFile file = textOf(row.keys.at(0) + ", 7\n");
        readBrakeParams(file);
        std::vector<std::string> changed;
        // The 7 written above is the mark looked for, so it must differ from the defaults of these
        // three fields; otherwise a key would seem to fill a value it never touched.
        if (notchTables.breakerDelayOn == 7.0f) changed.push_back("breaker delay");
        if (notchTables.currentLimitingValueEmpty == 7.0f) changed.push_back("current limit");
        if (notchTables.brakeRequiredNotchMax == 7 && !notchTables.brakeCurrentColumns.empty()) changed.push_back("brake steps");
        // An ASSERT, because changed[0] is read next and an empty list has no such element.
        ASSERT_EQ(changed.size(), 1u) << row.keys.at(0) << " is not one key of the brake parameter file";
        EXPECT_TRUE(filled.insert(changed[0]).second) << row.keys.at(0) << " fills " << changed[0] << " again";
    }
    EXPECT_EQ(filled.size(), 3u) << "the brake parameter file has keys the guide does not list";
}

TEST_P(KeyLists, MotorConfigKeysFillEveryPathAndTheSounds) {
    std::set<std::string> filled;
    for (const auto& row : keyTable(GetParam(), "AtsMotorConfig.txt", true)) {
        for (const auto& key : row.keys) {
            // The guide's ellipsis stands for a run of keys and is no key itself.
            if (key == "…" || key == "...") continue;
            motorSoundConfig = {};
            TextFile file = textOf(row.section + "\n" + key + " = x.csv\n");
            readMotorConfigFile(file, "train");
            const auto& c = motorSoundConfig;
            const std::pair<const char*, const std::filesystem::path*> paths[] = {
                {"power volume", &c.powerVolumePath},     {"power frequency", &c.powerFrequencyPath},
                {"brake volume", &c.brakeVolumePath},     {"brake frequency", &c.brakeFrequencyPath},
                {"neutral volume", &c.neutralVolumePath}, {"neutral frequency", &c.neutralFrequencyPath}};
            std::vector<std::string> changed;
            for (const auto& [what, path] : paths) {
                if (!path->empty()) changed.push_back(what);
            }
            // The list starts empty for each key, so its last entry is the one this key filled: a
            // list of three entries counts as "sound 2".
            if (!c.soundFiles.empty() && !c.soundFiles.back().empty()) {
                changed.push_back("sound " + std::to_string(c.soundFiles.size() - 1));
            }
            ASSERT_EQ(changed.size(), 1u) << row.section << " " << key << " is not one key of AtsMotorConfig.txt";
            EXPECT_TRUE(filled.insert(changed[0]).second) << row.section << " " << key << " fills " << changed[0] << " again";
        }
    }
    // Sounds have no fixed number, so only the first is required; the paths must be exactly the
    // six listed above.
    EXPECT_EQ(filled.count("sound 0"), 1u) << "the guide's [Sound] keys do not start at 0";
    EXPECT_EQ(std::count_if(filled.begin(), filled.end(), [](const std::string& s) { return !s.starts_with("sound "); }), 6)
        << "AtsMotorConfig.txt has keys the guide does not list";
}

TEST_P(KeyLists, BenchHostKeysSetEveryParameter) {
    // A folder of its own: ctest runs the two languages side by side.
    const auto folder = std::filesystem::path(WORK_DIR) / ("bench_host-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // The parameters are compared as a plain array of floats copied from memory, so HostParameters
    // must hold nothing but floats.
    constexpr size_t kFloats = sizeof(bench::HostParameters) / sizeof(float);
    static_assert(sizeof(bench::HostParameters) % sizeof(float) == 0);
    const bench::HostParameters defaults;
    std::set<size_t> filled;
    for (const auto& row : keyTable(GetParam(), "BenchHost.txt", false)) {
        const auto& key = row.keys.at(0);
        // A value no default has; a key with a narrower range (the gradient,
        // per mille) takes its upper bound.
        float value = 12345.0f;
        // With a maximum of 100, for example, 12345 becomes 100. The value has to survive being
        // printed with six significant digits, as it is compared exactly below.
        for (const auto& info : bench::hostParameterInfo()) {
            if (key == info.key) value = std::min(value, info.maximum);
        }
        // The compressor's upper bound is held at least at its lower one:
        // far above, it stays out of the way of the key under test.
        std::ofstream(folder / bench::kHostParameterFile, std::ios::trunc)
            << "MainReservoirHigh = 1000000\n" << key << " = " << value << "\n";
        // The temporary stream closes at the end of its statement, so the file is complete before
        // it is read.
        std::vector<std::string> errors;
        const auto read = bench::readHostParameters(folder, errors);
        EXPECT_TRUE(errors.empty()) << key << ": " << (errors.empty() ? "" : errors[0]);
        float before[kFloats], after[kFloats];
        std::memcpy(before, &defaults, sizeof before);
        std::memcpy(after, &read, sizeof after);
        std::vector<size_t> changed;
        for (size_t i = 0; i < kFloats; ++i) {
            // MainReservoirHigh changes in every round too, but to 1000000, which is not the value
            // looked for. The index serves as the parameter's identity in filled.
            if (after[i] == value && before[i] != value) changed.push_back(i);
        }
        ASSERT_EQ(changed.size(), 1u) << key << " is not one key of BenchHost.txt";
        EXPECT_TRUE(filled.insert(changed[0]).second) << key << " sets a parameter another key sets";
    }
    std::filesystem::remove_all(folder);
    EXPECT_EQ(filled.size(), kFloats) << "BenchHost.txt has keys the guide does not list";
}

// The test name suffix follows the order of the values: index 0 is the English guide.
INSTANTIATE_TEST_SUITE_P(Guide, KeyLists, ::testing::Values(GUIDE_EN, GUIDE_JA),
                         [](const auto& param) { return param.index == 0 ? std::string("en") : std::string("ja"); });

}  // namespace
