#pragma once

#include <string>
#include <string_view>

namespace pelmox::host {

// The policy source that admits `script`: "sha256-" followed by the base64 SHA-256 digest.
std::string script_hash(std::string_view script);

}  // namespace pelmox::host
