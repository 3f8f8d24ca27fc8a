// The one numeric table type of camdrive: (x, y) points, ascending in x once
// built, looked up piecewise-linearly with the end segments' lines continued
// beyond both ends. Current curves, motor sound curves and needle
// calibrations are all CurveTables.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "camdrive/ground/text_reading.h"

struct CurvePoint {
    float x = 0.0f;
    float y = 0.0f;
};

struct CurveTable {
    std::vector<CurvePoint> points;
    // Where the last lookup found its x: the next one starts there, since
    // the speed and the pressures move little from one frame to the next.
    // Only ever a guess, checked against the points before it is taken, so
    // a table filled anew, copied or emptied since looks up as any other.
    // A lookup writes it: one table is looked up from one thread at a time
    // (the host's, in camdrive).
    mutable size_t lastFound = 0;

    void clear();
    void append(float x, float y);
    // Stable sort by x (points with equal x keep their order; a point whose x
    // is NaN goes after all others), then releases spare capacity.
    void finish();
    // The y at x: the argument itself for an empty table, the one y of a
    // one-point table, else the line through the neighbouring points (the
    // first or last two beyond the ends). Float arithmetic; no allocation;
    // a few comparisons while x stays in or beside the segment of the last
    // lookup, else logarithmic in the table's size. The table must be
    // finished.
    float lookup(float x) const;
    // The index of the first point whose x is at least the argument, or the
    // point count when none is (beyond the last point, or a NaN argument).
    size_t firstAtOrAfter(float x) const;
    // The first point with the greatest y; (0, 0) for an empty table.
    CurvePoint maxPoint() const;
};

// The most points one table file may give all its curves together. A row's
// points count once per curve that takes them, and a column may be listed
// for several curves, so without a bound a few megabytes of rows could fill
// gigabytes; reading such a file ends with a load error at the row that
// would pass it.
inline constexpr size_t kMaxCurvePointsPerFile = size_t{1} << 23;

// Reads a comma-separated table (a header line, then rows) into one curve per
// column number: curve j gets (field 0, field columns[j]) of every row where
// that field is present and not empty. `curves` is first made to hold one
// empty curve per column, also when the file cannot be opened. Every curve
// that got points is finished, also when a malformed number ends the file.
void readCurveColumns(TextFile& file, const std::vector<uint64_t>& columns, std::vector<CurveTable>& curves);
void readCurveColumns(const std::filesystem::path& path, const std::vector<uint64_t>& columns, TextDecoding decoding,
                      std::vector<CurveTable>& curves);
