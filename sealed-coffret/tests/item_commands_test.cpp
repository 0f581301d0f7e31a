/*
 * Tests the item commands through their JSON interface. The reserved key and "os" protection are
 * refused before any store call, and "password" items are sealed under the master key. Reading a
 * password item's key without requireAuth returns its stored base64 text, which several tests use
 * to measure or tamper with the ciphertext.
 */
#include "command_fixture.hpp"
#include "lock/base64.hpp"

namespace sealed_coffret {
namespace {

using namespace testing_support;
using namespace commands;

class ItemCommandsTest : public CommandTest {};

TEST_F(ItemCommandsTest, PlainItemsRoundTripAndMissingReadsAsNull) {
    // A null requireAuth acts like an absent one, a missing item reads as a null value, and
    // deleting twice succeeds both times.
    EXPECT_EQ(ok(get_item, {{"key", "pelmox.openai"}}), R"({"value":null})");
    const std::string value = "sk-\xF0\x9F\x94\x91-\xC3\xA9";
    EXPECT_EQ(ok(set_item, {{"key", "pelmox.openai"}, {"value", value}}), "null");
    EXPECT_EQ(ok(get_item, {{"key", "pelmox.openai"}, {"requireAuth", nullptr}}), json({{"value", value}}).dump());
    EXPECT_EQ(ok(delete_item, {{"key", "pelmox.openai"}}), "null");
    EXPECT_EQ(ok(get_item, {{"key", "pelmox.openai"}}), R"({"value":null})");
    EXPECT_EQ(ok(delete_item, {{"key", "pelmox.openai"}}), "null");
}

// The reserved-key check comes before the protection check, so even "os", which is refused
// everywhere else, gets the reserved-key text.
TEST_F(ItemCommandsTest, ReservedKeyIsRefusedFirstWhateverTheProtection) {
    const std::string refusal = "the key \"__sealed_coffret_lock_meta__\" is reserved for internal use by this plugin";
    for (const json& auth : {json(nullptr), json("os"), json("password")}) {
        const json key_only = {{"key", "__sealed_coffret_lock_meta__"}, {"requireAuth", auth}};
        json with_value = key_only;
        with_value["value"] = "x";
        EXPECT_EQ(fails(get_item, key_only), refusal);
        EXPECT_EQ(fails(set_item, with_value), refusal);
        EXPECT_EQ(fails(delete_item, key_only), refusal);
    }
    EXPECT_EQ(manager->calls(), 0u);
}

TEST_F(ItemCommandsTest, OsProtectionIsRefusedWithoutTouchingTheStore) {
    const std::string refusal = "requireAuth: \"os\" is not supported on this platform";
    EXPECT_EQ(fails(get_item, {{"key", "k"}, {"requireAuth", "os"}}), refusal);
    EXPECT_EQ(fails(set_item, {{"key", "k"}, {"value", "v"}, {"requireAuth", "os"}}), refusal);
    EXPECT_EQ(fails(delete_item, {{"key", "k"}, {"requireAuth", "os"}}), refusal);
    EXPECT_EQ(manager->calls(), 0u);
}

TEST_F(ItemCommandsTest, PasswordItemsNeedTheStoreUnlocked) {
    const json get = {{"key", "k"}, {"requireAuth", "password"}};
    const json set = {{"key", "k"}, {"value", "v"}, {"requireAuth", "password"}};
    // With no lock password the failure is still the locked text, because no master key is held. A
    // missing item while locked also fails instead of reading as null.
    EXPECT_EQ(fails(get_item, get), locked) << "no lock password";
    EXPECT_EQ(fails(set_item, set), locked);
    ok(set_lock_password, {{"password", "pw"}});
    ok(lock_keystore);
    EXPECT_EQ(fails(get_item, get), locked) << "missing item while locked";
    EXPECT_EQ(fails(set_item, set), locked);
    ok(unlock_with_password, {{"password", "pw"}});
    EXPECT_EQ(ok(get_item, get), R"({"value":null})");
    ok(set_item, set);
    EXPECT_EQ(ok(get_item, get), R"({"value":"v"})");
}

TEST_F(ItemCommandsTest, PasswordItemsAreStoredAsFreshCiphertext) {
    ok(set_lock_password, {{"password", "pw"}});
    const json first = {{"key", "a"}, {"value", "same"}, {"requireAuth", "password"}};
    json second = first;
    second["key"] = "b";
    ok(set_item, first);
    ok(set_item, second);
    const auto stored_a = json::parse(ok(get_item, {{"key", "a"}}))["value"].get<std::string>();
    const auto stored_b = json::parse(ok(get_item, {{"key", "b"}}))["value"].get<std::string>();
    // Two items with the same value are stored as different text. A four-byte value becomes 12
    // nonce bytes + 4 + a 16-byte tag = 32 bytes, which is 44 base64 characters.
    EXPECT_NE(stored_a, stored_b);
    EXPECT_EQ(stored_a.size(), 4 * ((4 + 28 + 2) / 3));
    const auto raw = base64_decode(stored_a);
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->size(), 12u + 4 + 16);
    EXPECT_EQ(ok(get_item, {{"key", "a"}, {"requireAuth", "password"}}), R"({"value":"same"})");
    EXPECT_EQ(ok(get_item, {{"key", "b"}, {"requireAuth", "password"}}), R"({"value":"same"})");

    ok(set_item, {{"key", "plain"}, {"value", "sk-plain"}});
    // "sk-plain" holds '-', which the strict decoder rejects, and that failure reads as an
    // incorrect password rather than as a format error.
    EXPECT_EQ(fails(get_item, {{"key", "plain"}, {"requireAuth", "password"}}), incorrect);
}

TEST_F(ItemCommandsTest, PasswordValueSizeLimitAndEmptyValue) {
    ok(set_lock_password, {{"password", "pw"}});
    // 932 bytes seal to 12 + 932 + 16 = 960 bytes, or 1,280 base64 characters, whose UTF-16 form
    // is exactly 2,560 bytes. One byte more gives 961 bytes and 1,284 characters, which is
    // refused.
    const std::string largest(932, 'x');
    ok(set_item, {{"key", "big"}, {"value", largest}, {"requireAuth", "password"}});
    EXPECT_EQ(json::parse(ok(get_item, {{"key", "big"}}))["value"].get<std::string>().size(), 1280u);
    EXPECT_EQ(ok(get_item, {{"key", "big"}, {"requireAuth", "password"}}), json({{"value", largest}}).dump());
    EXPECT_EQ(fails(set_item, {{"key", "big"}, {"value", largest + "x"}, {"requireAuth", "password"}}),
              "Value of 'password encoded as UTF-16' is longer than the platform limit of 2560 chars");
    EXPECT_EQ(ok(get_item, {{"key", "big"}, {"requireAuth", "password"}}), json({{"value", largest}}).dump())
        << "a failed set leaves the previous value";

    ok(set_item, {{"key", "empty"}, {"value", ""}, {"requireAuth", "password"}});
    // An empty value still seals to 28 bytes, which is 40 base64 characters.
    EXPECT_EQ(json::parse(ok(get_item, {{"key", "empty"}}))["value"].get<std::string>().size(), 40u);
    EXPECT_EQ(ok(get_item, {{"key", "empty"}, {"requireAuth", "password"}}), R"({"value":""})");
    ok(set_item, {{"key", "plain-empty"}, {"value", ""}});
    EXPECT_EQ(ok(get_item, {{"key", "plain-empty"}}), R"({"value":""})");
}

TEST_F(ItemCommandsTest, DamagedCiphertextGivesIncorrectPassword) {
    ok(set_lock_password, {{"password", "pw"}});
    ok(set_item, {{"key", "k"}, {"value", "v"}, {"requireAuth", "password"}});
    const auto stored = json::parse(ok(get_item, {{"key", "k"}}))["value"].get<std::string>();
    std::string flipped = stored;
    // For the one-byte value, 29 bytes are stored as 40 characters; character 20 holds bits of
    // byte 15, which lies inside the tag.
    flipped[20] = flipped[20] == 'A' ? 'B' : 'A';
    // Beyond the changed tag: only the 12-byte nonce, twelve zero bytes, an empty text, and a
    // 39-character text that strict base64 rejects. All give the same incorrect-password text.
    for (const std::string& text : {flipped, stored.substr(0, 16), std::string("AAAAAAAAAAAAAAAA"), std::string(""),
                                    stored.substr(0, stored.size() - 1)}) {
        ok(set_item, {{"key", "k"}, {"value", text}});
        EXPECT_EQ(fails(get_item, {{"key", "k"}, {"requireAuth", "password"}}), incorrect) << text;
    }
}

TEST_F(ItemCommandsTest, PasswordItemsDeleteWhileLockedAndDieWithTheLockPassword) {
    ok(set_lock_password, {{"password", "pw"}});
    ok(set_item, {{"key", "gone"}, {"value", "v"}, {"requireAuth", "password"}});
    ok(set_item, {{"key", "orphan"}, {"value", "v"}, {"requireAuth", "password"}});
    ok(lock_keystore);
    // Deleting needs no master key, so it works while locked.
    ok(delete_item, {{"key", "gone"}, {"requireAuth", "password"}});
    EXPECT_FALSE(manager->find(target("gone")));

    ok(remove_lock_password, {{"password", "pw"}});
    EXPECT_EQ(fails(get_item, {{"key", "orphan"}, {"requireAuth", "password"}}), locked);
    // The new record wraps a fresh random master key, so the same password cannot open the orphan.
    ok(set_lock_password, {{"password", "pw"}});
    EXPECT_EQ(fails(get_item, {{"key", "orphan"}, {"requireAuth", "password"}}), incorrect);
}

TEST_F(ItemCommandsTest, ItemCommandsNeverWaitForAPasswordOperation) {
    ok(set_lock_password, {{"password", "pw"}});
    // The test thread holds op_lock to the end, and the calls below return only because item
    // commands and lock_status never take it.
    std::lock_guard busy(state().lock.op_lock);
    ok(set_item, {{"key", "k"}, {"value", "v"}, {"requireAuth", "password"}});
    EXPECT_EQ(ok(get_item, {{"key", "k"}, {"requireAuth", "password"}}), R"({"value":"v"})");
    EXPECT_EQ(status(), R"({"hasLockPassword":true,"unlocked":true})");
    ok(lock_keystore);
}

TEST_F(ItemCommandsTest, StoreFailuresPassThrough) {
    // The failures are not cleared between commands, and each command's store error reaches the
    // caller as its text, unchanged.
    manager->fail(MemoryCredentialManager::Call::read, 1312);
    EXPECT_EQ(fails(get_item, {{"key", "k"}}), "Couldn't access platform storage: Windows ERROR_NO_SUCH_LOGON_SESSION");
    manager->fail(MemoryCredentialManager::Call::write, 5);
    EXPECT_EQ(fails(set_item, {{"key", "k"}, {"value", "v"}}), "Platform failure: Windows error code 5");
    manager->fail(MemoryCredentialManager::Call::remove, 87);
    EXPECT_EQ(fails(delete_item, {{"key", "k"}}), "Platform failure: Windows ERROR_INVALID_PARAMETER");
}

}  // namespace
}  // namespace sealed_coffret
