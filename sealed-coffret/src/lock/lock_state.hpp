#pragma once

#include "lock/crypto.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace sealed_coffret {

// A value that is only reached under its own mutex, for as long as `f` runs.
template <class T>
class Guarded {
public:
    template <class F>
    decltype(auto) with(F&& f) {
        std::lock_guard lock(mutex_);
        return std::forward<F>(f)(value_);
    }

private:
    std::mutex mutex_;
    T value_{};
};

using MonotonicClock = std::chrono::steady_clock;

struct FailureRecord {
    std::uint32_t failures = 0;  // consecutive failed password checks
    MonotonicClock::time_point last_failure;
};

// The in-memory lock state, never persisted: every start is locked with no failures.
// Locks are taken only in the order op_lock, attempts, master_key, and attempts and
// master_key are never held together.
struct LockState {
    explicit LockState(std::function<MonotonicClock::time_point()> clock = MonotonicClock::now)
        : now(std::move(clock)) {}

    // Serialises the operations that check or change the lock password.
    std::mutex op_lock;
    Guarded<std::optional<FailureRecord>> attempts;
    // Present means unlocked.
    Guarded<std::optional<Key>> master_key;
    std::function<MonotonicClock::time_point()> now;
};

// Holds the key, wiping the one held before (a `Key` wipes itself when replaced or dropped).
inline void hold_master_key(LockState& state, Key key) {
    state.master_key.with([&](std::optional<Key>& held) { held = std::move(key); });
}

inline void drop_master_key(LockState& state) {
    state.master_key.with([](std::optional<Key>& held) { held.reset(); });
}

inline bool is_unlocked(LockState& state) {
    return state.master_key.with([](const std::optional<Key>& held) { return held.has_value(); });
}

}  // namespace sealed_coffret
