#pragma once

#include "app_scheme.hpp"
#include "context.hpp"
#include "page_lifetime.hpp"
#include "page_observer.hpp"

namespace pelmox::host {

// Names the program after the configuration and starts GTK without command-line arguments.
// Ends the process with "Unable to start Pelmox" when GTK cannot start (no display).
void start_toolkit(const AppContext& context);

// Opens the window of the configuration with the web view on the start page, its command
// channel answered by `commands`, and runs the event loop until the window closes; the
// closing ends the last page in `pages`. Needs `start_toolkit` first.
void run_main_window(const AppContext& context, CommandEndpoint commands, PageLifetime& pages,
                     PageObserver* observer);

}  // namespace pelmox::host
