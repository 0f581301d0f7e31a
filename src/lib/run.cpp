#include "run.hpp"

#include <sys/resource.h>

#include <vector>

#include "context_thread.hpp"
#include "embedded_sets.hpp"
#include "host_commands.hpp"
#include "main_window.hpp"
#include "os_info.hpp"

namespace pelmox::host {

namespace {

// Desktops commonly start programs with a soft limit of 1,024 open files under a far higher
// hard one. The page's web requests hold a socket each (up to the fetch engine's 256 open
// requests), which must never leave the host short of descriptors for its own files, the
// web view's and the save dialog's: so the host takes all that it is allowed.
void raise_open_file_limit() {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
}

void run_application(PageObserver* observer, const config::HttpAllowList& allow_list) {
    raise_open_file_limit();
    // Of the five plugins only the operating-system one injects a script; their commands are
    // attached in HostCommands.
    std::vector<Plugin> plugins{os_plugin()};
    const EmbeddedAssets assets{.frontend = embedded::frontend_files(), .icons = embedded::icon_files()};
    const AppContext context = build_on_context_thread([&] { return build_context(assets, plugins); });
    if (observer != nullptr) {
        observer->call_token_made(context.call_token);
    }
    start_toolkit(context);
    PageLifetime pages;
    const HostCommands commands(context, pages, allow_list);
    run_main_window(context, commands.endpoint(), pages, observer);
}

}  // namespace

void run() {
    run_application(nullptr, config::http_allow_list());
}

void run_observed(PageObserver& observer, const config::HttpAllowList& allow_list) {
    run_application(&observer, allow_list);
}

}  // namespace pelmox::host
