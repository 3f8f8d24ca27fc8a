/*
 * Collects a run's values and sound marks within a fixed amount of memory, then works out the
 * geometry of the plot without drawing it. recordPlotFrame and recordPlotMark are fed during the
 * run, in time order, and make room by halving what they hold when it is full. plotData turns the
 * recorder into series of points, and plotLayout takes these to choose the time scale, the rows of
 * the sound labels and the position of each panel. The scale and the label rows depend on each
 * other, so they are searched for together.
 */
#include "tools/bench/plot.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace bench {

namespace {

// Picture geometry in px.
constexpr int kLeft = 90, kRight = 200;
constexpr int kTopMargin = 56, kBottomMargin = 30, kGap = 52;
constexpr int kRowHeight = 16;
constexpr double kLabelCharWidth = 7.0;  // px, a label's character at its height, generously
constexpr double kLabelGap = 6.0;        // px between two labels in a row

// First fit, in time order: each label in the top row where it clears the
// label before it. Returns the rows used; -1 for a label with no room.
int fitLabels(const PlotData& data, const PlotLayout& layout, std::vector<int>& rows) {
    // Holds only the end of the last label in each row, which is enough because the marks come in
    // time order. With ten-character labels, 76 px with the gap, marks at 0, 50 and 80 px go to
    // rows 0, 1 and 0.
    std::vector<double> rowEnd;
    rows.assign(data.marks.size(), -1);
    for (size_t i = 0; i < data.marks.size(); ++i) {
        const double x = (data.marks[i].time - layout.from) * layout.pixelsPerSecond;
        const double end = x + layout.labelWidths[i] + kLabelGap;
        for (size_t row = 0; row < static_cast<size_t>(kPlotMaxLabelRows); ++row) {
            // The very low end lets a new row take any label, even one whose mark lies left of the
            // plot's start.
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
    // The factors 2, 2.5 and 2 repeat, giving 0.1, 0.2, 0.5, 1, 2, 5, 10 and so on, so 5.5 becomes
    // 10. Nothing below 0.1 is returned, and the count of 60 ends the loop for an infinite input.
    double step = 0.1;
    for (int i = 0; step < atLeast && i < 60; ++i) step *= (i % 3 == 1) ? 2.5 : 2.0;
    return step;
}

// a must be the earlier bucket, as the result takes its start from a and its end from b. Keeping
// the lowest and highest of each series lets short peaks survive any number of merges.
PlotBucket merged(const PlotBucket& a, const PlotBucket& b) {
    PlotBucket bucket{a.first, b.last, a.frames + b.frames, a.low, a.high};
    for (size_t i = 0; i < kPlotSeries; ++i) {
        bucket.low[i] = std::min(a.low[i], b.low[i]);
        bucket.high[i] = std::max(a.high[i], b.high[i]);
    }
    return bucket;
}

}  // namespace

// The negated test also turns away a time that is not a number. A frame joins the last bucket
// until that holds framesPerBucket frames, and then a new one is begun.
void recordPlotFrame(PlotRecorder& recorder, double time, const PlotValues& values) {
    if (!(time >= recorder.from && time <= recorder.to)) return;
    auto& buckets = recorder.buckets;
    if (!buckets.empty() && buckets.back().frames < recorder.framesPerBucket) {
        buckets.back() = merged(buckets.back(), PlotBucket{time, time, 1, values, values});
        return;
    }
    // Here every bucket is full, so merging neighbours gives half as many that are full at the
    // doubled size: four of 1 frame become two of 2. The call to itself then finds room and
    // appends, so it goes only one level deep. The pairing needs kPlotBuckets to be even.
    if (buckets.size() == kPlotBuckets) {
        for (size_t i = 0; i < kPlotBuckets / 2; ++i) buckets[i] = merged(buckets[2 * i], buckets[2 * i + 1]);
        buckets.resize(kPlotBuckets / 2);
        recorder.framesPerBucket *= 2;
        recordPlotFrame(recorder, time, values);
        return;
    }
    buckets.push_back(PlotBucket{time, time, 1, values, values});
}

// A full list is cut to half before the new mark goes in, so it never grows beyond kPlotMarks. The
// marks must arrive in time order, which fitLabels relies on.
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
        // Time and every series grow by the same number of points per bucket, one or two, so an
        // index means the same moment in all of them.
        if (bucket.frames > 1) {
            data.time.push_back(bucket.last);
            for (size_t i = 0; i < kPlotSeries; ++i) data.values[i].push_back(bucket.high[i]);
        }
    }
    data.marks = recorder.marks;
    return data;
}

// UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so a character of three
// bytes adds 7 px and not 21.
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
    // The end is held to the last frame but never before the start. In a run of 40 s, a window
    // from 50 to 60 first shrinks to 50 to 50, and the next line makes it 50 to 51.
    layout.to = std::isfinite(to) ? std::min(to, std::max(last, layout.from)) : last;
    // A span of zero would make the divisions by it below meaningless, so an empty plot gets one
    // second.
    if (!(layout.to > layout.from)) layout.to = layout.from + 1.0;
    const double span = layout.to - layout.from;
    for (const auto& mark : data.marks) layout.labelWidths.push_back(plotLabelWidth(mark.label));

    // As narrow as reads well, widened while the labels need more rows than
    // wanted, up to the widest picture.
    const double margins = kLeft + kRight;
    const double widest = (kPlotMaxWidth - margins) / span;
    const double narrowest = std::min(widest, std::max(kPlotMinPixelsPerSecond, (kPlotMinWidth - margins) / span));
    for (double pps = narrowest;; pps = std::min(widest, pps * 1.25)) {
        // fitLabels reads the start, the label widths and this scale from the layout, so all three
        // must be set before the call.
        layout.pixelsPerSecond = pps;
        layout.rowsUsed = fitLabels(data, layout, layout.labelRows);
        const bool allPlaced = std::find(layout.labelRows.begin(), layout.labelRows.end(), -1) == layout.labelRows.end();
        // A wider scale moves the marks apart while the labels keep their width, so fewer rows are
        // needed. The min in the loop's step makes pps reach widest exactly, which ends the search
        // even when labels still do not fit.
        if ((layout.rowsUsed <= kPlotWantedLabelRows && allPlaced) || pps >= widest) break;
    }
    layout.width = static_cast<int>(std::lround(margins + span * layout.pixelsPerSecond));
    layout.left = kLeft;
    layout.right = layout.width - kRight;
    // Keeps the time ticks at least 110 px apart: at 20 px per second that is 5.5 s, rounded up to
    // 10.
    layout.tick = niceStep(110.0 / layout.pixelsPerSecond);
    for (size_t i = 0; i < layout.labelRows.size(); ++i) {
        if (layout.labelRows[i] >= 0) continue;
        // The marks are in time order, so the first one without a row is also the earliest.
        if (layout.unlabelled++ == 0) layout.firstUnlabelled = data.marks[i].time;
    }

    struct Band {
        const char* title;
        int height;
    };
    // The order here is the order on the picture, and kCurrentPanel is an index into it, so a
    // panel moved or added must keep the two in step. The sound strip grows with its labels: three
    // rows give 54 px, and no labels still leave room for one.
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
        // y runs down the picture: the speed panel takes 56 to 206, and the strip below it starts
        // at 258.
        y += gap;
        layout.panels.push_back({bands[i].title, y, y + bands[i].height});
        y += bands[i].height;
    }
    layout.height = y + kBottomMargin;
    return layout;
}

}  // namespace bench
