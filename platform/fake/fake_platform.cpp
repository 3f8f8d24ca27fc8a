/*
 * Answers the platform services other than audio from the one global fakePlatform, which a test
 * fills in beforehand and reads afterwards. Lookups go by the exact path given. Loading and
 * freeing libraries are logged in order in calls, apart from the audio engine's own log.
 */
#include "platform/fake/fake_platform.h"

#include <cstring>
#include <utility>

#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/file_names.h"
#include "platform/keyboard.h"
#include "platform/library.h"
#include "platform/module.h"
#include "platform/random.h"

FakePlatform fakePlatform;

void resetFakePlatform() {
    FakePlatform fresh;
    fakePlatform = std::move(fresh);
}

std::filesystem::path platform::moduleFilePath() { return fakePlatform.moduleFile; }

platform::FoundFile platform::findFile(std::filesystem::path named) {
    const auto found = fakePlatform.foundFiles.find(named);
    // The candidates are left empty, so an ambiguous name is never reported.
    return {found == fakePlatform.foundFiles.end() ? std::move(named) : found->second, {}};
}

// The mask keeps the index within the 256 keys: 0x150 reads the same key as 0x50.
bool platform::keyHeld(int virtualKey) { return (fakePlatform.keys[virtualKey & 0xFF] & 0x80) != 0; }

bool platform::keyboardState(uint8_t keys[256]) {
    ++fakePlatform.keyboardReads;
    if (!fakePlatform.keyboardReadable) {
        std::memset(keys, 0, 256);
        return false;
    }
    std::memcpy(keys, fakePlatform.keys, 256);
    return true;
}

platform::LocalTime platform::localTime() { return fakePlatform.time; }

uint32_t platform::randomNumber() {
    auto& numbers = fakePlatform.randomNumbers;
    // The position stops at the end of the list, so numbers added later are still drawn.
    return fakePlatform.randomNext < numbers.size() ? numbers[fakePlatform.randomNext++] : 0;
}

platform::LibraryHandle platform::loadLibrary(const std::filesystem::path& file) {
    fakePlatform.calls.push_back("load " + file.string());
    auto found = fakePlatform.libraries.find(file);
    // The handle is the address of the map's entry. It survives the adding of other libraries, but
    // not a reset.
    return found == fakePlatform.libraries.end() ? nullptr : &found->second;
}

void* platform::findSymbol(LibraryHandle library, const char* name) {
    auto& symbols = static_cast<FakeLibrary*>(library)->symbols;
    auto found = symbols.find(name);
    return found == symbols.end() ? nullptr : found->second;
}

bool platform::isOwnLibrary(LibraryHandle library) {
    return static_cast<FakeLibrary*>(library)->file == fakePlatform.moduleFile;
}

void platform::freeLibrary(LibraryHandle library) {
    // The entry is kept, so the handle still works after being freed.
    fakePlatform.calls.push_back("free " + static_cast<FakeLibrary*>(library)->file.string());
}

std::filesystem::path platform::libraryFilePath(LibraryHandle library) {
    return static_cast<FakeLibrary*>(library)->file;
}

void platform::debugMessage(std::string_view utf8) { fakePlatform.debugMessages.emplace_back(utf8); }
