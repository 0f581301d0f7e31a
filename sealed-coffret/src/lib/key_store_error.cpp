/*
 * Builds each KeyStoreError kind through a named factory that pairs the kind with its fixed
 * message. io and keyring carry the caller's text unchanged, and reserved_key quotes the offending
 * key. The braced returns reach the private constructor, which only these static members can call.
 */
#include "lib/key_store_error.hpp"

namespace sealed_coffret {

KeyStoreError KeyStoreError::io(std::string text) { return {Kind::io, std::move(text)}; }

KeyStoreError KeyStoreError::keyring(std::string text) { return {Kind::keyring, std::move(text)}; }

// The key is copied into the message between double quotes, so the key abc gives: the key "abc" is
// reserved for internal use by this plugin.
KeyStoreError KeyStoreError::reserved_key(std::string_view key) {
    return {Kind::reserved_key,
            "the key \"" + std::string(key) + "\" is reserved for internal use by this plugin"};
}

KeyStoreError KeyStoreError::unsupported_platform() {
    return {Kind::unsupported_platform, "requireAuth: \"os\" is not supported on this platform"};
}

KeyStoreError KeyStoreError::locked() {
    return {Kind::locked, "the keystore is locked; call unlockWithPassword() first"};
}

KeyStoreError KeyStoreError::no_lock_password_set() {
    return {Kind::no_lock_password_set, "no lock password has been set; call setLockPassword() first"};
}

KeyStoreError KeyStoreError::lock_password_already_set() {
    return {Kind::lock_password_already_set,
            "a lock password is already set; call changeLockPassword() to change it"};
}

KeyStoreError KeyStoreError::weak_password() { return {Kind::weak_password, "password must not be empty"}; }

KeyStoreError KeyStoreError::auth_failed() { return {Kind::auth_failed, "incorrect password"}; }

KeyStoreError KeyStoreError::too_many_attempts() {
    return {Kind::too_many_attempts, "too many failed attempts; wait before trying again"};
}

}  // namespace sealed_coffret
