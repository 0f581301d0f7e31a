#pragma once

#include <cstddef>

namespace pelmox::http::loopback {

// The resident memory of this process (VmRSS), in bytes.
std::size_t resident_bytes();

}  // namespace pelmox::http::loopback
