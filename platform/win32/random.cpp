#include "platform/random.h"

#include <random>

uint32_t platform::randomNumber() {
    static std::random_device device;
    return device();
}
