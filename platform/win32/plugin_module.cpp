/*
 * Keeps the handle this DLL is attached with, so that its own path can be asked for later.
 */
#include "platform/module.h"

#include <windows.h>

#include "platform/win32/module_file_name.h"


namespace {
HMODULE ownModule = nullptr;
}

std::filesystem::path platform::moduleFilePath() {
    return win32::moduleFileName(ownModule);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        // Set before onModuleAttach, because a null handle would name the program's executable.
        ownModule = instance;
        onModuleAttach();
    }
    return TRUE;
}
