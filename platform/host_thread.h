// For a hosting program: prepares the thread that calls the plug-ins as the
// train simulator's own thread is prepared (on Windows, a single-threaded COM
// apartment, which the plug-ins' audio and media calls rely on).
#pragma once

namespace platform {

void enterHostApartment();
void leaveHostApartment();

}  // namespace platform
