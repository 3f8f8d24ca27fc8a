// No pictures on Windows: PLplot has no build for it here. The run's report
// page plots from its data in the browser; run.png and curves.png come from
// the Linux bench.
#include "tools/bench/plot.h"

namespace bench {

bool drawsPictures() { return false; }
std::string plotPng(const PlotData&, const PlotLayout&) { return {}; }
std::string curvesPng(const CurvesPanel&, const CurvesPanel&) { return {}; }

}  // namespace bench
