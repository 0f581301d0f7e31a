#pragma once

#include "desktop/credential_storage.hpp"
#include "lock/lock_state.hpp"

#include <string_view>

namespace sealed_coffret {

struct LockStatus {
    bool has_lock_password;
    bool unlocked;
};

// The lock-password operations. The stored record and the held key are changed in an
// order that keeps them consistent: a record is stored before its key is held, and
// deleted before the key is dropped, so a failure in between leaves the previous pair.
LockStatus lock_status(const SealedCoffret& coffret, LockState& state);
void lock_keystore(LockState& state);
void set_lock_password(const SealedCoffret& coffret, LockState& state, std::string_view password);
void change_lock_password(const SealedCoffret& coffret, LockState& state, std::string_view old_password,
                          std::string_view new_password);
void remove_lock_password(const SealedCoffret& coffret, LockState& state, std::string_view password);
void unlock_with_password(const SealedCoffret& coffret, LockState& state, std::string_view password);

}  // namespace sealed_coffret
