#include "camdrive/ground/frame_state.h"

#include <algorithm>

FrameState frame;

void applyVehicleSpec(const VehicleSpec& spec) {
    // More notches than a cab can have are taken as that many: the sum below
    // cannot overflow and the table stays small.
    const int32_t notches = std::min(spec.brakeNotches, kMaxBrakeNotches);
    frame.brakeNotchCount = notches;
    frame.emergencyNotch = notches + 1;

    auto& table = frame.brakeNotchPressureTable;
    if (notches < 1) {
        // Too few notches for a ramp: the table holds the released notch only.
        table.assign(1, BrakeNotchPressure{1, 0.0f});
        frame.learnedEntryCount = 1;
        return;
    }

    // Straight line from 0 kPa at notch 1 to 420 kPa at the highest service notch.
    table.resize(static_cast<size_t>(notches) + 1);
    table[0] = {1, 0.0f};
    table[1] = {0, 0.0f};
    table[static_cast<size_t>(notches)] = {0, 420.0f};
    const float step = 420.0f / static_cast<float>(notches - 1);
    for (int32_t i = 2; i < notches; ++i) {
        table[static_cast<size_t>(i)] = {0, static_cast<float>(i) * step - step};
    }
    frame.learnedEntryCount = 1;
}
