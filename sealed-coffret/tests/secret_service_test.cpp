// Runs only inside the sessions that run_secret_service_tests.sh sets up; each test suite
// is one phase there.
#include "desktop/credential_storage.hpp"
#include "desktop/secret_service_credential_manager.hpp"
#include "desktop/utf16.hpp"
#include "lib/plugin.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <cstdlib>
#include <string>

namespace sealed_coffret {
namespace {

using namespace testing_support;
using nlohmann::json;

// Stored through the store and through secret-tool, then read back in later sessions, to check
// that its bytes come back unchanged after conversion.
const std::string value_outside_basic_plane = "sk-\xF0\x9F\x94\x91-\xC3\xA9";

// A new SealedCoffret with its own Secret Service manager on each call, so a read through a second
// store shows what was persisted rather than anything one instance holds.
SealedCoffret open_store() { return SealedCoffret(app_identifier, std::make_shared<SecretServiceCredentialManager>()); }

// Runs a shell command with `input` on its standard input; its exit status.
int run_with_input(const std::string& command, std::string_view input) {
    // popen with "w" connects the pipe to the command's standard input; pclose waits for the
    // command and returns its wait status, which is 0 only when it exited with 0. A failed popen
    // gives -1.
    FILE* pipe = popen(command.c_str(), "w");
    if (!pipe) return -1;
    // pclose closes the pipe, so the command sees end of input right after these bytes.
    fwrite(input.data(), 1, input.size(), pipe);
    return pclose(pipe);
}

// Runs a shell command; its standard output.
std::string run_for_output(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "";
    std::string out;
    char buffer[4096];
    // Reads 4096-byte chunks until fread returns 0 at the end of the output; the command's exit
    // status is dropped.
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// The UTF-16LE bytes of `text` as a std::string, the form secret-tool is fed here. The optional is
// dereferenced unchecked, so `text` must be valid UTF-8.
std::string utf16(const std::string& text) {
    const auto blob = utf8_to_utf16le(text);
    return {blob->begin(), blob->end()};
}

// Object paths of the items stored under the target name, in any collection.
std::vector<std::string> item_paths(const std::string& target_name) {
    GError* error = nullptr;
    // SECRET_SERVICE_NONE connects without opening a session or loading collections, which a
    // search for item paths does not need.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    EXPECT_TRUE(service) << (error ? error->message : "");
    // The table has no free functions and borrows both strings, so target_name must outlive the
    // search.
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("target"), const_cast<char*>(target_name.c_str()));
    // SECRET_SEARCH_ALL returns every matching item, not only the first, so a duplicate item would
    // show in the count.
    GList* items = secret_service_search_sync(service, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
    std::vector<std::string> paths;
    // Each found item is a D-Bus proxy whose object path includes the collection it lives in.
    for (GList* l = items; l; l = l->next) paths.emplace_back(g_dbus_proxy_get_object_path(G_DBUS_PROXY(l->data)));
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attributes);
    g_object_unref(service);
    return paths;
}

TEST(FirstSession, ItemsGoToTheDefaultCollectionOnDisk) {
    open_store().write("pelmox.where", "v");
    const auto paths = item_paths(target("pelmox.where"));
    ASSERT_EQ(paths.size(), 1u);
    // rfind with position 0 is a starts-with check on the login collection's path.
    EXPECT_EQ(paths[0].rfind("/org/freedesktop/secrets/collection/login/", 0), 0u) << paths[0];
}

// Leaves items for the SecondSession suite: a plain value, a lock password, and an item that needs
// that password. With no credentials option the plugin uses its own default storage, where the
// second session expects to find them.
TEST(FirstSession, WritesWhatTheNextSessionReads) {
    open_store().write("pelmox.persist", value_outside_basic_plane);
    Plugin plugin(PluginOptions{.app_identifier = app_identifier});
    ASSERT_TRUE(plugin.call("set_lock_password", {{"password", "lock-pw"}})->ok);
    ASSERT_TRUE(plugin.call("set_item", {{"key", "pelmox.protected"}, {"value", "p-1"}, {"requireAuth", "password"}})->ok);
}

TEST(FirstSession, ReadsBackAfterTheStoreRestarts) {
    // Written by one store instance and read by another.
    open_store().write("pelmox.restart", "r-1");
    EXPECT_EQ(open_store().read("pelmox.restart")->view(), "r-1");
}

TEST(FirstSession, EmptyValuesLongestKeysAndValuesAndDeletes) {
    const SealedCoffret store = open_store();
    // An empty value must still read as present, not as missing.
    store.write("pelmox.empty", "");
    ASSERT_TRUE(store.read("pelmox.empty"));
    EXPECT_EQ(store.read("pelmox.empty")->view(), "");

    // The longest key is 171 three-byte sequences (513 bytes) and the longest value 640 four-byte
    // sequences (2560 bytes).
    const std::string longest_key = repeat("\xE2\x82\xAC", 171);
    const std::string longest_value = repeat("\xF0\x9F\x94\x91", 640);
    store.write(longest_key, longest_value);
    EXPECT_EQ(store.read(longest_key)->view(), longest_value);

    store.write("pelmox.empty", "now set");
    EXPECT_EQ(store.read("pelmox.empty")->view(), "now set");
    // A rewrite must update the existing item in place, and removing an absent key does not throw.
    EXPECT_EQ(item_paths(target("pelmox.empty")).size(), 1u) << "a rewrite replaces, never adds";
    store.remove("pelmox.empty");
    EXPECT_FALSE(store.read("pelmox.empty"));
    EXPECT_NO_THROW(store.remove("pelmox.empty"));
}

TEST(FirstSession, ReadsItemsThatSecretToolStored) {
    // secret-tool reads the secret from standard input, so fed UTF-16LE bytes it stores them as
    // they are, and the store must decode them back to the original UTF-8.
    ASSERT_EQ(run_with_input("secret-tool store --label=foreign target " + target("pelmox.foreign"),
                             utf16(value_outside_basic_plane)),
              0);
    EXPECT_EQ(open_store().read("pelmox.foreign")->view(), value_outside_basic_plane);

    // The three raw bytes of "abc" are an odd length, not a UTF-16LE encoding, and reading them
    // throws instead of returning them.
    ASSERT_EQ(run_with_input("secret-tool store --label=odd target " + target("pelmox.odd"), "abc"), 0);
    EXPECT_EQ(error_text([] { open_store().read("pelmox.odd"); }), "Password data is not valid UTF-8");
}

TEST(FirstSession, RewriteKeepsWhatAnotherProgramStored) {
    // The item carries a label and attributes the store does not set; a write must replace only
    // its secret, keeping those and leaving a single item.
    ASSERT_EQ(run_with_input("secret-tool store --label=theirs target " + target("pelmox.theirs") +
                                 " user someone alias nick comment note extra kept",
                             utf16("old")),
              0);
    open_store().write("pelmox.theirs", "new");
    // 2>&1 puts secret-tool's standard error into the listing as well, so the attribute and label
    // lines are found wherever it prints them.
    const std::string listing = run_for_output("secret-tool search --all target " + target("pelmox.theirs") + " 2>&1");
    for (const char* line : {"attribute.user = someone", "attribute.alias = nick", "attribute.comment = note",
                             "attribute.extra = kept", "label = theirs"}) {
        EXPECT_NE(listing.find(line), std::string::npos) << line << " in\n" << listing;
    }
    EXPECT_EQ(open_store().read("pelmox.theirs")->view(), "new");
    EXPECT_EQ(item_paths(target("pelmox.theirs")).size(), 1u);
}

// Runs after the daemon and store restarted: items and the lock password persist, but the unlocked
// state does not, so the protected item needs unlock_with_password again.
TEST(SecondSession, ItemsSurviveARestartOfStoreAndKeyringDaemon) {
    EXPECT_EQ(open_store().read("pelmox.persist")->view(), value_outside_basic_plane);
    EXPECT_EQ(open_store().read("pelmox.restart")->view(), "r-1");

    Plugin plugin(PluginOptions{.app_identifier = app_identifier});
    EXPECT_EQ(plugin.call("lock_status", json())->reply.dump(), R"({"hasLockPassword":true,"unlocked":false})");
    const json get = {{"key", "pelmox.protected"}, {"requireAuth", "password"}};
    EXPECT_EQ(plugin.call("get_item", get)->error, "the keystore is locked; call unlockWithPassword() first");
    ASSERT_TRUE(plugin.call("unlock_with_password", {{"password", "lock-pw"}})->ok);
    EXPECT_EQ(plugin.call("get_item", get)->reply.dump(), R"({"value":"p-1"})");
}

TEST(SecondSession, KeepsWorkingWhenTheKeyringDaemonRestartsUnderIt) {
    const SealedCoffret store = open_store();
    store.write("pelmox.daemon", "d-1");
    // KEYRING_RESTART is a shell command the runner script provides; the same store instance must
    // keep working across it, for reads and for writes.
    const char* restart = std::getenv("KEYRING_RESTART");
    ASSERT_TRUE(restart);
    ASSERT_EQ(std::system(restart), 0);
    EXPECT_EQ(store.read("pelmox.daemon")->view(), "d-1");
    store.write("pelmox.daemon", "d-2");
    EXPECT_EQ(open_store().read("pelmox.daemon")->view(), "d-2");
}

// Reads once to show that access works, then locks the default collection through libsecret
// directly. Every later operation must fail with the locked-keyring text, and the refused write
// must not have created the item anywhere.
TEST(LockedKeyring, FailsWithNoStorageAccessAndNeverFallsBack) {
    const SealedCoffret store = open_store();
    EXPECT_EQ(store.read("pelmox.persist")->view(), value_outside_basic_plane);

    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    ASSERT_TRUE(service);
    SecretCollection* login = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                               SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_TRUE(login);
    GList* objects = g_list_append(nullptr, login);
    // secret_service_lock_sync returns the number of objects it locked, so 1 means the login
    // collection is now locked.
    ASSERT_EQ(secret_service_lock_sync(service, objects, nullptr, nullptr, &error), 1);
    // g_list_free frees only the list nodes; the collection's reference is dropped on its own.
    g_list_free(objects);
    g_object_unref(login);
    g_object_unref(service);

    const std::string refusal = "Couldn't access platform storage: the default keyring is locked";
    EXPECT_EQ(error_text([&] { store.read("pelmox.persist"); }), refusal);
    EXPECT_EQ(error_text([&] { store.write("pelmox.new", "v"); }), refusal);
    EXPECT_EQ(error_text([&] { store.remove("pelmox.persist"); }), refusal);
    EXPECT_TRUE(item_paths(target("pelmox.new")).empty());
}

TEST(FrozenSecretService, EveryCallEndsWithinItsLimitAndNoneWaitsBehindAnother) {
    constexpr auto limit = std::chrono::seconds(1);
    // The limit given to the manager bounds how long each of its calls waits for the service.
    auto manager = std::make_shared<SecretServiceCredentialManager>(limit);
    const SealedCoffret store(app_identifier, manager);
    store.write("pelmox.frozen", "f-1");  // connected while the daemon still answers

    const char* freeze = std::getenv("KEYRING_FREEZE");
    ASSERT_TRUE(freeze);
    // After the freeze, five operations run at once on their own threads, and each must fail with
    // the not-answering text well within the D-Bus default wait, so one stuck call does not hold
    // up the others.
    ASSERT_EQ(std::system(freeze), 0);
    Plugin plugin(PluginOptions{.app_identifier = app_identifier, .credentials = manager});
    struct Outcome {
        std::string error;
        std::chrono::steady_clock::duration took;
    };
    // Starts `call` on a new thread and times it there; the future yields the error text and how
    // long the call took.
    const auto timed = [](auto call) {
        return std::async(std::launch::async, [call] {
            const auto started = std::chrono::steady_clock::now();
            std::string error = call();
            return Outcome{std::move(error), std::chrono::steady_clock::now() - started};
        });
    };
    std::vector<std::future<Outcome>> calls;
    calls.push_back(timed([&] { return error_text([&] { store.read("pelmox.frozen"); }); }));
    calls.push_back(timed([&] { return error_text([&] { store.write("pelmox.frozen", "f-2"); }); }));
    calls.push_back(timed([&] { return error_text([&] { store.remove("pelmox.frozen"); }); }));
    // Plugin calls report the same text through CommandResult::error instead of throwing.
    calls.push_back(timed([&] { return plugin.call("lock_status", json())->error; }));
    calls.push_back(timed([&] { return plugin.call("get_item", {{"key", "pelmox.frozen"}})->error; }));
    for (auto& call : calls) {
        const Outcome outcome = call.get();
        EXPECT_EQ(outcome.error, "OS key storage is not answering.");
        // Five calls at once, each within a few times its own limit: D-Bus alone waits 25 s for each.
        EXPECT_LT(outcome.took, 5 * limit);
    }

    const char* thaw = std::getenv("KEYRING_THAW");
    ASSERT_TRUE(thaw);
    ASSERT_EQ(std::system(thaw), 0);
    // Still f-1 after the thaw, so the write and remove that timed out changed nothing.
    EXPECT_EQ(store.read("pelmox.frozen")->view(), "f-1");
}

// Page calls go through invoke, each stamped when made; the limit must hold from that moment even
// when more calls wait than the plugin has threads to run them.
TEST(FrozenSecretService, EveryPageCallEndsWithinTheLimitFromWhenItWasMade) {
    constexpr auto limit = std::chrono::seconds(2);
    using Clock = std::chrono::steady_clock;
    auto manager = std::make_shared<SecretServiceCredentialManager>(limit);
    Plugin plugin(PluginOptions{.app_identifier = app_identifier, .credentials = manager});
    ASSERT_TRUE(plugin.call("set_item", {{"key", "pelmox.queued"}, {"value", "q-1"}})->ok);

    // Page calls as the host makes them: all at once, more than the plugin has threads.
    struct Call {
        Clock::time_point made;
        // Fulfilled by the callback with its error text and the time it answered.
        std::promise<std::pair<std::string, Clock::time_point>> answer;
    };
    // Each Call sits behind a unique_ptr so its address stays fixed while the vector grows. The
    // callback keeps a reference to it, so the returned vector must stay alive until every answer
    // is in.
    const auto make_calls = [&](const char* command, const json& args, int count) {
        std::vector<std::unique_ptr<Call>> calls;
        for (int i = 0; i < count; ++i) {
            auto& call = *calls.emplace_back(std::make_unique<Call>());
            call.made = Clock::now();
            plugin.invoke(command, args, [&call](CommandResult result) {
                call.answer.set_value({result.error, Clock::now()});
            });
        }
        return calls;
    };
    const auto expect_within_limit = [&](std::vector<std::unique_ptr<Call>>& calls, const char* what) {
        for (auto& call : calls) {
            // get blocks until that call's callback has set the promise; get_future is taken once
            // per promise.
            const auto [error, answered] = call->answer.get_future().get();
            EXPECT_EQ(error, "OS key storage is not answering.") << what;
            // About the limit (a second more for a loaded machine); a call that queued behind
            // others for the plugin's threads once took a multiple of it.
            EXPECT_LT(answered - call->made, limit + std::chrono::seconds(1)) << what;
        }
    };

    ASSERT_EQ(std::system(std::getenv("KEYRING_FREEZE")), 0);
    auto start_up = make_calls("get_item", {{"key", "pelmox.queued"}}, 12);
    expect_within_limit(start_up, "twelve get_item calls at once");

    // A long queue of calls made earlier does not hold up a new one.
    auto backlog = make_calls("get_item", {{"key", "pelmox.queued"}}, 200);
    auto latest = make_calls("set_item", {{"key", "pelmox.queued"}, {"value", "q-2"}}, 1);
    // The newest call is checked first: it must answer within its own limit while the 200 earlier
    // calls are still pending.
    expect_within_limit(latest, "a set_item behind 200 pending calls");
    expect_within_limit(backlog, "200 pending get_item calls");

    // Once the service answers again, the next call reaches it and the ones after it too.
    ASSERT_EQ(std::system(std::getenv("KEYRING_THAW")), 0);
    // Reads q-1, so the set_item made during the freeze did not store q-2.
    EXPECT_EQ(plugin.call("get_item", {{"key", "pelmox.queued"}})->reply, json({{"value", "q-1"}}));
    EXPECT_TRUE(plugin.call("set_item", {{"key", "pelmox.queued"}, {"value", "q-3"}})->ok);
}

// With no Secret Service to reach, each storage command fails with the storage prefix followed by
// a non-empty reason.
TEST(NoSecretService, FailsWithNoStorageAccess) {
    Plugin plugin(PluginOptions{.app_identifier = app_identifier});
    for (const auto& [command, args] : std::vector<std::pair<const char*, json>>{
             {"get_item", {{"key", "k"}}}, {"set_item", {{"key", "k"}, {"value", "v"}}}, {"delete_item", {{"key", "k"}}}}) {
        const auto result = plugin.call(command, args);
        EXPECT_FALSE(result->ok) << command;
        EXPECT_EQ(result->error.rfind("Couldn't access platform storage: ", 0), 0u) << result->error;
        EXPECT_GT(result->error.size(), std::string("Couldn't access platform storage: ").size());
    }
}

}  // namespace
}  // namespace sealed_coffret
