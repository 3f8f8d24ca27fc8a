/*
 * Sends UTF-8 text to the debugger as one UTF-16 line.
 */
#include "platform/debug_output.h"

#include <windows.h>

#include <string>

void platform::debugMessage(std::string_view utf8) {
    // Without an output buffer the call returns just the length needed.
    int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    wide += L'\n';
    OutputDebugStringW(wide.c_str());
}
