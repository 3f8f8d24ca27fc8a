// The recording fake backend for unit tests: every platform service answers
// from this state, which a test sets up and inspects. Reset with `fakePlatform = {};`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/clock.h"

struct FakeLibrary {
    std::filesystem::path file;
    std::map<std::string, void*> symbols;
};

struct FakePlatform {
    std::filesystem::path moduleFile = "/fake/plugin/camdrive.so";
    uint8_t keys[256] = {};
    bool keyboardReadable = true;  // false: keyboardState reports failure
    platform::LocalTime time{2026, 12, 16, 9, 5, 7, 42};
    std::vector<uint32_t> randomNumbers;  // answered in turn, then 0
    size_t randomNext = 0;

    // Libraries that loadLibrary finds, by the path it is given.
    std::map<std::filesystem::path, FakeLibrary> libraries;
    std::vector<std::string> calls;  // "load <path>", "free <path>"
    std::vector<std::string> debugMessages;
};

extern FakePlatform fakePlatform;
