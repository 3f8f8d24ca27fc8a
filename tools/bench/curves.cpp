// camdrive-bench curves: the notch files' current curves as camdrive uses
// them. It lists the positions camdrive recognises the camshaft by (which
// column of the current table each is, the notch that step needs and what
// camdrive does there) and draws every step's curve over speed with those
// positions marked, into OUT_FOLDER/curves.png.
#include <plplot/plstream.h>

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
#include "tools/bench/host_model.h"
#include "tools/bench/plot.h"
#include "tools/bench/run_folder.h"

namespace bench {

namespace {

namespace fs = std::filesystem;

// Curves drawn and labelled at most; a table with more steps is drawn in part.
constexpr size_t kMaxDrawnSteps = 200;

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

bool within(const fs::path& inner, const fs::path& outer) {
    return std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first == outer.end();
}

enum Colour { kBlack = 15, kRed = 1, kBlue = 2, kGrey = 4, kPurple = 6 };

void drawCurve(plstream& pls, const CurveTable& curve, int colour, double width) {
    if (curve.points.size() < 2) return;
    std::vector<double> x, y;
    for (const auto& point : curve.points) {
        if (!std::isfinite(point.x) || !std::isfinite(point.y)) continue;
        x.push_back(point.x);
        y.push_back(point.y);
    }
    pls.col0(colour);
    pls.width(width);
    pls.line(static_cast<PLINT>(x.size()), x.data(), y.data());
    pls.width(1.0);
}

struct Extent {
    double xHigh = 1.0, yHigh = 1.0;
    void take(const CurveTable& curve) {
        for (const auto& point : curve.points) {
            if (std::isfinite(point.x)) xHigh = std::max(xHigh, std::min(static_cast<double>(point.x), 1e6));
            if (std::isfinite(point.y)) yHigh = std::max(yHigh, std::min(static_cast<double>(point.y), 1e6));
        }
    }
};

// One panel: every step's curve in grey, the marked ones over them with
// their labels at their left end.
void curvePanel(plstream& pls, const std::vector<CurveTable>& steps, const std::map<uint64_t, std::string>& marked,
                const std::vector<CurveTable>& markedCurves, const char* title) {
    Extent extent;
    for (size_t i = 0; i < steps.size() && i < kMaxDrawnSteps; ++i) extent.take(steps[i]);
    for (const auto& curve : markedCurves) extent.take(curve);
    pls.adv(0);
    pls.vpor(0.08, 0.95, 0.12, 0.9);
    pls.wind(0.0, extent.xHigh, 0.0, extent.yHigh * 1.08);
    pls.col0(kGrey);
    pls.box("g", 0.0, 0, "g", 0.0, 0);
    pls.col0(kBlack);
    pls.box("bcnst", 0.0, 0, "bcnstv", 0.0, 0);
    pls.lab("speed (km/h)", "motor current (A)", title);
    for (size_t i = 0; i < steps.size() && i < kMaxDrawnSteps; ++i) drawCurve(pls, steps[i], kGrey, 1.0);
    size_t row = 0;
    for (const auto& [column, label] : marked) {
        const size_t index = std::distance(marked.begin(), marked.find(column));
        if (index >= markedCurves.size()) break;
        const auto& curve = markedCurves[index];
        drawCurve(pls, curve, row % 2 == 0 ? kRed : kBlue, 2.0);
        if (!curve.points.empty() && std::isfinite(curve.points.front().y)) {
            pls.col0(kPurple);
            pls.schr(0.0, 0.7);
            const double x = extent.xHigh * (0.01 + 0.09 * static_cast<double>(row % 3));
            pls.ptex(x, static_cast<double>(curve.lookup(static_cast<float>(x))), 1.0, 0.0, 0.0, label.c_str());
            pls.schr(0.0, 0.9);
        }
        ++row;
    }
}

std::string drawPng(const std::vector<CurveTable>& power, const std::map<uint64_t, std::string>& powerMarks,
                    const std::vector<CurveTable>& powerMarked, const std::vector<CurveTable>& brake,
                    const std::map<uint64_t, std::string>& brakeMarks, const std::vector<CurveTable>& brakeMarked) {
    return pngFromPlplot([&](plstream& pls) {
        pls.spage(0.0, 0.0, 1400, 1500, 0, 0);
        pls.scolbg(255, 255, 255);
        pls.scol0(kBlack, 0, 0, 0);
        pls.scol0(kRed, 200, 30, 30);
        pls.scol0(kBlue, 30, 60, 200);
        pls.scol0(kGrey, 170, 170, 170);
        pls.scol0(kPurple, 120, 30, 150);
        pls.ssub(1, 2);
        pls.init();
        pls.schr(0.0, 0.9);
        curvePanel(pls, power, powerMarks, powerMarked, "Power current curves (grey: every step; coloured: camdrive's positions)");
        curvePanel(pls, brake, brakeMarks, brakeMarked, "Brake current curves (coloured: the first and last brake position)");
    });
}

}  // namespace

int plotCurves(const fs::path& train, const fs::path& outFolder) {
    std::error_code error;
    if (!fs::is_directory(train, error)) {
        std::fprintf(stderr, "camdrive-bench: no train folder %s\n", utf8Of(train).c_str());
        return 2;
    }
    const auto out = fs::absolute(outFolder).lexically_normal();
    if (within(fs::weakly_canonical(out), fs::weakly_canonical(train))) {
        throw std::runtime_error("the output folder must lie outside the train folder");
    }
    fs::create_directories(out);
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
        label += (label.empty() ? "P" : ",") + std::to_string(p);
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
    const std::string bytes = drawPng(steps.power, powerMarks, curvesOf(powerMarks, steps.power), steps.brake,
                                      brakeMarks, curvesOf(brakeMarks, steps.brake));
    std::ofstream file(png, std::ios::binary | std::ios::trunc);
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
