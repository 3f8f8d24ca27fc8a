// Helpers shared by the tests of the sound start-up on the fake engine.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace soundtest {

// The effect sound files in load order, the air loop last as it is chosen
// when "air\sap.wav" loads.
inline const std::vector<std::string> kEffectFiles = {
    "kamujiku/reset.wav",    "kamujiku/start1.wav",     "kamujiku/start2.wav",   "kamujiku/reverser1.wav",
    "kamujiku/reverser2.wav", "kamujiku/reverser3.wav", "kamujiku/notchoff.wav", "kamujiku/breakeroff.wav",
    "kamujiku/shindan1.wav", "kamujiku/shindan2.wav",   "kamujiku/watari.wav",   "air/sap.wav",
    "air/bc.wav",
};

// The start-up log's group for one sound file, with CR LF line ends; code 0
// for a success.
inline std::string soundLines(const std::filesystem::path& file, unsigned code = 0) {
    std::string lines;
    if (code == 0) {
        lines = "ソースボイスの作成成功\r\n";
    } else {
        char text[64];
        std::snprintf(text, sizeof text, "ソースボイスの作成失敗\r\nエラー:%#X\r\n", code);
        lines = text;
    }
    return lines + "ファイル名：" + file.string() + "\r\n";
}

// What the start-up logs for a folder without a single sound file: no motor
// sounds, every effect sound missing, and "airloop.wav" for the air loop.
inline std::string noSoundLines(const std::filesystem::path& folder) {
    constexpr unsigned kFileNotFound = 0x80070002;
    std::string lines = "モーター音の数は0個\r\n";
    for (size_t i = 0; i + 1 < kEffectFiles.size(); ++i) {
        lines += soundLines(folder / kEffectFiles[i], kFileNotFound);
    }
    return lines + soundLines(folder / "airloop.wav", kFileNotFound);
}

}  // namespace soundtest
