#include "camdrive/config/curve_table.h"

#include <algorithm>
#include <cmath>
#include <optional>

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

float CurveTable::lookup(float x) const {
    const size_t n = points.size();
    if (n == 0) {
        return x;
    }
    if (n == 1) {
        return points[0].y;
    }
    size_t i = 0;
    while (i < n && !(points[i].x >= x)) {
        ++i;
    }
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
    try {
        while (readLine(file, line)) {
            auto text = stripComment(line);
            if (text.empty()) {
                continue;
            }
            Fields fields = splitFields(text);
            std::optional<float> x;
            for (size_t j = 0; j < columns.size(); ++j) {
                if (columns[j] >= fields.size() || fields[columns[j]].empty()) {
                    continue;
                }
                if (!x) {
                    x = requireFloat(fields[0], file);
                }
                curves[j].append(*x, requireFloat(fields[columns[j]], file));
            }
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
