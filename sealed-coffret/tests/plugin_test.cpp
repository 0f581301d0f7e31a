/*
 * Tests the plugin's command surface against an in-memory credential manager: which command names
 * it accepts, the JSON shape of replies and error texts, argument checking that happens before any
 * store access, and asynchronous invoke. Each test gets a fresh fixture whose Plugin shares its
 * MemoryCredentialManager with the test, so store calls and item counts can be checked directly.
 * The call helper expects every named command to be recognised, and turns a missing result into a
 * default CommandResult so the test goes on to report the real mismatch.
 */
#include "lib/plugin.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace sealed_coffret {
namespace {

using namespace testing_support;
using nlohmann::json;

// Members are initialised in declaration order, so manager exists before plugin takes its shared
// pointer, and both refer to the same store for the whole test.
class PluginTest : public testing::Test {
protected:
    std::shared_ptr<MemoryCredentialManager> manager = std::make_shared<MemoryCredentialManager>();
    Plugin plugin{PluginOptions{.app_identifier = app_identifier, .credentials = manager}};

    // Synchronous call through the fixture's plugin. The outer result is empty for an unknown
    // command, as the first test shows, and this helper reports that as a failure; value_or then
    // yields a default CommandResult so later expectations still run and show what differs.
    CommandResult call(std::string_view command, json args) {
        auto result = plugin.call(command, std::move(args));
        EXPECT_TRUE(result) << command;
        return result.value_or(CommandResult{});
    }
};

// Command names are matched exactly: a different case, a trailing space or the full
// plugin-prefixed name all miss. For a miss, call gives no result and invoke returns false without
// ever running its callback, so the caller learns of it synchronously.
TEST_F(PluginTest, AnswersItsNineCommandsOnly) {
    for (const char* command : {"get_item", "set_item", "delete_item", "lock_status", "lock_keystore",
                                "set_lock_password", "change_lock_password", "remove_lock_password",
                                "unlock_with_password"}) {
        EXPECT_TRUE(Plugin::has_command(command)) << command;
    }
    for (const char* command : {"", "getItem", "GET_ITEM", "plugin:sealed-coffret|get_item", "get_item "}) {
        EXPECT_FALSE(Plugin::has_command(command)) << command;
        EXPECT_FALSE(plugin.call(command, json::object()));
        EXPECT_FALSE(plugin.invoke(command, json::object(), [](CommandResult) { FAIL() << "must not be called"; }));
    }
}

// Success and failure share one CommandResult: ok with a JSON reply (null when there is nothing to
// return), or not ok with a single error string. requireAuth "os" passes argument checking but is
// then refused here with a platform message, unlike the malformed values in the next test.
TEST_F(PluginTest, RepliesAreJsonAndFailuresOneMessage) {
    const auto set = call("set_item", {{"key", "pelmox.gemini"}, {"value", "g-1"}});
    EXPECT_TRUE(set.ok);
    EXPECT_EQ(set.reply, nullptr);
    const auto get = call("get_item", {{"key", "pelmox.gemini"}});
    EXPECT_TRUE(get.ok);
    EXPECT_EQ(get.reply.dump(), R"({"value":"g-1"})");
    const auto refused = call("get_item", {{"key", "k"}, {"requireAuth", "os"}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, "requireAuth: \"os\" is not supported on this platform");
    // lock_status accepts null arguments; nlohmann::json keeps object keys sorted, so the dumped
    // text is fixed.
    EXPECT_EQ(call("lock_status", json()).reply.dump(), R"({"hasLockPassword":false,"unlocked":false})");
}

TEST_F(PluginTest, ArgumentsThatDoNotFitAreRefusedBeforeTheCommandRuns) {
    // Each case is a command, arguments that break one rule, and the argument name the error must
    // quote. Missing, null and wrongly typed values, and requireAuth values that differ from the
    // accepted ones only in case, are all refused.
    const std::vector<std::tuple<const char*, json, std::string>> cases = {
        {"get_item", json::object(), "key"},
        {"get_item", json(nullptr), "key"},
        {"get_item", {{"key", 1}}, "key"},
        {"get_item", {{"key", nullptr}}, "key"},
        {"get_item", {{"key", "k"}, {"requireAuth", "OS"}}, "requireAuth"},
        {"get_item", {{"key", "k"}, {"requireAuth", "Password"}}, "requireAuth"},
        {"get_item", {{"key", "k"}, {"requireAuth", ""}}, "requireAuth"},
        {"get_item", {{"key", "k"}, {"requireAuth", true}}, "requireAuth"},
        {"set_item", {{"key", "k"}}, "value"},
        {"set_item", {{"key", "k"}, {"value", 5}}, "value"},
        {"set_item", {{"key", "k"}, {"value", "\xC3"}}, "value"},
        {"delete_item", {{"key", "k"}, {"requireAuth", "Os"}}, "requireAuth"},
        {"set_lock_password", json::object(), "password"},
        {"change_lock_password", {{"oldPassword", "a"}}, "newPassword"},
        {"change_lock_password", {{"newPassword", "a"}}, "oldPassword"},
        {"remove_lock_password", {{"password", 1}}, "password"},
        {"unlock_with_password", {{"pass", "x"}}, "password"},
    };
    for (const auto& [command, args, argument] : cases) {
        const auto result = call(command, args);
        EXPECT_FALSE(result.ok) << command << " " << args.dump();
        // The error has to name the argument in backticks and name the command, which the exact
        // texts below show as a "Command plugin:sealed-coffret|<name>:" prefix.
        EXPECT_NE(result.error.find("`" + argument + "`"), std::string::npos) << result.error;
        EXPECT_NE(result.error.find(command), std::string::npos) << result.error;
    }
    EXPECT_EQ(call("get_item", {{"key", "k"}, {"requireAuth", "OS"}}).error,
              "Command plugin:sealed-coffret|get_item: argument `requireAuth` must be \"os\" or \"password\" or null");
    EXPECT_EQ(call("set_item", {{"key", "k"}}).error,
              "Command plugin:sealed-coffret|set_item: missing required argument `value`");
    // No case reached the credential manager: argument checking finishes before the command body
    // touches the store.
    EXPECT_EQ(manager->calls(), 0u);
    // set_lock_password with no password was among the refused cases, so no lock password exists.
    EXPECT_EQ(call("lock_status", json()).reply["hasLockPassword"], false) << "no lock password was set";
}

// An explicit null requireAuth stores and reads exactly like an absent one; both read forms return
// the value written with the null.
TEST_F(PluginTest, MissingAndNullRequireAuthAreTheSame) {
    call("set_item", {{"key", "k"}, {"value", "v"}, {"requireAuth", nullptr}});
    EXPECT_EQ(call("get_item", {{"key", "k"}}).reply.dump(), R"({"value":"v"})");
    EXPECT_EQ(call("get_item", {{"key", "k"}, {"requireAuth", nullptr}}).reply.dump(), R"({"value":"v"})");
}

// Twenty set_item calls with distinct keys k0 to k19 go through invoke. Each callback must run on
// a thread other than the test's and run once, which the final counts of 20 results and 20 stored
// items check.
TEST_F(PluginTest, InvokeAnswersEachCallOnceFromAnotherThread) {
    std::mutex mutex;
    std::condition_variable answered;
    std::vector<CommandResult> results;
    const auto caller = std::this_thread::get_id();
    constexpr int calls = 20;
    for (int i = 0; i < calls; ++i) {
        const json args = {{"key", "k" + std::to_string(i)}, {"value", std::to_string(i)}};
        ASSERT_TRUE(plugin.invoke("set_item", args, [&](CommandResult result) {
            EXPECT_NE(std::this_thread::get_id(), caller);
            // The callback pushes and notifies under the same mutex the waiter holds while testing
            // its predicate, and wait_for tests the predicate before sleeping, so a notification
            // sent before the wait begins is not lost.
            std::lock_guard lock(mutex);
            results.push_back(std::move(result));
            answered.notify_one();
        }));
    }
    std::unique_lock lock(mutex);
    // The 120 second bound only stops a hung test; the predicate lets the wait end as soon as all
    // twenty results are in.
    ASSERT_TRUE(answered.wait_for(lock, std::chrono::seconds(120), [&] { return results.size() == calls; }));
    for (const auto& result : results) EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(manager->size(), static_cast<std::size_t>(calls));
}

}  // namespace
}  // namespace sealed_coffret
