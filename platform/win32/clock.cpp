/*
 * Reads the Windows local time, not UTC, down to the millisecond.
 */
#include "platform/clock.h"

#include <windows.h>

platform::LocalTime platform::localTime() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}
