#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelmox::config {

// How much of what the page sent a message repeats back to it. Refusals that name a command, a
// URL, a path or a header go back to the page whole, and the page may send megabytes: they name
// only the start, which is enough to tell what was refused.
inline constexpr std::size_t longest_echo = 256;  // bytes
inline constexpr std::string_view echo_cut_marker = "…";

// `sent` itself when it has at most `longest_echo` bytes; otherwise its first `longest_echo`
// bytes, short of a UTF-8 character the cut would split, followed by `echo_cut_marker`.
std::string echoed(std::string_view sent);

}  // namespace pelmox::config
