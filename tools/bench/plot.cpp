#include "tools/bench/plot.h"

#include <plplot/plstream.h>

#include <cstdio>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace bench {

namespace {

// Picture geometry in px; PLplot gets 90 dpi, so a millimetre is 90 / 25.4 px.
constexpr double kDpi = 90.0;
constexpr double kMillimetre = kDpi / 25.4;
constexpr int kLeft = 90, kRight = 200;
constexpr int kTopMargin = 56, kBottomMargin = 30, kGap = 52;
constexpr int kRowHeight = 16;
constexpr double kLabelHeight = 9.0;     // px, a label's characters
constexpr double kLabelCharWidth = 7.0;  // px, at that height, generously
constexpr double kLabelGap = 6.0;        // px between two labels in a row
constexpr double kTextHeight = 10.0;     // px, titles; axis numbers and legends 0.8 of it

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

// First fit, in time order: each label in the top row where it clears the
// label before it. Returns the rows used; -1 for a label with no room.
int fitLabels(const PlotData& data, const PlotLayout& layout, std::vector<int>& rows) {
    std::vector<double> rowEnd;
    rows.assign(data.marks.size(), -1);
    for (size_t i = 0; i < data.marks.size(); ++i) {
        const double x = (data.marks[i].time - layout.from) * layout.pixelsPerSecond;
        const double end = x + layout.labelWidths[i] + kLabelGap;
        for (size_t row = 0; row < static_cast<size_t>(kPlotMaxLabelRows); ++row) {
            if (row == rowEnd.size()) rowEnd.push_back(-1e300);
            if (rowEnd[row] <= x) {
                rowEnd[row] = end;
                rows[i] = static_cast<int>(row);
                break;
            }
        }
    }
    return static_cast<int>(rowEnd.size());
}

// 1, 2 or 5 times a power of ten, at least `at_least`.
double niceStep(double atLeast) {
    double step = 0.1;
    for (int i = 0; step < atLeast && i < 60; ++i) step *= (i % 3 == 1) ? 2.5 : 2.0;
    return step;
}

PlotBucket merged(const PlotBucket& a, const PlotBucket& b) {
    PlotBucket bucket{a.first, b.last, a.frames + b.frames, a.low, a.high};
    for (size_t i = 0; i < kPlotSeries; ++i) {
        bucket.low[i] = std::min(a.low[i], b.low[i]);
        bucket.high[i] = std::max(a.high[i], b.high[i]);
    }
    return bucket;
}

}  // namespace

void recordPlotFrame(PlotRecorder& recorder, double time, const PlotValues& values) {
    if (!(time >= recorder.from && time <= recorder.to)) return;
    auto& buckets = recorder.buckets;
    if (!buckets.empty() && buckets.back().frames < recorder.framesPerBucket) {
        buckets.back() = merged(buckets.back(), PlotBucket{time, time, 1, values, values});
        return;
    }
    if (buckets.size() == kPlotBuckets) {
        for (size_t i = 0; i < kPlotBuckets / 2; ++i) buckets[i] = merged(buckets[2 * i], buckets[2 * i + 1]);
        buckets.resize(kPlotBuckets / 2);
        recorder.framesPerBucket *= 2;
        recordPlotFrame(recorder, time, values);
        return;
    }
    buckets.push_back(PlotBucket{time, time, 1, values, values});
}

void recordPlotMark(PlotRecorder& recorder, PlotMark mark) {
    if (!(mark.time >= recorder.from && mark.time <= recorder.to)) return;
    if (recorder.marks.size() == kPlotMarks) {
        for (size_t i = 0; i < kPlotMarks / 2; ++i) recorder.marks[i] = std::move(recorder.marks[2 * i]);
        recorder.marks.resize(kPlotMarks / 2);
    }
    recorder.marks.push_back(std::move(mark));
}

PlotData plotData(const PlotRecorder& recorder) {
    PlotData data;
    for (const auto& bucket : recorder.buckets) {
        // A single frame is one point; a bucket its lowest values at its
        // start and its highest at its end.
        data.time.push_back(bucket.first);
        for (size_t i = 0; i < kPlotSeries; ++i) data.values[i].push_back(bucket.low[i]);
        if (bucket.frames > 1) {
            data.time.push_back(bucket.last);
            for (size_t i = 0; i < kPlotSeries; ++i) data.values[i].push_back(bucket.high[i]);
        }
    }
    data.marks = recorder.marks;
    return data;
}

double plotLabelWidth(const std::string& label) {
    // Characters, not bytes, of the UTF-8 name.
    const auto characters = std::count_if(label.begin(), label.end(), [](char c) { return (c & 0xC0) != 0x80; });
    return static_cast<double>(characters) * kLabelCharWidth;
}

PlotLayout plotLayout(const PlotData& data, double from, double to) {
    PlotLayout layout;
    const double first = data.time.empty() ? 0.0 : data.time.front();
    const double last = data.time.empty() ? 0.0 : data.time.back();
    layout.from = std::isfinite(from) ? from : first;
    layout.to = std::isfinite(to) ? std::min(to, std::max(last, layout.from)) : last;
    if (!(layout.to > layout.from)) layout.to = layout.from + 1.0;
    const double span = layout.to - layout.from;
    for (const auto& mark : data.marks) layout.labelWidths.push_back(plotLabelWidth(mark.label));

    // As narrow as reads well, widened while the labels need more rows than
    // wanted, up to the widest picture.
    const double margins = kLeft + kRight;
    const double widest = (kPlotMaxWidth - margins) / span;
    const double narrowest = std::min(widest, std::max(kPlotMinPixelsPerSecond, (kPlotMinWidth - margins) / span));
    for (double pps = narrowest;; pps = std::min(widest, pps * 1.25)) {
        layout.pixelsPerSecond = pps;
        layout.rowsUsed = fitLabels(data, layout, layout.labelRows);
        const bool allPlaced = std::find(layout.labelRows.begin(), layout.labelRows.end(), -1) == layout.labelRows.end();
        if ((layout.rowsUsed <= kPlotWantedLabelRows && allPlaced) || pps >= widest) break;
    }
    layout.width = static_cast<int>(std::lround(margins + span * layout.pixelsPerSecond));
    layout.left = kLeft;
    layout.right = layout.width - kRight;
    layout.tick = niceStep(110.0 / layout.pixelsPerSecond);
    for (size_t i = 0; i < layout.labelRows.size(); ++i) {
        if (layout.labelRows[i] >= 0) continue;
        if (layout.unlabelled++ == 0) layout.firstUnlabelled = data.marks[i].time;
    }

    struct Band {
        const char* title;
        int height;
    };
    const Band bands[kPlotPanels] = {
        {"Speed", 150},
        {"Camshaft sounds (where each starts)", std::max(1, layout.rowsUsed) * kRowHeight + 6},
        {"Motor current", 170},
        {"Power notch: returned by camdrive (solid), driver's handle (dashed)", 110},
        {"Brake notch: returned by camdrive (solid), driver's handle (dashed)", 110},
        {"Reverser: returned by camdrive (solid), driver's handle (dashed)", 80},
        {"Brake pressures", 170},
        {"Brake cylinder needle: panel 130, NeedleTable/PressureL.csv", 100},
        {"Straight air pipe needle: panel 131, NeedleTable/PressureL.csv", 100},
        {"Brake pipe needle: panel 132, NeedleTable/PressureR.csv", 100},
        {"Main reservoir needle: panel 133, NeedleTable/PressureR.csv", 100},
        {"Speedometer needle: panel 22 / 100, NeedleTable/Speed.csv", 100},
        {"Ammeter needle: panel 26, NeedleTable/Current.csv", 100},
        {"Voltmeter needle: panel 232, NeedleTable/Voltage.csv", 100},
    };
    int y = kTopMargin;
    for (size_t i = 0; i < kPlotPanels; ++i) {
        // The sound strip sits right on top of the current it explains.
        const int gap = i == kCurrentPanel ? 28 : (i == 0 ? 0 : kGap);
        y += gap;
        layout.panels.push_back({bands[i].title, y, y + bands[i].height});
        y += bands[i].height;
    }
    layout.height = y + kBottomMargin;
    return layout;
}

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
        pls.ptex(static_cast<double>(kLeft) / layout.width, 1.0 - 22.0 / layout.height, 1.0, 0.0, 0.0, title);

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

}  // namespace bench
