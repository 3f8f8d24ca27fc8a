// sound_startup_log FOLDER [loop:]NAME...
// Runs camdrive's audio start-up with FOLDER as its module directory and
// loads the named sounds (paths relative to FOLDER; "loop:" makes a looping
// one) as the start-up loads its sounds, so that FOLDER gets the start-up log
// "XAudio2初期化ログ.txt" of exactly these sounds. Without names it runs
// camdrive's whole Load on FOLDER, as a train folder, and then its Dispose.
// Exit status 0 when the log was written, whether or not the sounds loaded.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "camdrive/frame/lifecycle.h"
#include "camdrive/ground/module_directory.h"
#include "camdrive/sound/audio_engine.h"
#include "camdrive/sound/sound_voice.h"
#include "platform/command_line.h"
#include "platform/host_thread.h"

int main(int argc, char** argv) {
    const auto args = platform::commandLineArguments(argc, argv);
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: sound_startup_log FOLDER [loop:]NAME...\n");
        return 2;
    }
    const std::u8string folder(args[1].begin(), args[1].end());
    ModuleDirectory = std::filesystem::absolute(std::filesystem::path(folder)) / "";

    platform::enterHostApartment();
    if (args.size() == 2) {
        loadPlugin();
        disposePlugin();
        platform::leaveHostApartment();
        if (!audio.logCreated) {
            std::fprintf(stderr, "sound_startup_log: cannot create the log in %s\n", args[1].c_str());
            return 1;
        }
        return 0;
    }
    if (!openStartupLog()) {
        std::fprintf(stderr, "sound_startup_log: cannot create the log in %s\n", args[1].c_str());
        platform::leaveHostApartment();
        return 1;
    }
    std::vector<SoundVoice> voices(args.size() - 2);
    if (startAudioEngine()) {
        startMediaPlatformForLoad();
        for (size_t i = 2; i < args.size(); ++i) {
            std::string_view name = args[i];
            const bool looping = name.starts_with("loop:");
            if (looping) {
                name.remove_prefix(5);
            }
            voices[i - 2].loadFile(startupLog(), dataFilePath(name), looping ? 255 : 0, 2.0f);
        }
        shutDownMediaPlatformForLoad();
        logCompletionTime();
    }
    closeStartupLog();

    // As Dispose does: the voices first, then the engine.
    for (auto& voice : voices) {
        voice.reset();
    }
    releaseAudioEngine();
    platform::leaveHostApartment();
    return 0;
}
