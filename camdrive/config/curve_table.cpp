#include "camdrive/config/curve_table.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

void CurveTable::clear() { points.clear(); }

void CurveTable::append(float x, float y) { points.push_back({x, y}); }

void CurveTable::finish() {
    // Plain x < x is no ordering once a NaN is among the points; NaN x sort last.
    const auto before = [](const CurvePoint& a, const CurvePoint& b) {
        if (std::isnan(a.x)) {
            return false;
        }
        return std::isnan(b.x) || a.x < b.x;
    };
    // Tables are mostly written in order already.
    if (!std::is_sorted(points.begin(), points.end(), before)) {
        std::stable_sort(points.begin(), points.end(), before);
    }
    points.shrink_to_fit();
}

namespace {

// Whether i is the index of the first point whose x is at least x. A
// finished table is ascending in x with its NaN x last, so the points that
// qualify run on from the first one until the NaN: i is the first when it
// qualifies and the point before it does not. Nothing qualifies when the last
// point is a number below x (or x is NaN); behind a NaN x that cannot be
// told from the last point alone, and the answer is no.
bool firstAtOrAfterIs(const std::vector<CurvePoint>& points, size_t i, float x) {
    const size_t n = points.size();
    if (i > n || (i > 0 && points[i - 1].x >= x)) {
        return false;
    }
    return i < n ? points[i].x >= x : n == 0 || !std::isnan(points[n - 1].x);
}

// The same index found afresh: a short table is walked, which is cheaper
// there; a longer one is halved within its prefix of numbers.
size_t searchFirstAtOrAfter(const std::vector<CurvePoint>& points, float x) {
    constexpr size_t kWalked = 16;
    const size_t n = points.size();
    if (n <= kWalked) {
        size_t i = 0;
        while (i < n && !(points[i].x >= x)) {
            ++i;
        }
        return i;
    }
    if (std::isnan(x)) {
        return n;
    }
    const auto numbers = std::partition_point(points.begin(), points.end(),
                                              [](const CurvePoint& point) { return !std::isnan(point.x); });
    const auto found = std::partition_point(points.begin(), numbers,
                                            [x](const CurvePoint& point) { return point.x < x; });
    return found == numbers ? n : static_cast<size_t>(found - points.begin());
}

}  // namespace

// The last lookup's index, or the one on either side of it, when it is the
// answer; otherwise a search.
size_t CurveTable::firstAtOrAfter(float x) const {
    const size_t last = lastFound;
    size_t found = last;
    if (!firstAtOrAfterIs(points, found, x)) {
        found = last + 1;
        if (!firstAtOrAfterIs(points, found, x)) {
            found = last - 1;  // wraps past 0 to a size no table has, which never is the answer
            if (!firstAtOrAfterIs(points, found, x)) {
                found = searchFirstAtOrAfter(points, x);
            }
        }
    }
    lastFound = found;
    return found;
}

float CurveTable::lookup(float x) const {
    const size_t n = points.size();
    if (n == 0) {
        return x;
    }
    if (n == 1) {
        return points[0].y;
    }
    const size_t i = firstAtOrAfter(x);
    if (i == 0) {
        const CurvePoint& p0 = points[0];
        const CurvePoint& p1 = points[1];
        if (p1.x == p0.x) {
            return p0.y;
        }
        float slope = (p0.y - p1.y) / (p0.x - p1.x);
        return (x - p1.x) * slope + p1.y;
    }
    const CurvePoint& a = i < n ? points[i - 1] : points[n - 2];
    const CurvePoint& b = i < n ? points[i] : points[n - 1];
    if (b.x == a.x) {
        return b.y;
    }
    float slope = (a.y - b.y) / (a.x - b.x);
    return slope * (x - b.x) + b.y;
}

CurvePoint CurveTable::maxPoint() const {
    if (points.empty()) {
        return {};
    }
    const CurvePoint* best = &points[0];
    for (const auto& point : points) {
        if (point.y > best->y) {
            best = &point;
        }
    }
    return *best;
}

namespace {

// A listed column and the curve it fills.
struct ColumnCurve {
    uint64_t column;
    size_t curve;
};

// Adds one row's points: curve j takes (field 0, field columns[j]) where
// that field is there and not empty. As if the list were walked in order,
// field 0 is converted first, and a field that does not convert ends the row
// with its error after the curves before it in the list got their points.
// Only the listed columns below the row's field count are visited (they
// come first in `byColumn`, sorted by column), so a row costs its own
// length, whatever the length of the list.
void readRow(const Fields& fields, std::span<const ColumnCurve> byColumn, std::vector<Converted<float>>& values,
             std::vector<CurveTable>& curves, size_t& pointCount, const TextFile& file) {
    const auto within = std::partition_point(byColumn.begin(), byColumn.end(),
                                             [&](const ColumnCurve& entry) { return entry.column < fields.size(); });
    const std::span<const ColumnCurve> used(byColumn.begin(), within);
    values.resize(used.size());
    std::optional<float> x;
    size_t failed = SIZE_MAX;  // the first curve, in list order, whose field does not convert
    for (size_t k = 0; k < used.size(); ++k) {
        const auto field = fields[used[k].column];
        if (field.empty()) {
            continue;
        }
        if (!x) {
            x = requireFloat(fields[0], file);
        }
        // Curves of the same column share its conversion.
        values[k] = k > 0 && used[k - 1].column == used[k].column ? values[k - 1] : toFloat(field);
        if (values[k].error != NumberError::none) {
            failed = std::min(failed, used[k].curve);
        }
    }
    const auto taken = [&](size_t k) { return used[k].curve < failed && !fields[used[k].column].empty(); };
    size_t rowPoints = 0;
    for (size_t k = 0; k < used.size(); ++k) {
        rowPoints += taken(k) ? 1 : 0;
    }
    if (rowPoints > kMaxCurvePointsPerFile - pointCount) {
        failLoad(file.path, file.lineNumber,
                 "more than " + std::to_string(kMaxCurvePointsPerFile) + " curve points in one file");
    }
    pointCount += rowPoints;
    for (size_t k = 0; k < used.size(); ++k) {
        if (taken(k)) {
            curves[used[k].curve].append(*x, values[k].value);
        }
    }
    if (failed != SIZE_MAX) {
        const auto entry = std::find_if(used.begin(), used.end(),
                                        [&](const ColumnCurve& candidate) { return candidate.curve == failed; });
        requireFloat(fields[entry->column], file);
    }
}

}  // namespace

void readCurveColumns(TextFile& file, const std::vector<uint64_t>& columns, std::vector<CurveTable>& curves) {
    curves.assign(columns.size(), CurveTable{});
    auto finishAll = [&] {
        for (auto& curve : curves) {
            if (!curve.points.empty()) {
                curve.finish();
            }
        }
    };
    std::u16string line;
    if (!readLine(file, line)) {
        return;  // not open, or empty: there is not even a header
    }
    std::vector<ColumnCurve> byColumn(columns.size());
    for (size_t j = 0; j < columns.size(); ++j) {
        byColumn[j] = {columns[j], j};
    }
    // Columns repeat; the curves of one column stay in list order.
    std::stable_sort(byColumn.begin(), byColumn.end(),
                     [](const ColumnCurve& a, const ColumnCurve& b) { return a.column < b.column; });
    std::vector<Converted<float>> values;
    size_t pointCount = 0;
    try {
        while (readLine(file, line)) {
            auto text = stripComment(line);
            if (text.empty()) {
                continue;
            }
            readRow(splitFields(text), byColumn, values, curves, pointCount, file);
        }
    } catch (...) {
        // The rows before the error stay, in lookup order.
        finishAll();
        throw;
    }
    finishAll();
}

void readCurveColumns(const std::filesystem::path& path, const std::vector<uint64_t>& columns, TextDecoding decoding,
                      std::vector<CurveTable>& curves) {
    TextFile file = openText(path, decoding);
    readCurveColumns(file, columns, curves);
}
