// The picture of a run, drawn with PLplot into a PNG.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct PlotMark {
    double time = 0.0;  // s
    std::string label;
};

struct PlotData {
    std::vector<double> time;  // s, one entry per frame
    std::vector<double> speed, current, power, brake, bc, sap, bp, mr;
    // camdrive's main needles as it writes them into the panel array.
    std::vector<double> speedNeedle, ammeter, bcNeedle, sapNeedle, voltmeter;
    std::vector<PlotMark> marks;  // where each camshaft sound started
};

// The values of one frame, in the order of PlotData's series after time.
inline constexpr size_t kPlotSeries = 13;
using PlotValues = std::array<double, kPlotSeries>;

// Gathers a run's frames for the plot in bounded memory, however long the
// run: while there are more than kPlotBuckets frames, neighbouring frames
// share a bucket that keeps their lowest and highest values (drawn as a
// band, as a line that dense looks anyway). Marks beyond kPlotMarks are
// thinned to every other one.
inline constexpr size_t kPlotBuckets = 16384;
inline constexpr size_t kPlotMarks = 20000;

struct PlotBucket {
    double first = 0.0, last = 0.0;  // s
    uint64_t frames = 0;
    PlotValues low{}, high{};
};

struct PlotRecorder {
    std::vector<PlotBucket> buckets;
    uint64_t framesPerBucket = 1;
    std::vector<PlotMark> marks;
};

void recordPlotFrame(PlotRecorder& recorder, double time, const PlotValues& values);
void recordPlotMark(PlotRecorder& recorder, PlotMark mark);
PlotData plotData(const PlotRecorder& recorder);

// Five panels over time: speed, motor current with the camshaft sounds
// marked, the returned power and brake notches, the brake pressures, and
// camdrive's main needles, as PNG bytes. Empty when PLplot drew nothing.
std::string plotPng(const PlotData& data);

}  // namespace bench
