// The curve lookups camdrive makes in every frame besides its motor sounds:
// the camshaft's power current positions and the first and last brake
// current curves at the speed, and the seven needles. A floor or bare-engine
// frame makes them too, so that it stands for the same work.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>

#include "camdrive/config/needle_tables.h"
#include "camdrive/config/notch_tables.h"
#include "host/plugin_api.h"

namespace bench {

inline float frameCurveLookups(const VehicleState& state, float shownBc, float shownSap, float lineVoltage) {
    const float speed = std::fabs(state.speed);
    float sum = 0.0f;
    const auto& power = notchTables.powerCurrentCurves;
    for (size_t position : std::array<size_t, 8>{0, 1, 2, 3, 4, 5, 8, 10}) {
        sum += position < power.size() ? power[position].lookup(speed) : 0.0f;
    }
    const auto& brake = notchTables.brakeCurrentCurves;
    if (!brake.empty()) {
        sum += brake.front().lookup(speed) + brake.back().lookup(speed);
    }
    const auto& t = needleTables;
    sum += t.needleSpeed.lookup(speed) + t.needleCurrent.lookup(std::fabs(state.current)) +
           t.needlePressureL.lookup(shownBc) + t.needlePressureL.lookup(shownSap) +
           t.needlePressureR.lookup(state.brakePipePressure) + t.needlePressureR.lookup(state.mainReservoirPressure) +
           t.needleVoltage.lookup(lineVoltage);
    return sum;
}

}  // namespace bench
