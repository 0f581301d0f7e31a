#pragma once

#include "desktop/credential_manager.hpp"
#include "lib/secret.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace sealed_coffret {

// The item under which the lock record lives; item commands refuse it.
inline constexpr std::string_view reserved_key = "__sealed_coffret_lock_meta__";

// Longest key in UTF-8 bytes, and longest value as a UTF-16 blob in bytes (1,280 code units).
inline constexpr std::size_t max_key_bytes = 513;
inline constexpr std::size_t max_value_blob_bytes = 2560;

// Throws `ReservedKey` when the key is the reserved key (exact, case-sensitive match).
void check_reserved_key(std::string_view key);

// Key-store items stored one credential each: target name = key + "." + service name,
// user name = key, value = UTF-16LE blob. Every failure throws `KeyStoreError` `Keyring`
// with the credential-store error's text.
class SealedCoffret {
public:
    SealedCoffret(std::string app_identifier, std::shared_ptr<CredentialManager> credentials);

    std::string service_name() const;

    // None when no credential exists for the key.
    std::optional<SecretText> read(std::string_view key) const;
    // Creates the credential or replaces its value; an existing credential keeps its
    // user name, alias and comment.
    void write(std::string_view key, std::string_view value) const;
    // A missing credential counts as success.
    void remove(std::string_view key) const;

private:
    std::string target_name(std::string_view key) const;

    std::string app_identifier_;
    std::shared_ptr<CredentialManager> credentials_;
};

}  // namespace sealed_coffret
