/*
 * Puts the calling thread into a single-threaded COM apartment and later balances that entry, if
 * it succeeded.
 */
#include "platform/host_thread.h"

#include <objbase.h>

namespace {
bool entered = false;
}

void platform::enterHostApartment() { entered = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)); }

void platform::leaveHostApartment() {
    if (entered) {
        CoUninitialize();
        entered = false;
    }
}
