// Stand-in until the win32 audio backend reports its voices: nothing is watched.
#include "tools/bench/win32/voice_watch.h"

void bench::beginVoiceWatch(const std::filesystem::path&) {}
bench::VoiceEvents bench::takeVoiceEvents() { return {}; }
void bench::endVoiceWatch() {}
