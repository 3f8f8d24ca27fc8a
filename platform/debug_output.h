// Messages for a developer watching the process (the system debugger's
// output on Windows, standard error elsewhere). Text is UTF-8.
#pragma once

#include <string_view>

namespace platform {

void debugMessage(std::string_view utf8);

}  // namespace platform
