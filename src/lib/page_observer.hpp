#pragma once

#include <webkit2/webkit2.h>

namespace pelmox::host {

// Test builds of the host look at the page through this once it has loaded. The shipped
// program has none: it has no switch or variable that would turn one on.
class PageObserver {
public:
    virtual ~PageObserver() = default;
    // Called on the main thread each time the web view finishes loading a page.
    virtual void page_loaded(WebKitWebView* view) = 0;
};

}  // namespace pelmox::host
