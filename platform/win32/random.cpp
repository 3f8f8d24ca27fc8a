#include "platform/random.h"

#include <random>

#include "platform/program_exports.h"

// A hosting program may supply the numbers: one whose executable exports
// HostRandomNumber (see platform/host_random.h) makes every run repeatable.
// Otherwise they come from the random device.
namespace {

using HostRandomNumberFn = uint32_t (*)();

HostRandomNumberFn hostRandomNumber() {
    static const auto fn = reinterpret_cast<HostRandomNumberFn>(platform::programFunction("HostRandomNumber"));
    return fn;
}

}  // namespace

uint32_t platform::randomNumber() {
    if (auto fn = hostRandomNumber()) {
        return fn();
    }
    static std::random_device device;
    return device();
}
