/*
 * Implements the lock-password operations over the stored lock record and the in-memory lock
 * state. Each one holds op_lock while it changes first one of the two and then the other. Every
 * password check goes through verify_lock_password, so back-off and failure counting apply to
 * change, remove and unlock alike.
 */
#include "lock/lock_password.hpp"

#include "lib/key_store_error.hpp"
#include "lock/lock_meta.hpp"
#include "lock/throttle.hpp"

namespace sealed_coffret {

// Takes no op_lock, so it can answer while a password operation runs. A credential-store failure
// while loading the record propagates to the caller.
LockStatus lock_status(const SealedCoffret& coffret, LockState& state) {
    const bool unlocked = is_unlocked(state);
    const bool has_lock_password = load_lock_meta(coffret).has_value();
    return {has_lock_password, unlocked};
}

void lock_keystore(LockState& state) { drop_master_key(state); }

void set_lock_password(const SealedCoffret& coffret, LockState& state, std::string_view password) {
    std::lock_guard operation(state.op_lock);
    // Refused rather than overwritten, because a new random master key would leave items sealed
    // under the old one unreadable.
    if (load_lock_meta(coffret)) throw KeyStoreError::lock_password_already_set();
    Key master_key = random_key();  // wiped if storing fails
    store_lock_meta(coffret, password, master_key);
    hold_master_key(state, std::move(master_key));
}

void change_lock_password(const SealedCoffret& coffret, LockState& state, std::string_view old_password,
                          std::string_view new_password) {
    std::lock_guard operation(state.op_lock);
    // Throws before anything is stored when the old password fails or a back-off is pending, so
    // the old record and the held key stay as they were.
    Key master_key = verify_lock_password(coffret, state, old_password);
    // The same master key under a new record: every "password" item stays readable.
    store_lock_meta(coffret, new_password, master_key);
    hold_master_key(state, std::move(master_key));
}

void remove_lock_password(const SealedCoffret& coffret, LockState& state, std::string_view password) {
    std::lock_guard operation(state.op_lock);
    verify_lock_password(coffret, state, password);  // the returned key is wiped at once
    coffret.remove(reserved_key);
    drop_master_key(state);
}

void unlock_with_password(const SealedCoffret& coffret, LockState& state, std::string_view password) {
    std::lock_guard operation(state.op_lock);
    // A failed check throws before hold_master_key runs, so any key already held stays in place.
    hold_master_key(state, verify_lock_password(coffret, state, password));
}

}  // namespace sealed_coffret
