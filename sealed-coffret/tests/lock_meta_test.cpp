/*
 * Checks the lock record on its own: how it is written, how strictly its JSON is read, the Argon2
 * cost bounds and which field faults unwrapping turns into "incorrect password". Records are built
 * with create_lock_meta (real costs), with wrap_master_key under cheap costs, or with
 * hand_wrapped, which derives and seals directly so that single fields can be given the wrong
 * length or encoding. A memory probe shows that out-of-bound costs are refused before any key
 * derivation starts.
 */
#include "lock/base64.hpp"
#include "lock/lock_meta.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <regex>

namespace sealed_coffret {
namespace {

using namespace testing_support;

// Cheap costs for records made by tests; only new records use the real ones.
constexpr Argon2Costs cheap{64, 1, 1};

/** The most memory this process has held so far, in KiB. */
long peak_kib() {
    // ru_maxrss is a high-water mark for the whole process, so it never goes down, and callers
    // compare two readings to see how much a step raised it.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Builds record text field by field; the costs tail can be swapped so that a single cost value can
// be made malformed while salt, nonce and key stay valid.
std::string record_text(const std::string& salt, const std::string& nonce, const std::string& wrapped,
                        const std::string& costs = R"("m_cost":19456,"t_cost":2,"p_cost":1)") {
    return R"({"salt":")" + salt + R"(","nonce":")" + nonce + R"(","wrapped_key":")" + wrapped + "\"," + costs + "}";
}

TEST(LockMeta, NewRecordIsCompactWithKeysInOrderAndUnwrapsWithItsPassword) {
    const Key master = random_key();
    const LockMeta meta = create_lock_meta("correct horse", master);
    const std::string json = lock_meta_json(meta);
    // Base64 lengths follow from the byte sizes: 16 salt bytes give 22 characters plus "==", 12
    // nonce bytes give 16 characters, and 48 wrapped bytes (a 32-byte key plus a 16-byte tag) give
    // 64.
    const std::regex shape(
        R"(\{"salt":"[A-Za-z0-9+/]{22}==","nonce":"[A-Za-z0-9+/]{16}","wrapped_key":"[A-Za-z0-9+/]{64}",)"
        R"("m_cost":19456,"t_cost":2,"p_cost":1\})");
    EXPECT_TRUE(std::regex_match(json, shape)) << json;

    const auto parsed = parse_lock_meta(json);
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(unwrap_master_key(*parsed, "correct horse") == master);
    // A one-character change and an empty password both fail with the same text as any other
    // mismatch.
    EXPECT_EQ(error_text([&] { unwrap_master_key(*parsed, "correct horsE"); }), "incorrect password");
    EXPECT_EQ(error_text([&] { unwrap_master_key(*parsed, ""); }), "incorrect password");
}

TEST(LockMeta, SamePasswordTwiceGivesTwoRecordsThatBothUnwrap) {
    const Key master = random_key();
    const LockMeta first = wrap_master_key("pw", master, cheap);
    const LockMeta second = wrap_master_key("pw", master, cheap);
    // Each wrap draws a fresh salt and nonce, so two records for the same password and key differ
    // and both still open.
    EXPECT_NE(first.salt, second.salt);
    EXPECT_NE(first.nonce, second.nonce);
    EXPECT_TRUE(unwrap_master_key(first, "pw") == master);
    EXPECT_TRUE(unwrap_master_key(second, "pw") == master);
}

TEST(LockMeta, EmptyPasswordCannotBeSet) {
    EXPECT_EQ(error_text([] { create_lock_meta("", random_key()); }), "password must not be empty");
}

// Parsing rejects anything but one object with all six keys once each, string fields and cost
// values written as plain non-negative integers that fit 32 bits; -0, 19456.0 and 1e3 are refused
// even though their value is whole.
TEST(LockMeta, ReadingIsStrict) {
    const std::string salt = "AAAAAAAAAAAAAAAAAAAAAA==";
    const std::string nonce = "AAAAAAAAAAAAAAAA";
    const std::string wrapped(64, 'A');
    const std::string good = record_text(salt, nonce, wrapped);
    ASSERT_TRUE(parse_lock_meta(good));

    const std::vector<std::pair<const char*, std::string>> unreadable = {
        {"not JSON", "salt=AAAA"},
        {"truncated", good.substr(0, good.size() - 1)},
        {"trailing text", good + "x"},
        {"array", R"(["a","b","c",1,1,1])"},
        {"missing key", R"({"salt":"A","nonce":"B","wrapped_key":"C","m_cost":1,"t_cost":1})"},
        {"repeated key", record_text(salt, nonce, wrapped, R"("m_cost":19456,"t_cost":2,"p_cost":1,"salt":"x")")},
        {"negative cost", record_text(salt, nonce, wrapped, R"("m_cost":-1,"t_cost":2,"p_cost":1)")},
        {"negative zero", record_text(salt, nonce, wrapped, R"("m_cost":-0,"t_cost":2,"p_cost":1)")},
        {"fractional cost", record_text(salt, nonce, wrapped, R"("m_cost":19456.0,"t_cost":2,"p_cost":1)")},
        {"exponent cost", record_text(salt, nonce, wrapped, R"("m_cost":1e3,"t_cost":2,"p_cost":1)")},
        {"cost above 32 bits", record_text(salt, nonce, wrapped, R"("m_cost":4294967296,"t_cost":2,"p_cost":1)")},
        {"cost as string", record_text(salt, nonce, wrapped, R"("m_cost":"19456","t_cost":2,"p_cost":1)")},
        {"null cost", record_text(salt, nonce, wrapped, R"("m_cost":null,"t_cost":2,"p_cost":1)")},
        {"salt as number", R"({"salt":1,"nonce":"B","wrapped_key":"C","m_cost":1,"t_cost":1,"p_cost":1})"},
    };
    for (const auto& [what, text] : unreadable) {
        EXPECT_FALSE(parse_lock_meta(text)) << what;
    }

    // Unknown keys are skipped without inspecting their contents, and empty strings pass here
    // because lengths are checked only when unwrapping.
    const std::vector<std::pair<const char*, std::string>> readable = {
        {"extra key", record_text(salt, nonce, wrapped, R"("m_cost":1,"t_cost":2,"p_cost":1,"version":2)")},
        {"repeated key inside an ignored value",
         record_text(salt, nonce, wrapped, R"("m_cost":1,"t_cost":2,"p_cost":1,"x":{"salt":1,"salt":2})")},
        {"largest cost", record_text(salt, nonce, wrapped, R"("m_cost":4294967295,"t_cost":0,"p_cost":0)")},
        {"other key order and spaces", R"({ "p_cost": 1, "t_cost": 2, "m_cost": 3, "wrapped_key": "", "nonce": "", "salt": "" })"},
    };
    for (const auto& [what, text] : readable) {
        EXPECT_TRUE(parse_lock_meta(text)) << what;
    }
    // 4294967295 is the largest 32-bit value and is kept exactly.
    EXPECT_EQ(parse_lock_meta(readable[2].second)->m_cost, 4294967295u);
}

TEST(LockMeta, CostBounds) {
    struct Case {
        std::uint32_t m, t, p;
        bool accepted;
    };
    // The cases mark each edge: at most 262144 memory, 10 passes and 4 lanes, at least 1 pass and
    // 1 lane, and memory of at least 8 per lane, so 32 with 4 lanes passes while 31 fails, and 8
    // with 1 lane passes while 7 fails.
    const std::vector<Case> cases = {
        {262144, 10, 4, true}, {262145, 2, 1, false}, {19456, 11, 1, false}, {19456, 0, 1, false},
        {19456, 2, 0, false},  {19456, 2, 5, false},  {31, 1, 4, false},     {32, 1, 4, true},
        {8, 1, 1, true},       {7, 1, 1, false},
    };
    for (const auto& c : cases) {
        // Salt, nonce and key are empty because only the costs are looked at here.
        const LockMeta meta{"", "", "", c.m, c.t, c.p};
        EXPECT_EQ(costs_within_upper_bounds(meta) && costs_within_lower_bounds(meta), c.accepted)
            << c.m << " " << c.t << " " << c.p;
    }
}

// Bounds are enforced inside unwrap_master_key, and a record outside them gets the wrong-password
// text even when the password is right.
TEST(LockMeta, RecordsOutsideTheBoundsAreRefusedEvenWithTheRightPassword) {
    const Key master = random_key();
    EXPECT_TRUE(unwrap_master_key(wrap_master_key("pw", master, {64, 10, 1}), "pw") == master);
    EXPECT_TRUE(unwrap_master_key(wrap_master_key("pw", master, {32, 1, 4}), "pw") == master);
    EXPECT_EQ(error_text([&] { unwrap_master_key(wrap_master_key("pw", master, {64, 11, 1}), "pw"); }),
              "incorrect password");
    EXPECT_EQ(error_text([&] { unwrap_master_key(wrap_master_key("pw", master, {40, 1, 5}), "pw"); }),
              "incorrect password");
}

TEST(LockMeta, CostsAboveTheBoundsAreRefusedWithoutDeriving) {
    // Derived, each of these would fill 256 MiB or more; a refusal before the derivation takes
    // next to no memory. Memory, unlike time, tells the two apart on a loaded machine too.
    const LockMeta valid = wrap_master_key("pw", random_key(), cheap);
    // Each case lies one step over a single upper bound while the other two costs sit at their
    // limits.
    for (const Argon2Costs costs : {Argon2Costs{262145, 10, 4}, Argon2Costs{262144, 11, 4}, Argon2Costs{262144, 10, 5}}) {
        LockMeta meta = valid;
        meta.m_cost = costs.m_cost;
        meta.t_cost = costs.t_cost;
        meta.p_cost = costs.p_cost;
        const long before = peak_kib();
        EXPECT_EQ(error_text([&] { unwrap_master_key(meta, "pw"); }), "incorrect password");
        // 64 * 1024 KiB is 64 MiB, far below the 256 MiB a derivation at these costs would take,
        // so a small rise shows the refusal came first.
        EXPECT_LT(peak_kib() - before, 64 * 1024) << costs.m_cost << " " << costs.t_cost << " " << costs.p_cost;
    }
}

// A record wrapped by hand, so that single fields can be made wrong.
LockMeta hand_wrapped(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> nonce,
                      std::span<const std::uint8_t> payload) {
    // Uses the same cheap costs stored in the returned record, so derivation at unwrap time gives
    // the same key.
    const auto derived = derive_key("pw", salt, cheap);
    std::array<std::uint8_t, nonce_bytes> gcm_nonce{};
    // The zero-filled buffer takes at most nonce_bytes bytes, so a short nonce is padded and a
    // long one cut; the record still stores the nonce as given, and unwrap sees its wrong length.
    std::copy_n(nonce.begin(), std::min(nonce.size(), nonce_bytes), gcm_nonce.begin());
    const auto wrapped = seal(*derived, gcm_nonce, payload);
    return LockMeta{base64_encode(salt), base64_encode(nonce), base64_encode(*wrapped), cheap.m_cost, cheap.t_cost,
                    cheap.p_cost};
}

TEST(LockMeta, BadFieldsGiveIncorrectPassword) {
    // These are the lengths a valid record uses; the next call proves this baseline unwraps before
    // each field is bent in turn.
    const std::vector<std::uint8_t> salt(16, 7), nonce(12, 9), key(32, 3);
    ASSERT_NO_THROW(unwrap_master_key(hand_wrapped(salt, nonce, key), "pw"));

    const std::vector<std::uint8_t> short_nonce(11, 9), long_nonce(13, 9), short_salt(7, 7), short_key(31, 3),
        long_key(33, 3);
    EXPECT_EQ(error_text([&] { unwrap_master_key(hand_wrapped(salt, short_nonce, key), "pw"); }), "incorrect password");
    EXPECT_EQ(error_text([&] { unwrap_master_key(hand_wrapped(salt, long_nonce, key), "pw"); }), "incorrect password");
    EXPECT_EQ(error_text([&] { unwrap_master_key(hand_wrapped(salt, nonce, short_key), "pw"); }), "incorrect password");
    EXPECT_EQ(error_text([&] { unwrap_master_key(hand_wrapped(salt, nonce, long_key), "pw"); }), "incorrect password");
    LockMeta shorter_than_a_tag = hand_wrapped(salt, nonce, key);
    // Fifteen bytes cannot even hold an authentication tag.
    shorter_than_a_tag.wrapped_key = base64_encode(std::vector<std::uint8_t>(15, 3));
    EXPECT_EQ(error_text([&] { unwrap_master_key(shorter_than_a_tag, "pw"); }), "incorrect password");
    LockMeta short_salt_record = hand_wrapped(salt, nonce, key);
    short_salt_record.salt = base64_encode(short_salt);
    EXPECT_EQ(error_text([&] { unwrap_master_key(short_salt_record, "pw"); }), "incorrect password");

    LockMeta unpadded = hand_wrapped(salt, nonce, key);
    ASSERT_EQ(unpadded.salt.substr(22), "==");
    // Dropping the "==" padding leaves base64 that decodes only under loose rules; strict decoding
    // refuses it.
    unpadded.salt.resize(22);
    EXPECT_EQ(error_text([&] { unwrap_master_key(unpadded, "pw"); }), "incorrect password");

    LockMeta stray_bits = hand_wrapped(salt, nonce, key);
    ASSERT_EQ(stray_bits.salt[21], 'w');  // 16 bytes of 7: last character carries 4 unused bits
    // With 16 bytes the last character carries 2 data bits and 4 unused ones; this change sets
    // only an unused bit, so it fails as non-canonical base64, not through a change in the decoded
    // salt.
    stray_bits.salt[21] = 'x';
    EXPECT_EQ(error_text([&] { unwrap_master_key(stray_bits, "pw"); }), "incorrect password");
}

}  // namespace
}  // namespace sealed_coffret
