/*
 * Copies all arguments, program name included, into strings of their own.
 */
#include "platform/command_line.h"

std::vector<std::string> platform::commandLineArguments(int argc, char** argv) { return {argv, argv + argc}; }
