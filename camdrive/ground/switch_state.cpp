/*
 * Defines the shared switch state; brakeForwardGate starts set, the sweep at 10000.
 */
#include "camdrive/ground/switch_state.h"

KeySwitchState keySwitches;
