#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "desktop/memory_credential_manager.hpp"
#include "key_store_commands.hpp"
#include "pelmox/router/worker_pool.hpp"

using namespace pelmox::host;
using pelmox::router::Json;
using pelmox::router::Reply;
using pelmox::router::Task;

namespace {

// The router and the key store with their real threads; the test thread is the interface
// loop that the replies come back to.
class KeyStoreCommandsTest : public testing::Test {
protected:
    KeyStoreCommandsTest()
        : key_store({.app_identifier = "com.tobal.pelmox", .credentials = credentials}),
          router(pelmox::config::permission_table(), {"pelmox://localhost"},
                 {[this](Task task) { workers.post(std::move(task)); },
                  [this](Task task) {
                      const std::lock_guard lock(mutex);
                      ui.push_back(std::move(task));
                      posted.notify_all();
                  }}) {
        serve_key_store_commands(router, key_store);
    }

    Reply call(const std::string& command, Json args) {
        std::optional<Reply> reply;
        router.invoke({"main", "pelmox://localhost"}, command, std::move(args), {},
                      [&](Reply answer) { reply = std::move(answer); });
        while (!reply) {
            std::unique_lock lock(mutex);
            if (!posted.wait_for(lock, std::chrono::seconds(120), [&] { return !ui.empty(); })) {
                return pelmox::router::Failure{"(no reply)"};
            }
            Task task = std::move(ui.front());
            ui.pop_front();
            lock.unlock();
            task();
        }
        return *reply;
    }

    static std::string message_of(const Reply& reply) {
        const auto* failure = std::get_if<pelmox::router::Failure>(&reply);
        return failure != nullptr ? failure->message : "(no failure)";
    }

    std::mutex mutex;
    std::condition_variable posted;
    std::deque<Task> ui;
    std::shared_ptr<sealed_coffret::MemoryCredentialManager> credentials =
        std::make_shared<sealed_coffret::MemoryCredentialManager>();
    sealed_coffret::Plugin key_store;
    pelmox::router::Router router;
    pelmox::router::WorkerPool workers{2};  // last: its threads stop first
};

}  // namespace

TEST_F(KeyStoreCommandsTest, RunsTheThreeItemCommandsThePageCalls) {
    const std::string prefix = "plugin:sealed-coffret|";
    EXPECT_EQ(std::get<Json>(call(prefix + "get_item", {{"key", "pelmox.openai"}, {"requireAuth", nullptr}})),
              (Json{{"value", nullptr}}));
    EXPECT_EQ(std::get<Json>(call(prefix + "set_item", {{"key", "pelmox.openai"}, {"value", "sk-1"}})), Json());
    EXPECT_EQ(credentials->size(), 1u);
    EXPECT_EQ(std::get<Json>(call(prefix + "get_item", {{"key", "pelmox.openai"}})), (Json{{"value", "sk-1"}}));
    EXPECT_EQ(std::get<Json>(call(prefix + "delete_item", {{"key", "pelmox.openai"}, {"requireAuth", nullptr}})),
              Json());
    EXPECT_EQ(credentials->size(), 0u);
}

TEST_F(KeyStoreCommandsTest, PassesTheKeyStoresOwnMessagesAndRefusesTheLockCommands) {
    const std::string prefix = "plugin:sealed-coffret|";
    EXPECT_EQ(message_of(call(prefix + "get_item", {{"key", "k"}, {"requireAuth", "os"}})),
              "requireAuth: \"os\" is not supported on this platform");
    EXPECT_EQ(message_of(call(prefix + "set_item", {{"key", "__sealed_coffret_lock_meta__"}, {"value", "x"}})),
              "the key \"__sealed_coffret_lock_meta__\" is reserved for internal use by this plugin");
    EXPECT_EQ(message_of(call(prefix + "set_item", {{"key", "k"}})),
              "Command plugin:sealed-coffret|set_item: missing required argument `value`");
    for (const char* command : {"lock_status", "lock_keystore", "set_lock_password", "change_lock_password",
                                "remove_lock_password", "unlock_with_password"}) {
        EXPECT_EQ(message_of(call(prefix + command, {{"password", "p"}})),
                  "Command " + prefix + command + " not allowed by ACL");
    }
}
