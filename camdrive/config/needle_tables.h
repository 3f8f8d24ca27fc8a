// The needle calibration tables of NeedleTable\ and the panel adjustment
// marker PanelModify.txt, read during Load.
#pragma once

#include <filesystem>

#include "camdrive/config/curve_table.h"
#include "camdrive/ground/text_reading.h"

struct NeedleTables {
    CurveTable needlePressureL;  // kPa -> panel value (indices 130, 131)
    CurveTable needlePressureR;  // kPa -> panel value (indices 132, 133)
    CurveTable needleSpeed;      // km/h -> panel value / 100 (index 22)
    CurveTable needleCurrent;    // A -> panel value (index 26)
    CurveTable needleVoltage;    // V -> panel value (index 232)
};

extern NeedleTables needleTables;

// Sets panelState.panelModifyMode when anything named PanelModify.txt exists
// in ModuleDirectory. A failure of the test other than absence is the load
// error "exists: <reason>".
void readPanelModifyMarker();

// Empties the table and fills it from the file: a header line, then rows of
// x, y. A row whose y is empty is passed over.
void readNeedleTable(const std::filesystem::path& path, CurveTable& table);
void readNeedleTable(TextFile& file, CurveTable& table);
