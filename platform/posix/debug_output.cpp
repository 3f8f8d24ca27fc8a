/*
 * Writes each message to standard error as a line, flushed immediately.
 */
#include "platform/debug_output.h"

#include <cstdio>

void platform::debugMessage(std::string_view utf8) {
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}
