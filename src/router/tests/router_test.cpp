/*
 * Tests the router end to end against permission_table(). The tests cover which callers are
 * admitted, which names are refused or not found, the order of those checks, payload kinds, which
 * executor runs a handler and delivers its answer, and that every call is settled exactly once.
 * Most tests use a fixture whose executors are queues drained by hand, so a test can check that
 * each reply arrives only after draining. One test uses a real WorkerPool and an extra thread. The
 * last tests cover serve's set-up rules and the plugin catalogue.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "pelmox/router/arguments.hpp"
#include "pelmox/router/os_commands.hpp"
#include "pelmox/router/plugin_commands.hpp"
#include "pelmox/router/router.hpp"
#include "pelmox/router/worker_pool.hpp"

using namespace pelmox::router;
using pelmox::config::permission_table;

namespace {

// page is the caller admitted throughout: window main on the app's own origin. Changing either one
// gets every command refused.
const std::string app_origin = "pelmox://localhost";
const Caller page{"main", app_origin};

// Both executors as queues that the test drains by hand, so it can tell that no answer
// arrives synchronously and which queue ran what.
struct ManualLoop {
    std::deque<Task> worker;
    std::deque<Task> ui;

    // The lambdas capture this, so the loop has to outlive any Router that holds these executors.
    Executors executors() {
        return {[this](Task task) { worker.push_back(std::move(task)); },
                [this](Task task) { ui.push_back(std::move(task)); }};
    }

    // Runs worker tasks before interface tasks, including any tasks those tasks queue, until both
    // queues are empty; a reply posted by a worker task is therefore delivered in the same drain.
    void drain() {
        while (!worker.empty() || !ui.empty()) {
            auto& queue = worker.empty() ? ui : worker;
            Task task = std::move(queue.front());
            queue.pop_front();
            task();
        }
    }
};

// Turns a reply into its failure text, or into (no failure) for a success, so a single EXPECT_EQ
// covers both outcomes.
std::string message_of(const Reply& reply) {
    const auto* failure = std::get_if<Failure>(&reply);
    return failure != nullptr ? failure->message : "(no failure)";
}

// Stand-ins for the plugins still to come: they read their arguments the way the real ones
// will and echo what they got.
void serve_stand_ins(Router& router) {
    // Every served command except the platform query gets a handler that answers JSON null. fetch
    // and write_file take raw bodies and the rest take JSON objects.
    for (const std::string_view command : served_commands()) {
        if (command == "plugin:os|platform") {
            continue;
        }
        const bool takes_bytes = command == "plugin:fs|write_file" || command == "plugin:http|fetch";
        router.serve(command, {.handler = [](Request, Completion complete) { complete(Json()); },
                               .accepts = takes_bytes ? Accepts::bytes : Accepts::json_object});
    }
}

class RouterTest : public testing::Test {
protected:
    RouterTest() : router(permission_table(), {app_origin}, loop.executors()) {}

    // Checks that nothing is answered before the loop is drained and that exactly one reply
    // arrives. A missing reply becomes a (no reply) failure, so the caller's own checks still run.
    Reply call(const Caller& caller, const std::string& command, Payload payload = Json::object(),
               Headers headers = {}) {
        std::vector<Reply> replies;
        router.invoke(caller, command, std::move(payload), std::move(headers),
                      [&](Reply reply) { replies.push_back(std::move(reply)); });
        EXPECT_TRUE(replies.empty()) << command << " answered synchronously";
        loop.drain();
        EXPECT_EQ(replies.size(), 1u) << command;
        return replies.empty() ? Reply{Failure{"(no reply)"}} : replies.front();
    }

    // Declared before router, so the queues exist when the Router takes the executors and are
    // destroyed after it.
    ManualLoop loop;
    Router router;
};

}  // namespace

TEST_F(RouterTest, AnswersThePlatformQueryWithThePlatformName) {
    serve_os_commands(router, "linux");
    EXPECT_EQ(std::get<Json>(call(page, "plugin:os|platform")), Json("linux"));
    // A call without arguments arrives as JSON null.
    EXPECT_EQ(std::get<Json>(call(page, "plugin:os|platform", Json())), Json("linux"));
}

// None of these names is granted to the main page, and the grant check comes before the handler
// lookup, so each is refused by the ACL rather than reported as not found.
TEST_F(RouterTest, RefusesRegisteredCommandsTheTableDoesNotGrant) {
    serve_stand_ins(router);
    for (const char* command :
         {"plugin:dialog|message", "plugin:dialog|open", "plugin:dialog|ask", "plugin:fs|read_file",
          "plugin:fs|remove", "plugin:fs|read_dir", "plugin:os|hostname", "plugin:os|version",
          "plugin:sealed-coffret|lock_status", "plugin:sealed-coffret|unlock_with_password",
          "plugin:sealed-coffret|set_lock_password", "plugin:window|close", "plugin:window|set_size",
          "plugin:window|create", "plugin:webview|create_webview_window", "plugin:app|exit"}) {
        EXPECT_EQ(message_of(call(page, command)), std::string("Command ") + command + " not allowed by ACL");
    }
}

TEST_F(RouterTest, AnswersNotFoundForNamesNoPluginRegisters) {
    serve_stand_ins(router);
    // An unknown plugin or command, a trailing space, a plugin name in capitals and malformed
    // names all fail the registration check. The main page holds grants, so it gets past the first
    // check and is told not found.
    for (const char* command : {"plugin:pelmox|open_project", "plugin:dialog|save_all", "plugin:http|fetch ",
                                "plugin:HTTP|fetch", "dialog|save", "plugin:dialog", "plugin:|save", ""}) {
        EXPECT_EQ(message_of(call(page, command)), std::string("Command ") + command + " not found");
    }
}

TEST_F(RouterTest, AnswersNotFoundForGrantedCommandsThisHostDoesNotImplement) {
    serve_stand_ins(router);
    // These names are registered and granted but have no handler, so invoke gets as far as its
    // handler lookup and answers not found.
    for (const char* command :
         {"plugin:app|version", "plugin:app|shell_version", "plugin:path|join", "plugin:event|emit",
          "plugin:menu|new", "plugin:tray|new", "plugin:window|internal_toggle_maximize",
          "plugin:webview|internal_toggle_devtools"}) {
        EXPECT_EQ(message_of(call(page, command)), std::string("Command ") + command + " not found");
    }
}

TEST_F(RouterTest, RefusesEveryCallerButTheMainWindowOnTheAppsOwnOrigin) {
    serve_os_commands(router, "linux");
    serve_stand_ins(router);
    // Window names and origins must match exactly. A capitalised or empty window, a longer host,
    // another scheme, the text null and an empty origin are each refused.
    const std::vector<Caller> strangers{
        {"settings", app_origin},
        {"Main", app_origin},
        {"", app_origin},
        {"main", "https://example.com"},
        {"main", "pelmox://localhost.example.com"},
        {"main", "http://localhost"},
        {"main", "null"},
        {"main", ""},
    };
    for (const Caller& stranger : strangers) {
        // The same refusal whatever the command, so a stranger cannot tell which ones exist.
        for (const char* command : {"plugin:os|platform", "plugin:dialog|save", "plugin:dialog|message",
                                    "plugin:pelmox|open_project"}) {
            EXPECT_EQ(message_of(call(stranger, command)), std::string("Command ") + command + " not allowed by ACL")
                << stranger.window << " at " << stranger.origin;
        }
    }
}

TEST_F(RouterTest, AdmitsEveryOriginGivenAsTheAppsOwn) {
    ManualLoop development_loop;
    // Every origin given to the constructor counts as local, so the second origin is admitted like
    // the first.
    Router development(permission_table(), {app_origin, "http://127.0.0.1:5173"}, development_loop.executors());
    serve_os_commands(development, "linux");
    std::optional<Reply> reply;
    development.invoke({"main", "http://127.0.0.1:5173"}, "plugin:os|platform", Json(), {},
                       [&](Reply r) { reply = std::move(r); });
    development_loop.drain();
    ASSERT_TRUE(reply);
    EXPECT_EQ(std::get<Json>(*reply), Json("linux"));
}

TEST_F(RouterTest, RefusesAPayloadOfTheWrongKindBeforeTheCommandRuns) {
    // Counts handler runs, to prove that refused calls never reach the handler.
    int runs = 0;
    const Handler count = [&](Request, Completion complete) {
        ++runs;
        complete(Json());
    };
    router.serve("plugin:sealed-coffret|get_item", {.handler = count});
    router.serve("plugin:fs|write_file", {.handler = count, .accepts = Accepts::bytes});

    // A JSON command refuses bytes, an array and a string, and a byte command refuses even an
    // empty object.
    EXPECT_EQ(message_of(call(page, "plugin:sealed-coffret|get_item", Bytes{1, 2})),
              "Command plugin:sealed-coffret|get_item: arguments must be a JSON object");
    EXPECT_EQ(message_of(call(page, "plugin:sealed-coffret|get_item", Json::array({"key"}))),
              "Command plugin:sealed-coffret|get_item: arguments must be a JSON object");
    EXPECT_EQ(message_of(call(page, "plugin:sealed-coffret|get_item", Json("key"))),
              "Command plugin:sealed-coffret|get_item: arguments must be a JSON object");
    EXPECT_EQ(message_of(call(page, "plugin:fs|write_file", Json::object())),
              "Command plugin:fs|write_file: takes a raw body, not JSON");

    // Arguments the host would not read are refused with the reason, once the caller and the
    // command have passed.
    const auto unread = [] { return UnreadArguments{"arguments are nested deeper than 64 levels"}; };
    EXPECT_EQ(message_of(call(page, "plugin:sealed-coffret|get_item", unread())),
              "Command plugin:sealed-coffret|get_item: arguments are nested deeper than 64 levels");
    EXPECT_EQ(message_of(call(page, "plugin:fs|write_file", unread())),
              "Command plugin:fs|write_file: arguments are nested deeper than 64 levels");
    // UnreadArguments do not skip the earlier checks: an ungranted command, a foreign origin and
    // an unknown name still get their usual refusals.
    EXPECT_EQ(message_of(call(page, "plugin:sealed-coffret|lock_status", unread())),
              not_allowed_message("plugin:sealed-coffret|lock_status"));
    EXPECT_EQ(message_of(call({"main", "https://evil.example"}, "plugin:sealed-coffret|get_item", unread())),
              not_allowed_message("plugin:sealed-coffret|get_item"));
    EXPECT_EQ(message_of(call(page, "plugin:pelmox|nothing", unread())), not_found_message("plugin:pelmox|nothing"));
    EXPECT_EQ(runs, 0);
}

TEST_F(RouterTest, ReportsArgumentErrorsThatNameTheArgumentAndTheCommand) {
    // Reads its arguments as the key store's item commands do.
    router.serve("plugin:sealed-coffret|get_item", {.handler = [](Request request, Completion complete) {
                     const Arguments args(request);
                     const std::string key = args.string("key");
                     const auto auth = args.optional_choice("requireAuth", {"os", "password"});
                     complete(Json{{"value", key + "/" + auth.value_or("none")}});
                 }});
    const std::string command = "plugin:sealed-coffret|get_item";

    EXPECT_EQ(std::get<Json>(call(page, command, Json{{"key", "pelmox.openai"}, {"requireAuth", nullptr}})),
              (Json{{"value", "pelmox.openai/none"}}));
    // An empty key is a present string and is accepted, whereas a null key is refused by the cases
    // below.
    EXPECT_EQ(std::get<Json>(call(page, command, Json{{"key", ""}})), (Json{{"value", "/none"}}));

    struct Case {
        Json args;
        std::string message;
    };
    // Choices are matched case-sensitively, so OS is refused, and a boolean is refused like any
    // other non-string.
    const std::vector<Case> cases{
        {Json::object(), "Command " + command + ": missing required argument `key`"},
        {Json{{"key", 7}}, "Command " + command + ": argument `key` must be a string"},
        {Json{{"key", nullptr}}, "Command " + command + ": argument `key` must be a string"},
        {Json{{"key", "k"}, {"requireAuth", "OS"}},
         "Command " + command + ": argument `requireAuth` must be \"os\" or \"password\" or null"},
        {Json{{"key", "k"}, {"requireAuth", true}},
         "Command " + command + ": argument `requireAuth` must be \"os\" or \"password\" or null"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(message_of(call(page, command, c.args)), c.message) << c.args.dump();
    }
}

TEST_F(RouterTest, HandsTheCommandItsScopesHeadersAndBody) {
    std::optional<Request> seen;
    // Keeps a copy of the last request so the test can inspect what the router built.
    const Handler record = [&](Request request, Completion complete) {
        seen = request;
        complete(Json());
    };
    router.serve("plugin:http|fetch", {.handler = record, .accepts = Accepts::bytes});
    router.serve("plugin:fs|write_file", {.handler = record, .accepts = Accepts::bytes});
    router.serve("plugin:dialog|save", {.handler = record});

    call(page, "plugin:http|fetch", Bytes{1, 2, 3}, {{"Client-Config", "%7B%7D"}});
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->command, "plugin:http|fetch");
    EXPECT_EQ(std::get<Bytes>(seen->payload), (Bytes{1, 2, 3}));
    // Sent as Client-Config and found as client-config, because header names are compared without
    // regard to case.
    EXPECT_EQ(seen->headers.at("client-config"), "%7B%7D");
    // The scopes come from the permit the table gives each command: a URL allow-list command scope
    // for fetch, a file plugin scope for write_file, and neither for save.
    EXPECT_EQ(seen->permit.command_scope, pelmox::config::CommandScope::url_allow_list);
    EXPECT_EQ(seen->permit.plugin_scope, pelmox::config::PluginScope::none);

    call(page, "plugin:fs|write_file", Bytes{}, {{"path", "%2Ftmp%2Fa.glb"}});
    EXPECT_EQ(seen->permit.command_scope, pelmox::config::CommandScope::none);
    EXPECT_EQ(seen->permit.plugin_scope, pelmox::config::PluginScope::file_scope);
    EXPECT_EQ(Arguments(*seen).uri_encoded_header("PATH"), "/tmp/a.glb");

    call(page, "plugin:dialog|save", Json{{"options", {{"defaultPath", "model.glb"}}}});
    EXPECT_EQ(Arguments(*seen).object("options").string("defaultPath"), "model.glb");
    EXPECT_EQ(seen->permit.command_scope, pelmox::config::CommandScope::none);
    EXPECT_EQ(seen->permit.plugin_scope, pelmox::config::PluginScope::none);
}

TEST_F(RouterTest, RepliesWithBytes) {
    router.serve("plugin:http|fetch_read_body",
                 {.handler = [](Request, Completion complete) { complete(Bytes{'h', 'i', 0}); }});
    // A byte reply passes through unchanged, including its zero byte.
    EXPECT_EQ(std::get<Bytes>(call(page, "plugin:http|fetch_read_body", Json{{"rid", 1}})), (Bytes{'h', 'i', 0}));
}

TEST_F(RouterTest, SettlesEveryCallExactlyOnce) {
    Completion kept;
    // Each handler breaks the one-answer rule in a different way: answering twice, throwing a
    // standard exception, answering and then throwing, throwing a non-exception, and never
    // answering.
    router.serve("plugin:http|fetch_send", {.handler = [](Request, Completion complete) {
                     complete(Json(1));
                     complete(Json(2));
                 }});
    router.serve("plugin:http|fetch_cancel",
                 {.handler = [](Request, Completion) { throw std::runtime_error("Request cancelled"); }});
    router.serve("plugin:http|fetch_cancel_body", {.handler = [](Request, Completion complete) {
                     complete(Json());
                     throw std::runtime_error("after the answer");
                 }});
    router.serve("plugin:dialog|save", {.handler = [](Request, Completion) { throw 42; }});
    router.serve("plugin:sealed-coffret|delete_item", {.handler = [](Request, Completion) {}});

    // Only the first answer counts, and a throw after an answer is ignored because the call is
    // already settled.
    EXPECT_EQ(std::get<Json>(call(page, "plugin:http|fetch_send", Json{{"rid", 1}})), Json(1));
    EXPECT_EQ(message_of(call(page, "plugin:http|fetch_cancel")), "Request cancelled");
    EXPECT_EQ(std::get<Json>(call(page, "plugin:http|fetch_cancel_body")), Json());
    // A thrown int carries no message, so the generic failed text is used.
    EXPECT_EQ(message_of(call(page, "plugin:dialog|save")), "Command plugin:dialog|save failed");
    // The handler drops its completion without calling it, so the pending call's destructor
    // supplies this message.
    EXPECT_EQ(message_of(call(page, "plugin:sealed-coffret|delete_item")),
              "Command plugin:sealed-coffret|delete_item ended without an answer");
}

TEST_F(RouterTest, StartsWorkOnTheThreadItAsksFor) {
    std::vector<std::string> order;
    router.serve("plugin:dialog|save", {.handler = [&](Request, Completion complete) {
                                            order.push_back("save ran");
                                            complete(Json());
                                        },
                                        .run_on = RunOn::ui});
    router.serve("plugin:sealed-coffret|get_item", {.handler = [&](Request, Completion complete) {
                     order.push_back("get_item ran");
                     complete(Json());
                 }});

    // The call is queued, not run: save goes to the interface queue because it asks for RunOn::ui,
    // and get_item goes to the worker queue by default.
    router.invoke(page, "plugin:dialog|save", Json::object(), {}, [](Reply) {});
    EXPECT_EQ(loop.ui.size(), 1u);
    EXPECT_TRUE(loop.worker.empty());
    router.invoke(page, "plugin:sealed-coffret|get_item", Json::object(), {}, [](Reply) {});
    EXPECT_EQ(loop.worker.size(), 1u);
    loop.drain();
    // drain empties the worker queue first, so get_item runs before save even though save was
    // invoked first.
    EXPECT_EQ(order, (std::vector<std::string>{"get_item ran", "save ran"}));
}

TEST(RouterThreads, RunsCommandsOffTheInterfaceThreadAndAnswersOnIt) {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Task> ui_queue;  // the interface loop, run only by this test's main thread
    Completion kept;            // the handler's completion, answered later by another thread
    std::thread::id handler_thread;

    // Waits up to five seconds under the mutex and returns false on timeout, so ASSERT_TRUE fails
    // instead of the test hanging.
    const auto wait_for = [&](auto ready) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), ready);
    };
    // The interface executor for this test: it queues the task under the lock and wakes the
    // waiting main thread.
    const auto post_ui = [&](Task task) {
        {
            const std::lock_guard lock(mutex);
            ui_queue.push_back(std::move(task));
        }
        changed.notify_all();
    };

    std::thread::id reply_thread;
    std::optional<Reply> reply;
    WorkerPool pool(2);
    Router router(permission_table(), {app_origin}, {[&](Task task) { pool.post(std::move(task)); }, post_ui});
    router.serve("plugin:sealed-coffret|get_item", {.handler = [&](Request, Completion complete) {
                     {
                         const std::lock_guard lock(mutex);
                         handler_thread = std::this_thread::get_id();
                         // The completion is kept rather than called, so the answer can come from
                         // another thread.
                         kept = std::move(complete);
                     }
                     changed.notify_all();
                 }});
    router.invoke(page, "plugin:sealed-coffret|get_item", Json{{"key", "pelmox.openai"}}, {}, [&](Reply r) {
        reply_thread = std::this_thread::get_id();
        reply = std::move(r);
    });

    ASSERT_TRUE(wait_for([&] { return static_cast<bool>(kept); }));
    // Answering from a third thread only posts the reply to the interface queue; the reply
    // callback runs when the main thread runs that task.
    std::thread([&] { kept(Json{{"value", nullptr}}); }).join();
    ASSERT_TRUE(wait_for([&] { return !ui_queue.empty(); }));
    EXPECT_FALSE(reply);  // not before the interface loop runs it
    ui_queue.front()();

    // The handler ran on a pool thread, and the reply ran on the thread that drained the interface
    // queue.
    EXPECT_NE(handler_thread, std::this_thread::get_id());
    EXPECT_EQ(reply_thread, std::this_thread::get_id());
    ASSERT_TRUE(reply);
    EXPECT_EQ(std::get<Json>(*reply), (Json{{"value", nullptr}}));
}

TEST(RouterSetUp, ServesOnlyTheCommandsThisHostAnswersAndEachOnce) {
    // Executors that discard their tasks are enough here, because no call is invoked.
    Router router(permission_table(), {app_origin}, {[](Task) {}, [](Task) {}});
    const Command any{.handler = [](Request, Completion) {}};
    // Registered but unserved commands are refused just like unknown names. A second serve of the
    // same command, or a Command without a handler, throws as well.
    for (const char* command : {"plugin:app|version", "plugin:dialog|message",
                                "plugin:sealed-coffret|lock_status", "plugin:pelmox|open_project"}) {
        EXPECT_THROW(router.serve(command, any), std::logic_error) << command;
    }
    router.serve("plugin:dialog|save", any);
    EXPECT_THROW(router.serve("plugin:dialog|save", any), std::logic_error);
    EXPECT_THROW(router.serve("plugin:fs|write_file", Command{}), std::logic_error);
    // Empty executors make the constructor throw invalid_argument.
    EXPECT_THROW(Router(permission_table(), {app_origin}, {}), std::invalid_argument);
}

TEST(RouterSetUp, LeavesOnlyTheShellBuiltInsUnservedOnceEveryPluginIsIn) {
    ManualLoop loop;
    Router router(permission_table(), {app_origin}, loop.executors());
    serve_os_commands(router, "linux");
    serve_stand_ins(router);

    // Expects exactly the grants of built-in plugins, because every other granted command is on
    // the served list and now has a handler.
    std::set<std::string> expected;
    for (const PluginCommands& plugin : plugin_commands()) {
        if (!plugin.built_in) {
            continue;
        }
        for (const auto& grant : permission_table().grants()) {
            if (grant.plugin == plugin.plugin) {
                expected.insert(grant.command);
            }
        }
    }
    const std::vector<std::string> unserved = router.unserved_grants();
    EXPECT_EQ(std::set<std::string>(unserved.begin(), unserved.end()), expected);
    // Pins how many built-in grants permission_table() holds, so adding or removing one means
    // updating this number.
    EXPECT_EQ(unserved.size(), 92u);
}

TEST(PluginCommands, RegisterEveryGrantedCommandAndServeOnlyGrantedOnes) {
    // Every granted command must be in the catalogue, and every served command must be granted to
    // the main window in a local context.
    for (const auto& grant : permission_table().grants()) {
        EXPECT_TRUE(is_registered_command(grant.command)) << grant.command;
    }
    EXPECT_EQ(served_commands().size(), 14u);
    for (const std::string_view command : served_commands()) {
        EXPECT_TRUE(permission_table().check("main", pelmox::config::PageContext::local, command)) << command;
    }

    std::vector<std::string_view> plugins;
    for (const PluginCommands& plugin : plugin_commands()) {
        if (!plugin.built_in) {
            plugins.push_back(plugin.plugin);
        }
    }
    // The five non-built-in plugins, in the order all_plugins lists them.
    EXPECT_EQ(plugins, (std::vector<std::string_view>{"http", "dialog", "fs", "os", "sealed-coffret"}));
}
