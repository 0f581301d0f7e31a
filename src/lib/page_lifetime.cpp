#include "page_lifetime.hpp"

namespace pelmox::host {

void PageLifetime::on_page_gone(Listener listener) {
    listeners_.push_back(std::move(listener));
}

void PageLifetime::page_committed() {
    tell_gone();
    shown_ = true;
}

void PageLifetime::page_ended() {
    tell_gone();
}

// Listeners run only while a page is shown, in the order they were added. So a second page_ended,
// or the first commit, tells none.
void PageLifetime::tell_gone() {
    if (!shown_) {
        return;
    }
    shown_ = false;
    for (const Listener& listener : listeners_) {
        listener();
    }
}

}  // namespace pelmox::host
