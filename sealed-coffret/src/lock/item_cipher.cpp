/*
 * Encrypts and decrypts item values under the master key, producing and accepting the base64 text
 * of nonce, ciphertext and tag. The *_item variants fetch the key through LockState's
 * master_key.with and throw locked when none is held.
 */
#include "lock/item_cipher.hpp"

#include "desktop/utf16.hpp"
#include "lib/key_store_error.hpp"
#include "lock/base64.hpp"

#include <array>

namespace sealed_coffret {

std::string encrypt_value(const Key& master_key, std::string_view value) {
    std::array<std::uint8_t, nonce_bytes> nonce{};
    random_bytes(nonce);
    const auto plaintext = std::span(reinterpret_cast<const std::uint8_t*>(value.data()), value.size());
    const auto sealed = seal(master_key, nonce, plaintext);
    if (!sealed) throw KeyStoreError::auth_failed();
    SecretBytes stored(nonce.begin(), nonce.end());
    stored.insert(stored.end(), sealed->begin(), sealed->end());
    // A 3-byte value becomes 12 + 3 + 16 = 31 bytes and so 44 base64 characters.
    return base64_encode(stored);
}

SecretText decrypt_value(const Key& master_key, std::string_view text) {
    const auto stored = base64_decode(text);
    // Text shorter than a nonce is refused here, and a remainder shorter than the tag is refused
    // by open_sealed, so a wrong key, damaged text and bad format all surface as auth_failed.
    if (!stored || stored->size() < nonce_bytes) throw KeyStoreError::auth_failed();
    const auto nonce = std::span(*stored).first<nonce_bytes>();
    const auto plaintext = open_sealed(master_key, nonce, std::span(*stored).subspan(nonce_bytes));
    if (!plaintext) throw KeyStoreError::auth_failed();
    const std::string_view text_value(reinterpret_cast<const char*>(plaintext->data()), plaintext->size());
    // A value that decrypts but is not valid UTF-8 is refused too.
    if (!is_valid_utf8(text_value)) throw KeyStoreError::auth_failed();
    return SecretText(text_value);
}

std::string encrypt_item(LockState& state, std::string_view value) {
    return state.master_key.with([&](const std::optional<Key>& held) {
        if (!held) throw KeyStoreError::locked();
        return encrypt_value(*held, value);
    });
}

SecretText decrypt_item(LockState& state, std::string_view text) {
    return state.master_key.with([&](const std::optional<Key>& held) {
        if (!held) throw KeyStoreError::locked();
        return decrypt_value(*held, text);
    });
}

void require_unlocked(LockState& state) {
    if (!is_unlocked(state)) throw KeyStoreError::locked();
}

}  // namespace sealed_coffret
