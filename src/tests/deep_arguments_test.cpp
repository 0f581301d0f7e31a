#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge_script.hpp"
#include "command_channel.hpp"
#include "desktop/memory_credential_manager.hpp"
#include "key_store_commands.hpp"
#include "pelmox/allow_list.hpp"
#include "pelmox/fs/fs_commands.hpp"
#include "pelmox/http/http_commands.hpp"
#include "pelmox/router/arguments.hpp"
#include "pelmox/router/os_commands.hpp"
#include "pelmox/router/worker_pool.hpp"

using namespace pelmox;
using router::Json;
using router::Reply;
using router::Task;
namespace stdfs = std::filesystem;

namespace {

const std::string app_origin = "pelmox://localhost";
constexpr int deepest = router::deepest_json_nesting;

// JSON text of an object whose member `key` nests so deep that the whole text has `depth`
// levels, the other arguments given as JSON members ("\"path\":\"/x\",").
std::string arguments_text(const std::string& members, const std::string& key, int depth) {
    std::string text = "{" + members + "\"" + key + "\":";
    for (int level = 2; level < depth; ++level) text += "{\"a\":";
    text += "{}";
    for (int level = 2; level < depth; ++level) text += "}";
    return text + "}";
}

// JSON text of nested objects, `depth` levels in all.
std::string nested_text(int depth) {
    std::string text;
    for (int level = 1; level < depth; ++level) text += "{\"a\":";
    text += "{}";
    for (int level = 1; level < depth; ++level) text += "}";
    return text;
}

// The host's commands that take JSON, each with its real handler and its real threads, behind
// the real channel; the test thread is the interface loop.
class DeepArgumentsTest : public testing::Test {
protected:
    DeepArgumentsTest() {
        stdfs::create_directories(cache);
        http::serve_http_commands(router, engine);
        fs::serve_fs_commands(router, files);
        router::serve_os_commands(router, "linux");
        host::serve_key_store_commands(router, key_store);
    }
    ~DeepArgumentsTest() override { stdfs::remove_all(root); }

    static stdfs::path make_root() {
        std::string pattern = (stdfs::temp_directory_path() / "pelmox-deep-XXXXXX").string();
        return stdfs::canonical(mkdtemp(pattern.data()));
    }

    // Waits on the interface loop until `done`.
    template <typename Done>
    void run_until(Done done) {
        while (!done()) {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(posted.wait_for(lock, std::chrono::seconds(120), [&] { return !ui.empty(); }));
            Task task = std::move(ui.front());
            ui.pop_front();
            lock.unlock();
            task();
        }
    }

    // A call of the page's bridge with JSON text: the answer's status and text.
    std::pair<int, std::string> post(const std::string& command, const std::string& text) {
        host::SchemeRequest request;
        request.method = "POST";
        request.host = "localhost";
        request.path = std::string(host::command_path_prefix) + command;
        request.headers = {{"Content-Type", "application/json"}};
        request.body.assign(text.begin(), text.end());
        request.window = "main";
        request.page_origin = app_origin;
        std::optional<host::SchemeResponse> answer;
        channel.handle(std::move(request), [&](host::SchemeResponse response) { answer = std::move(response); });
        run_until([&] { return answer.has_value(); });
        return {answer->status, std::string(answer->body.begin(), answer->body.end())};
    }

    Reply call(const std::string& command, router::Payload payload, router::Headers headers) {
        std::optional<Reply> reply;
        router.invoke({"main", app_origin}, command, std::move(payload), std::move(headers),
                      [&](Reply answer) { reply = std::move(answer); });
        run_until([&] { return reply.has_value(); });
        return *reply;
    }

    static std::string message_of(const Reply& reply) {
        const auto* failure = std::get_if<router::Failure>(&reply);
        return failure != nullptr ? failure->message : "(no failure)";
    }

    stdfs::path root = make_root();
    stdfs::path cache = root / "com.tobal.pelmox";
    config::FileScope scope{cache};
    fs::ScopedFiles files{scope};
    http::FetchEngine engine{config::http_allow_list()};
    sealed_coffret::Plugin key_store{{.app_identifier = "com.tobal.pelmox",
                                      .credentials = std::make_shared<sealed_coffret::MemoryCredentialManager>()}};
    std::mutex mutex;
    std::condition_variable posted;
    std::deque<Task> ui;
    router::Router router{config::permission_table(),
                          {app_origin},
                          {[this](Task task) { workers.post(std::move(task)); },
                           [this](Task task) {
                               const std::lock_guard lock(mutex);
                               ui.push_back(std::move(task));
                               posted.notify_all();
                           }}};
    host::CommandChannel channel{router, {app_origin}};
    router::WorkerPool workers{2};  // last: its threads stop first
};

}  // namespace

TEST_F(DeepArgumentsTest, EveryJsonCommandRefusesArgumentsNestedPastTheLimit) {
    struct Case {
        std::string command;
        std::string members;  // the other arguments
        std::string key;      // where the deep value goes: what the command reads as an object, or not at all
    };
    const std::string in_cache = "\"path\":\"" + (cache / "deep").string() + "\",";
    const std::vector<Case> cases{
        {"plugin:fs|open", in_cache, "options"},
        {"plugin:fs|mkdir", in_cache, "options"},
        {"plugin:sealed-coffret|set_item", R"("key":"pelmox.deep",)", "value"},
        {"plugin:sealed-coffret|get_item", R"("key":"pelmox.deep",)", "requireAuth"},
        {"plugin:sealed-coffret|delete_item", R"("key":"pelmox.deep",)", "requireAuth"},
        {"plugin:http|fetch_send", "", "rid"},
        {"plugin:http|fetch_read_body", "", "rid"},
        {"plugin:http|fetch_cancel", "", "rid"},
        {"plugin:http|fetch_cancel_body", "", "rid"},
        {"plugin:os|platform", "", "extra"},
    };
    const std::string refusal = ": arguments are nested deeper than 64 levels";
    for (const Case& c : cases) {
        // At the limit the command reads its arguments (and finds fault with them or not).
        const auto [status, text] = post(c.command, arguments_text(c.members, c.key, deepest));
        EXPECT_EQ(text.find("nested deeper"), std::string::npos) << c.command << ": " << text;
        for (const int depth : {deepest + 1, 100000}) {
            EXPECT_EQ(post(c.command, arguments_text(c.members, c.key, depth)),
                      std::make_pair(host::command_failure_status, "Command " + c.command + refusal))
                << c.command << " at " << depth << " levels";
        }
    }
    EXPECT_EQ(std::get<Json>(call("plugin:os|platform", Json::object(), {})), Json("linux"));
}

TEST_F(DeepArgumentsTest, JsonInCallOptionsIsReadWithinTheSameLimit) {
    const router::Headers in_cache{{"path", (cache / "deep.bin").string()}};
    for (const int depth : {deepest + 1, 100000}) {
        EXPECT_EQ(message_of(call("plugin:http|fetch", router::Bytes{}, {{"client-config", nested_text(depth)}})),
                  "Command plugin:http|fetch: `client-config` is nested deeper than 64 levels");
        router::Headers headers = in_cache;
        headers.emplace("options", nested_text(depth));
        EXPECT_EQ(message_of(call("plugin:fs|write_file", router::Bytes{'x'}, headers)),
                  "Command plugin:fs|write_file: `options` is nested deeper than 64 levels");
    }
    EXPECT_FALSE(stdfs::exists(cache / "deep.bin"));

    // At the limit both are read: no request description there, and options the file takes.
    EXPECT_EQ(message_of(call("plugin:http|fetch", router::Bytes{}, {{"client-config", nested_text(deepest)}})),
              "Command plugin:http|fetch: invalid `client-config`");
    router::Headers headers = in_cache;
    headers.emplace("options", nested_text(deepest));
    EXPECT_EQ(std::get<Json>(call("plugin:fs|write_file", router::Bytes{'x'}, headers)), Json());
    EXPECT_TRUE(stdfs::exists(cache / "deep.bin"));
}
