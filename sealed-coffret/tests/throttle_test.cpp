/*
 * Tests the lock password check and its failure back-off, with a ManualClock so that waits are
 * exact. backoff_delay maps a failure count to a wait; verify_lock_password reads the lock record
 * from the SealedCoffret under reserved_key, unwraps the master key and counts wrong passwords in
 * a LockState that reads the fixture's clock. The tests pin down what counts as a failure, that a
 * refusal during a wait neither counts nor touches the store, and that the right password clears
 * the count.
 */
#include "lock/lock_meta.hpp"
#include "lock/throttle.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace sealed_coffret {
namespace {

using namespace testing_support;
using std::chrono::milliseconds;

const std::string too_many = "too many failed attempts; wait before trying again";
const std::string incorrect = "incorrect password";

// The wait is 500 ms at four failures and doubles per failure, 500 * 2^(n-4): nine gives 16000,
// ten would give 32000 and is held at 30000, as is every larger count up to UINT32_MAX.
TEST(Backoff, DelayDoublesFromTheFourthFailureUpToThirtySeconds) {
    const std::vector<std::pair<std::uint32_t, long>> table = {
        {0, 0},     {1, 0},     {3, 0},      {4, 500},    {5, 1000},         {6, 2000},
        {7, 4000},  {8, 8000},  {9, 16000},  {10, 30000}, {11, 30000},       {12, 30000},
        {100, 30000}, {UINT32_MAX, 30000},
    };
    for (const auto& [failures, delay] : table) {
        EXPECT_EQ(backoff_delay(failures), milliseconds(delay)) << failures;
    }
}

class ThrottleTest : public testing::Test {
protected:
    // Every test starts with a record for the password "right" that wraps the fixture's master
    // key.
    void SetUp() override { set_record("right"); }

    void set_record(const char* password) {
        coffret.write(reserved_key, lock_meta_json(wrap_master_key(password, master, {64, 1, 1})));
    }
    std::string check(const char* password) {
        return error_text([&] { verify_lock_password(coffret, state, password); });
    }
    // The current failure count read through attempts.with; an empty FailureRecord counts as zero.
    std::uint32_t failures() {
        return state.attempts.with([](const std::optional<FailureRecord>& r) { return r ? r->failures : 0u; });
    }

    // Declaration order matters: coffret needs manager, and state takes its clock source from
    // clock, so both are built first.
    std::shared_ptr<MemoryCredentialManager> manager = std::make_shared<MemoryCredentialManager>();
    SealedCoffret coffret{app_identifier, manager};
    ManualClock clock;
    LockState state{clock.source()};
    Key master = random_key();
};

TEST_F(ThrottleTest, RightPasswordGivesTheMasterKeyAndClearsTheCount) {
    EXPECT_EQ(check("wrong"), incorrect);
    EXPECT_EQ(failures(), 1u);
    EXPECT_TRUE(verify_lock_password(coffret, state, "right") == master);
    EXPECT_EQ(failures(), 0u);
}

// Failures one to three wait 0 ms, so four immediate wrong tries are all checked. At +400 ms the
// 500 ms wait from the fourth is still running, and even the right password is refused without
// counting. At +500 a wrong try counts as five and starts a 1000 ms wait from that moment; 1000 ms
// later the right password clears the count, so three new failures again wait nothing.
TEST_F(ThrottleTest, FourthFailureStartsTheWaitMeasuredFromTheLatestFailure) {
    for (int i = 0; i < 4; ++i) EXPECT_EQ(check("wrong"), incorrect) << "tried at once: " << i;
    clock.advance(milliseconds(400));
    EXPECT_EQ(check("wrong"), too_many);
    EXPECT_EQ(check("right"), too_many) << "the right password waits too";
    EXPECT_EQ(failures(), 4u) << "a refusal is not a failure";
    clock.advance(milliseconds(99));
    EXPECT_EQ(check("right"), too_many);
    clock.advance(milliseconds(1));  // 500 ms after the fourth failure, refusals notwithstanding
    EXPECT_EQ(check("wrong"), incorrect);
    EXPECT_EQ(failures(), 5u);
    clock.advance(milliseconds(999));
    EXPECT_EQ(check("right"), too_many);
    clock.advance(milliseconds(1));
    EXPECT_EQ(check("right"), "");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(check("wrong"), incorrect) << "counting starts again at 1";
}

// Each of twelve wrong tries comes after a full 30 s, so none is refused; the thirteenth then
// starts a wait capped at 30000 ms, refused at 29999 and ended at 30000.
TEST_F(ThrottleTest, WaitNeverExceedsThirtySeconds) {
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(check("wrong"), incorrect);
        clock.advance(milliseconds(30'000));
    }
    EXPECT_EQ(failures(), 12u);
    EXPECT_EQ(check("wrong"), incorrect);
    clock.advance(milliseconds(29'999));
    EXPECT_EQ(check("right"), too_many);
    clock.advance(milliseconds(1));
    EXPECT_EQ(check("right"), "");
}

// A pending wait is checked before the record is read, so removing the record does not skip it;
// once the wait is over, the missing record gives its own error and the count stays at four.
TEST_F(ThrottleTest, WithoutARecordTheCheckIsNotCountedButAPendingWaitComesFirst) {
    for (int i = 0; i < 4; ++i) check("wrong");
    coffret.remove(reserved_key);
    EXPECT_EQ(check("right"), too_many);
    clock.advance(milliseconds(500));
    EXPECT_EQ(check("right"), "no lock password has been set; call setLockPassword() first");
    EXPECT_EQ(failures(), 4u);
}

// A record that is not JSON reads as an incorrect password, and a failing store read reports the
// storage error; neither adds to the count, so six of each leave it at zero.
TEST_F(ThrottleTest, UnreadableRecordAndStoreFailuresAreNotCounted) {
    coffret.write(reserved_key, "{not json");
    for (int i = 0; i < 6; ++i) EXPECT_EQ(check("right"), incorrect);
    EXPECT_EQ(failures(), 0u);

    set_record("right");
    manager->fail(MemoryCredentialManager::Call::read, 1312);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(check("right"), "Couldn't access platform storage: Windows ERROR_NO_SUCH_LOGON_SESSION");
    }
    EXPECT_EQ(failures(), 0u);
}

// A refused check returns before any credential manager call, so the call count is unchanged.
TEST_F(ThrottleTest, RefusalCostsNoStoreAccess) {
    for (int i = 0; i < 4; ++i) check("wrong");
    const auto calls = manager->calls();
    EXPECT_EQ(check("right"), too_many);
    EXPECT_EQ(manager->calls(), calls);
}

}  // namespace
}  // namespace sealed_coffret
