#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace pelmox::host {

// The longest address (the whole URI, query and fragment included) of a request under the
// app's scheme. What the page asks for there is a command by its name or an embedded file by
// its path, neither near 100 bytes; what a call carries (a web request's description, the path
// of a file to write) travels in its headers or body. The page sets the address freely, and the
// web view copies the whole of it from the page's process into the host before the host can look
// at it, so each end weighs it before anything else: the page's bridge before it calls, the web
// process extension before a request leaves the page's process, the host's navigation policy
// (which WebKit asks before the page's process sends anything), and the host's scheme handler,
// for a page whose process runs without the extension.
inline constexpr std::size_t longest_address = 4 * 1024;

inline constexpr std::string_view address_too_long_message = "The address sent to the host exceeds its limit of 4 KiB.";

// Whether `address` is within `longest_address`, reading no further into it than one byte past
// the limit.
inline bool address_fits(const char* address) {
    return address == nullptr || strnlen(address, longest_address + 1) <= longest_address;
}

}  // namespace pelmox::host
