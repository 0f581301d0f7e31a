// Many threads drive the lock and item commands of one plugin at once. Built with
// ThreadSanitizer, which also reports locks taken in inconsistent orders.
#include "lib/plugin.hpp"
#include "lock/item_cipher.hpp"
#include "lock/lock_meta.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

namespace sealed_coffret {
namespace {

using namespace testing_support;
using nlohmann::json;
using std::chrono::milliseconds;

const std::vector<std::string> passwords = {"alpha", "beta"};

const std::string incorrect = "incorrect password";
const std::string too_many = "too many failed attempts; wait before trying again";
const std::string no_lock_password = "no lock password has been set; call setLockPassword() first";
const std::string already_set = "a lock password is already set; call changeLockPassword() to change it";
const std::string locked_text = "the keystore is locked; call unlockWithPassword() first";

// The error texts a command may answer while other commands run; any other is a fault.
const std::map<std::string, std::set<std::string>> allowed_errors = {
    {"lock_status", {}},
    {"lock_keystore", {}},
    {"set_lock_password", {already_set}},
    {"change_lock_password", {incorrect, too_many, no_lock_password}},
    {"remove_lock_password", {incorrect, too_many, no_lock_password}},
    {"unlock_with_password", {incorrect, too_many, no_lock_password}},
    {"set_item", {locked_text}},
    // A "password" item written before the lock password was removed and set again no
    // longer decrypts.
    {"get_item", {locked_text, incorrect}},
    {"delete_item", {}},
};

class LockStressTest : public testing::Test {
protected:
    // Monotonic time that the threads move forward, so back-off waits end mid-run.
    std::atomic<std::int64_t> clock_ms{0};
    std::shared_ptr<MemoryCredentialManager> manager = std::make_shared<MemoryCredentialManager>();
    Plugin plugin{PluginOptions{
        .app_identifier = app_identifier,
        .credentials = manager,
        .clock = [this] { return MonotonicClock::time_point(milliseconds(clock_ms.load())); },
        .task_threads = 4,
    }};
    SealedCoffret store{app_identifier, manager};

    std::mutex faults_mutex;
    std::vector<std::string> faults;

    void fault(std::string what) {
        std::lock_guard lock(faults_mutex);
        faults.push_back(std::move(what));
    }

    // Half the calls run on the calling thread, half on the plugin's own threads.
    CommandResult run(const std::string& command, json args, bool on_plugin_threads) {
        if (!on_plugin_threads) return plugin.call(command, std::move(args)).value();
        std::promise<CommandResult> answer;
        auto done = answer.get_future();
        plugin.invoke(command, std::move(args), [&](CommandResult result) { answer.set_value(std::move(result)); });
        return done.get();
    }

    void random_calls(unsigned thread, int count) {
        std::mt19937 rng(thread);
        const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        const auto any_password = [&] { return pick(4) == 0 ? std::string("wrong") : passwords[pick(2)]; };
        const std::string own_key = "item" + std::to_string(thread);
        for (int i = 0; i < count; ++i) {
            std::string command;
            json args = json::object();
            switch (pick(11)) {
                case 0: command = "lock_status"; break;
                case 1: command = "lock_keystore"; break;
                case 2:
                    command = "set_lock_password";
                    args = {{"password", passwords[pick(2)]}};
                    break;
                case 3:
                    command = "change_lock_password";
                    args = {{"oldPassword", any_password()}, {"newPassword", passwords[pick(2)]}};
                    break;
                case 4:
                    command = "remove_lock_password";
                    args = {{"password", any_password()}};
                    break;
                case 5:
                case 6:
                    command = "unlock_with_password";
                    args = {{"password", any_password()}};
                    break;
                case 7:
                    command = "set_item";
                    args = {{"key", own_key}, {"value", own_key + "-" + std::to_string(i)}, {"requireAuth", "password"}};
                    break;
                case 8:
                    command = "get_item";
                    args = {{"key", "item" + std::to_string(pick(8))}, {"requireAuth", "password"}};
                    break;
                case 9:
                    command = "delete_item";
                    args = {{"key", own_key}, {"requireAuth", "password"}};
                    break;
                case 10: clock_ms += pick(4) * 10'000; continue;
            }
            const CommandResult result = run(command, args, pick(2) == 0);
            if (!result.ok) {
                if (!allowed_errors.at(command).contains(result.error)) fault(command + ": " + result.error);
            } else if (command == "get_item" && !result.reply["value"].is_null()) {
                // A value is whole: "item<n>-<i>" under its own key, never another's or torn.
                const auto value = result.reply["value"].get<std::string>();
                if (value.rfind(args["key"].get<std::string>() + "-", 0) != 0) fault("get_item read " + value);
            }
        }
    }

    // With no command running: the stored record and the held key belong together.
    // `current` is the password the record opens with, empty without a record.
    void check_consistent(std::string& current) {
        current.clear();
        const auto status = plugin.call("lock_status", json::object()).value().reply;
        const bool unlocked = status["unlocked"].get<bool>();
        const auto record_text = store.read(reserved_key);
        ASSERT_EQ(status["hasLockPassword"].get<bool>(), record_text.has_value());
        if (!record_text) {
            EXPECT_FALSE(unlocked) << "a key is held without a record";
            return;
        }
        const auto record = parse_lock_meta(record_text->view());
        ASSERT_TRUE(record);
        std::optional<Key> wrapped;
        for (const auto& password : passwords) {
            try {
                wrapped = unwrap_master_key(*record, password);
                current = password;
            } catch (const KeyStoreError&) {
            }
        }
        ASSERT_TRUE(wrapped) << "the record opens with neither password";

        if (unlocked) {
            // What the held key encrypts, the key inside the record decrypts.
            ASSERT_TRUE(plugin.call("set_item", {{"key", "probe"}, {"value", "p"}, {"requireAuth", "password"}})->ok);
            const auto stored = plugin.call("get_item", {{"key", "probe"}}).value().reply["value"].get<std::string>();
            EXPECT_EQ(decrypt_value(*wrapped, stored).view(), "p") << "the held key is not the one the record wraps";
        }
        // However many failures piled up, 30 s after the latest one the password is accepted.
        clock_ms += 30'000;
        const auto unlock = plugin.call("unlock_with_password", {{"password", current}}).value();
        EXPECT_TRUE(unlock.ok) << unlock.error;
    }

    template <class F>
    void on_threads(F body) {
        std::vector<std::thread> workers;
        for (unsigned t = 0; t < threads; ++t) workers.emplace_back(body, t);
        for (auto& worker : workers) worker.join();
    }

    static constexpr unsigned threads = 8;
};

TEST_F(LockStressTest, ConcurrentCommandsKeepRecordAndHeldKeyConsistent) {
    constexpr int rounds = 5;
    constexpr int calls_per_thread = 6;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Each round starts without a lock password and every thread sets one at the same moment.
        std::latch start(threads);
        std::atomic<int> sets{0};
        on_threads([&](unsigned t) {
            start.arrive_and_wait();
            const auto result = run("set_lock_password", {{"password", passwords[t % 2]}}, t % 2 == 0);
            if (result.ok) {
                ++sets;
            } else if (result.error != already_set) {
                fault("set_lock_password: " + result.error);
            }
        });
        EXPECT_EQ(sets.load(), 1) << "exactly one of the simultaneous sets wins";

        on_threads([&](unsigned t) { random_calls(t + threads * round, calls_per_thread); });
        std::string current;
        check_consistent(current);
        if (!current.empty()) {
            const auto removed = plugin.call("remove_lock_password", {{"password", current}}).value();
            EXPECT_TRUE(removed.ok) << removed.error;
        }
    }
    std::lock_guard lock(faults_mutex);
    EXPECT_TRUE(faults.empty()) << faults.size() << " unexpected answers, first: " << faults.front();
}

}  // namespace
}  // namespace sealed_coffret
