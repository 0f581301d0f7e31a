#pragma once

#include "desktop/credential_storage.hpp"
#include "lock/crypto.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sealed_coffret {

// The lock record: the master key wrapped under a key derived from the lock password,
// with everything but the password needed to unwrap it. Stored as the reserved item;
// its presence is what makes a lock password exist.
struct LockMeta {
    std::string salt;         // base64 of 16 bytes
    std::string nonce;        // base64 of 12 bytes
    std::string wrapped_key;  // base64 of the 32-byte key's ciphertext and its tag
    std::uint32_t m_cost = 0;
    std::uint32_t t_cost = 0;
    std::uint32_t p_cost = 0;
};

// Costs of every new record.
inline constexpr Argon2Costs new_record_costs{19456, 2, 1};

// Compact JSON with the keys in the order salt, nonce, wrapped_key, m_cost, t_cost, p_cost.
std::string lock_meta_json(const LockMeta& meta);
// None when the text is not JSON, not an object, lacks or repeats one of the six keys,
// or holds a value of the wrong type (a cost must be an integer from 0 to 2^32 − 1).
// Other keys are ignored.
std::optional<LockMeta> parse_lock_meta(std::string_view json);

// Wraps the master key under the password with the given costs (no password check).
LockMeta wrap_master_key(std::string_view password, const Key& master_key, Argon2Costs costs);
// `WeakPassword` for an empty password, else a record with the costs of new records.
LockMeta create_lock_meta(std::string_view password, const Key& master_key);
void store_lock_meta(const SealedCoffret& coffret, std::string_view password, const Key& master_key);
// None when no lock password is set; `AuthFailed` for an unreadable record; `Keyring`
// when the credential store fails.
std::optional<LockMeta> load_lock_meta(const SealedCoffret& coffret);

// The bounds a stored record's costs must keep before anything is derived from it.
bool costs_within_upper_bounds(const LockMeta& meta);
bool costs_within_lower_bounds(const LockMeta& meta);

// The master key, or `AuthFailed` for a wrong password or a record that fails any check.
Key unwrap_master_key(const LockMeta& meta, std::string_view password);

}  // namespace sealed_coffret
