#include "run.hpp"

#include <vector>

#include "context_thread.hpp"
#include "embedded_sets.hpp"
#include "host_commands.hpp"
#include "main_window.hpp"
#include "os_info.hpp"

namespace pelmox::host {

namespace {

void run_application(PageObserver* observer) {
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
    const HostCommands commands(context, pages);
    run_main_window(context, commands.endpoint(), pages, observer);
}

}  // namespace

void run() {
    run_application(nullptr);
}

void run_observed(PageObserver& observer) {
    run_application(&observer);
}

}  // namespace pelmox::host
