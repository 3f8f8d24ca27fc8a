// The notch files' constants that the simulation keeps in its run state.
#pragma once

// Clears holdingInhibit and copies the notch files' constants from
// notchTables: breakerDelayMs is breakerDelayOn in whole milliseconds
// (toward zero; NaN gives 0, beyond int32 the nearest int32), holdingNotch
// the low 32 bits of brakeRequiredNotchMax.
void takeNotchConstants();
