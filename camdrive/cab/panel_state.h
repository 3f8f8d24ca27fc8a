// State of the cab panel outputs and the panel adjustment mode.
#pragma once

#include <cstdint>

struct PanelState {
    // 1 when PanelModify.txt existed at Load: the panel adjustment mode is available.
    uint8_t panelModifyMode = 0;
};

extern PanelState panelState;
