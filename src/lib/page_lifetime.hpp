#pragma once

#include <functional>
#include <vector>

namespace pelmox::host {

// The page loads of the web view. Commands that keep something for a page (web requests in
// flight, response bodies not yet read, open files) listen here to release it once that page
// is gone, since a reloaded page or a closed window never asks for it again. Every call is
// made on the interface thread.
class PageLifetime {
public:
    using Listener = std::function<void()>;

    // `listener` is told each time the shown page is gone.
    void on_page_gone(Listener listener);

    // A new page has replaced the shown one, if any (the first load, a reload, a navigation).
    void page_committed();

    // The shown page ended without a successor: its web process ended or its window closed.
    void page_ended();

private:
    void tell_gone();

    bool shown_ = false;
    std::vector<Listener> listeners_;
};

}  // namespace pelmox::host
