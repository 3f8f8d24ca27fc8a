#include "camdrive/sim/sim_state.h"

SimState sim;
