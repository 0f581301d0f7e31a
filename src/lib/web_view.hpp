#pragma once

#include <webkit2/webkit2.h>

#include "app_scheme.hpp"
#include "context.hpp"
#include "page_lifetime.hpp"

namespace pelmox::host {

// The app's web view: its own persistent data folder named after the identifier, the app's
// scheme serving the embedded front end and the page's command channel (`commands`), the
// start-up scripts in the top frame of the app's pages only, navigation held to the app's own
// pages, and no second window: a web page the user opens in a new window goes to the desktop's
// browser. It tells `pages` when its page is replaced or ends; `pages` must outlive it. Needs
// GTK initialised.
WebKitWebView* create_web_view(const AppContext& context, CommandEndpoint commands, PageLifetime& pages);

}  // namespace pelmox::host
