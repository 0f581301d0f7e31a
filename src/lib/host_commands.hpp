#pragma once

#include <memory>

#include "app_scheme.hpp"
#include "command_channel.hpp"
#include "context.hpp"
#include "lib/plugin.hpp"
#include "page_lifetime.hpp"
#include "pelmox/allow_list.hpp"
#include "pelmox/dialog/save_dialog.hpp"
#include "pelmox/file_scope.hpp"
#include "pelmox/fs/scoped_files.hpp"
#include "pelmox/http/fetch_engine.hpp"
#include "pelmox/router/router.hpp"
#include "pelmox/router/worker_pool.hpp"

namespace pelmox::host {

// The commands the page may call, the plugins behind them and the threads that run them.
// Made on the interface thread once the context is complete, before the window opens, and
// kept until the event loop has ended.
class HostCommands {
public:
    // What the plugins still hold for a page (web requests, open files) ends with that page
    // in `pages`. Save dialogs open over the window labelled as in the configuration. Web
    // requests go only where `allow_list`, which must outlive this, admits them.
    HostCommands(const AppContext& context, PageLifetime& pages, const config::HttpAllowList& allow_list);
    ~HostCommands();

    HostCommands(const HostCommands&) = delete;
    HostCommands& operator=(const HostCommands&) = delete;

    // The command channel's end of the app's scheme.
    CommandEndpoint endpoint() const;

private:
    // The plugins first: the router's calls, drained before they go, need them.
    http::FetchEngine fetch_engine_;
    config::FileScope file_scope_;
    dialog::SaveDialog save_dialog_;
    fs::ScopedFiles files_;
    sealed_coffret::Plugin key_store_;
    router::Router router_;
    CommandChannel channel_;
    std::unique_ptr<router::WorkerPool> workers_;
};

}  // namespace pelmox::host
