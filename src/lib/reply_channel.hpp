#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pelmox::host {

// The host's end of the reply channel (reply_channel_protocol.hpp). Used on the interface
// thread only.

// Loads the web process extension, from the folder beside the running program, into every web
// process of `web_context`, serving pages of `app_origins` only. Without the folder nothing is
// loaded and every reply takes the app's scheme.
void load_reply_extension(WebKitWebContext* web_context, const std::vector<std::string>& app_origins);

// Lets `view` send byte replies by the channel once its web process has announced the extension
// (of this host's version), until that process ends.
void attach_reply_channel(WebKitWebView* view);

// Sends `bytes` as the reply under `reply_id` by the channel of `view`, taking them; false,
// leaving them, when the view has no channel.
bool send_reply(WebKitWebView* view, std::string_view reply_id, std::vector<std::uint8_t>& bytes);

}  // namespace pelmox::host
