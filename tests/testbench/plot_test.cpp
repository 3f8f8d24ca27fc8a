// The run's picture: where the plot puts its labels, panels and time span,
// decided as data before anything is drawn, and the PNG it then draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/bench/plot.h"

namespace {

using namespace bench;

// A run of `seconds` in 20 ms frames, with a camshaft burst every `every`
// seconds: twelve steps 0.45 s apart, a transition sounding with the sixth
// and notch-off with breaker-off at one instant after the last.
PlotData run(double seconds, double every, double from = 0.0, double to = INFINITY) {
    PlotRecorder recorder;
    recorder.from = from;
    recorder.to = to;
    for (int i = 0; i * 0.02 <= seconds; ++i) {
        PlotValues values{};
        for (size_t s = 0; s < kPlotSeries; ++s) values[s] = std::sin(i * 0.001 * static_cast<double>(s + 1)) * 100.0;
        recordPlotFrame(recorder, i * 0.02, values);
    }
    for (double start = 1.0; start + 6.0 < seconds; start += every) {
        for (int step = 0; step < 12; ++step) {
            const double t = start + step * 0.45;
            recordPlotMark(recorder, {t, step % 2 ? "shindan1" : "shindan2"});
            if (step == 5) recordPlotMark(recorder, {t, "watari"});
        }
        recordPlotMark(recorder, {start + 5.6, "notchoff"});
        recordPlotMark(recorder, {start + 5.6, "breakeroff"});
    }
    return plotData(recorder);
}

// Every label has a row, and no two labels of a row overlap on the picture.
void expectEveryLabelPlaced(const PlotData& data, const PlotLayout& layout) {
    ASSERT_EQ(layout.labelRows.size(), data.marks.size());
    EXPECT_EQ(layout.unlabelled, 0u);
    std::vector<double> rowEnd(static_cast<size_t>(kPlotMaxLabelRows), -1e300);
    for (size_t i = 0; i < data.marks.size(); ++i) {
        const int row = layout.labelRows[i];
        ASSERT_GE(row, 0) << data.marks[i].label << " at " << data.marks[i].time << " s has no row";
        ASSERT_LT(row, layout.rowsUsed);
        const double x = (data.marks[i].time - layout.from) * layout.pixelsPerSecond;
        EXPECT_GE(x, rowEnd[static_cast<size_t>(row)]) << data.marks[i].label << " at " << data.marks[i].time
                                                       << " s runs into the label before it in row " << row;
        rowEnd[static_cast<size_t>(row)] = x + plotLabelWidth(data.marks[i].label);
    }
}

// The width follows the span: a short run gets the narrowest picture, a
// ten-minute run one wide enough for its labels and time marks, up to the
// widest picture.
TEST(PlotLayout, WidthFollowsTheRunsLength) {
    struct Case {
        double seconds;
        int minWidth, maxWidth;
    };
    const Case cases[] = {{5.0, kPlotMinWidth, kPlotMinWidth},
                          {140.0, kPlotMinWidth, kPlotMaxWidth},
                          {600.0, 600 * 12, kPlotMaxWidth},
                          {7200.0, kPlotMaxWidth, kPlotMaxWidth}};
    for (const auto& c : cases) {
        const auto data = run(c.seconds, 30.0);
        const auto layout = plotLayout(data);
        EXPECT_GE(layout.width, c.minWidth) << c.seconds;
        EXPECT_LE(layout.width, c.maxWidth) << c.seconds;
        EXPECT_DOUBLE_EQ(layout.from, 0.0);
        EXPECT_NEAR(layout.to, c.seconds, 0.02);
        EXPECT_NEAR(layout.right - layout.left, (layout.to - layout.from) * layout.pixelsPerSecond, 1.0);
        // Time marks at least 100 px apart, and not so sparse they stop helping.
        EXPECT_GE(layout.tick * layout.pixelsPerSecond, 100.0) << c.seconds;
        EXPECT_LE(layout.tick * layout.pixelsPerSecond, 300.0) << c.seconds;
        if (c.seconds <= 600.0) {
            EXPECT_GE(layout.pixelsPerSecond, kPlotMinPixelsPerSecond) << c.seconds;
            expectEveryLabelPlaced(data, layout);
            EXPECT_LE(layout.rowsUsed, kPlotWantedLabelRows) << c.seconds;
        }
    }
}

// Sounds at one instant (the transition with a step, notch-off with
// breaker-off) and a step 17 ms after another each get a row of their own.
TEST(PlotLayout, LabelsEverySoundAtOneInstantInRowsOfTheirOwn) {
    PlotRecorder recorder;
    for (int i = 0; i <= 500; ++i) recordPlotFrame(recorder, i * 0.02, PlotValues{});
    const std::vector<PlotMark> marks = {{9.7, "breakeroff"}, {9.7, "reverser1"}, {13.2, "shindan1"},
                                         {13.2, "watari"},    {13.217, "shindan2"}, {13.3, "reverser3"}};
    for (const auto& mark : marks) recordPlotMark(recorder, mark);
    const auto data = plotData(recorder);
    const auto layout = plotLayout(data);
    expectEveryLabelPlaced(data, layout);
    EXPECT_EQ(layout.labelRows, (std::vector<int>{0, 1, 0, 1, 2, 3}));
    EXPECT_EQ(layout.rowsUsed, 4);
}

// More sounds at one instant than rows: the rest are counted, with the
// time of the first, for the bench to tell the author; none is lost silently.
TEST(PlotLayout, CountsTheLabelsThatFindNoRow) {
    PlotRecorder recorder;
    for (int i = 0; i <= 100; ++i) recordPlotFrame(recorder, i * 0.02, PlotValues{});
    for (int i = 0; i < kPlotMaxLabelRows + 5; ++i) recordPlotMark(recorder, {1.5, "shindan" + std::to_string(i)});
    const auto data = plotData(recorder);
    const auto layout = plotLayout(data);
    EXPECT_EQ(layout.rowsUsed, kPlotMaxLabelRows);
    EXPECT_EQ(layout.unlabelled, 5u);
    EXPECT_DOUBLE_EQ(layout.firstUnlabelled, 1.5);
    EXPECT_EQ(std::count(layout.labelRows.begin(), layout.labelRows.end(), -1), 5);
}

// A window takes the frames and sounds within it, and the picture spans it
// at the resolution of the window, not of the whole run.
TEST(PlotLayout, AWindowDrawsItsStretchAlone) {
    const auto whole = run(600.0, 30.0);
    const auto part = run(600.0, 30.0, 300.0, 330.0);
    ASSERT_FALSE(part.time.empty());
    EXPECT_GE(part.time.front(), 300.0);
    EXPECT_LE(part.time.back(), 330.0);
    EXPECT_EQ(part.time.size(), 1501u);  // every frame of it, none merged
    for (const auto& mark : part.marks) {
        EXPECT_GE(mark.time, 300.0);
        EXPECT_LE(mark.time, 330.0);
    }
    EXPECT_EQ(part.marks.size(), 15u);
    const auto layout = plotLayout(part, 300.0, 330.0);
    EXPECT_DOUBLE_EQ(layout.from, 300.0);
    EXPECT_DOUBLE_EQ(layout.to, 330.0);
    EXPECT_GT(layout.pixelsPerSecond, plotLayout(whole).pixelsPerSecond);
    expectEveryLabelPlaced(part, layout);
    // A window reaching past the run's end ends with the run.
    const auto tail = run(100.0, 30.0, 90.0, 200.0);
    EXPECT_NEAR(plotLayout(tail, 90.0, 200.0).to, 100.0, 0.02);
}

// The panels stand one below the other in the picture: speed, the sounds
// right above the current, power, brake and reverser (handle beside the
// returned command), the pressures and each of the seven needles alone.
TEST(PlotLayout, GivesEachNeedleAPanelOfItsOwn) {
    const auto data = run(60.0, 20.0);
    const auto layout = plotLayout(data);
    ASSERT_EQ(layout.panels.size(), static_cast<size_t>(kPlotPanels));
    int bottom = 0;
    for (const auto& panel : layout.panels) {
        EXPECT_GT(panel.top, bottom) << panel.title;
        EXPECT_GT(panel.bottom, panel.top) << panel.title;
        bottom = panel.bottom;
    }
    EXPECT_LT(bottom, layout.height);
    EXPECT_EQ(layout.panels[kSoundPanel].bottom + 28, layout.panels[kCurrentPanel].top);
    EXPECT_GE(layout.panels[kSoundPanel].bottom - layout.panels[kSoundPanel].top, layout.rowsUsed * 16);
    const char* needles[] = {"panel 130", "panel 131", "panel 132", "panel 133", "panel 22 / 100", "panel 26",
                             "panel 232"};
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_NE(layout.panels[kFirstNeedlePanel + i].title.find(needles[i]), std::string::npos) << needles[i];
    }
    for (size_t i : {kPowerPanel, kBrakePanel, kReverserPanel}) {
        EXPECT_NE(layout.panels[i].title.find("driver's handle"), std::string::npos) << layout.panels[i].title;
    }
}

// The PNG has the layout's size.
TEST(PlotPng, IsDrawnAtTheLayoutsSize) {
    const auto data = run(200.0, 40.0);
    const auto layout = plotLayout(data);
    const std::string png = plotPng(data, layout);
    ASSERT_GT(png.size(), 10000u);
    ASSERT_EQ(png.substr(1, 3), "PNG");
    const auto be32 = [&](size_t at) {
        uint32_t v = 0;
        for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(png[at + i]);
        return static_cast<int>(v);
    };
    EXPECT_EQ(be32(16), layout.width);
    EXPECT_EQ(be32(20), layout.height);
    EXPECT_TRUE(plotPng(PlotData{}, plotLayout(PlotData{})).empty());
}

}  // namespace
