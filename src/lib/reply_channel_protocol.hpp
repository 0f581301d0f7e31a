#pragma once

#include <cstdint>
#include <string_view>

namespace pelmox::host {

// The web view reads an answer on the app's scheme in small pieces, one message between its
// processes for each, which holds a download through the page to a few MiB/s. Byte replies
// therefore take a second way when they can: a user message from the host to the page's web
// process with the bytes in a memory file, which the host's web process extension there turns
// into one ArrayBuffer and hands to the page's bridge. These are the names both ends share.

// The extension, loaded into the web process of a page: "ready" (u version), from the page to
// the view, once for each page it serves.
inline constexpr std::string_view reply_channel_ready_message = "pelmox-reply-channel-ready";
// The host's byte reply to one call: "reply" (s reply id, t length), from the view to the page,
// with one file descriptor: a memory file holding the bytes.
inline constexpr std::string_view reply_channel_reply_message = "pelmox-reply";
// Both ends must speak the same version; a host never uses an extension of another.
inline constexpr std::uint32_t reply_channel_version = 1;

// The folder of the extension module, beside the program.
inline constexpr std::string_view reply_extension_folder_name = "webkit-extension";

}  // namespace pelmox::host
