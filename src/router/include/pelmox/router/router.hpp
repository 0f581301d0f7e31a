#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "pelmox/permissions.hpp"
#include "pelmox/router/command.hpp"

namespace pelmox::router {

// Who is calling: the label of the window whose web view sent the call, and the origin of
// the page it showed ("scheme://host[:port]").
struct Caller {
    std::string window;
    std::string origin;
};

using Task = std::function<void()>;

// Where the router runs things. `worker` runs a task off the interface thread; `ui` runs it on
// the interface thread (the main loop). Both must accept tasks from any thread.
struct Executors {
    std::function<void(Task)> worker;
    std::function<void(Task)> ui;
};

// Routes the page's command calls to the commands this host serves, after checking the
// caller against the permission table. Set it up (all `serve` calls) before the first call;
// afterwards `invoke` is used from the interface thread only.
class Router {
public:
    // Pages from `app_origins` count as the app's own pages; every other page is remote.
    Router(const config::PermissionTable& table, std::vector<std::string> app_origins, Executors executors);

    // Attaches the handler of one served command. Throws std::logic_error for a command
    // outside the served list or served twice.
    void serve(std::string_view command, Command handler);

    // Answers one call through `on_reply`, always later and always on the interface thread,
    // exactly once: with the command's reply, or with a refusal for a caller or command the
    // table does not admit, a name nobody registers, a command this host does not implement,
    // or arguments of the wrong kind.
    void invoke(const Caller& caller, const std::string& command, Payload payload, Headers headers,
                Completion on_reply) const;

    // Granted commands without a handler: those answer "not found".
    std::vector<std::string> unserved_grants() const;

private:
    void answer(Completion on_reply, Reply reply) const;

    const config::PermissionTable& table_;
    std::vector<std::string> app_origins_;
    Executors executors_;
    std::map<std::string, Command, std::less<>> commands_;
};

}  // namespace pelmox::router
