/*
 * Drives each lock command through the shared command fixture and checks two things: the reply (or
 * error text) and the lock status left behind. The three states are no lock password, locked and
 * unlocked, and the cases include empty and wrong passwords, failure counting and back-off,
 * unreadable or vanished records, and failed platform writes. Most tests chain commands on one
 * fixture, so the record and the held key carry over from one step to the next; restart() keeps
 * storage but drops what is held in memory.
 */
#include "command_fixture.hpp"
#include "desktop/credential_storage.hpp"
#include "lock/item_cipher.hpp"
#include "lock/lock_meta.hpp"

#include <array>

namespace sealed_coffret {
namespace {

using namespace testing_support;
using namespace commands;
using Call = MemoryCredentialManager::Call;

// Expected lock_status replies as exact JSON text, so key order and spacing are part of what is
// checked.
const std::string none = R"({"hasLockPassword":false,"unlocked":false})";
const std::string locked_status = R"({"hasLockPassword":true,"unlocked":false})";
const std::string unlocked_status = R"({"hasLockPassword":true,"unlocked":true})";
// Error texts compared verbatim against the text a failing command carries.
const std::string already_set = "a lock password is already set; call changeLockPassword() to change it";
const std::string weak = "password must not be empty";
const std::string too_many = "too many failed attempts; wait before trying again";

class LockCommandsTest : public CommandTest {
protected:
    json password(const char* p) { return {{"password", p}}; }
    json change(const char* old_password, const char* new_password) {
        return {{"oldPassword", old_password}, {"newPassword", new_password}};
    }
    // Raw text of the lock record as currently stored; tests compare it before and after a command
    // to see whether the record was rewritten.
    std::string stored_record() { return std::string(state().coffret.read(reserved_key)->view()); }
};

TEST_F(LockCommandsTest, StatusFollowsTheLifecycle) {
    EXPECT_EQ(status(), none);
    EXPECT_EQ(ok(set_lock_password, password("pw")), "null");
    EXPECT_EQ(status(), unlocked_status);
    EXPECT_EQ(ok(lock_keystore), "null");
    // A second lock on an already locked store still answers null rather than failing.
    EXPECT_EQ(ok(lock_keystore), "null");
    EXPECT_EQ(status(), locked_status);
    ok(unlock_with_password, password("pw"));
    EXPECT_EQ(status(), unlocked_status);
    // After a restart the record is still there but no key is held, so the status reads locked.
    restart();
    EXPECT_EQ(status(), locked_status);
    EXPECT_EQ(ok(remove_lock_password, password("pw")), "null");
    EXPECT_EQ(status(), none);
    // Removing the lock password deletes the platform credential under the reserved key, not only
    // its contents.
    EXPECT_FALSE(manager->find(target(std::string(reserved_key))));
}

// Every command in each of the three states, with the right password and no back-off
// pending, and with a wrong one: the answer, and the state it leaves behind.
TEST_F(LockCommandsTest, OutcomeOfEveryCommandInEachState) {
    // The enumerators index both status_of and Row::in, so their order must match the order of the
    // three columns in the table.
    enum Store { no_password, locked_store, unlocked_store };
    const std::array<std::string, 3> status_of = {none, locked_status, unlocked_status};
    // The state with "pw" as lock password (a cheap record), a "password" item p and a plain item.
    const auto enter = [&](Store store) {
        // A fresh credential manager and a restart make every cell start from empty storage with
        // no held key and no failure count left by the cell before.
        manager = std::make_shared<MemoryCredentialManager>();
        restart();
        ok(set_item, {{"key", "plain"}, {"value", "v"}});
        if (store == no_password) return;
        const Key master = random_key();
        // The record is written straight into storage with cheap Argon2 costs; going through
        // set_lock_password would use the real costs.
        state().coffret.write(reserved_key, lock_meta_json(wrap_master_key("pw", master, {64, 1, 1})));
        // Item "p" is stored already encrypted under the same master key, so an unlocked state can
        // decrypt it.
        state().coffret.write("p", encrypt_value(master, "secret"));
        // Only the unlocked state keeps the master key in memory; the locked state has the same
        // record and items but holds nothing.
        if (store == unlocked_store) hold_master_key(state().lock, master);
    };

    struct Outcome {
        std::string answer;  // the reply as JSON text, or the error text
        Store after;
    };
    struct Row {
        const char* what;
        Command command;
        json args;
        std::array<Outcome, 3> in;  // from no_password, locked_store, unlocked_store
    };
    const json get_p = {{"key", "p"}, {"requireAuth", "password"}};
    const json set_q = {{"key", "q"}, {"value", "w"}, {"requireAuth", "password"}};
    const std::string plain_value = R"({"value":"v"})";
    const std::vector<Row> rows = {
        {"get plain", get_item, {{"key", "plain"}},
         {{{plain_value, no_password}, {plain_value, locked_store}, {plain_value, unlocked_store}}}},
        {"set plain", set_item, {{"key", "plain"}, {"value", "x"}},
         {{{"null", no_password}, {"null", locked_store}, {"null", unlocked_store}}}},
        {"delete plain", delete_item, {{"key", "plain"}},
         {{{"null", no_password}, {"null", locked_store}, {"null", unlocked_store}}}},
        {"get password item", get_item, get_p,
         {{{locked, no_password}, {locked, locked_store}, {R"({"value":"secret"})", unlocked_store}}}},
        {"set password item", set_item, set_q,
         {{{locked, no_password}, {locked, locked_store}, {"null", unlocked_store}}}},
        {"delete password item", delete_item, get_p,
         {{{"null", no_password}, {"null", locked_store}, {"null", unlocked_store}}}},
        {"lock_status", lock_status, json::object(),
         {{{none, no_password}, {locked_status, locked_store}, {unlocked_status, unlocked_store}}}},
        {"lock_keystore", lock_keystore, json::object(),
         {{{"null", no_password}, {"null", locked_store}, {"null", locked_store}}}},
        {"set", set_lock_password, password("new"),
         {{{"null", unlocked_store}, {already_set, locked_store}, {already_set, unlocked_store}}}},
        {"set empty", set_lock_password, password(""),
         {{{weak, no_password}, {already_set, locked_store}, {already_set, unlocked_store}}}},
        {"change", change_lock_password, change("pw", "new"),
         {{{no_lock_password, no_password}, {"null", unlocked_store}, {"null", unlocked_store}}}},
        {"remove", remove_lock_password, password("pw"),
         {{{no_lock_password, no_password}, {"null", no_password}, {"null", no_password}}}},
        {"unlock", unlock_with_password, password("pw"),
         {{{no_lock_password, no_password}, {"null", unlocked_store}, {"null", unlocked_store}}}},
        {"change, wrong password", change_lock_password, change("bad", "new"),
         {{{no_lock_password, no_password}, {incorrect, locked_store}, {incorrect, unlocked_store}}}},
        {"remove, wrong password", remove_lock_password, password("bad"),
         {{{no_lock_password, no_password}, {incorrect, locked_store}, {incorrect, unlocked_store}}}},
        {"unlock, wrong password", unlock_with_password, password("bad"),
         {{{no_lock_password, no_password}, {incorrect, locked_store}, {incorrect, unlocked_store}}}},
    };
    // Every row runs from each of the three states, and enter() rebuilds that state before each
    // run.
    for (const auto& row : rows) {
        for (const Store from : {no_password, locked_store, unlocked_store}) {
            SCOPED_TRACE(std::string(row.what) + " from " + status_of[from]);
            enter(from);
            std::string answer;
            // A successful reply is compared as dumped JSON; a failure is caught and its text is
            // compared instead, so one column holds both kinds of answer.
            try {
                answer = row.command(state(), row.args).dump();
            } catch (const KeyStoreError& error) {
                answer = error.text();
            }
            EXPECT_EQ(answer, row.in[from].answer);
            // The status check also shows that a wrong password never changes the state, and that
            // lock_keystore, change and unlock all move a locked or unlocked store to a single end
            // state.
            EXPECT_EQ(status(), status_of[row.in[from].after]);
        }
    }
}

TEST_F(LockCommandsTest, SetLockPassword) {
    // An empty password is refused before anything is stored, so the status stays at none.
    EXPECT_EQ(fails(set_lock_password, password("")), weak);
    EXPECT_EQ(status(), none);
    ok(set_lock_password, password("pw"));
    // Once a record exists the already-set check comes first: even an empty password gets
    // already_set, not weak.
    EXPECT_EQ(fails(set_lock_password, password("")), already_set) << "tested before the password";
    EXPECT_EQ(fails(set_lock_password, password("other")), already_set);
    // Neither refused call touched the record, so the first password still unlocks.
    ok(unlock_with_password, password("pw"));
}

TEST_F(LockCommandsTest, WithoutALockPasswordChecksSayNoneIsSet) {
    EXPECT_EQ(fails(unlock_with_password, password("pw")), no_lock_password);
    EXPECT_EQ(fails(change_lock_password, change("pw", "new")), no_lock_password);
    EXPECT_EQ(fails(remove_lock_password, password("pw")), no_lock_password);
    // Locking with no lock password set is a no-op that still succeeds.
    EXPECT_EQ(ok(lock_keystore), "null");
}

TEST_F(LockCommandsTest, ChangeKeepsTheMasterKeySoItemsStayReadable) {
    ok(set_lock_password, password("old"));
    ok(set_item, {{"key", "k"}, {"value", "v"}, {"requireAuth", "password"}});
    ok(lock_keystore);
    const std::string before = stored_record();
    ok(change_lock_password, change("old", "new"));
    // The record text differs after the change, yet the item written under the old password still
    // decrypts, so the same master key was wrapped again.
    EXPECT_NE(stored_record(), before);
    EXPECT_EQ(status(), unlocked_status) << "a change while locked unlocks";
    EXPECT_EQ(ok(get_item, {{"key", "k"}, {"requireAuth", "password"}}), R"({"value":"v"})");
    ok(lock_keystore);
    // The old password no longer opens the rewrapped record.
    EXPECT_EQ(fails(unlock_with_password, password("old")), incorrect);
    ok(unlock_with_password, password("new"));
    EXPECT_EQ(ok(get_item, {{"key", "k"}, {"requireAuth", "password"}}), R"({"value":"v"})");
}

TEST_F(LockCommandsTest, ChangeToAnEmptyPasswordFailsAfterTheCheckAndKeepsTheOldOne) {
    ok(set_lock_password, password("old"));
    ok(lock_keystore);
    // Three failures are counted before the change; the check of "old" inside change clears that
    // count.
    for (int i = 0; i < 3; ++i) fails(unlock_with_password, password("wrong"));
    // The old password is checked first and the empty new one is refused afterwards, so the record
    // keeps wrapping the key under "old".
    EXPECT_EQ(fails(change_lock_password, change("old", "")), weak);
    EXPECT_EQ(status(), locked_status) << "the held key stays as it was";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(fails(unlock_with_password, password("wrong")), incorrect);
    // This is the fourth failure since the count was cleared, and like the fourth in
    // FailuresOfUnlockChangeAndRemoveAddUp it still answers incorrect; without the clearing it
    // would be the seventh.
    EXPECT_EQ(fails(unlock_with_password, password("wrong")), incorrect) << "the count was cleared by the check";
    // The four fresh failures start a back-off; 500 ms on the test clock lets it end, so the right
    // password is accepted.
    clock.advance(std::chrono::milliseconds(500));
    ok(unlock_with_password, password("old"));
}

TEST_F(LockCommandsTest, FailuresOfUnlockChangeAndRemoveAddUp) {
    ok(set_lock_password, password("pw"));
    // Failed unlock, change and remove all add to one shared count.
    EXPECT_EQ(fails(unlock_with_password, password("x")), incorrect);
    EXPECT_EQ(fails(change_lock_password, change("x", "y")), incorrect);
    EXPECT_EQ(fails(remove_lock_password, password("x")), incorrect);
    EXPECT_EQ(fails(unlock_with_password, password("x")), incorrect);
    // After four failures of any of these commands, even the right password is refused until the
    // back-off has passed.
    EXPECT_EQ(fails(remove_lock_password, password("pw")), too_many);
    // The refused attempts do not lock a store that was unlocked.
    EXPECT_EQ(status(), unlocked_status);
    clock.advance(std::chrono::milliseconds(500));
    ok(remove_lock_password, password("pw"));
}

TEST_F(LockCommandsTest, UnreadableRecordBlocksPasswordCommandsButNotItems) {
    state().coffret.write(reserved_key, "not json");
    // With a record that does not parse, even lock_status fails, with the incorrect-password text.
    EXPECT_EQ(fails(lock_status), incorrect);
    EXPECT_EQ(fails(set_lock_password, password("pw")), incorrect);
    EXPECT_EQ(fails(change_lock_password, change("pw", "new")), incorrect);
    EXPECT_EQ(fails(remove_lock_password, password("pw")), incorrect);
    // All five attempts answer incorrect, never too_many, so no back-off builds up while the
    // record cannot be read.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(fails(unlock_with_password, password("pw")), incorrect);
    // Locking and plain items do not read the record, so they keep working.
    EXPECT_EQ(ok(lock_keystore), "null");
    ok(set_item, {{"key", "k"}, {"value", "v"}});
    EXPECT_EQ(ok(get_item, {{"key", "k"}}), R"({"value":"v"})");
}

TEST_F(LockCommandsTest, RecordDeletedOutsideWhileUnlocked) {
    ok(set_lock_password, password("pw"));
    ok(set_item, {{"key", "k"}, {"value", "v"}, {"requireAuth", "password"}});
    manager->remove(target(std::string(reserved_key)));
    // The record was removed behind the plugin's back; the status reports no password, yet the key
    // held in memory stays and unlocked is still true.
    EXPECT_EQ(status(), R"({"hasLockPassword":false,"unlocked":true})");
    ok(set_lock_password, password("pw"));
    // Setting a password again wraps a new master key, so the item encrypted under the earlier key
    // no longer decrypts.
    EXPECT_EQ(fails(get_item, {{"key", "k"}, {"requireAuth", "password"}}), incorrect) << "a new master key is held";
}

TEST_F(LockCommandsTest, StoreFailuresLeaveRecordAndHeldKeyAsTheyWere) {
    // The manager is made to fail its next writes with the given platform code until
    // clear_failures; the two expected texts show one code with a named message and another with
    // only its number.
    manager->fail(Call::write, 1312);
    EXPECT_EQ(fails(set_lock_password, password("pw")),
              "Couldn't access platform storage: Windows ERROR_NO_SUCH_LOGON_SESSION");
    manager->clear_failures();
    // A set whose write failed leaves no record and holds no key.
    EXPECT_EQ(status(), none);

    ok(set_lock_password, password("pw"));
    ok(set_item, {{"key", "k"}, {"value", "v"}, {"requireAuth", "password"}});
    ok(lock_keystore);
    const std::string record = stored_record();
    manager->fail(Call::write, 5);
    EXPECT_EQ(fails(change_lock_password, change("pw", "new")), "Platform failure: Windows error code 5");
    manager->clear_failures();
    // The failed change left the stored record byte for byte as it was and did not unlock,
    // although a successful change from locked would have unlocked.
    EXPECT_EQ(stored_record(), record);
    EXPECT_EQ(status(), locked_status);

    ok(unlock_with_password, password("pw"));
    manager->fail(Call::remove, 5);
    EXPECT_EQ(fails(remove_lock_password, password("pw")), "Platform failure: Windows error code 5");
    manager->clear_failures();
    // A remove whose platform delete failed keeps the record and the held key, so password items
    // still read.
    EXPECT_EQ(status(), unlocked_status);
    EXPECT_EQ(ok(get_item, {{"key", "k"}, {"requireAuth", "password"}}), R"({"value":"v"})");
}

}  // namespace
}  // namespace sealed_coffret
