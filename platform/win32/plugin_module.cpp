#include "platform/module.h"

#include <windows.h>

#include <string>

namespace {
HMODULE ownModule = nullptr;
}

std::filesystem::path platform::moduleFilePath() {
    // Grows the buffer until the whole path fits, so long paths are not cut.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(ownModule, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return {};
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        ownModule = instance;
        onModuleAttach();
    }
    return TRUE;
}
