// For a hosting program: whether the plug-ins it has loaded may play sound.
// A host that links this exports HostWithoutAudio; while it answers
// non-zero, a plug-in that starts its audio makes no engine (as on a system
// without one) and plays nothing. A host without the export (the train
// simulator) leaves the plug-ins their sound.
#pragma once

namespace platform {

// From the next Load of a plug-in on: no audio engine (true) or the usual one.
void setHostWithoutAudio(bool without);

}  // namespace platform
