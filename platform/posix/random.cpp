#include "platform/random.h"

#include <dlfcn.h>

#include <random>

// A hosting program that needs repeatable runs exports HostRandomNumber;
// otherwise the numbers come from the random device.
uint32_t platform::randomNumber() {
    using HostRandomNumberFn = uint32_t (*)();
    static const auto host = reinterpret_cast<HostRandomNumberFn>(dlsym(RTLD_DEFAULT, "HostRandomNumber"));
    if (host != nullptr) {
        return host();
    }
    static std::random_device device;
    return device();
}
