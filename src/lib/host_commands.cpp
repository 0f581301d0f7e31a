#include "host_commands.hpp"

#include <glib.h>

#include <string>
#include <vector>

#include "key_store_commands.hpp"
#include "navigation.hpp"
#include "os_info.hpp"
#include "pelmox/fs/fs_commands.hpp"
#include "pelmox/http/http_commands.hpp"
#include "pelmox/permissions.hpp"
#include "pelmox/router/os_commands.hpp"
#include "window_label.hpp"

namespace pelmox::host {

namespace {

// Threads that run command work off the interface thread: file writes run here, while web
// requests and the key store wait on threads of their own, so a few suffice.
constexpr std::size_t worker_threads = 4;

// Runs `task` on the interface thread's main loop, always later, even when posted from it.
void post_to_main_loop(router::Task task) {
    auto* owned = new router::Task(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) {
            (*static_cast<router::Task*>(data))();
            return G_SOURCE_REMOVE;
        },
        owned, [](gpointer data) { delete static_cast<router::Task*>(data); });
}

std::vector<std::string> page_origins(const AppContext& context) {
    std::vector<std::string> origins;
    for (const std::string& address : context.app_origins) {
        origins.push_back(origin_of(address));
    }
    return origins;
}

}  // namespace

HostCommands::HostCommands(const AppContext& context, PageLifetime& pages, const config::HttpAllowList& allow_list)
    : fetch_engine_(allow_list),
      file_scope_(config::application_cache_folder()),
      save_dialog_(file_scope_,
                   [label = std::string(context.configuration->window.label)] { return find_window(label); }),
      files_(file_scope_),
      key_store_({.app_identifier = std::string(context.configuration->identity.identifier)}),
      router_(config::permission_table(), page_origins(context),
              {.worker = [this](router::Task task) { workers_->post(std::move(task)); }, .ui = post_to_main_loop}),
      channel_(router_, page_origins(context)),
      workers_(std::make_unique<router::WorkerPool>(worker_threads)) {
    // The one place where plugins attach their commands, in the order the plugins are
    // registered: web requests, dialog, file system, OS information, key store.
    http::serve_http_commands(router_, fetch_engine_);
    dialog::serve_dialog_commands(router_, save_dialog_);
    fs::serve_fs_commands(router_, files_);
    router::serve_os_commands(router_, current_os_info().platform);
    serve_key_store_commands(router_, key_store_);

    // A reloaded page or a closed window never reads its responses or finishes its files.
    pages.on_page_gone([this] {
        fetch_engine_.cancel_all();
        files_.close_all();
    });
}

HostCommands::~HostCommands() {
    // Commands still queued or running finish first, while the plugins they call still exist.
    workers_.reset();
}

CommandEndpoint HostCommands::endpoint() const {
    return [this](SchemeRequest request, SchemeReply reply) { channel_.handle(std::move(request), reply); };
}

}  // namespace pelmox::host
