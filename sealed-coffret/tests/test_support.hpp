#pragma once

#include "desktop/memory_credential_manager.hpp"
#include "lib/key_store_error.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace sealed_coffret::testing_support {

inline constexpr const char* app_identifier = "com.tobal.pelmox";

inline std::string target(const std::string& key) { return key + ".com.tobal.pelmox.sealed_coffret"; }

// `text` repeated `count` times.
inline std::string repeat(const std::string& text, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += text;
    return out;
}

inline SecretBytes blob(std::initializer_list<std::uint8_t> bytes) { return SecretBytes(bytes); }

// A monotonic clock that moves only when told to.
struct ManualClock {
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    void advance(std::chrono::milliseconds by) { now += by; }
    auto source() {
        return [this] { return now; };
    }
};

// The text of the KeyStoreError that `f` throws, or "" when it throws none.
template <class F>
std::string error_text(F&& f) {
    try {
        f();
    } catch (const KeyStoreError& error) {
        return error.text();
    }
    return "";
}

}  // namespace sealed_coffret::testing_support
