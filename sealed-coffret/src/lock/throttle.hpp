#pragma once

#include "desktop/credential_storage.hpp"
#include "lock/crypto.hpp"
#include "lock/lock_state.hpp"

#include <chrono>
#include <cstdint>
#include <string_view>

namespace sealed_coffret {

// Wait required after the latest failure before another check: none up to three
// failures, then 500 ms doubling per failure, at most 30 s.
std::chrono::milliseconds backoff_delay(std::uint32_t failures);

// The one check of the lock password: refuses with `TooManyAttempts` while a back-off is
// pending, then unwraps the master key. Only a failed unwrap counts as a failure, and
// only a successful one clears the count. The caller holds `op_lock`.
Key verify_lock_password(const SealedCoffret& coffret, LockState& state, std::string_view password);

}  // namespace sealed_coffret
