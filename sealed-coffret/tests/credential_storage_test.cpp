/*
 * Tests the credential-store adapter against an in-memory manager. It covers how an item maps to
 * one generic credential, the key and value size limits in their encodings, how foreign blobs
 * read, and how store error codes become error texts. Several tests compare manager->calls()
 * before and after a refused call to show that no store call was made.
 */
#include "desktop/credential_storage.hpp"
#include "desktop/utf16.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace sealed_coffret {
namespace {

using namespace testing_support;
using Call = MemoryCredentialManager::Call;

const std::string key_too_long = "Value of 'user' is longer than the platform limit of 513 chars";
const std::string value_too_long = "Value of 'password encoded as UTF-16' is longer than the platform limit of 2560 chars";
const std::string bad_encoding = "Password data is not valid UTF-8";

class CredentialStorageTest : public testing::Test {
protected:
    std::shared_ptr<MemoryCredentialManager> manager = std::make_shared<MemoryCredentialManager>();
    SealedCoffret coffret{app_identifier, manager};
};

// The target name is the key followed by the app's suffix, and the user name is the key. The blob
// holds the value as UTF-16LE without a terminator, so "sk-1" gives eight bytes.
TEST_F(CredentialStorageTest, StoresOneGenericCredentialPerItem) {
    coffret.write("pelmox.anthropic", "sk-1");
    const auto credential = manager->find("pelmox.anthropic.com.tobal.pelmox.sealed_coffret");
    ASSERT_TRUE(credential);
    EXPECT_EQ(credential->type, CredentialType::generic);
    EXPECT_EQ(credential->flags, 0u);
    EXPECT_EQ(credential->persist, CredentialPersist::enterprise);
    EXPECT_EQ(credential->user_name, "pelmox.anthropic");
    EXPECT_EQ(credential->target_alias, "");
    EXPECT_EQ(credential->comment, "");
    EXPECT_EQ(credential->blob, blob({'s', 0, 'k', 0, '-', 0, '1', 0}));
    EXPECT_EQ(coffret.read("pelmox.anthropic")->view(), "sk-1");
}

// An empty value is stored as a zero-length blob and still reads back as present, so absence and
// emptiness stay distinct. Removing a missing item is a no-op.
TEST_F(CredentialStorageTest, MissingReadsAsAbsentAndDeletesAsSuccessEmptyIsNotMissing) {
    EXPECT_FALSE(coffret.read("pelmox.openai"));
    EXPECT_NO_THROW(coffret.remove("pelmox.openai"));
    coffret.write("pelmox.openai", "");
    EXPECT_EQ(manager->find(target("pelmox.openai"))->blob.size(), 0u);
    const auto value = coffret.read("pelmox.openai");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->view(), "");
    coffret.remove("pelmox.openai");
    EXPECT_FALSE(coffret.read("pelmox.openai"));
}

TEST_F(CredentialStorageTest, KeyLimitCountsUtf8BytesAndIsCheckedBeforeAnyStoreCall) {
    // Each euro sign is three UTF-8 bytes, so 171 of them sit exactly at the 513 limit, and one
    // more byte goes over it.
    const std::string longest = repeat("\xE2\x82\xAC", 171);  // 171 euro signs: 513 bytes
    coffret.write(longest, "v");
    EXPECT_EQ(coffret.read(longest)->view(), "v");
    coffret.remove(longest);

    const std::string too_long = longest + "a";
    const auto calls = manager->calls();
    EXPECT_EQ(error_text([&] { coffret.write(too_long, "v"); }), key_too_long);
    EXPECT_EQ(error_text([&] { coffret.read(too_long); }), key_too_long);
    EXPECT_EQ(error_text([&] { coffret.remove(too_long); }), key_too_long);
    EXPECT_EQ(manager->calls(), calls);
}

// The cases show a limit of 2,560 bytes of UTF-16. 1,280 ASCII letters fit and 1,281 do not; 640
// symbols at two units each fit; 1,280 two-byte letters fit although they are 2,560 UTF-8 bytes.
TEST_F(CredentialStorageTest, ValueLimitCountsUtf16CodeUnits) {
    const std::string key_symbol = "\xF0\x9F\x94\x91";  // U+1F511: two code units
    const std::vector<std::pair<std::string, bool>> cases = {
        {repeat("a", 1280), true},
        {repeat("a", 1281), false},
        {repeat(key_symbol, 640), true},
        {repeat(key_symbol, 640) + "a", false},
        {repeat("\xC3\xA9", 1280), true},  // 2,560 UTF-8 bytes, 1,280 units
    };
    for (const auto& [value, fits] : cases) {
        const auto calls = manager->calls();
        const std::string text = error_text([&] { coffret.write("k", value); });
        if (fits) {
            EXPECT_EQ(text, "");
            EXPECT_EQ(coffret.read("k")->view(), value);
        } else {
            EXPECT_EQ(text, value_too_long);
            EXPECT_EQ(manager->calls(), calls) << "refused before any store call";
        }
    }
}

TEST_F(CredentialStorageTest, ForeignBlobsThatAreNotUtf16ReadAsBadEncoding) {
    // Each blob breaks UTF-16LE a different way: odd lengths of three and one byte, an unpaired
    // high surrogate 0xD83D, and a low surrogate 0xDD11 with nothing before it.
    for (auto foreign : {blob({'a', 0, 'b'}), blob({'x'}), blob({0x3D, 0xD8}), blob({0x11, 0xDD, 'a', 0})}) {
        Credential credential;
        credential.target_name = target("foreign");
        credential.blob = foreign;
        manager->put(credential);
        EXPECT_EQ(error_text([&] { coffret.read("foreign"); }), bad_encoding);
    }
}

TEST_F(CredentialStorageTest, RewriteKeepsUserNameAliasAndComment) {
    Credential credential;
    credential.target_name = target("pelmox.xai");
    credential.user_name = "someone";
    credential.target_alias = "alias";
    credential.comment = "written by another program";
    credential.blob = *utf8_to_utf16le("old");
    manager->put(credential);

    // The write reads the existing credential first and keeps its user name, alias and comment.
    coffret.write("pelmox.xai", "new");
    const auto rewritten = manager->find(target("pelmox.xai"));
    EXPECT_EQ(rewritten->user_name, "someone");
    EXPECT_EQ(rewritten->target_alias, "alias");
    EXPECT_EQ(rewritten->comment, "written by another program");
    EXPECT_EQ(coffret.read("pelmox.xai")->view(), "new");
}

struct CodeCase {
    std::uint32_t code;
    std::string text;
};

// Codes with a known name are spelled out, and the others show their number. In this table only
// 1312 is reported as failing to access storage rather than as a platform failure.
const std::vector<CodeCase> failure_codes = {
    {87, "Platform failure: Windows ERROR_INVALID_PARAMETER"},
    {1004, "Platform failure: Windows ERROR_INVALID_FLAGS"},
    {1312, "Couldn't access platform storage: Windows ERROR_NO_SUCH_LOGON_SESSION"},
    {2202, "Platform failure: Windows ERROR_BAD_USERNAME"},
    {5, "Platform failure: Windows error code 5"},
    {1783, "Platform failure: Windows error code 1783"},
};

TEST_F(CredentialStorageTest, EveryStoreErrorCodeReachesTheCallerWithItsText) {
    coffret.write("k", "kept");
    for (const auto& [code, text] : failure_codes) {
        SCOPED_TRACE(code);
        manager->fail(Call::read, code);
        EXPECT_EQ(error_text([&] { coffret.read("k"); }), text);
        manager->clear_failures();

        manager->fail(Call::write, code);
        EXPECT_EQ(error_text([&] { coffret.write("k", "lost"); }), text);
        manager->clear_failures();
        EXPECT_EQ(coffret.read("k")->view(), "kept") << "a failed write leaves the previous value";

        manager->fail(Call::remove, code);
        EXPECT_EQ(error_text([&] { coffret.remove("k"); }), text);
        manager->clear_failures();
        EXPECT_TRUE(coffret.read("k")) << "a failed delete leaves the credential";
    }
}

TEST_F(CredentialStorageTest, NotFoundIsNeverAnError) {
    // 1168 is absorbed on both calls: the read returns absent and the remove succeeds, while other
    // codes reach the caller.
    manager->fail(Call::read, 1168);
    manager->fail(Call::remove, 1168);
    EXPECT_FALSE(coffret.read("k"));
    EXPECT_NO_THROW(coffret.remove("k"));
}

TEST_F(CredentialStorageTest, WriteGoesAheadWhenTheExistingCredentialCannotBeRead) {
    // With the read failing, the existing fields cannot be kept, so the new credential falls back
    // to the key as its user name.
    manager->fail(Call::read, 1312);
    coffret.write("k", "v");
    manager->clear_failures();
    EXPECT_EQ(manager->find(target("k"))->user_name, "k");
    EXPECT_EQ(coffret.read("k")->view(), "v");
}

TEST_F(CredentialStorageTest, KeyWithNulIsRefusedSinceItWouldAddressAnotherCredential) {
    coffret.write("pelmox.a", "secret");
    // Ten bytes: "pelmox.a", a NUL and "x". Cut at the NUL it would address the credential written
    // above, so all three calls are refused.
    const std::string with_nul("pelmox.a\0x", 10);
    const std::string text = "The key contains a NUL character, which OS key storage cannot hold.";
    EXPECT_EQ(error_text([&] { coffret.read(with_nul); }), text);
    EXPECT_EQ(error_text([&] { coffret.write(with_nul, "v"); }), text);
    EXPECT_EQ(error_text([&] { coffret.remove(with_nul); }), text);
}

TEST(ReservedKey, OnlyTheExactKeyIsReserved) {
    EXPECT_EQ(error_text([] { check_reserved_key("__sealed_coffret_lock_meta__"); }),
              "the key \"__sealed_coffret_lock_meta__\" is reserved for internal use by this plugin");
    // Matching is exact and case-sensitive: upper case, a trailing space and the empty key are all
    // ordinary keys.
    for (const char* key : {"__SEALED_COFFRET_LOCK_META__", "__sealed_coffret_lock_meta__ ", "", "pelmox.openai"}) {
        EXPECT_NO_THROW(check_reserved_key(key)) << key;
    }
}

}  // namespace
}  // namespace sealed_coffret
