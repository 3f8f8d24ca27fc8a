#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "camdrive/config/curve_table.h"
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

}  // namespace
