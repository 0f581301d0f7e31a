#pragma once

#include "page_observer.hpp"
#include "pelmox/allow_list.hpp"

namespace pelmox::host {

// Builds and runs the application: the plugins, the embedded front end, the context on its
// own thread, then the window and its event loop. Returns once the window has closed; ends
// the process with exit code 101 when the host cannot start.
void run();

// `run` with a page observer and a URL allow-list of the test build's own, for test builds of
// the host.
void run_observed(PageObserver& observer, const config::HttpAllowList& allow_list);

}  // namespace pelmox::host
