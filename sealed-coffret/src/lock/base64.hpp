#pragma once

#include "lib/secret.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sealed_coffret {

// Standard alphabet with "=" padding.
std::string base64_encode(std::span<const std::uint8_t> bytes);

// Strict: the standard alphabet only, a length that is a multiple of four, canonical
// padding and no stray bits in the last character; none otherwise.
std::optional<SecretBytes> base64_decode(std::string_view text);

}  // namespace sealed_coffret
