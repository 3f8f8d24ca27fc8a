// The cab panel outputs of camdrive: the camshaft busy lamp, the blink lamp,
// the seven needles through their calibration tables, and the panel
// adjustment mode, in which a needle is set by keys and its raw value is
// read off a four-digit display. Each function is one place in the frame.
#pragma once

#include <cstdint>

#include "host/plugin_api.h"

// Panel 42 := 1, 41 := camshaftBusy, 43 := 1, in that order.
void showBusyLamps(int32_t* panel);

// Panel 68 following panel 3 as it stands in this frame (a sub-plug-in's or
// the host's value): 0 is off, 1 blinks between 1 and 2 about every 500 ms,
// anything else shows 2 steadily. Uses this frame's frameMs.
void showBlinkLamp(int32_t* panel);

// The needles 22, 26, 130, 131, 132, 133, 232 in that order, then panel 252,
// then the adjustment step: the selected needle shows the adjusted value and
// panel 220 to 223 show it (10, blank, without the mode or a selection).
void showNeedles(int32_t* panel, const VehicleState& state);

// Keys of the adjustment mode, after the switches have had theirs: 0 selects
// the next needle; 5 and 6 (not with Shift held) move the selected one up
// and down, on every KeyDown including key repeats.
void adjustKeyDown(int32_t key);
