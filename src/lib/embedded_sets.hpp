#pragma once

#include <span>

#include "embedded_files.hpp"

// Generated at build time from dist/ and icons/.
namespace pelmox::host::embedded {

std::span<const EmbeddedFile> frontend_files();
std::span<const EmbeddedFile> icon_files();

}  // namespace pelmox::host::embedded
