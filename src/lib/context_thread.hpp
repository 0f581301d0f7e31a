#pragma once

#include <cstddef>
#include <functional>

#include "context.hpp"

namespace pelmox::host {

inline constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

// Runs `build` on a thread of its own with a stack of `stack_size` bytes, waits for it and
// returns the context. Ends the process with exit code 101 when the thread cannot be created
// or `build` throws, so the window never opens on an incomplete context.
AppContext build_on_context_thread(std::function<AppContext()> build, std::size_t stack_size = context_stack_size);

}  // namespace pelmox::host
