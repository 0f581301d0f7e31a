#pragma once

#include "page_observer.hpp"

namespace pelmox::host {

// Builds and runs the application: the plugins, the embedded front end, the context on its
// own thread, then the window and its event loop. Returns once the window has closed; ends
// the process with exit code 101 when the host cannot start.
void run();

// `run` with a page observer, for test builds of the host.
void run_observed(PageObserver& observer);

}  // namespace pelmox::host
