/*
 * Holds the single PanelState instance that the cab panel functions share.
 */
#include "camdrive/cab/panel_state.h"

PanelState panelState;
