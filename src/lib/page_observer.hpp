#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

namespace pelmox::host {

// Test builds of the host look at the page through this once it has loaded. The shipped
// program has none: it has no switch or variable that would turn one on.
class PageObserver {
public:
    virtual ~PageObserver() = default;
    // Called on the main thread each time the web view finishes loading a page.
    virtual void page_loaded(WebKitWebView* view) = 0;
    // Called once before the window opens with the token of the page's bridge, so that a test
    // can also call the command channel by hand, past the bridge.
    virtual void call_token_made(std::string_view call_token) = 0;
};

}  // namespace pelmox::host
