#include "tools/bench/plot.h"

#include <plplot/plstream.h>

#include <cstdio>

#include <algorithm>
#include <cmath>
#include <memory>

namespace bench {

namespace {

struct Range {
    double low = 0.0, high = 1.0;
};

Range rangeOf(std::initializer_list<const std::vector<double>*> series) {
    Range range{0.0, 0.0};
    for (const auto* values : series) {
        for (double v : *values) {
            if (std::isfinite(v)) {
                range.low = std::min(range.low, v);
                range.high = std::max(range.high, v);
            }
        }
    }
    const double margin = std::max(1.0, (range.high - range.low) * 0.08);
    return {range.low - (range.low < 0.0 ? margin : 0.0), range.high + margin};
}

// Colours of cmap0 after the setup in plotRun.
enum Colour { kBlack = 15, kRed = 1, kBlue = 2, kGreen = 3, kGrey = 4, kOrange = 5, kPurple = 6 };

void line(plstream& pls, const std::vector<double>& x, const std::vector<double>& y, int colour) {
    pls.col0(colour);
    pls.line(static_cast<PLINT>(x.size()), x.data(), y.data());
}

void panel(plstream& pls, double tMax, Range y, const char* yLabel, const char* title) {
    pls.adv(0);
    pls.vpor(0.08, 0.8, 0.2, 0.86);
    pls.wind(0.0, tMax, y.low, y.high);
    pls.col0(kGrey);
    pls.box("g", 0.0, 0, "g", 0.0, 0);
    pls.col0(kBlack);
    pls.box("bcnst", 0.0, 0, "bcnstv", 0.0, 0);
    pls.lab("time (s)", yLabel, title);
}

void legend(plstream& pls, std::initializer_list<std::pair<const char*, int>> entries) {
    double y = 0.95;
    for (const auto& [text, colour] : entries) {
        pls.col0(colour);
        pls.mtex("rv", 1.0, y, 0.0, text);
        y -= 0.12;
    }
}

// A dashed line at every camshaft sound's start; with labels, its name
// beside it in one of two rows, left out where the labels would run into
// each other (the line stays).
void marks(plstream& pls, const PlotData& data, Range y, bool labels, double tMax) {
    const double gap = tMax * 0.012;
    double lastLabel[2] = {-1e300, -1e300};
    for (const auto& mark : data.marks) {
        const double x[2] = {mark.time, mark.time};
        const double yy[2] = {y.low, y.high};
        pls.col0(kGrey);
        pls.lsty(2);
        pls.line(2, x, yy);
        pls.lsty(1);
        if (!labels) {
            continue;
        }
        for (int row = 0; row < 2; ++row) {
            if (mark.time - lastLabel[row] < gap) {
                continue;
            }
            lastLabel[row] = mark.time;
            pls.col0(kPurple);
            pls.schr(0.0, 0.55);
            // Upright text beside the line, from the top down.
            const double top = y.high - (y.high - y.low) * (row == 0 ? 0.03 : 0.5);
            pls.ptex(mark.time, top, 0.0, -1.0, 0.0, mark.label.c_str());
            pls.schr(0.0, 0.8);
            break;
        }
    }
}

std::vector<double>* series(PlotData& data, size_t index) {
    std::vector<double>* all[kPlotSeries] = {&data.speed,       &data.current, &data.power,    &data.brake, &data.bc,
                                             &data.sap,         &data.bp,      &data.mr,       &data.speedNeedle,
                                             &data.ammeter,     &data.bcNeedle, &data.sapNeedle, &data.voltmeter};
    return all[index];
}

PlotBucket merged(const PlotBucket& a, const PlotBucket& b) {
    PlotBucket bucket{a.first, b.last, a.frames + b.frames, a.low, a.high};
    for (size_t i = 0; i < kPlotSeries; ++i) {
        bucket.low[i] = std::min(a.low[i], b.low[i]);
        bucket.high[i] = std::max(a.high[i], b.high[i]);
    }
    return bucket;
}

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

void recordPlotFrame(PlotRecorder& recorder, double time, const PlotValues& values) {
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
        for (size_t i = 0; i < kPlotSeries; ++i) series(data, i)->push_back(bucket.low[i]);
        if (bucket.frames > 1) {
            data.time.push_back(bucket.last);
            for (size_t i = 0; i < kPlotSeries; ++i) series(data, i)->push_back(bucket.high[i]);
        }
    }
    data.marks = recorder.marks;
    return data;
}

std::string plotPng(const PlotData& data) {
    PngSink png;
    if (data.time.empty()) {
        return {};
    }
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
    pls->spage(0.0, 0.0, 1600, 1700, 0, 0);
    pls->scolbg(255, 255, 255);
    pls->scol0(15, 0, 0, 0);
    pls->scol0(kRed, 200, 30, 30);
    pls->scol0(kBlue, 30, 60, 200);
    pls->scol0(kGreen, 20, 140, 40);
    pls->scol0(kGrey, 190, 190, 190);
    pls->scol0(kOrange, 230, 130, 0);
    pls->scol0(kPurple, 120, 30, 150);
    pls->ssub(1, 5);
    pls->init();
    pls->schr(0.0, 0.8);

    const double tMax = std::max(1.0, data.time.back());
    const auto& t = data.time;

    Range speed = rangeOf({&data.speed});
    panel(*pls, tMax, speed, "km/h", "Speed");
    marks(*pls, data, speed, false, tMax);
    line(*pls, t, data.speed, kBlue);

    Range current = rangeOf({&data.current});
    panel(*pls, tMax, current, "A", "Motor current and camshaft sounds");
    marks(*pls, data, current, true, tMax);
    line(*pls, t, data.current, kRed);

    Range notches = rangeOf({&data.power, &data.brake});
    panel(*pls, tMax, notches, "notch", "Returned command");
    marks(*pls, data, notches, false, tMax);
    line(*pls, t, data.power, kGreen);
    line(*pls, t, data.brake, kRed);
    legend(*pls, {{"power", kGreen}, {"brake", kRed}});

    Range pressures = rangeOf({&data.bc, &data.sap, &data.bp, &data.mr});
    panel(*pls, tMax, pressures, "kPa", "Brake pressures");
    line(*pls, t, data.bc, kRed);
    line(*pls, t, data.sap, kOrange);
    line(*pls, t, data.bp, kGreen);
    line(*pls, t, data.mr, kBlue);
    legend(*pls, {{"BC", kRed}, {"SAP", kOrange}, {"BP", kGreen}, {"MR", kBlue}});

    Range needles = rangeOf({&data.speedNeedle, &data.ammeter, &data.bcNeedle, &data.sapNeedle, &data.voltmeter});
    panel(*pls, tMax, needles, "panel value", "Cab needles as camdrive sets them");
    line(*pls, t, data.speedNeedle, kBlue);
    line(*pls, t, data.ammeter, kRed);
    line(*pls, t, data.bcNeedle, kOrange);
    line(*pls, t, data.sapNeedle, kPurple);
    line(*pls, t, data.voltmeter, kGreen);
    legend(*pls, {{"speed 22 /100", kBlue}, {"ammeter 26", kRed}, {"BC 130", kOrange}, {"SAP 131", kPurple},
                  {"voltmeter 232", kGreen}});

    pls.reset();  // ends the page and writes the PNG
    if (!png.closed) {
        std::fclose(file);
    }
    return png.bytes;
}

}  // namespace bench
