#pragma once

#include "lib/secret.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace sealed_coffret {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// UTF-16 little-endian code units, no byte-order mark, no terminator; none for text
// that is not valid UTF-8.
std::optional<SecretBytes> utf8_to_utf16le(std::string_view text);

// None for an odd number of bytes or an unpaired surrogate.
std::optional<SecretText> utf16le_to_utf8(std::span<const std::uint8_t> blob);

}  // namespace sealed_coffret
