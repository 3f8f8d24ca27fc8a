/* A Windows library with two of the plug-in exports, as a train's module
   list may name one: the bench must recognise it from its headers. */
__declspec(dllexport) void Load(void) {}
__declspec(dllexport) void Elapse(void) {}
