// Puts every piece of camdrive's process-global run state back to how the
// library starts, for tests that run camdrive's code in-process. The voices
// go before the engine, so they release their references to it first.
#pragma once

#include "camdrive/cab/switches.h"
#include "camdrive/config/motor_sound_config.h"
#include "camdrive/config/needle_tables.h"
#include "camdrive/config/notch_tables.h"
#include "camdrive/ground/frame_state.h"
#include "camdrive/ground/load_errors.h"
#include "camdrive/ground/panel_state.h"
#include "camdrive/ground/sim_state.h"
#include "camdrive/ground/sound_requests.h"
#include "camdrive/sound/audio_engine.h"
#include "camdrive/sound/effect_sounds.h"
#include "camdrive/sound/motor_sounds.h"
#include "camdrive/subplugin/sub_plugins.h"

inline void resetCamdriveState() {
    motorSounds = {};
    effectSounds = {};
    audio = {};
    motorSoundConfig = {};
    notchTables = {};
    needleTables = {};
    panelState = {};
    keySwitches = {};
    subPluginHost = {};
    soundRequests = {};
    frame = {};
    sim = {};
    loadErrors = {};
}
