#include "camdrive/cab/panel.h"

#include "camdrive/cab/switches.h"
#include "camdrive/config/needle_tables.h"
#include "camdrive/ground/numeric.h"
#include "camdrive/ground/panel_state.h"
#include "camdrive/ground/sim_state.h"
#include "platform/keyboard.h"

namespace {

// Panel indices.
constexpr int kPanelBlinkSource = 3;
constexpr int kPanelSpeed = 22;
constexpr int kPanelCurrent = 26;
constexpr int kPanelCamshaftBusy = 41;
constexpr int kPanelLampA = 42;
constexpr int kPanelLampB = 43;
constexpr int kPanelBlink = 68;
constexpr int kPanelBrakeCylinder = 130;
constexpr int kPanelStraightAirPipe = 131;
constexpr int kPanelBrakePipe = 132;
constexpr int kPanelMainReservoir = 133;
constexpr int kPanelDisplay = 220;  // 220 to 223, most significant digit first
constexpr int kPanelVoltage = 232;

// Panel values are hundredths of the speed table's y.
constexpr float kSpeedScale = 100.0f;

constexpr int32_t kBlinkFirstHalfMs = 500;
constexpr int32_t kBlinkCycleMs = 1000;

constexpr int32_t kBlankDigit = 10;
constexpr int kDisplayDigits = 4;

// The needle of each adjustment selector 1 to 7 (0 selects none).
constexpr int32_t kSelectorCount = 7;
constexpr int kSelectedNeedle[kSelectorCount + 1] = {
    0, kPanelBrakeCylinder, kPanelStraightAirPipe, kPanelBrakePipe, kPanelMainReservoir,
    kPanelSpeed, kPanelCurrent, kPanelVoltage};
constexpr int32_t kSpeedSelector = 5;
constexpr int32_t kAdjustStep = 10;
constexpr int32_t kSpeedAdjustStep = 100;

bool needleSelected(int32_t selector) { return selector >= 1 && selector <= kSelectorCount; }

void blankDisplay(int32_t* panel) {
    for (int i = 0; i < kDisplayDigits; ++i) {
        panel[kPanelDisplay + i] = kBlankDigit;
    }
}

// The selected needle shows the raw adjusted value, even a negative one;
// the value itself then goes back to 0 if it fell below it. The display
// shows the lowest four digits (of the value / 100 for the speedometer,
// which is the y of its table).
void showAdjustment(int32_t* panel) {
    auto& p = panelState;
    if (!p.panelModifyMode) {
        blankDisplay(panel);
        return;
    }
    const int32_t selector = p.adjustSelector;
    if (needleSelected(selector)) {
        panel[kSelectedNeedle[selector]] = p.adjustValue;
    }
    if (p.adjustValue < 0) {
        p.adjustValue = 0;
    }
    if (!needleSelected(selector)) {
        blankDisplay(panel);
        return;
    }
    int32_t shown = selector == kSpeedSelector ? p.adjustValue / 100 : p.adjustValue;
    for (int i = kDisplayDigits - 1; i >= 0; --i) {
        panel[kPanelDisplay + i] = shown % 10;
        shown /= 10;
    }
}

}  // namespace

void showBusyLamps(int32_t* panel) {
    panel[kPanelLampA] = 1;
    panel[kPanelCamshaftBusy] = sim.camshaftBusy ? 1 : 0;
    panel[kPanelLampB] = 1;
}

void showBlinkLamp(int32_t* panel) {
    auto& p = panelState;
    const int32_t source = panel[kPanelBlinkSource];
    const int32_t phase = p.blinkMs;
    if (source == 0) {
        panel[kPanelBlink] = 0;
        p.blinkMs = 0;
    } else if (source == 1 && phase <= kBlinkFirstHalfMs) {
        panel[kPanelBlink] = 1;
        // Held at the int32 limits: after a long jump of the host's clock
        // the phase wraps at the next frame and the lamp blinks on.
        p.blinkMs = saturatingSum(phase, sim.frameMs);
    } else if (source == 1 && phase < kBlinkCycleMs) {
        panel[kPanelBlink] = 2;
        p.blinkMs = saturatingSum(phase, sim.frameMs);
    } else {
        // The frame in which the phase wraps shows 2 and adds no time.
        panel[kPanelBlink] = 2;
        p.blinkMs = phase % kBlinkCycleMs;
    }
}

void showNeedles(int32_t* panel, const VehicleState& state) {
    const auto& t = needleTables;
    panel[kPanelSpeed] = truncateToInt32(t.needleSpeed.lookup(sim.absSpeed) * kSpeedScale);
    panel[kPanelCurrent] = truncateToInt32(t.needleCurrent.lookup(sim.absCurrent));
    panel[kPanelBrakeCylinder] = truncateToInt32(t.needlePressureL.lookup(sim.shownBc));
    panel[kPanelStraightAirPipe] = truncateToInt32(t.needlePressureL.lookup(sim.shownSap));
    panel[kPanelBrakePipe] = truncateToInt32(t.needlePressureR.lookup(state.brakePipePressure));
    panel[kPanelMainReservoir] = truncateToInt32(t.needlePressureR.lookup(state.mainReservoirPressure));
    panel[kPanelVoltage] = truncateToInt32(t.needleVoltage.lookup(sim.lineVoltage));
    showKey12Lamp(panel);
    showAdjustment(panel);
}

void adjustKeyDown(int32_t key) {
    auto& p = panelState;
    if (key == 0) {
        if (p.panelModifyMode) {
            p.adjustValue = 0;
            p.adjustSelector = p.adjustSelector >= 0 && p.adjustSelector < kSelectorCount ? p.adjustSelector + 1 : 0;
        }
        return;
    }
    if (key != 5 && key != 6) {
        return;
    }
    if (platform::keyHeld(platform::kVirtualKeyShift) || !p.panelModifyMode || !needleSelected(p.adjustSelector)) {
        return;
    }
    const int32_t step = p.adjustSelector == kSpeedSelector ? kSpeedAdjustStep : kAdjustStep;
    // Held at the int32 limits rather than wrapping: the needle stops at
    // the end of its range.
    p.adjustValue = saturatingSum(p.adjustValue, key == 5 ? step : -step);
}
