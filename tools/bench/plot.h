// The picture of a run, drawn with PLplot into a PNG.
#pragma once

#include <filesystem>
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

// Five panels over time: speed, motor current with the camshaft sounds
// marked, the returned power and brake notches, the brake pressures, and
// camdrive's main needles.
// False when PLplot could not write the file.
bool plotRun(const PlotData& data, const std::filesystem::path& png);

}  // namespace bench
