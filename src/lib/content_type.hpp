#pragma once

#include <string_view>

namespace pelmox::host {

// The content type the web view gets for an embedded file, chosen from its extension.
std::string_view content_type_for(std::string_view path);

}  // namespace pelmox::host
