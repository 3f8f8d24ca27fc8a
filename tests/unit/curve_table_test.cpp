#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "camdrive/config/curve_table.h"
#include "camdrive/ground/load_errors.h"
#include "config_test_support.h"

namespace {

using configtest::curve;
using configtest::Points;
using configtest::points;
using configtest::text;

TEST(CurveTableLookup, EveryCase) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Points table;
        float x;
        float expected;
    };
    const Case cases[] = {
        {{}, 37.5f, 37.5f},
        {{}, -2.0f, -2.0f},
        {{{10, 3}}, -100.0f, 3.0f},
        {{{10, 3}}, 1e9f, 3.0f},
        {{{10, 3}}, nan, 3.0f},
        {{{0, 0}, {10, 100}}, 5.0f, 50.0f},
        {{{0, 0}, {10, 100}}, -5.0f, -50.0f},
        {{{0, 0}, {10, 100}}, 20.0f, 200.0f},
        {{{0, 0}, {10, 100}}, 10.0f, 100.0f},
        {{{0, 0}, {10, 100}}, 0.0f, 0.0f},
        // Duplicate x make a step; the first of the equal points is found first.
        {{{0, 0}, {10, 5}, {10, 8}, {20, 8}}, 10.0f, 5.0f},
        {{{0, 0}, {10, 5}, {10, 8}, {20, 8}}, 9.0f, 4.5f},
        {{{0, 0}, {10, 5}, {10, 8}, {20, 8}}, 15.0f, 8.0f},
        {{{0, 0}, {10, 5}, {10, 8}, {20, 8}}, 30.0f, 8.0f},
        // First two share x: everything at or before them is y0.
        {{{5, 1}, {5, 2}, {10, 4}}, -100.0f, 1.0f},
        {{{5, 1}, {5, 2}, {10, 4}}, 5.0f, 1.0f},
        // Last two share x: everything beyond them is the last y.
        {{{0, 0}, {5, 1}, {5, 2}}, 100.0f, 2.0f},
        {{{0, 0}, {5, 1}, {5, 2}}, nan, 2.0f},
        // Beyond either end the end segment's line goes on without limit.
        {{{0, 10}, {10, 20}, {20, 0}}, 30.0f, -20.0f},
        {{{0, 10}, {10, 20}, {20, 0}}, -10.0f, 0.0f},
        {{{0, 10}, {10, 20}, {20, 0}}, 15.0f, 10.0f},
    };
    for (const auto& c : cases) {
        CurveTable table = curve(c.table);
        EXPECT_EQ(table.lookup(c.x), c.expected) << testing::PrintToString(c.table) << " at " << c.x;
    }
    EXPECT_TRUE(std::isnan(curve({{0, 0}, {10, 100}}).lookup(nan)));
    EXPECT_TRUE(std::isnan(curve({}).lookup(nan)));
}

TEST(CurveTableBuild, FinishSortsStablyByXAndMaxPointTakesTheFirstGreatest) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    CurveTable table = curve({{20, 1}, {10, 7}, {nan, 9}, {10, 2}, {0, 7}, {-5, 3}});
    table.finish();
    ASSERT_EQ(table.points.size(), 6u);
    Points sorted = points(table);
    sorted.pop_back();
    EXPECT_EQ(sorted, (Points{{-5, 3}, {0, 7}, {10, 7}, {10, 2}, {20, 1}}));
    EXPECT_TRUE(std::isnan(table.points.back().x));
    EXPECT_EQ(table.points.capacity(), table.points.size());

    CurveTable noNan = curve({{20, 1}, {10, 7}, {0, 7}});
    EXPECT_EQ(noNan.maxPoint().x, 10.0f);
    noNan.finish();
    EXPECT_EQ(noNan.maxPoint().x, 0.0f);
    EXPECT_EQ(noNan.maxPoint().y, 7.0f);
}

TEST(ReadCurveColumns, OnePointPerRowAndColumnWhereTheFieldIsThere) {
    TextFile file = text(
        "1,2,3,4\n"  // the header, even when it holds numbers
        "40, 400, 401, 402\n"
        "; a comment line\n"
        "0, 0, , 2\n"
        "20, 200\n"
        "10, 100, 101, 102, 103 ; more fields than columns\n");
    std::vector<CurveTable> curves;
    readCurveColumns(file, {1, 2, 3, 7}, curves);
    ASSERT_EQ(curves.size(), 4u);
    EXPECT_EQ(points(curves[0]), (Points{{0, 0}, {10, 100}, {20, 200}, {40, 400}}));
    EXPECT_EQ(points(curves[1]), (Points{{10, 101}, {40, 401}}));
    EXPECT_EQ(points(curves[2]), (Points{{0, 2}, {10, 102}, {40, 402}}));
    EXPECT_EQ(points(curves[3]), Points{});
}

TEST(ReadCurveColumns, AMissingFileStillGivesOneEmptyCurvePerColumn) {
    std::vector<CurveTable> curves = {curve({{1, 1}})};
    readCurveColumns("/no/such/file.csv", {1, 2, 3}, TextDecoding::utf8, curves);
    ASSERT_EQ(curves.size(), 3u);
    for (const auto& c : curves) {
        EXPECT_TRUE(c.points.empty());
    }
}

TEST(ReadCurveColumns, AMalformedNumberEndsTheFileAndKeepsEarlierRowsSorted) {
    struct Case {
        std::string_view bytes;
        const char* message;
        int line;
        Points kept;
    };
    const Case cases[] = {
        {"h\n30,3\n10,1\n, 5\n40,4\n", "invalid stof argument", 4, {{10, 1}, {30, 3}}},
        {"h\n30,3\n10,1\n20,1e39\n", "stof argument out of range", 4, {{10, 1}, {30, 3}}},
        {"h\n30,3\nx,\n10,1\n  ,x\n", "invalid stof argument", 5, {{10, 1}, {30, 3}}},
    };
    for (const auto& c : cases) {
        TextFile file = text(c.bytes);
        std::vector<CurveTable> curves;
        configtest::expectLoadError([&] { readCurveColumns(file, {1}, curves); }, c.message, "test.txt", c.line);
        ASSERT_EQ(curves.size(), 1u);
        EXPECT_EQ(points(curves[0]), c.kept) << c.bytes;
    }
}

// The lookup as a plain walk from the first point, as the tables were first
// looked up: the index of the first point whose x is at least the argument.
size_t walkedIndex(const CurveTable& table, float x) {
    size_t i = 0;
    while (i < table.points.size() && !(table.points[i].x >= x)) {
        ++i;
    }
    return i;
}

float walkedLookup(const CurveTable& table, float x) {
    const auto& p = table.points;
    const size_t n = p.size();
    if (n == 0) {
        return x;
    }
    if (n == 1) {
        return p[0].y;
    }
    const size_t i = walkedIndex(table, x);
    if (i == 0) {
        return p[1].x == p[0].x ? p[0].y : (x - p[1].x) * ((p[0].y - p[1].y) / (p[0].x - p[1].x)) + p[1].y;
    }
    const auto& a = i < n ? p[i - 1] : p[n - 2];
    const auto& b = i < n ? p[i] : p[n - 1];
    return b.x == a.x ? b.y : ((a.y - b.y) / (a.x - b.x)) * (x - b.x) + b.y;
}

// Large finished tables with repeated x, NaN and infinite x and y, looked up
// at every x they hold, between and beyond them, and at NaN and infinities:
// the same index and the same bits as the walk.
TEST(CurveTableLookup, LargeTablesGiveTheWalksResultBitForBit) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::mt19937 random(20261216);
    const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    const float specials[] = {nan, inf, -inf, 0.0f, -0.0f};
    for (int round = 0; round < 200; ++round) {
        const size_t n = pick(round < 50 ? 40 : 600);
        CurveTable table;
        for (size_t k = 0; k < n; ++k) {
            // Few distinct values, so that runs of equal x are common.
            float x = static_cast<float>(pick(n / 3 + 2)) * 0.5f - static_cast<float>(n / 8);
            if (pick(20) == 0) {
                x = specials[pick(std::size(specials))];
            }
            const float y = pick(30) == 0 ? specials[pick(std::size(specials))] : static_cast<float>(random()) * 1e-6f;
            table.append(x, y);
        }
        if (n > 0) {
            table.finish();
        }
        std::vector<float> arguments(std::begin(specials), std::end(specials));
        for (const auto& point : table.points) {
            arguments.push_back(point.x);
            arguments.push_back(std::nextafter(point.x, inf));
            arguments.push_back(std::nextafter(point.x, -inf));
        }
        for (int k = 0; k < 50; ++k) {
            arguments.push_back(static_cast<float>(static_cast<int>(random() % 4000) - 2000) * 0.37f);
        }
        for (const float x : arguments) {
            ASSERT_EQ(table.firstAtOrAfter(x), walkedIndex(table, x)) << "n " << n << " x " << x;
            // Bits, so that -0 and +0 differ; a NaN's sign depends on how the
            // compiler orders the operands, not on the point found.
            const float got = table.lookup(x);
            const float expected = walkedLookup(table, x);
            if (!(std::isnan(got) && std::isnan(expected))) {
                ASSERT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(expected)) << "n " << n << " x " << x;
            }
        }
    }
}

// One table looked up at x after x, as frames do: every answer the walk's,
// whatever segment the lookup before found. The table is changed under the
// lookups too: replaced by a shorter one, emptied and filled again, copied
// and the copy changed, given NaN x at its end.
TEST(CurveTableLookup, ALookupGivesTheWalksResultWhateverTheLookupBefore) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const auto expectWalked = [](const CurveTable& table, float x, const std::string& step) {
        const size_t walked = walkedIndex(table, x);
        const float expected = walkedLookup(table, x);
        ASSERT_EQ(table.firstAtOrAfter(x), walked) << step << " x " << x;
        const float got = table.lookup(x);
        if (!(std::isnan(got) && std::isnan(expected))) {
            ASSERT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(expected)) << step << " x " << x;
        }
    };
    // x by x: creeping up through one segment and into the next, jumping from
    // end to end and beyond, alternating between two far sides (as two
    // needles on one table do), and NaN and infinities among them.
    const std::vector<float> xs = {5.0f,  5.5f, 6.0f,  7.0f, 7.5f, 8.0f, 9.0f,  100.0f, 101.0f, -50.0f, 200.0f,
                                   -1.0f, 3.0f, 97.0f, 3.0f, 97.0f, 4.0f, 96.0f, nan,   96.0f,  nan,    -inf,
                                   inf,   0.0f, 99.0f, inf, 99.0f, -inf, 0.0f, 1.0f,   0.0f,   -0.0f};
    struct Case {
        const char* name;
        Points table;
    };
    Points many;  // halved: more than 16 points, with a step in it
    for (int k = 0; k <= 33; ++k) {
        many.emplace_back(static_cast<float>(k * 3), static_cast<float>(k * k));
    }
    many.insert(many.begin() + 10, {27.0f, -1.0f});
    const Case cases[] = {
        {"2 points", {{0, 0}, {10, 100}}},
        {"5 points, walked", {{0, 10}, {5, 20}, {5, 30}, {50, 0}, {99, 7}}},
        {"35 points, halved", many},
        {"NaN x last", {{0, 1}, {10, 2}, {20, 3}, {nan, 4}}},
    };
    for (const auto& c : cases) {
        CurveTable table = curve(c.table);
        table.finish();
        for (size_t k = 0; k < xs.size(); ++k) {
            expectWalked(table, xs[k], std::string(c.name) + " step " + std::to_string(k));
        }
    }

    // Found beyond the end of a long table, then the table filled anew with
    // fewer points, emptied and filled again, or copied and the copy changed.
    CurveTable table = curve(many);
    table.finish();
    expectWalked(table, 1000.0f, "long");
    table.points = {{0, 0}, {10, 5}};
    expectWalked(table, 1000.0f, "replaced by 2 points");
    expectWalked(table, 5.0f, "replaced by 2 points");
    table.points.clear();
    EXPECT_EQ(table.lookup(7.0f), 7.0f);
    table.append(0, 0);
    table.append(1, 1);
    table.append(2, 4);
    expectWalked(table, 1.5f, "filled again");
    expectWalked(table, 1000.0f, "filled again");
    CurveTable copy = table;
    copy.points.push_back({nan, 9});
    expectWalked(copy, 1000.0f, "copy with NaN x last");
    expectWalked(copy, nan, "copy with NaN x last");
    expectWalked(table, 1000.0f, "the original after the copy");
    copy.points = {{0, 10}, {1, 20}, {2, 30}};
    expectWalked(copy, 1000.0f, "copy filled anew");
    expectWalked(copy, 0.5f, "copy filled anew");
}

// The reading as first written: every listed column in list order, field 0
// converted at the first field the row gives, and the error of the first
// field that does not convert.
struct WalkedRead {
    std::vector<Points> curves;
    std::string error;
    int line = 0;
};

WalkedRead walkedRead(std::string_view bytes, const std::vector<uint64_t>& columns) {
    WalkedRead result;
    std::vector<CurveTable> curves(columns.size());
    TextFile file = text(bytes);
    std::u16string line;
    readLine(file, line);
    try {
        while (readLine(file, line)) {
            const auto stripped = stripComment(line);
            if (stripped.empty()) {
                continue;
            }
            const Fields fields = splitFields(stripped);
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
    } catch (const LoadError& error) {
        result.error = error.what();
        result.line = error.line;
    }
    for (auto& curve : curves) {
        if (!curve.points.empty()) {
            curve.finish();
        }
        result.curves.push_back(points(curve));
    }
    return result;
}

// Random tables with empty, missing and malformed fields, read with random
// column lists that repeat and reach past the rows: the same curves and the
// same error at the same line as the walk over the list.
TEST(ReadCurveColumns, GivesWhatWalkingTheListGives) {
    std::mt19937 random(1216);
    const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    const char* cells[] = {"1", "2.5", "-3", "", " 7 ", "1e39", "x", "12kPa", "nan", "0"};
    for (int round = 0; round < 400; ++round) {
        std::vector<uint64_t> columns(pick(12));
        for (auto& column : columns) {
            column = pick(8);
        }
        std::string bytes = "header\n";
        const size_t rows = pick(10);
        for (size_t r = 0; r < rows; ++r) {
            const size_t fields = pick(9);
            for (size_t f = 0; f < fields; ++f) {
                // Malformed cells are rarer, so that some files read to the end.
                const size_t cell = pick(pick(4) == 0 ? std::size(cells) : 5);
                bytes += (f > 0 ? "," : "") + std::string(cells[cell]);
            }
            bytes += pick(5) == 0 ? " ; note\n" : "\n";
        }
        const WalkedRead expected = walkedRead(bytes, columns);
        TextFile file = text(bytes);
        std::vector<CurveTable> curves;
        WalkedRead got;
        try {
            readCurveColumns(file, columns, curves);
        } catch (const LoadError& error) {
            got.error = error.what();
            got.line = error.line;
        }
        for (const auto& curve : curves) {
            got.curves.push_back(points(curve));
        }
        ASSERT_EQ(got.error, expected.error) << bytes;
        ASSERT_EQ(got.line, expected.line) << bytes;
        ASSERT_EQ(got.curves.size(), expected.curves.size()) << bytes;
        for (size_t j = 0; j < got.curves.size(); ++j) {
            // Compared as text: NaN never equals itself.
            ASSERT_EQ(testing::PrintToString(got.curves[j]), testing::PrintToString(expected.curves[j]))
                << bytes << " curve " << j;
        }
    }
}

// A column listed for many curves multiplies every row: past the bound the
// file ends with an error at the row that would pass it.
TEST(ReadCurveColumns, TheFilesPointsAreBounded) {
    const std::vector<uint64_t> columns(4096, 1);
    std::string bytes = "h\n";
    const size_t rowsWithin = kMaxCurvePointsPerFile / columns.size();
    for (size_t r = 0; r <= rowsWithin; ++r) {
        bytes += std::to_string(r) + ",1\n";
    }
    TextFile file = text(bytes);
    std::vector<CurveTable> curves;
    configtest::expectLoadError([&] { readCurveColumns(file, columns, curves); },
                                "more than 8388608 curve points in one file", "test.txt",
                                static_cast<int>(rowsWithin) + 2);
    ASSERT_EQ(curves.size(), columns.size());
    EXPECT_EQ(curves[0].points.size(), rowsWithin);
    EXPECT_EQ(curves.back().points.size(), rowsWithin);
}

}  // namespace
