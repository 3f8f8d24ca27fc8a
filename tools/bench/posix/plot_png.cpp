// The pictures of the run and of the curves, drawn with PLplot into PNG
// bytes (pngcairo, headless).
#include <plplot/plstream.h>

#include <cstdio>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>

#include "tools/bench/plot.h"

namespace bench {

bool drawsPictures() { return true; }

namespace {

// PLplot gets 90 dpi, so a millimetre is 90 / 25.4 px.
constexpr double kDpi = 90.0;
constexpr double kMillimetre = kDpi / 25.4;
constexpr double kLabelHeight = 9.0;  // px, a label's characters
constexpr double kTextHeight = 10.0;  // px, titles; axis numbers and legends 0.8 of it
// Text `scale` times kTextHeight high.
void textSize(plstream& pls, double scale) {
    pls.schr(kTextHeight / kMillimetre, scale);
}

struct Range {
    double low = 0.0, high = 1.0;
};

// The span of the series' finite values, with a margin; with zero inside
// where asked (notches, currents), else fitted to the values alone.
Range rangeOf(const PlotData& data, std::initializer_list<size_t> series, bool withZero) {
    double low = withZero ? 0.0 : std::numeric_limits<double>::infinity();
    double high = withZero ? 0.0 : -std::numeric_limits<double>::infinity();
    for (size_t index : series) {
        for (double v : data.values[index]) {
            if (std::isfinite(v)) {
                low = std::min(low, v);
                high = std::max(high, v);
            }
        }
    }
    if (!(low <= high)) low = high = 0.0;
    if (high - low < 1.0) high = low + 1.0;  // a value that stays put, on a scale of one unit
    const double margin = std::max(high - low, std::max(1.0, std::fabs(high) * 0.02)) * 0.08;
    return {low - (withZero && low >= 0.0 ? 0.0 : margin), high + margin};
}

// Colours of cmap0 after the setup in plotPng.
enum Colour { kBlack = 15, kRed = 1, kBlue = 2, kGreen = 3, kGrey = 4, kOrange = 5, kPurple = 6, kLight = 7 };

void line(plstream& pls, const PlotData& data, size_t series, int colour, int style = 1) {
    pls.col0(colour);
    pls.lsty(style);
    pls.line(static_cast<PLINT>(data.time.size()), data.time.data(), data.values[series].data());
    pls.lsty(1);
}

// A panel's viewport and world, its grid, axes (values on both sides, as a
// wide picture is read far from its left edge) and title.
void panel(plstream& pls, const PlotLayout& layout, size_t index, Range y, const char* yLabel, double yTick = 0.0) {
    const auto& p = layout.panels[index];
    const double w = layout.width, h = layout.height;
    pls.vpor(layout.left / w, layout.right / w, 1.0 - p.bottom / h, 1.0 - p.top / h);
    pls.wind(layout.from, layout.to, y.low, y.high);
    textSize(pls, 0.8);
    pls.col0(kGrey);
    pls.box("g", layout.tick, 0, "g", yTick, 0);
    pls.col0(kBlack);
    pls.box("bcnst", layout.tick, 0, "bcmnstv", yTick, yTick > 0.0 ? 1 : 0);
    pls.mtex("b", 2.6, 1.0, 1.0, "time (s)");
    pls.mtex("l", 5.0, 0.5, 0.5, yLabel);
    textSize(pls, 1.0);
    pls.mtex("t", 0.8, 0.0, 0.0, p.title.c_str());
}

// Notches a step apart, unless a plug-in returned something far out.
double notchTick(Range y) {
    return y.high - y.low <= 24.0 ? 1.0 : 0.0;
}

void legend(plstream& pls, std::initializer_list<std::pair<const char*, int>> entries) {
    textSize(pls, 0.8);
    double y = 0.95;
    for (const auto& [text, colour] : entries) {
        pls.col0(colour);
        pls.mtex("rv", 4.5, y, 0.0, text);
        y -= 0.16;
    }
}

// A dashed line at every camshaft sound's start.
void markLines(plstream& pls, const PlotData& data, Range y) {
    pls.col0(kGrey);
    pls.lsty(2);
    for (const auto& mark : data.marks) {
        const double x[2] = {mark.time, mark.time};
        const double yy[2] = {y.low, y.high};
        pls.line(2, x, yy);
    }
    pls.lsty(1);
}

// Every camshaft sound's name in its row of the strip, beside its line.
void soundLabels(plstream& pls, const PlotData& data, const PlotLayout& layout) {
    const Range rows{0.0, static_cast<double>(std::max(1, layout.rowsUsed))};
    const auto& p = layout.panels[kSoundPanel];
    const double w = layout.width, h = layout.height;
    pls.vpor(layout.left / w, layout.right / w, 1.0 - p.bottom / h, 1.0 - p.top / h);
    pls.wind(layout.from, layout.to, rows.high, rows.low);
    markLines(pls, data, rows);
    pls.col0(kBlack);
    pls.box("bc", layout.tick, 0, "", 0.0, 0);
    textSize(pls, 1.0);
    pls.mtex("t", 0.8, 0.0, 0.0, p.title.c_str());
    textSize(pls, kLabelHeight / kTextHeight);
    pls.col0(kPurple);
    const double nudge = 2.0 / layout.pixelsPerSecond;
    for (size_t i = 0; i < data.marks.size(); ++i) {
        if (layout.labelRows[i] < 0) continue;
        pls.ptex(data.marks[i].time + nudge, layout.labelRows[i] + 0.5, 1.0, 0.0, 0.0, data.marks[i].label.c_str());
    }
    textSize(pls, 1.0);
}

}  // namespace

namespace {

// PLplot writes the PNG into this string instead of a named file: a name
// would be read as a pattern (%n is a family member's number), and a file
// it cannot open makes it ask for another name on standard input.
struct PngSink {
    std::string bytes;
    bool closed = false;
};

ssize_t appendPng(void* cookie, const char* bytes, size_t size) {
    static_cast<PngSink*>(cookie)->bytes.append(bytes, size);
    return static_cast<ssize_t>(size);
}

int closePng(void* cookie) {
    static_cast<PngSink*>(cookie)->closed = true;
    return 0;
}

}  // namespace

std::string pngFromPlplot(const std::function<void(plstream&)>& draw) {
    PngSink png;
    cookie_io_functions_t io{};
    io.write = appendPng;
    io.close = closePng;
    FILE* file = fopencookie(&png, "w", io);
    if (file == nullptr) {
        return {};
    }
    auto pls = std::make_unique<plstream>();
    pls->sdev("pngcairo");
    pls->sfile(file);
    pls->spause(false);
    draw(*pls);
    pls.reset();  // ends the page and writes the PNG
    if (!png.closed) std::fclose(file);
    return png.bytes;
}

std::string plotPng(const PlotData& data, const PlotLayout& layout) {
    if (data.time.empty() || layout.panels.size() != kPlotPanels) {
        return {};
    }
    return pngFromPlplot([&](plstream& pls) {
        pls.spage(kDpi, kDpi, layout.width, layout.height, 0, 0);
        pls.scolbg(255, 255, 255);
        pls.scol0(15, 0, 0, 0);
        pls.scol0(kRed, 200, 30, 30);
        pls.scol0(kBlue, 30, 60, 200);
        pls.scol0(kGreen, 20, 140, 40);
        pls.scol0(kGrey, 190, 190, 190);
        pls.scol0(kOrange, 230, 130, 0);
        pls.scol0(kPurple, 120, 30, 150);
        pls.scol0(kLight, 120, 120, 120);
        pls.init();
        pls.adv(0);

        char title[160];
        std::snprintf(title, sizeof title, "camdrive-bench run, %.1f s to %.1f s", layout.from, layout.to);
        pls.vpor(0.0, 1.0, 0.0, 1.0);
        pls.wind(0.0, 1.0, 0.0, 1.0);
        pls.col0(kBlack);
        textSize(pls, 1.2);
        pls.ptex(static_cast<double>(layout.left) / layout.width, 1.0 - 22.0 / layout.height, 1.0, 0.0, 0.0, title);

        const Range speed = rangeOf(data, {kSpeed}, true);
        panel(pls, layout, kSpeedPanel, speed, "km/h");
        line(pls, data, kSpeed, kBlue);

        soundLabels(pls, data, layout);

        const Range current = rangeOf(data, {kCurrent}, true);
        panel(pls, layout, kCurrentPanel, current, "A");
        markLines(pls, data, current);
        line(pls, data, kCurrent, kRed);

        const Range power = rangeOf(data, {kPowerReturned, kPowerHandle}, true);
        panel(pls, layout, kPowerPanel, power, "notch", notchTick(power));
        markLines(pls, data, power);
        line(pls, data, kPowerHandle, kLight, 2);
        line(pls, data, kPowerReturned, kGreen);
        legend(pls, {{"returned", kGreen}, {"handle", kLight}});

        const Range brake = rangeOf(data, {kBrakeReturned, kBrakeHandle}, true);
        panel(pls, layout, kBrakePanel, brake, "notch", notchTick(brake));
        line(pls, data, kBrakeHandle, kLight, 2);
        line(pls, data, kBrakeReturned, kRed);
        legend(pls, {{"returned", kRed}, {"handle", kLight}});

        panel(pls, layout, kReverserPanel, Range{-1.4, 1.4}, "", 1.0);
        line(pls, data, kReverserHandle, kLight, 2);
        line(pls, data, kReverserReturned, kBlue);
        legend(pls, {{"returned", kBlue}, {"handle", kLight}});

        const Range pressures = rangeOf(data, {kBc, kSap, kBp, kMr}, true);
        panel(pls, layout, kPressurePanel, pressures, "kPa");
        line(pls, data, kBc, kRed);
        line(pls, data, kSap, kOrange);
        line(pls, data, kBp, kGreen);
        line(pls, data, kMr, kBlue);
        legend(pls, {{"brake cylinder", kRed}, {"straight air pipe", kOrange}, {"brake pipe", kGreen},
                      {"main reservoir", kBlue}});

        for (size_t i = 0; i < 7; ++i) {
            const size_t series = kBcNeedle + i;
            panel(pls, layout, kFirstNeedlePanel + i, rangeOf(data, {series}, false), "panel value");
            line(pls, data, series, kPurple);
        }
    });
}


namespace {

// Curves drawn and labelled at most; a table with more steps is drawn in part.
constexpr size_t kMaxDrawnSteps = 200;

void drawCurve(plstream& pls, const CurveTable& curve, int colour, double width) {
    if (curve.points.size() < 2) return;
    std::vector<double> x, y;
    for (const auto& point : curve.points) {
        if (!std::isfinite(point.x) || !std::isfinite(point.y)) continue;
        x.push_back(point.x);
        y.push_back(point.y);
    }
    pls.col0(colour);
    pls.width(width);
    pls.line(static_cast<PLINT>(x.size()), x.data(), y.data());
    pls.width(1.0);
}

struct Extent {
    double xHigh = 1.0, yHigh = 1.0;
    void take(const CurveTable& curve) {
        for (const auto& point : curve.points) {
            if (std::isfinite(point.x)) xHigh = std::max(xHigh, std::min(static_cast<double>(point.x), 1e6));
            if (std::isfinite(point.y)) yHigh = std::max(yHigh, std::min(static_cast<double>(point.y), 1e6));
        }
    }
};

// A panel of curves.png: every step's curve in grey, the marked ones over them with
// their labels at their left end.
void curvePanel(plstream& pls, const std::vector<CurveTable>& steps, const std::map<uint64_t, std::string>& marked,
                const std::vector<CurveTable>& markedCurves, const char* title) {
    Extent extent;
    for (size_t i = 0; i < steps.size() && i < kMaxDrawnSteps; ++i) extent.take(steps[i]);
    for (const auto& curve : markedCurves) extent.take(curve);
    pls.adv(0);
    pls.vpor(0.08, 0.95, 0.12, 0.9);
    pls.wind(0.0, extent.xHigh, 0.0, extent.yHigh * 1.08);
    pls.col0(kGrey);
    pls.box("g", 0.0, 0, "g", 0.0, 0);
    pls.col0(kBlack);
    pls.box("bcnst", 0.0, 0, "bcnstv", 0.0, 0);
    pls.lab("speed (km/h)", "motor current (A)", title);
    for (size_t i = 0; i < steps.size() && i < kMaxDrawnSteps; ++i) drawCurve(pls, steps[i], kGrey, 1.0);
    size_t row = 0;
    for (const auto& [column, label] : marked) {
        const size_t index = std::distance(marked.begin(), marked.find(column));
        if (index >= markedCurves.size()) break;
        const auto& curve = markedCurves[index];
        drawCurve(pls, curve, row % 2 == 0 ? kRed : kBlue, 2.0);
        if (!curve.points.empty() && std::isfinite(curve.points.front().y)) {
            pls.col0(kPurple);
            pls.schr(0.0, 0.7);
            const double x = extent.xHigh * (0.01 + 0.09 * static_cast<double>(row % 3));
            pls.ptex(x, static_cast<double>(curve.lookup(static_cast<float>(x))), 1.0, 0.0, 0.0, label.c_str());
            pls.schr(0.0, 0.9);
        }
        ++row;
    }
}

}  // namespace

std::string curvesPng(const CurvesPanel& power, const CurvesPanel& brake) {
    return pngFromPlplot([&](plstream& pls) {
        pls.spage(0.0, 0.0, 1400, 1500, 0, 0);
        pls.scolbg(255, 255, 255);
        pls.scol0(kBlack, 0, 0, 0);
        pls.scol0(kRed, 200, 30, 30);
        pls.scol0(kBlue, 30, 60, 200);
        pls.scol0(kGrey, 170, 170, 170);
        pls.scol0(kPurple, 120, 30, 150);
        pls.ssub(1, 2);
        pls.init();
        pls.schr(0.0, 0.9);
        curvePanel(pls, power.steps, power.marks, power.marked, "Power current curves (grey: every step; coloured: camdrive's positions)");
        curvePanel(pls, brake.steps, brake.marks, brake.marked, "Brake current curves (coloured: the first and last brake position)");
    });
}


}  // namespace bench
