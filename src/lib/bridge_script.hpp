#pragma once

#include <string>
#include <string_view>

namespace pelmox::host {

// The page's command bridge travels over the app's own scheme; bridge_script.cpp describes the
// exchange. These are the names both ends share.

// Calls are POSTed to this path on the app's origin, followed by the URI-encoded command name.
inline constexpr std::string_view command_path_prefix = "/__command/";

// A call option header "name: value" travels as the request header prefix + name, so that the
// page's names can never clash with the headers the web view sets itself.
inline constexpr std::string_view call_option_header_prefix = "Pelmox-Option-";

// Every call of the page's bridge carries the host's call token, made afresh at each start and
// known only to the bridge, which keeps it out of the page's reach. A call without it is
// refused with the message below, its body unread.
inline constexpr std::string_view call_token_header = "Pelmox-Call-Token";
inline constexpr std::string_view unbridged_call_message = "Only the app's command bridge may call the host.";

// The length in bytes of the call's body, which the host refuses before reading when it is too
// large and otherwise reads into one buffer of that size.
inline constexpr std::string_view body_length_header = "Pelmox-Body-Length";

// Set on an answer whose bytes took the reply channel (reply_channel_protocol.hpp), to the
// id they arrive under; the answer itself is empty then.
inline constexpr std::string_view reply_by_channel_header = "Pelmox-Reply";
// The page's function that the reply channel hands each such reply to: (call id, ArrayBuffer),
// or (call id, null) when the bytes could not be handed over, which fails the call with:
inline constexpr std::string_view reply_receiver_global = "__PELMOX_REPLY__";
inline constexpr std::string_view reply_not_delivered_message = "The host's reply could not be handed to the page.";

// The status of every refused or failed call; its body is the message, as plain text.
inline constexpr int command_failure_status = 400;

inline constexpr std::string_view json_content_type = "application/json";
inline constexpr std::string_view bytes_content_type = "application/octet-stream";

// The globals the page reads: the runtime flag and the bridge holding `invoke`.
inline constexpr std::string_view native_flag_global = "__PELMOX_NATIVE__";
inline constexpr std::string_view bridge_global = "__PELMOX_IPC__";

// A new call token: 32 random bytes from the system's generator, as hexadecimal text.
std::string new_call_token();

// The start-up script that gives the app's pages the runtime flag and `invoke`, whose calls
// carry `call_token`.
std::string command_bridge_script(std::string_view call_token);

}  // namespace pelmox::host
