/*
 * Enforces the back-off on lock-password checks. A failure count and the time of the latest
 * failure are kept in state.attempts, read before each check and updated after it; the attempts
 * mutex is taken only briefly and never held across the slow unwrap.
 */
#include "lock/throttle.hpp"

#include "lib/key_store_error.hpp"
#include "lock/lock_meta.hpp"

#include <algorithm>

namespace sealed_coffret {

std::chrono::milliseconds backoff_delay(std::uint32_t failures) {
    using std::chrono::milliseconds;
    if (failures <= 3) return milliseconds(0);
    // Capping the exponent at 8 keeps the shift and the product small. The 30 s cap is already
    // reached at 10 failures, where 250 ms × 2^7 = 32 s.
    const std::uint32_t doublings = std::min<std::uint32_t>(failures - 3, 8);
    return std::min(milliseconds(250) * (1u << doublings), milliseconds(30'000));
}

Key verify_lock_password(const SealedCoffret& coffret, LockState& state, std::string_view password) {
    const bool refused = state.attempts.with([&](const std::optional<FailureRecord>& record) {
        if (!record || record->failures <= 3) return false;
        // Clamped at zero, so a clock reading earlier than the stored failure counts as no time
        // passed instead of a negative wait.
        const auto elapsed = std::max(state.now() - record->last_failure, MonotonicClock::duration::zero());
        return elapsed < backoff_delay(record->failures);
    });
    if (refused) throw KeyStoreError::too_many_attempts();

    // Neither a store failure, an unreadable record nor a missing one counts as an attempt.
    const auto meta = load_lock_meta(coffret);
    if (!meta) throw KeyStoreError::no_lock_password_set();

    try {
        Key master_key = unwrap_master_key(*meta, password);
        state.attempts.with([](std::optional<FailureRecord>& record) { record.reset(); });
        return master_key;
    } catch (const KeyStoreError& error) {
        if (error.kind() != KeyStoreError::Kind::auth_failed) throw;
        state.attempts.with([&](std::optional<FailureRecord>& record) {
            const std::uint32_t failures = record ? record->failures : 0;
            // Saturates at UINT32_MAX instead of wrapping to zero, which would end the back-off.
            record = FailureRecord{failures == UINT32_MAX ? failures : failures + 1, state.now()};
        });
        throw;
    }
}

}  // namespace sealed_coffret
