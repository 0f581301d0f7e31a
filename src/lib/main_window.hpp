#pragma once

#include "context.hpp"
#include "page_observer.hpp"

namespace pelmox::host {

// Starts GTK without command-line arguments, opens the window of the configuration with the
// web view on the start page and runs the event loop until the window closes. Ends the
// process with "Unable to start Pelmox" when GTK cannot start (no display).
void run_main_window(const AppContext& context, PageObserver* observer);

}  // namespace pelmox::host
