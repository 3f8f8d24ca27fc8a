// The notch files: notch\notch.txt names a power and a brake parameter file,
// a power and a brake current table and a no-load current table, all read
// into NotchTables during Load.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "camdrive/config/curve_table.h"
#include "camdrive/ground/text_reading.h"

struct NotchTables {
    // Current section while reading notch\notch.txt: 0 none, 1 [Power], 2 [Brake].
    int32_t section = 0;
    std::filesystem::path powerParamsPath;
    std::filesystem::path powerCurrentPath;
    std::filesystem::path brakeParamsPath;
    std::filesystem::path brakeCurrentPath;
    std::filesystem::path noLoadCurrentPath;
    // Columns of the power current table to read, from RequiredNotch_Up.
    std::vector<uint64_t> powerCurrentColumns;
    // One curve (speed km/h -> current A) per entry of powerCurrentColumns.
    std::vector<CurveTable> powerCurrentCurves;
    std::vector<uint64_t> brakeCurrentColumns;
    std::vector<CurveTable> brakeCurrentCurves;
    float currentLimitingValueEmpty = 0.0f;  // A
    float noLoadCurrent = 0.0f;              // A
    float breakerDelayOn = 0.0f;             // s
    uint64_t brakeRequiredNotchMax = 10;
};

extern NotchTables notchTables;

// The whole reading pass into a fresh store, from the index file's path; the
// files it names are relative to the index file's folder. A file that is
// missing is passed over; each file is its own Load step.
void readNotchFiles(const std::filesystem::path& indexPath);

// The single files of the family, for the reading pass and for tests.
// The index file: its names are joined to `folder`.
void readNotchIndex(TextFile& file, const std::filesystem::path& folder);
// The power parameter file: powerCurrentColumns from the last RequiredNotch_Up
// line, and one empty curve per column.
void readPowerParams(TextFile& file);
void readBrakeParams(TextFile& file);
void readNoLoadCurrent(TextFile& file);
