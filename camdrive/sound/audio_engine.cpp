#include "camdrive/sound/audio_engine.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "camdrive/ground/module_directory.h"
#include "platform/clock.h"
#include "platform/decoder.h"
#include "platform/keyboard.h"

AudioEngineState audio;

namespace {

bool failed(int32_t status) { return status < 0; }

// "<year>年<month>月<day>日<hour>時<minute>分<second>秒<millisecond>\n" in local time.
std::string timeStamp() {
    const auto now = platform::localTime();
    char text[96];
    std::snprintf(text, sizeof text, "%d年%d月%d日%d時%d分%d秒%d\n", now.year, now.month, now.day, now.hour,
                  now.minute, now.second, now.millisecond);
    return text;
}

// A failure line pair with its code; format holds one %#x or %#X.
std::string failureText(const char* format, int32_t code) {
    char text[128];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(code));
    return text;
}

}  // namespace

std::filesystem::path startupLogPath() { return dataFilePath(kStartupLogName); }

std::ostream* startupLog() { return audio.log.is_open() ? &audio.log : nullptr; }

void writeLog(std::ostream* log, std::string_view text) {
    if (log == nullptr) {
        return;
    }
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    log->write(out.data(), static_cast<std::streamsize>(out.size()));
}

// A log left by an earlier Load is written over in place and cut to the new
// length when it closes: truncating it first frees its blocks, which costs a
// journal commit, and on a disk mounted with discard a wait for the device.
bool openStartupLog() {
    const auto path = startupLogPath();
    audio.log = std::ofstream(path, std::ios::binary | std::ios::in);
    if (!audio.log.is_open()) {
        audio.log = std::ofstream(path, std::ios::binary | std::ios::trunc);
    }
    audio.logCreated = audio.log.is_open();
    return audio.logCreated;
}

bool startAudioEngine() {
    writeLog(startupLog(), timeStamp() + "XAudio2初期化開始\n");

    platform::AudioEngine* engine = nullptr;
    // A hosting program that runs the plug-in without sound gets no engine,
    // as on a system that has none; the log says so with its own code.
    const int32_t created =
        platform::hostWithoutAudio() ? platform::kAudioEngineRefused : platform::createAudioEngine(&engine);
    if (failed(created)) {
        writeLog(startupLog(), failureText("XAudio2作成失敗\nエラー:%#x\n", created));
        return false;
    }
    audio.audioEngine = EngineReference(engine);
    writeLog(startupLog(), "XAudio2作成成功\n");

    platform::MasteringVoice* master = nullptr;
    const int32_t mastered = platform::createMasteringVoice(engine, &master);
    if (failed(mastered)) {
        writeLog(startupLog(), failureText("マスターボイスの作成失敗\nエラー:%#X\n", mastered));
        if (master != nullptr) {
            platform::destroyMasteringVoice(master);
        }
        // The engine stays; Dispose releases it.
        audio.masteringVoice = nullptr;
        return false;
    }
    audio.masteringVoice = master;
    writeLog(startupLog(), "マスターボイスの作成成功\n");
    return true;
}

void startMediaPlatformForLoad() { audio.mediaPlatformStarted = !failed(platform::startMediaPlatform()); }

void shutDownMediaPlatformForLoad() {
    if (audio.mediaPlatformStarted) {
        platform::shutDownMediaPlatform();
        audio.mediaPlatformStarted = false;
    }
}

void logMotorSoundCount(uint64_t count) {
    writeLog(startupLog(), "モーター音の数は" + std::to_string(count) + "個\n");
}

void logCompletionTime() { writeLog(startupLog(), timeStamp() + "XAudio2初期化完了\n"); }

void closeStartupLog() {
    if (!audio.log.is_open()) {
        return;
    }
    const auto length = audio.log.tellp();
    audio.log.close();
    // What is left of a longer earlier log goes.
    if (length >= 0) {
        const auto path = startupLogPath();
        const auto end = static_cast<uintmax_t>(length);
        std::error_code error;
        const auto size = std::filesystem::file_size(path, error);
        if (!error && size > end) {
            std::filesystem::resize_file(path, end, error);
        }
    }
}

void beginAudioFrame() {
    if (audio.engineRestartRequest && audio.audioEngine) {
        platform::startEngine(audio.audioEngine.get());
        audio.engineRestartRequest = false;
    }
    if (platform::keyHeld(platform::kVirtualKeyP)) {
        audio.engineRestartRequest = true;
    }
}

void endAudioFrame() {
    if (audio.audioEngine) {
        if (audio.engineRestartRequest) {
            platform::stopEngine(audio.audioEngine.get());
        }
        platform::commitChanges(audio.audioEngine.get(), audio.operationSet);
    }
    audio.operationSet = std::atomic_ref<uint32_t>(audio.operationSetCounter).fetch_add(1) + 1;
}

void releaseAudioEngine() {
    audio.audioEngine.reset();
    // The mastering voice has ended with the engine.
    audio.masteringVoice = nullptr;
}
