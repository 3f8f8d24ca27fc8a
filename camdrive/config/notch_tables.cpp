#include "camdrive/config/notch_tables.h"

#include <algorithm>
#include <string>

#include "camdrive/ground/load_errors.h"

NotchTables notchTables;

namespace {

constexpr std::u16string_view kRequiredNotchUp = u"RequiredNotch_Up";
constexpr std::u16string_view kBreakerDelayOn = u"BreakerDelay_On";
constexpr std::u16string_view kCurrentLimitingValueEmpty = u"CurrentLimitingValue_Empty";

constexpr SectionHeader kNotchHeaders[] = {{u"[Power]", 1}, {u"[Brake]", 2}};

// A keyed comma list line belongs to a key when it starts with it exactly.
bool startsWithKey(std::u16string_view line, std::u16string_view key) {
    return line.size() >= key.size() && line.substr(0, key.size()) == key;
}

// Power column list: the step before, at and after every step whose required
// notch first exceeds the running maximum (from 2), then the last two steps.
void derivePowerColumns(const Fields& fields, const std::filesystem::path& file, int line) {
    auto& columns = notchTables.powerCurrentColumns;
    const uint64_t n = fields.size();
    int32_t maximum = 2;
    for (uint64_t k = 1; k < n; ++k) {
        int32_t value = requireInt32(fields[k], file, line);
        if (value > maximum) {
            columns.push_back(k - 1);
            columns.push_back(k);
            if (k + 1 < n) {
                columns.push_back(k + 1);
            }
            maximum = value;
        }
    }
    if (n >= 2) {
        columns.push_back(n - 2);
    }
    if (n >= 1) {
        columns.push_back(n - 1);
    }
}

// Brake column list: every step (field 0 counting as 0) that requires the
// greatest notch, except the last step, which always comes at the end.
void appendBrakeColumns(const Fields& fields, const TextFile& file) {
    std::vector<uint64_t> required(fields.size(), 0);
    for (size_t k = 1; k < fields.size(); ++k) {
        required[k] = requireUInt64(fields[k], file);
    }
    const uint64_t greatest = *std::max_element(required.begin(), required.end());
    notchTables.brakeRequiredNotchMax = greatest;
    for (size_t k = 0; k + 1 < required.size(); ++k) {
        if (required[k] == greatest) {
            notchTables.brakeCurrentColumns.push_back(k);
        }
    }
    notchTables.brakeCurrentColumns.push_back(required.size() - 1);
}

}  // namespace

void readNotchIndex(TextFile& file, const std::filesystem::path& folder) {
    readSectionedLines(file, kNotchHeaders, notchTables.section,
                       [&](int32_t section, std::u16string_view key, std::u16string_view value) {
                           std::filesystem::path* target = nullptr;
                           if (section == 1) {
                               if (equalsIgnoringCase(key, u"Params")) target = &notchTables.powerParamsPath;
                               if (equalsIgnoringCase(key, u"Current")) target = &notchTables.powerCurrentPath;
                           } else if (section == 2) {
                               if (equalsIgnoringCase(key, u"Params")) target = &notchTables.brakeParamsPath;
                               if (equalsIgnoringCase(key, u"Current")) target = &notchTables.brakeCurrentPath;
                               if (equalsIgnoringCase(key, u"NoLoadCurrent")) target = &notchTables.noLoadCurrentPath;
                           }
                           if (target != nullptr) {
                               *target = joinPath(folder, value);
                           }
                       });
}

void readPowerParams(TextFile& file) {
    notchTables.powerCurrentColumns.clear();
    std::u16string line;
    std::u16string lastMatch;
    int lastMatchLine = 0;
    while (readLine(file, line)) {
        auto text = trimSpace(stripComment(line));
        if (startsWithKey(text, kRequiredNotchUp)) {
            lastMatch.assign(text);
            lastMatchLine = file.lineNumber;
        }
    }
    if (lastMatchLine != 0) {
        derivePowerColumns(splitFields(lastMatch), file.path, lastMatchLine);
    }
    notchTables.powerCurrentCurves.assign(notchTables.powerCurrentColumns.size(), CurveTable{});
}

void readBrakeParams(TextFile& file) {
    // The column list is built by this file alone, however often it is read.
    notchTables.brakeCurrentColumns.clear();
    std::u16string line;
    while (readLine(file, line)) {
        auto text = trimSpace(stripComment(line));
        if (startsWithKey(text, kBreakerDelayOn)) {
            notchTables.breakerDelayOn = requireFloat(requireField(splitFields(text), 1, file), file);
        } else if (startsWithKey(text, kRequiredNotchUp)) {
            appendBrakeColumns(splitFields(text), file);
        } else if (startsWithKey(text, kCurrentLimitingValueEmpty)) {
            notchTables.currentLimitingValueEmpty = requireFloat(requireField(splitFields(text), 1, file), file);
        }
    }
}

void readNoLoadCurrent(TextFile& file) {
    std::u16string line;
    if (!readLine(file, line)) {
        return;
    }
    while (readLine(file, line)) {
        auto text = stripComment(line);
        if (text.empty()) {
            continue;
        }
        Fields fields = splitFields(text);
        if (fields.size() >= 3 && !fields[1].empty()) {
            notchTables.noLoadCurrent = requireFloat(fields[1], file);
            return;
        }
    }
}

void readNotchFiles(const std::filesystem::path& indexPath) {
    // Every Load reads into a fresh store, not onto what an earlier one left.
    notchTables = {};
    // Each file of the family is its own step: an error in one ends the
    // reading of that file only, and the files after it are still read.
    runLoadStep(indexPath, [&] {
        TextFile index = openText(indexPath, TextDecoding::utf8);
        readNotchIndex(index, indexPath.parent_path());
    });
    runLoadStep(notchTables.powerParamsPath, [] {
        TextFile power = openText(notchTables.powerParamsPath, TextDecoding::utf8);
        readPowerParams(power);
    });
    runLoadStep(notchTables.brakeParamsPath, [] {
        TextFile brake = openText(notchTables.brakeParamsPath, TextDecoding::utf8);
        readBrakeParams(brake);
    });
    runLoadStep(notchTables.powerCurrentPath, [] {
        readCurveColumns(notchTables.powerCurrentPath, notchTables.powerCurrentColumns, TextDecoding::utf8,
                         notchTables.powerCurrentCurves);
    });
    runLoadStep(notchTables.brakeCurrentPath, [] {
        readCurveColumns(notchTables.brakeCurrentPath, notchTables.brakeCurrentColumns, TextDecoding::utf8,
                         notchTables.brakeCurrentCurves);
    });
    runLoadStep(notchTables.noLoadCurrentPath, [] {
        TextFile noLoad = openText(notchTables.noLoadCurrentPath, TextDecoding::utf8);
        readNoLoadCurrent(noLoad);
    });
}
