#pragma once

#include "lib/secret.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace sealed_coffret {

inline constexpr std::size_t key_bytes = 32;
inline constexpr std::size_t nonce_bytes = 12;
inline constexpr std::size_t tag_bytes = 16;

// A 32-byte key (master key or derived key) that wipes itself wherever it is dropped.
class Key {
public:
    Key() = default;
    Key(const Key& other) = default;
    Key& operator=(const Key& other) = default;
    Key(Key&& other) noexcept : bytes_(other.bytes_) { other.wipe(); }
    Key& operator=(Key&& other) noexcept {
        bytes_ = other.bytes_;
        other.wipe();
        return *this;
    }
    ~Key() { wipe(); }

    std::span<std::uint8_t, key_bytes> bytes() { return bytes_; }
    std::span<const std::uint8_t, key_bytes> bytes() const { return bytes_; }
    bool operator==(const Key& other) const { return bytes_ == other.bytes_; }

private:
    void wipe() noexcept { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

    std::array<std::uint8_t, key_bytes> bytes_{};
};

// Fills the buffer from the system random source; throws `KeyStoreError` `Io` if it fails.
void random_bytes(std::span<std::uint8_t> out);
Key random_key();

// AES-256-GCM without associated data: ciphertext followed by the 16-byte tag.
std::optional<SecretBytes> seal(const Key& key, std::span<const std::uint8_t, nonce_bytes> nonce,
                                std::span<const std::uint8_t> plaintext);
// None when the input is shorter than the tag or the tag does not match.
std::optional<SecretBytes> open_sealed(const Key& key, std::span<const std::uint8_t, nonce_bytes> nonce,
                                       std::span<const std::uint8_t> sealed);

struct Argon2Costs {
    std::uint32_t m_cost;  // KiB
    std::uint32_t t_cost;  // passes
    std::uint32_t p_cost;  // lanes
};

struct Argon2idInput {
    std::span<const std::uint8_t> password;
    std::span<const std::uint8_t> salt;
    std::span<const std::uint8_t> secret;           // empty for the lock
    std::span<const std::uint8_t> associated_data;  // empty for the lock
    Argon2Costs costs;
};

// Argon2id, version 0x13, filling `out`; false when the library refuses the parameters
// (a salt under 8 bytes, too little memory, …).
bool argon2id(const Argon2idInput& input, std::span<std::uint8_t> out);

// The lock's key derivation: Argon2id over the password's UTF-8 bytes, no secret and no
// associated data, 32 bytes out; none when the library refuses the parameters.
std::optional<Key> derive_key(std::string_view password, std::span<const std::uint8_t> salt, Argon2Costs costs);

}  // namespace sealed_coffret
