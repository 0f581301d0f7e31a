/*
 * Turns a script into a policy hash source using OpenSSL's SHA-256 and base64.
 */
#include "script_hash.hpp"

#include <openssl/evp.h>

#include <array>
#include <stdexcept>

namespace pelmox::host {

std::string script_hash(std::string_view script) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int digest_size = 0;
    if (EVP_Digest(script.data(), script.size(), digest.data(), &digest_size, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    // Room for the base64 of the largest digest plus the terminator that EVP_EncodeBlock writes. A
    // 32-byte SHA-256 digest encodes to 44 characters, and the returned size leaves the terminator
    // out.
    std::array<unsigned char, 4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1> encoded{};
    const int encoded_size = EVP_EncodeBlock(encoded.data(), digest.data(), static_cast<int>(digest_size));
    return "sha256-" + std::string(reinterpret_cast<const char*>(encoded.data()), encoded_size);
}

}  // namespace pelmox::host
