// The audio engine's life: its start-up in Load with the start-up log
// "XAudio2初期化ログ.txt", the batching of each frame's voice changes under
// one operation set, the engine stop while the P key is held, and its release
// in Dispose.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "camdrive/sound/engine_reference.h"
#include "platform/audio.h"

struct AudioEngineState {
    EngineReference audioEngine;
    platform::MasteringVoice* masteringVoice = nullptr;
    // Batch of the current frame's voice changes; 0 in the first frame after
    // loading (applied at once), then the number of frames completed before.
    uint32_t operationSet = 0;
    uint32_t operationSetCounter = 0;  // incremented atomically
    // The P key was held in this frame: the engine stops at its end and
    // starts again at the beginning of the next Elapse.
    bool engineRestartRequest = false;

    std::ofstream log;         // open only during the start-up in Load
    bool logCreated = false;   // this Load created the log
    bool mediaPlatformStarted = false;  // the start-up's own MFStartup succeeded
};

extern AudioEngineState audio;

// File name of the start-up log in ModuleDirectory.
inline constexpr std::string_view kStartupLogName = "XAudio2初期化ログ.txt";

std::filesystem::path startupLogPath();

// The open start-up log, or null outside the start-up (or when it could not be created).
std::ostream* startupLog();

// Writes UTF-8 text to a log, each "\n" as CR LF. Nothing when log is null.
void writeLog(std::ostream* log, std::string_view text);

// The start-up, in Load order. openStartupLog creates the log anew; when it
// cannot, there is no audio at all and the rest is skipped.
bool openStartupLog();
// Start time stamp, engine and mastering voice, each logged. False when
// either failed: no sound is loaded then.
bool startAudioEngine();
// One media platform session around all decoding of the start-up.
void startMediaPlatformForLoad();
void shutDownMediaPlatformForLoad();
void logMotorSoundCount(uint64_t count);
void logCompletionTime();
void closeStartupLog();

// The first thing Elapse does: restart a stopped engine, then poll the P key.
void beginAudioFrame();
// The last thing Elapse does: stop the engine while the P key is held,
// commit the frame's voice changes and open the next operation set.
void endAudioFrame();

// Dispose: the engine ends once the voices have released their references.
void releaseAudioEngine();
