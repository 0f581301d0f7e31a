#pragma once

#include <chrono>
#include <optional>

namespace sealed_coffret {

// When the page call that this thread now runs was made. Calls wait in a queue for a thread,
// so storage time limits count from here, not from when the call reached storage.
class CallStart {
public:
    using Clock = std::chrono::steady_clock;

    explicit CallStart(Clock::time_point made) : previous_(current_) { current_ = made; }
    ~CallStart() { current_ = previous_; }
    CallStart(const CallStart&) = delete;
    CallStart& operator=(const CallStart&) = delete;

    // None outside a page call (a direct call on the caller's own thread starts now).
    static std::optional<Clock::time_point> current() { return current_; }

private:
    std::optional<Clock::time_point> previous_;
    static inline thread_local std::optional<Clock::time_point> current_;
};

}  // namespace sealed_coffret
