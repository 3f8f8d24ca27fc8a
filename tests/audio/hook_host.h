// A hosting program for the tests of what camdrive takes from its host's
// exports (hook_host.cpp drives the plug-in; one of hook_host_functions.cpp,
// hook_host_data.cpp or hook_host_none.cpp gives the program its exports).
#pragma once

#include <string>

// Makes the program's exports answer as the case `name` says; false for a
// case the program does not know.
bool chooseExports(const std::string& name);

// How often the program's audio hook heard of an engine made and released.
extern int enginesCreated;
extern int enginesReleased;
