// State of the cab panel outputs and the panel adjustment mode. It lies
// beneath config/ and cab/: reading the needle tables sets panelModifyMode
// from PanelModify.txt, and the panel reads it.
#pragma once

#include <cstdint>

struct PanelState {
    // 1 when PanelModify.txt existed at Load: the panel adjustment mode is available.
    uint8_t panelModifyMode = 0;
    // Selected needle (0 none, 1 to 7) and the raw value it is given.
    int32_t adjustSelector = 0;
    int32_t adjustValue = 0;
    // Phase of the blink lamp at panel 68, ms.
    int32_t blinkMs = 0;
};

extern PanelState panelState;
