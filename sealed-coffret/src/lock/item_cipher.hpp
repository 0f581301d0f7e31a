#pragma once

#include "lib/secret.hpp"
#include "lock/crypto.hpp"
#include "lock/lock_state.hpp"

#include <string>
#include <string_view>

namespace sealed_coffret {

// The stored form of a "password" item: base64 of a fresh 12-byte nonce, the AES-256-GCM
// ciphertext of the value's UTF-8 bytes and the 16-byte tag. Every failure is `AuthFailed`.
std::string encrypt_value(const Key& master_key, std::string_view value);
SecretText decrypt_value(const Key& master_key, std::string_view text);

// The same with the held master key, under the master_key lock; `Locked` without one.
std::string encrypt_item(LockState& state, std::string_view value);
SecretText decrypt_item(LockState& state, std::string_view text);
void require_unlocked(LockState& state);

}  // namespace sealed_coffret
