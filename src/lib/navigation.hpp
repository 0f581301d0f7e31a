#pragma once

#include <span>
#include <string>
#include <string_view>

namespace pelmox::host {

// True when `address` lies on one of the app's own origins ("pelmox://localhost", and in
// development builds the development server): the only pages the web view may show.
bool is_app_address(std::string_view address, std::span<const std::string> app_origins);

// The policy's two questions take an address as address_up_to_limit (address_limit.hpp) cuts
// it at the bound each names: one over it is refused, unread.

// True when the web view may show `address`: an app address within `longest_address` and
// outside the command channel's path, whose answers are command replies, never pages.
bool may_show(std::string_view address, std::span<const std::string> app_origins);

// True when a page's request for a new window may open `address` in the desktop's web browser
// instead: only an http or https address within `longest_browser_address`, in written form,
// with a host and no user information, and only when the user's own click or key press asked
// for it. Every other new window is refused.
bool opens_in_browser(std::string_view address, bool user_gesture);

// The origin of `address`: "scheme://host", with ":port" when the address names one, in lower
// case. Empty for an address without a host (about:blank, data:) or with user information.
std::string origin_of(std::string_view address);

// The origin of the page at `address`, the address that the view or a frame shows now. The page
// sets that to any length with no load (history.pushState): past the limit it has no origin,
// empty as for none, and nothing further than one byte past the limit is read.
std::string page_origin(const char* address);

}  // namespace pelmox::host
