#pragma once

#include <webkit2/webkit2.h>

#include "context.hpp"

namespace pelmox::host {

// The app's web view: its own persistent data folder named after the identifier, the app's
// scheme serving the embedded front end, the plugins' start-up scripts in the top frame of
// the app's pages only, and navigation held to the app's own pages. Needs GTK initialised.
WebKitWebView* create_web_view(const AppContext& context);

}  // namespace pelmox::host
