#pragma once

#include <span>
#include <string>
#include <string_view>

namespace pelmox::host {

// True when `address` lies on one of the app's own origins ("pelmox://localhost", and in
// development builds the development server): the only pages the web view may show.
bool is_app_address(std::string_view address, std::span<const std::string> app_origins);

}  // namespace pelmox::host
