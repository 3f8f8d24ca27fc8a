// A counted reference to the audio engine: copying adds a reference,
// destruction and reset release one. The engine ends with its last reference.
#pragma once

#include <utility>

#include "platform/audio.h"

class EngineReference {
public:
    EngineReference() = default;
    // Takes over a reference the caller already holds (a new engine's first).
    explicit EngineReference(platform::AudioEngine* adopted) : engine_(adopted) {}
    EngineReference(const EngineReference& other) : engine_(other.engine_) {
        if (engine_ != nullptr) {
            platform::addEngineReference(engine_);
        }
    }
    EngineReference(EngineReference&& other) noexcept : engine_(std::exchange(other.engine_, nullptr)) {}
    EngineReference& operator=(const EngineReference& other) {
        if (other.engine_ != nullptr) {
            platform::addEngineReference(other.engine_);
        }
        reset();
        engine_ = other.engine_;
        return *this;
    }
    EngineReference& operator=(EngineReference&& other) noexcept {
        if (this != &other) {
            reset();
            engine_ = std::exchange(other.engine_, nullptr);
        }
        return *this;
    }
    ~EngineReference() { reset(); }

    void reset() {
        if (auto* engine = std::exchange(engine_, nullptr)) {
            platform::releaseEngine(engine);
        }
    }
    platform::AudioEngine* get() const { return engine_; }
    explicit operator bool() const { return engine_ != nullptr; }

private:
    platform::AudioEngine* engine_ = nullptr;
};
