// The pictures of a run (run.png) and of a train's current curves
// (curves.png), drawn with PLplot into PNG bytes where the build has PLplot
// (tools/bench/posix/plot_png.cpp). PLplot has no Windows build here: the
// Windows bench draws no picture (tools/bench/win32/plot_png.cpp), and its
// report page plots the run from its data in the browser.
//
// Panels over time, one above the other: speed; the camshaft sounds, each
// labelled with its name in rows; motor current; power, brake and reverser
// as the driver's handle and as camdrive returned them; the brake
// pressures; and each of camdrive's seven needles on its own scale. The
// picture is as wide as its time span needs (plotLayout), so a long run
// stays readable; a window (--from, --to) draws a part of the run.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "camdrive/config/curve_table.h"

class plstream;

namespace bench {

// A PNG drawn with PLplot's pngcairo device into memory: draw sets the page
// up, calls init() and draws. "" when no picture could be made.
std::string pngFromPlplot(const std::function<void(plstream&)>& draw);

struct PlotMark {
    double time = 0.0;  // s
    std::string label;
};

// The series of a frame, in this order in PlotValues.
enum PlotSeries : size_t {
    kSpeed, kCurrent,
    kPowerReturned, kPowerHandle, kBrakeReturned, kBrakeHandle, kReverserReturned, kReverserHandle,
    kBc, kSap, kBp, kMr,
    // camdrive's needles as it writes them into the panel array.
    kBcNeedle, kSapNeedle, kBpNeedle, kMrNeedle, kSpeedNeedle, kAmmeter, kVoltmeter,
    kPlotSeries
};
using PlotValues = std::array<double, kPlotSeries>;

struct PlotData {
    std::vector<double> time;                          // s, one entry per point
    std::array<std::vector<double>, kPlotSeries> values;  // one entry per point each
    std::vector<PlotMark> marks;                       // where each camshaft sound started
};

// Gathers a run's frames for the plot in bounded memory, however long the
// run: while there are more than kPlotBuckets frames, neighbouring frames
// share a bucket that keeps their lowest and highest values (drawn as a
// band, as a line that dense looks anyway). Marks beyond kPlotMarks are
// thinned to every other one. Frames and marks outside [from, to] are left out.
inline constexpr size_t kPlotBuckets = 16384;
inline constexpr size_t kPlotMarks = 20000;

struct PlotBucket {
    double first = 0.0, last = 0.0;  // s
    uint64_t frames = 0;
    PlotValues low{}, high{};
};

struct PlotRecorder {
    double from = 0.0;
    double to = std::numeric_limits<double>::infinity();
    std::vector<PlotBucket> buckets;
    uint64_t framesPerBucket = 1;
    std::vector<PlotMark> marks;
};

void recordPlotFrame(PlotRecorder& recorder, double time, const PlotValues& values);
void recordPlotMark(PlotRecorder& recorder, PlotMark mark);
PlotData plotData(const PlotRecorder& recorder);

// Where everything goes, decided before drawing.
inline constexpr int kPlotMinWidth = 1600;   // px
inline constexpr int kPlotMaxWidth = 10000;  // px
inline constexpr double kPlotMinPixelsPerSecond = 12.0;
// The label rows the width is widened for, and the most there are.
inline constexpr int kPlotWantedLabelRows = 12;
inline constexpr int kPlotMaxLabelRows = 40;

struct PlotPanel {
    std::string title;
    int top = 0, bottom = 0;  // px from the top of the picture
};

struct PlotLayout {
    double from = 0.0, to = 1.0;  // s, the span drawn
    int width = kPlotMinWidth, height = 0;  // px
    int left = 0, right = 0;                // px, the plotting area's edges
    double pixelsPerSecond = 0.0;
    double tick = 1.0;  // s between time marks
    // Per mark of the data: its label's row (0 the top), or -1 for a mark
    // whose label found no room in kPlotMaxLabelRows rows.
    std::vector<int> labelRows;
    std::vector<double> labelWidths;  // px, per mark
    int rowsUsed = 0;
    size_t unlabelled = 0;
    double firstUnlabelled = 0.0;  // s
    std::vector<PlotPanel> panels;  // in PlotPanelIndex order
};

enum PlotPanelIndex : size_t {
    kSpeedPanel, kSoundPanel, kCurrentPanel, kPowerPanel, kBrakePanel, kReverserPanel, kPressurePanel,
    kFirstNeedlePanel,  // then the seven needles in the order of PlotSeries
    kPlotPanels = kFirstNeedlePanel + 7
};

// The label's width on the picture, in px.
double plotLabelWidth(const std::string& label);

// The layout of the data's span from its first to its last point, or of
// [from, to] where given (the data then lies within it).
PlotLayout plotLayout(const PlotData& data, double from = std::numeric_limits<double>::quiet_NaN(),
                      double to = std::numeric_limits<double>::quiet_NaN());

// Whether this build draws the pictures, and what the summary says where it does not.
bool drawsPictures();
inline constexpr const char* kNoPictures =
    "this Windows bench draws no pictures (report.html plots the run; run.png and curves.png come from the Linux bench)";

// The picture as PNG bytes. Empty when there is nothing to draw or PLplot drew nothing.
std::string plotPng(const PlotData& data, const PlotLayout& layout);

// One panel of curves.png: every step's curve in grey, the marked ones
// (a label per column of the current table) over them with their labels.
struct CurvesPanel {
    std::vector<CurveTable> steps;
    std::map<uint64_t, std::string> marks;
    std::vector<CurveTable> marked;  // in the order of `marks`
};
// curves.png: the power panel above the brake panel. Empty when PLplot drew nothing.
std::string curvesPng(const CurvesPanel& power, const CurvesPanel& brake);

}  // namespace bench
