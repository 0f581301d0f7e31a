#include "run.hpp"

#include <vector>

#include "context_thread.hpp"
#include "embedded_sets.hpp"
#include "main_window.hpp"
#include "os_info.hpp"

namespace pelmox::host {

namespace {

void run_application(PageObserver* observer) {
    // The web-request, dialog, file-system and key-store plugins join here, in that order
    // around the operating-system plugin, with the page's command channel.
    std::vector<Plugin> plugins{os_plugin()};
    const EmbeddedAssets assets{.frontend = embedded::frontend_files(), .icons = embedded::icon_files()};
    const AppContext context = build_on_context_thread([&] { return build_context(assets, plugins); });
    run_main_window(context, observer);
}

}  // namespace

void run() {
    run_application(nullptr);
}

void run_observed(PageObserver& observer) {
    run_application(&observer);
}

}  // namespace pelmox::host
