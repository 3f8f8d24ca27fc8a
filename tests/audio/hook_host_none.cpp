// A program that exports none of the names camdrive looks up in its host,
// as the train simulator.
#include "tests/audio/hook_host.h"

bool chooseExports(const std::string& name) { return name == "none"; }
