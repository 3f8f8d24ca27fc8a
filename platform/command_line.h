// The program's command-line arguments as UTF-8, whatever the system's code page.
#pragma once

#include <string>
#include <vector>

namespace platform {

std::vector<std::string> commandLineArguments(int argc, char** argv);

}  // namespace platform
