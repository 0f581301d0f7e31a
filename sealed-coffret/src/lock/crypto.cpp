/*
 * Wraps the system random source, AES-256-GCM sealing and opening through OpenSSL's EVP interface,
 * and Argon2id key derivation through the argon2 library. Cipher and derivation failures come back
 * as an empty optional or false, while a random-source failure throws. Buffers holding plaintext,
 * key material or a copied password are SecretBytes or Key, so they are wiped when dropped.
 */
#include "lock/crypto.hpp"

#include "lib/key_store_error.hpp"

#include <argon2.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>

namespace sealed_coffret {
namespace {

// Lets a unique_ptr free the cipher context on every return path, including the early failures.
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

}  // namespace

void random_bytes(std::span<std::uint8_t> out) {
    // RAND_bytes takes an int length, so a larger request is reported as a failure rather than
    // truncated.
    if (out.size() > INT_MAX || RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) {
        throw KeyStoreError::io("the system random source failed");
    }
}

Key random_key() {
    Key key;
    random_bytes(key.bytes());
    return key;
}

std::optional<SecretBytes> seal(const Key& key, std::span<const std::uint8_t, nonce_bytes> nonce,
                                std::span<const std::uint8_t> plaintext) {
    // Keeps the output length, plaintext plus 16, within int; a 5-byte plaintext yields 21 bytes.
    if (plaintext.size() > INT_MAX - tag_bytes) return std::nullopt;
    const CipherContext context(EVP_CIPHER_CTX_new());
    SecretBytes out(plaintext.size() + tag_bytes);
    int length = 0;
    int final_length = 0;
    // GCM is a stream mode, so the tag is fetched after Final and written right after the
    // ciphertext at offset plaintext.size().
    if (!context ||
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.bytes().data(), nonce.data()) != 1 ||
        EVP_EncryptUpdate(context.get(), out.data(), &length, plaintext.data(), static_cast<int>(plaintext.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), out.data() + length, &final_length) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, tag_bytes, out.data() + plaintext.size()) != 1) {
        return std::nullopt;
    }
    return out;
}

std::optional<SecretBytes> open_sealed(const Key& key, std::span<const std::uint8_t, nonce_bytes> nonce,
                                       std::span<const std::uint8_t> sealed) {
    if (sealed.size() < tag_bytes || sealed.size() > INT_MAX) return std::nullopt;
    // A 28-byte input splits into 12 ciphertext bytes and the trailing 16-byte tag.
    const std::size_t ciphertext_size = sealed.size() - tag_bytes;
    // The tag is handed over through a copy, since the library's interface takes a mutable buffer.
    std::array<std::uint8_t, tag_bytes> tag{};
    std::copy(sealed.begin() + static_cast<std::ptrdiff_t>(ciphertext_size), sealed.end(), tag.begin());
    const CipherContext context(EVP_CIPHER_CTX_new());
    SecretBytes out(ciphertext_size);
    int length = 0;
    int final_length = 0;
    // The expected tag is set before Final, which fails on a mismatch; any plaintext already
    // written to out is then wiped when out is dropped.
    if (!context ||
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.bytes().data(), nonce.data()) != 1 ||
        EVP_DecryptUpdate(context.get(), out.data(), &length, sealed.data(), static_cast<int>(ciphertext_size)) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, tag_bytes, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(context.get(), out.data() + length, &final_length) != 1) {
        return std::nullopt;
    }
    return out;
}

bool argon2id(const Argon2idInput& input, std::span<std::uint8_t> out) {
    for (const std::size_t size : {input.password.size(), input.salt.size(), input.secret.size(),
                                   input.associated_data.size(), out.size()}) {
        // Each length must fit the library's 32-bit fields before the casts below.
        if (size > UINT32_MAX) return false;
    }
    // The library takes mutable buffers but only reads the inputs.
    SecretBytes password(input.password.begin(), input.password.end());
    SecretBytes salt(input.salt.begin(), input.salt.end());
    SecretBytes secret(input.secret.begin(), input.secret.end());
    SecretBytes associated_data(input.associated_data.begin(), input.associated_data.end());
    argon2_context context{};
    context.out = out.data();
    context.outlen = static_cast<std::uint32_t>(out.size());
    context.pwd = password.data();
    context.pwdlen = static_cast<std::uint32_t>(password.size());
    context.salt = salt.data();
    context.saltlen = static_cast<std::uint32_t>(salt.size());
    context.secret = secret.data();
    context.secretlen = static_cast<std::uint32_t>(secret.size());
    context.ad = associated_data.data();
    context.adlen = static_cast<std::uint32_t>(associated_data.size());
    context.t_cost = input.costs.t_cost;
    context.m_cost = input.costs.m_cost;
    // p_cost sets both the lane count and the thread count.
    context.lanes = input.costs.p_cost;
    context.threads = input.costs.p_cost;
    context.version = ARGON2_VERSION_13;
    context.flags = ARGON2_DEFAULT_FLAGS;
    return argon2_ctx(&context, Argon2_id) == ARGON2_OK;
}

std::optional<Key> derive_key(std::string_view password, std::span<const std::uint8_t> salt, Argon2Costs costs) {
    Key key;
    // The password's UTF-8 bytes are passed as they are, with no normalisation or terminator.
    const auto password_bytes = std::span(reinterpret_cast<const std::uint8_t*>(password.data()), password.size());
    const Argon2idInput input{
        .password = password_bytes, .salt = salt, .secret = {}, .associated_data = {}, .costs = costs};
    // On failure the partly written key wipes itself as it goes out of scope.
    if (!argon2id(input, key.bytes())) return std::nullopt;
    return key;
}

}  // namespace sealed_coffret
