/*
 * Routes a page's command call through the permission table to an installed handler, and carries
 * the handler's single answer back on the interface executor. invoke checks the caller, the name,
 * the grant, the handler and the payload kind in that order, and answers each refusal through the
 * interface executor as well, so no reply is ever synchronous. An accepted call is wrapped in a
 * shared PendingCall that settles it exactly once, and its handler runs on the executor its
 * Command asks for. invoke reads the handlers that serve adds, so all serve calls come first.
 */
#include "pelmox/router/router.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <memory>
#include <stdexcept>

#include "pelmox/echoed_text.hpp"
#include "pelmox/router/plugin_commands.hpp"

namespace pelmox::router {

// Orders header names without regard to case, comparing byte by byte after tolower, so
// Client-Config and client-config are one key. The lambda takes unsigned char so tolower never
// receives a negative value.
bool HeaderNameLess::operator()(std::string_view a, std::string_view b) const {
    return std::ranges::lexicographical_compare(a, b, [](unsigned char x, unsigned char y) {
        return std::tolower(x) < std::tolower(y);
    });
}

std::string not_found_message(std::string_view command) {
    return "Command " + config::echoed(command) + " not found";
}

std::string not_allowed_message(std::string_view command) {
    return "Command " + config::echoed(command) + " not allowed by ACL";
}

namespace {

// The answer of one accepted call. The first answer wins; a handler that lets go of its
// completion without answering still settles the page's call instead of leaving it pending.
class PendingCall {
public:
    PendingCall(std::string command, std::function<void(Reply)> deliver)
        : command_(std::move(command)), deliver_(std::move(deliver)) {}

    PendingCall(const PendingCall&) = delete;
    PendingCall& operator=(const PendingCall&) = delete;

    // A handler that drops every copy of its completion without calling it releases the last
    // shared_ptr, and this destructor then delivers the no-answer failure. exchange makes it lose
    // to any earlier finish, and exceptions are swallowed because a destructor must not throw.
    ~PendingCall() {
        if (!answered_.exchange(true)) {
            try {
                deliver_(Failure{"Command " + command_ + " ended without an answer"});
            } catch (...) {
                // Nothing is left to tell: the interface loop is gone.
            }
        }
    }

    void finish(Reply reply) {
        // exchange sets the flag and returns its old value in one atomic step, so when two threads
        // finish at once only one reply is delivered and later ones are dropped.
        if (!answered_.exchange(true)) {
            deliver_(std::move(reply));
        }
    }

private:
    std::string command_;
    std::function<void(Reply)> deliver_;
    std::atomic<bool> answered_{false};
};

// Byte commands take only Bytes. JSON commands take a JSON object or null, which refuses arrays,
// strings, numbers and UnreadArguments.
bool payload_fits(const Payload& payload, Accepts accepts) {
    if (accepts == Accepts::bytes) {
        return std::holds_alternative<Bytes>(payload);
    }
    const Json* json = std::get_if<Json>(&payload);
    return json != nullptr && (json->is_object() || json->is_null());
}

// The reply is handed to the interface executor instead of calling on_reply here, so the page
// always gets its answer on that thread and never from inside invoke.
void post_reply(const std::function<void(Task)>& ui, Completion on_reply, Reply reply) {
    ui([on_reply = std::move(on_reply), reply = std::move(reply)]() mutable { on_reply(std::move(reply)); });
}

std::string payload_mismatch_message(const std::string& command, const Payload& payload, Accepts accepts) {
    // UnreadArguments carry their own reason, which is reported instead of the kind mismatch
    // whatever the command accepts.
    if (const auto* unread = std::get_if<UnreadArguments>(&payload)) {
        return "Command " + command + ": " + unread->reason;
    }
    return "Command " + command +
           (accepts == Accepts::bytes ? ": takes a raw body, not JSON" : ": arguments must be a JSON object");
}

}  // namespace

Router::Router(const config::PermissionTable& table, std::vector<std::string> app_origins, Executors executors)
    : table_(table), app_origins_(std::move(app_origins)), executors_(std::move(executors)) {
    if (!executors_.worker || !executors_.ui) {
        throw std::invalid_argument("the router needs a worker and an interface executor");
    }
}

// Only names on the served list may get a handler, each of them once. An empty handler is refused
// too, so invoke never calls an empty function.
void Router::serve(std::string_view command, Command handler) {
    if (!is_served_command(command)) {
        throw std::logic_error("not a command this host serves: " + std::string(command));
    }
    if (!handler.handler || !commands_.emplace(std::string(command), std::move(handler)).second) {
        throw std::logic_error("command served twice or without a handler: " + std::string(command));
    }
}

void Router::answer(Completion on_reply, Reply reply) const {
    post_reply(executors_.ui, std::move(on_reply), std::move(reply));
}

void Router::invoke(const Caller& caller, const std::string& command, Payload payload, Headers headers,
                    Completion on_reply) const {
    // Exact string match: any origin in the configured list counts as the app's own page, and
    // every other origin is remote.
    const bool own_page = std::ranges::find(app_origins_, caller.origin) != app_origins_.end();
    const config::PageContext context = own_page ? config::PageContext::local : config::PageContext::remote;

    // A window or page without any grant is refused whatever it names, so it cannot probe
    // which commands exist.
    if (!table_.grants_any(caller.window, context)) {
        return answer(std::move(on_reply), Failure{not_allowed_message(command)});
    }
    if (!is_registered_command(command)) {
        return answer(std::move(on_reply), Failure{not_found_message(command)});
    }
    // check yields the permit whose scopes reach the handler in its Request; grants_any only
    // proved that the caller holds some grant.
    const std::optional<config::Permit> permit = table_.check(caller.window, context, command);
    if (!permit) {
        return answer(std::move(on_reply), Failure{not_allowed_message(command)});
    }
    // Granted but left out of this host on purpose (shell built-ins, developer tools, file
    // commands the page never calls): as if nobody registered them.
    const auto served = commands_.find(command);
    if (served == commands_.end()) {
        return answer(std::move(on_reply), Failure{not_found_message(command)});
    }
    const Command& target = served->second;
    if (!payload_fits(payload, target.accepts)) {
        return answer(std::move(on_reply), Failure{payload_mismatch_message(command, payload, target.accepts)});
    }
    // A call with no arguments arrives as JSON null and reaches the handler as an empty object.
    if (Json* json = std::get_if<Json>(&payload); json != nullptr && json->is_null()) {
        *json = Json::object();
    }

    // The answer may come after the router is gone (a worker finishing at shut-down), so it
    // holds its own copy of the interface executor.
    auto deliver = [ui = executors_.ui, on_reply = std::move(on_reply)](Reply reply) {
        post_reply(ui, on_reply, std::move(reply));
    };
    auto pending = std::make_shared<PendingCall>(command, std::move(deliver));
    // Every copy of this completion shares the pending call; the last copy to be released settles
    // the call if nobody answered.
    Completion complete = [pending](Reply reply) { pending->finish(std::move(reply)); };

    Task run = [handler = target.handler, complete,
                request = Request{command, std::move(payload), std::move(headers), *permit}]() mutable {
        // Copied before request is moved into the handler, because the catch-all below still needs
        // the name.
        const std::string name = request.command;
        try {
            handler(std::move(request), complete);
        } catch (const std::exception& error) {
            complete(Failure{error.what()});
        } catch (...) {
            complete(Failure{"Command " + name + " failed"});
        }
    };
    if (target.run_on == RunOn::ui) {
        executors_.ui(std::move(run));
    } else {
        executors_.worker(std::move(run));
    }
}

// Granted commands that have no handler, in the table's order; a command the table lists twice is
// reported twice.
std::vector<std::string> Router::unserved_grants() const {
    std::vector<std::string> unserved;
    for (const config::Grant& grant : table_.grants()) {
        if (!commands_.contains(grant.command)) {
            unserved.push_back(grant.command);
        }
    }
    return unserved;
}

}  // namespace pelmox::router
