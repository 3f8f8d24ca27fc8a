// Waiting for the audio engine's own threads: a condition is polled until it
// holds, with a limit far beyond what it needs, so a slow machine only waits.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

// True as soon as condition holds; false if it did not within 10 s.
inline bool eventually(const std::function<bool()>& condition) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
