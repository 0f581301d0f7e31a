#pragma once

#include <libsoup/soup.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "address_limit.hpp"
#include "app_scheme.hpp"
#include "command_body.hpp"
#include "pelmox/router/router.hpp"

namespace pelmox::host {

// The host end of the page's command bridge (the exchange is described next to the page's
// script, bridge_script.cpp): turns one request under the command path into a call of the
// router, and the router's reply into the answer. A request's body share is held for as long
// as the call keeps what was sent: its bytes until it is answered, or, for JSON, what the
// parsed arguments take, the text itself being wiped and freed at once. Used on the interface
// thread only.
class CommandChannel {
public:
    // `app_origins` are the origins of the app's pages as the router knows them. Pages of one
    // that is not the app's own scheme (the development server) call across origins, so
    // their requests are answered with the CORS headers that let the page read the answer.
    CommandChannel(const router::Router& router, std::vector<std::string> app_origins);

    void handle(SchemeRequest request, const SchemeReply& reply) const;

private:
    std::vector<std::pair<std::string, std::string>> cross_origin_headers(const SchemeRequest& request) const;

    const router::Router& router_;
    std::vector<std::string> app_origins_;
};

// The answer to a request whose address is longer than `longest_address`, reading no further
// into it than that; none for one within it. A call of the page's bridge (a POST) is refused
// as calls are, anything else (a page's GET) as "URI Too Long". The host's own check, for a
// page whose process runs without the web process extension.
std::optional<SchemeResponse> address_refusal(const char* address, std::string_view method);

// What the headers of one request under the app's scheme may hold, names and values counted,
// and how many there may be. A call of the page's bridge carries a few hundred bytes of the
// bridge's and the web view's own, and its options: a file's path, or a web request's
// description (its address and headers, the web client's 16 KiB of headers at most, up to
// three times longer once URI-encoded). Held while a call waits, by the web view and here.
inline constexpr std::size_t largest_call_headers = 64 * 1024;
inline constexpr std::size_t most_call_headers = 100;

inline constexpr std::string_view call_headers_too_large_message =
    "The headers sent to the host exceed its limit of 64 KiB (or 100 headers) for one call.";

// Whether a request's headers are within the limits above, counted where the web view holds
// them, so that a request past them is refused before any is copied and before its body is
// looked at.
bool headers_fit(SoupMessageHeaders* headers);

// What the host does with a request's body, decided from its method, address and headers
// alone, before the web view is asked for the body. The web view cannot hand over a body that
// holds a Blob (asking for it ends the program), and only the sender knows what a body holds,
// so only the calls of the page's own bridge, which sends text or bytes and proves itself with
// `call_token`, have theirs read (limited by their kind, with the length the bridge declared:
// one that is no number counts as none). Any other POST to the command path is refused unread;
// every other request is answered without its body, which none of them needs.
struct LeaveBody {};
using BodyIntake = std::variant<LeaveBody, BodyRules, BodyRefusal>;
BodyIntake body_intake(const SchemeRequest& request, std::string_view call_token);

// The origin the router checks for a request: the page's, unless the request itself names
// another (a document of another origin than the page the view shows), which then matches
// no grant.
std::string calling_origin(const SchemeRequest& request);

}  // namespace pelmox::host
