#include "platform/host_thread.h"

// Nothing on this platform relies on a per-thread state of the host.
void platform::enterHostApartment() {}

void platform::leaveHostApartment() {}
