// A non-deterministic random source.
#pragma once

#include <cstdint>

namespace platform {

uint32_t randomNumber();

}  // namespace platform
