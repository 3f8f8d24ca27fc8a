// camdrive-bench curves: the notch files' current curves as camdrive uses
// them. It lists the positions camdrive recognises the camshaft by (which
// column of the current table each is, the notch that step needs and what
// camdrive does there) and draws every step's curve over speed with those
// positions marked, into OUT_FOLDER/curves.png.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "camdrive/config/notch_tables.h"
#include "camdrive/ground/load_errors.h"
#include "camdrive/ground/module_directory.h"
#include "camdrive/ground/text_reading.h"
#include "tools/bench/bench.h"
#include "tools/bench/files.h"
#include "tools/bench/findings.h"
#include "tools/bench/host_model.h"
#include "tools/bench/plot.h"
#include "tools/bench/run_folder.h"

namespace bench {

namespace {

namespace fs = std::filesystem;

// What camdrive does at each position of the power current curves.
const char* powerRole(size_t position) {
    switch (position) {
        case 0: return "position 1 counts only while the current is above this curve";
        case 1: return "on it (within 2 A) notch 1 or 2 is raised to 3; shindan2 if a step sound still plays";
        case 2: return "reached with notch 3 or more: the transition (watari)";
        case 3: return "the zone of position 4 starts only above this curve";
        case 4: return "on it the zone starts (shindan1); power off in the zone: reverser3";
        case 5: return "on it the zone ends";
        case 8: return "on it while a step sound plays (shindan1); power off after it: notchoff";
        case 10: return "on it (shindan1)";
        default: return "not used";
    }
}

// The header line's names of a table's columns, as the author wrote them.
std::vector<std::string> columnNames(const fs::path& table) {
    std::vector<std::string> names;
    try {
        TextFile file = openText(table, TextDecoding::utf8);
        std::u16string line;
        if (!readLine(file, line)) return names;
        for (const auto field : splitFields(stripComment(line))) {
            const auto utf8 = utf8FromUtf16(field.substr(0, 40));
            names.emplace_back(utf8.begin(), utf8.end());
        }
    } catch (const LoadError&) {
        // Named among the findings of check.
    }
    return names;
}

std::string columnText(uint64_t column, const std::vector<std::string>& names) {
    std::string text = "column " + std::to_string(column);
    if (column == 0) return text + " (the speed column)";
    if (column < names.size() && !names[column].empty()) text += " (" + names[column] + ")";
    return text;
}

std::string notchText(uint64_t column, const std::vector<int32_t>& notches) {
    if (column == 0 || column > notches.size()) return "";
    return ", notch " + std::to_string(notches[column - 1]);
}

// The table's path as the author knows it, in the train folder.
std::string tableName(const fs::path& table) {
    if (table.empty()) return "no current table named in notch/notch.txt";
    return utf8Of(table.lexically_relative(ModuleDirectory));
}

}  // namespace

int plotCurves(const fs::path& train, const fs::path& outFolder) {
    if (!isFolder(train)) {
        std::fprintf(stderr, "camdrive-bench: %s\n", noTrainFolder(train).c_str());
        return 2;
    }
    const auto out = fs::absolute(outFolder).lexically_normal();
    protectFolder(train, "the train folder",
                  "which the bench only reads; the output folder must lie outside the train folder: give another "
                  "OUT_FOLDER");
    makeOutputFolder(out);
    const auto png = out / "curves.png";
    prepareOutputFile(png);

    // Every step's curve and its notch, as the host model steps through them.
    std::vector<std::string> errors;
    const HostCurves steps = readHostCurves(train, errors);
    // And the positions camdrive takes from the same files.
    ModuleDirectory = fs::absolute(train).lexically_normal() / "";
    loadErrors = {};
    readNotchFiles(dataFilePath("notch\\notch.txt"));
    const auto& notch = notchTables;

    const auto powerNames = columnNames(notch.powerCurrentPath);
    std::printf("power positions (%s): %zu steps, %zu positions\n", tableName(notch.powerCurrentPath).c_str(),
                steps.power.size(),
                notch.powerCurrentColumns.size());
    std::map<uint64_t, std::string> powerMarks;
    for (size_t p = 0; p < notch.powerCurrentColumns.size(); ++p) {
        const uint64_t column = notch.powerCurrentColumns[p];
        std::printf("  position %zu: %s%s: %s\n", p, columnText(column, powerNames).c_str(),
                    notchText(column, steps.powerNotch).c_str(), powerRole(p));
        if (std::string(powerRole(p)) == "not used") continue;
        auto& label = powerMarks[column];
        label += label.empty() ? "P" : ",";
        label += std::to_string(p);
    }
    const auto brakeNames = columnNames(notch.brakeCurrentPath);
    const auto& brakeColumns = notch.brakeCurrentColumns;
    std::printf("brake positions (%s): %zu steps, holding notch %llu\n", tableName(notch.brakeCurrentPath).c_str(),
                steps.brake.size(),
                static_cast<unsigned long long>(notch.brakeRequiredNotchMax));
    std::map<uint64_t, std::string> brakeMarks;
    if (!brakeColumns.empty()) {
        std::printf("  first: %s: the braking current within 10 A of it while a step or run sound plays lights the busy lamp\n",
                    columnText(brakeColumns.front(), brakeNames).c_str());
        std::printf("  last: %s: 0 A at a speed means no dynamic brake there; the braking current within 10 A of it is "
                    "the end of the brake travel\n",
                    columnText(brakeColumns.back(), brakeNames).c_str());
        brakeMarks[brakeColumns.front()] = "first";
        brakeMarks[brakeColumns.back()] = brakeColumns.back() == brakeColumns.front() ? "first,last" : "last";
    }

    // The marked curves in column order, from the step curves (column k is step k).
    const auto curvesOf = [](const std::map<uint64_t, std::string>& marks, const std::vector<CurveTable>& all) {
        std::vector<CurveTable> curves;
        for (const auto& [column, label] : marks) {
            curves.push_back(column >= 1 && column <= all.size() ? all[column - 1] : CurveTable{});
        }
        return curves;
    };
    if (!drawsPictures()) {
        std::printf("plot:  none, %s\n", kNoPictures);
        return 0;
    }
    const std::string bytes = curvesPng({steps.power, powerMarks, curvesOf(powerMarks, steps.power)},
                                        {steps.brake, brakeMarks, curvesOf(brakeMarks, steps.brake)});
    std::ofstream file(systemPath(png), std::ios::binary | std::ios::trunc);
    file << bytes;
    file.close();
    const bool written = !bytes.empty() && !file.fail();
    std::printf("plot:  %s\n", utf8Of(png).c_str());
    if (!written) {
        std::fprintf(stderr, "camdrive-bench: cannot write %s: check that the folder can be written\n", utf8Of(png).c_str());
        return 1;
    }
    return 0;
}

}  // namespace bench
