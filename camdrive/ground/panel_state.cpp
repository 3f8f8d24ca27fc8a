/*
 * Defines the one shared PanelState, zero until something writes it.
 */
#include "camdrive/ground/panel_state.h"

PanelState panelState;
