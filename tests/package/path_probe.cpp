// Compiled as the shipped files are, with debug information besides: what a
// compiler writes of file names into an object, the name of a source file
// and of a file in the build folder (__FILE__) and the debug information's
// folders. tests/package/paths_mapped.cmake looks for the folders' paths.
#include "path_probe_built.h"

const char* probeSourceFile() { return __FILE__; }

const char* probeBuiltFile() { return builtFile(); }
