// The checker: reads a train folder with camdrive's own readers, in the
// order Load reads it, and prints what it found and every finding.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "camdrive/config/motor_sound_config.h"
#include "camdrive/config/needle_tables.h"
#include "camdrive/config/notch_tables.h"
#include "camdrive/ground/load_errors.h"
#include "camdrive/ground/module_directory.h"
#include "camdrive/ground/panel_state.h"
#include "camdrive/ground/text_reading.h"
#include "tools/bench/bench.h"
#include "tools/bench/files.h"
#include "tools/bench/findings.h"
#include "tools/bench/host_model.h"
#include "platform/file_names.h"

namespace bench {

namespace {

// The effect sounds camdrive plays, beside the motor sounds.
constexpr const char* kEffectSounds[] = {
    "kamujiku\\reset.wav",    "kamujiku\\start1.wav",   "kamujiku\\start2.wav",     "kamujiku\\reverser1.wav",
    "kamujiku\\reverser2.wav", "kamujiku\\reverser3.wav", "kamujiku\\notchoff.wav",  "kamujiku\\breakeroff.wav",
    "kamujiku\\shindan1.wav", "kamujiku\\shindan2.wav", "kamujiku\\watari.wav",     "air\\sap.wav",
    "air\\bc.wav",            "airloop.wav",
};

// The path is shortened by its text alone, so a file that does not exist can be shown too. With
// ModuleDirectory /t, /t/notch/notch.txt becomes notch/notch.txt. An empty result or one beginning
// with ".." (a file outside the train folder) falls back to the whole path.
std::string shown(const std::filesystem::path& path) {
    auto text = utf8Of(path.lexically_relative(ModuleDirectory));
    return text.empty() || text.rfind("..", 0) == 0 ? utf8Of(path) : text;
}

// Found as camdrive finds it, a name in another letter case included.
bool present(const std::filesystem::path& path) {
    return isFile(platform::findFile(path).path);
}

// A file a configuration file names (missing, it is among the findings).
void namedFile(const char* what, const std::filesystem::path& path) {
    // An empty path means the configuration gave no name; it is told apart from a name whose file
    // is MISSING.
    if (path.empty()) {
        std::printf("  %-18s (not named)\n", what);
        return;
    }
    const bool there = present(path);
    std::printf("  %-18s %s%s\n", what, shown(path).c_str(), there ? "" : "  MISSING");
}

// The y range is searched over all points, but the x range is read off the first and last one, so
// it is the true extent only for points in order of x. Points (0, 5), (10, 2), (20, 8) give "3
// points, x 0..20, y 2..8".
std::string curveSummary(const CurveTable& curve) {
    if (curve.points.empty()) return "no points";
    // front() and back() need at least one point, which the return above ensures.
    float low = curve.points.front().y;
    float high = low;
    for (const auto& point : curve.points) {
        low = std::min(low, point.y);
        high = std::max(high, point.y);
    }
    char text[160];
    std::snprintf(text, sizeof text, "%zu points, x %g..%g, y %g..%g", curve.points.size(),
                  static_cast<double>(curve.points.front().x), static_cast<double>(curve.points.back().x),
                  static_cast<double>(low), static_cast<double>(high));
    return text;
}

void printColumns(const char* what, const std::vector<uint64_t>& columns, const std::vector<CurveTable>& curves) {
    std::printf("  %s: %zu positions\n", what, columns.size());
    // The heading counts the columns, while the loop ends at the shorter list, so a position
    // without a curve is counted but gets no line.
    for (size_t i = 0; i < columns.size() && i < curves.size(); ++i) {
        std::printf("    position %zu: column %llu, %s\n", i, static_cast<unsigned long long>(columns[i]),
                    curveSummary(curves[i]).c_str());
    }
}

// `sound` may lie past the end of a table, as the tables need not have a column for each sound.
// That prints "none"; a column that exists but is empty prints "no points".
void printMotorCurves(const char* state, const std::vector<CurveTable>& volume, const std::vector<CurveTable>& frequency,
                      size_t sound) {
    // The strings curveSummary returns are temporaries that live until the whole printf call ends,
    // so their c_str() may be passed here but not kept in a variable.
    std::printf("      %-8s volume %s; frequency %s\n", state,
                sound < volume.size() ? curveSummary(volume[sound]).c_str() : "none",
                sound < frequency.size() ? curveSummary(frequency[sound]).c_str() : "none");
}

}  // namespace

int checkTrain(const std::filesystem::path& train) {
    // A path that is no folder ends with status 2 before anything is examined, which tells it
    // apart from the 1 for configuration errors.
    if (!isFolder(train)) {
        std::fprintf(stderr, "camdrive-bench: %s\n", noTrainFolder(train).c_str());
        return 2;
    }
    // Has to come before the printing: ModuleDirectory and the notch, motor sound, needle and
    // panel state shown below are globals that this function reads but does not fill itself.
    const auto findings = examineTrain(train);
    struct Needle {
        const char* file;
        CurveTable* table;
    };
    // Each file name is tied to the global table that belongs to it, by pointer, so the loop below
    // summarises the loaded table and does not parse the file again.
    const Needle needles[] = {
        {"NeedleTable\\PressureL.csv", &needleTables.needlePressureL},
        {"NeedleTable\\PressureR.csv", &needleTables.needlePressureR},
        {"NeedleTable\\Speed.csv", &needleTables.needleSpeed},
        {"NeedleTable\\Current.csv", &needleTables.needleCurrent},
        {"NeedleTable\\Voltage.csv", &needleTables.needleVoltage},
    };

    std::printf("train folder: %s\n", utf8Of(ModuleDirectory).c_str());

    const auto& notch = notchTables;
    const auto index = dataFilePath("notch\\notch.txt");
    std::printf("notch files:\n");
    // Without notch.txt the five file lines are left out, but the curves and values after them are
    // still printed, from whatever the tables hold.
    if (!present(index)) {
        std::printf("  notch.txt        %s  MISSING (no camshaft)\n", shown(index).c_str());
    } else {
        namedFile("power params", notch.powerParamsPath);
        namedFile("power current", notch.powerCurrentPath);
        namedFile("brake params", notch.brakeParamsPath);
        namedFile("brake current", notch.brakeCurrentPath);
        namedFile("no-load current", notch.noLoadCurrentPath);
    }
    printColumns("power current curves", notch.powerCurrentColumns, notch.powerCurrentCurves);
    printColumns("brake current curves", notch.brakeCurrentColumns, notch.brakeCurrentCurves);
    std::printf("  breaker delay %g s, current limit (empty) %g A, no-load current %g A, holding notch %llu\n",
                static_cast<double>(notch.breakerDelayOn), static_cast<double>(notch.currentLimitingValueEmpty),
                static_cast<double>(notch.noLoadCurrent), static_cast<unsigned long long>(notch.brakeRequiredNotchMax));

    const auto& motor = motorSoundConfig;
    const auto motorConfig = dataFilePath("AtsMotorConfig.txt");
    std::printf("motor sounds (%s): %llu\n", present(motorConfig) ? "AtsMotorConfig.txt" : "no AtsMotorConfig.txt",
                static_cast<unsigned long long>(motor.soundCount));
    namedFile("power volume", motor.powerVolumePath);
    namedFile("power frequency", motor.powerFrequencyPath);
    namedFile("brake volume", motor.brakeVolumePath);
    namedFile("brake frequency", motor.brakeFrequencyPath);
    namedFile("neutral volume", motor.neutralVolumePath);
    namedFile("neutral frequency", motor.neutralFrequencyPath);
    for (size_t i = 0; i < motor.soundFiles.size(); ++i) {
        // An unused slot is skipped without renumbering: the printed number stays the index into
        // soundFiles and into the curve tables, so sound 3 belongs with curve column 3 even when
        // slot 2 is empty.
        if (motor.soundFiles[i].empty()) continue;
        std::printf("    sound %zu:\n", i);
        namedFile("  file", motor.soundFiles[i]);
        printMotorCurves("power", motor.powerVolume, motor.powerFrequency, i);
        printMotorCurves("brake", motor.brakeVolume, motor.brakeFrequency, i);
        printMotorCurves("neutral", motor.neutralVolume, motor.neutralFrequency, i);
    }

    std::printf("needle tables:\n");
    for (const auto& needle : needles) {
        const auto path = dataFilePath(needle.file);
        // The file's presence decides here, not the table's contents: a file that is there but
        // gave no points shows "no points", not "missing".
        std::printf("  %-26s %s\n", shown(path).c_str(),
                    present(path) ? curveSummary(*needle.table).c_str() : "missing (needle not calibrated)");
    }
    std::printf("panel adjustment mode: %s\n", panelState.panelModifyMode ? "on (PanelModify.txt)" : "off");

    std::printf("effect sounds:\n");
    for (const char* name : kEffectSounds) {
        const auto path = dataFilePath(name);
        std::printf("  %-26s %s\n", shown(path).c_str(), present(path) ? "present" : "missing");
    }

    const auto moduleList = dataFilePath("detailmodulesx64.txt");
    std::printf("module list: %s\n", present(moduleList) ? "detailmodulesx64.txt" : "none");
    // A train without a module list is a normal case and prints "none" above; asking first keeps
    // it from reaching the LoadError handler.
    if (present(moduleList)) {
        // Read as camdrive reads it: at most 16 MiB, lines ending at a line
        // feed (a carriage return before it dropped), ending where the text
        // stops being UTF-8.
        try {
            // Opening and reading are both inside the try, so a LoadError halfway leaves the names
            // already printed and adds the note below.
            TextFile list = openText(moduleList, TextDecoding::utf8);
            std::u16string text;
            int names = 0;
            while (readLine(list, text)) {
                if (text.empty()) continue;
                // Empty lines are skipped before the count, so they do not use up the bound. The
                // 1001st name ends the loop unchecked.
                if (++names > 1000) {
                    std::printf("  (only the first 1000 names are checked)\n");
                    break;
                }
                const auto utf8 = utf8FromUtf16(text);
                const std::string line(utf8.begin(), utf8.end());
                // The path is joined from the UTF-16 text as read; the UTF-8 copy serves the
                // printout alone.
                const bool there = present(joinPath(ModuleDirectory, text));
                std::printf("  %s%s\n", line.c_str(), there ? "" : "  MISSING");
            }
        } catch (const LoadError&) {
            std::printf("  (not readable, see below)\n");
        }
    }

    std::printf("bench host model: %s\n", present(dataFilePath(kHostParameterFile)) ? kHostParameterFile : "defaults");

    printFindings(train, findings);
    // Findings of any other severity are printed but leave the status at 0.
    return countOf(findings, Severity::error) == 0 ? 0 : 1;
}

}  // namespace bench
