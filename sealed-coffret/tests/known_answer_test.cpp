// Published test vectors run through the lock's own Argon2id and AES-256-GCM functions,
// so a wrongly configured library call cannot pass as long as it round-trips.
#include "lock/crypto.hpp"
#include "lock/lock_meta.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sealed_coffret {
namespace {

std::vector<std::uint8_t> from_hex(std::string_view hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

template <class Bytes>
std::string to_hex(const Bytes& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (const std::uint8_t byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 0xF];
    }
    return hex;
}

Key key_from_hex(std::string_view hex) {
    Key key;
    const auto bytes = from_hex(hex);
    std::copy(bytes.begin(), bytes.end(), key.bytes().begin());
    return key;
}

// RFC 9106, section 5.3: Argon2id, version 0x13, with a secret and associated data.
TEST(KnownAnswer, Argon2idRfc9106Vector) {
    const std::vector<std::uint8_t> password(32, 0x01), salt(16, 0x02), secret(8, 0x03), associated_data(12, 0x04);
    std::vector<std::uint8_t> tag(32);
    ASSERT_TRUE(argon2id({password, salt, secret, associated_data, {.m_cost = 32, .t_cost = 3, .p_cost = 4}}, tag));
    EXPECT_EQ(to_hex(tag), "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
}

// AES-256 test cases 13 to 15 of McGrew and Viega, "The Galois/Counter Mode of Operation";
// case 16 needs associated data, which the key store never uses.
TEST(KnownAnswer, Aes256GcmVectors) {
    struct Vector {
        const char* name;
        std::string_view key, nonce, plaintext, ciphertext, tag;
    };
    const std::vector<Vector> vectors = {
        {"case 13", "0000000000000000000000000000000000000000000000000000000000000000",
         "000000000000000000000000", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
        {"case 14", "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
         "00000000000000000000000000000000", "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
        {"case 15", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
         "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
         "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255",
         "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
         "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad",
         "b094dac5d93471bdec1a502270e3cc6c"},
    };
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.name);
        const Key key = key_from_hex(v.key);
        const auto nonce_storage = from_hex(v.nonce);
        const auto nonce = std::span<const std::uint8_t>(nonce_storage).first<nonce_bytes>();
        const auto plaintext = from_hex(v.plaintext);

        const auto sealed = seal(key, nonce, plaintext);
        ASSERT_TRUE(sealed);
        EXPECT_EQ(to_hex(*sealed), std::string(v.ciphertext) + std::string(v.tag));

        const auto opened = open_sealed(key, nonce, *sealed);
        ASSERT_TRUE(opened);
        EXPECT_EQ(to_hex(*opened), v.plaintext);

        SecretBytes forged = *sealed;
        forged.back() ^= 0x01;
        EXPECT_FALSE(open_sealed(key, nonce, forged)) << "a changed tag";
        if (!plaintext.empty()) {
            forged = *sealed;
            forged.front() ^= 0x80;
            EXPECT_FALSE(open_sealed(key, nonce, forged)) << "a changed ciphertext";
        }
    }
}

// A record made by another Argon2id and AES-256-GCM implementation, from a password with
// non-ASCII characters: pins the record format (UTF-8 password, cost order, no secret and
// no associated data) so records written by earlier versions keep unwrapping.
TEST(KnownAnswer, RecordFromAnotherImplementationUnwraps) {
    const std::string password = "Schl\xC3\xBCssel \xF0\x9F\x94\x91";
    const std::vector<std::uint8_t> salt = from_hex("000102030405060708090a0b0c0d0e0f");
    const auto derived = derive_key(password, salt, new_record_costs);
    ASSERT_TRUE(derived);
    EXPECT_EQ(to_hex(derived->bytes()), "b0fb98957a10b1c2dedb90ea6ef398ec8c93d639be368177c52b717041c2c660");

    const auto record = parse_lock_meta(
        R"({"salt":"AAECAwQFBgcICQoLDA0ODw==","nonce":"oKGio6Slpqeoqaqr",)"
        R"("wrapped_key":"ubAPXAGfhBL27nrLN3GTWA/O1k3Xx87cMwLT21+DWeNANovnSe70JhQh7lS2JiNT",)"
        R"("m_cost":19456,"t_cost":2,"p_cost":1})");
    ASSERT_TRUE(record);
    EXPECT_EQ(to_hex(unwrap_master_key(*record, password).bytes()),
              "202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f");
}

}  // namespace
}  // namespace sealed_coffret
