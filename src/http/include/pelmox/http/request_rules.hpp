#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pelmox/allow_list.hpp"

namespace pelmox::http {

using Header = std::pair<std::string, std::string>;

// A request the host will not send. Its message is what the page receives; it names a
// header but never holds a header value or a body, which may carry a key.
class RequestRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The method as sent: the standard methods in upper case, any other token as given. Throws
// RequestRefused for a method that is no token or that browsers never send (CONNECT, TRACE,
// TRACK).
std::string checked_method(std::string_view method);

// Throws RequestRefused for a header the page may not set: a name that is no token, one that
// would change the request's framing or target (Host, Content-Length, Transfer-Encoding,
// Connection and the like), one that tells the server the client's address, host or scheme
// (Forwarded, X-Forwarded-*, X-Real-IP, Via and their kin), or a value holding CR, LF, NUL or
// another control character. Names compare as servers may read them, with "_" and other
// punctuation taken for "-".
void check_request_header(std::string_view name, std::string_view value);

// What the page's headers for one request may hold, names and values counted: each header
// within what servers take in one header line (8 KiB is the common limit), all of them within
// the head that Node's server takes whole (16 KiB), and no more headers than a server commonly
// takes (100). A provider's request carries well under 1 KiB: its key, a version and a type.
// So an open request holds a few KiB of headers, whatever the page sends.
inline constexpr std::size_t largest_request_header = 8 * 1024;
inline constexpr std::size_t largest_request_headers = 16 * 1024;
inline constexpr std::size_t most_request_headers = 100;

// Throws RequestRefused for headers past the limits above, before any is looked at further,
// and then for the first header that check_request_header refuses.
void check_request_headers(const std::vector<Header>& headers);

// Headers that carry credentials: dropped when a redirect leaves the origin.
bool is_credential_header(std::string_view name);

// Headers that describe the request body: dropped with it when a redirect turns into a GET.
bool is_body_header(std::string_view name);

bool is_redirect_status(long status);

// The method of the next hop after a redirect with `status`, and whether the body follows:
// 303 turns everything but HEAD into GET, 301 and 302 turn POST into GET, 307 and 308 keep both.
struct NextHop {
    std::string method;
    bool keeps_body;
};
NextHop next_hop(long status, std::string_view method);

// Why the redirect from `from` to `to` is not followed, or nothing when it may be: the target
// must be on the list, and a redirect never leaves HTTPS for HTTP.
std::optional<std::string> redirect_refusal(const config::WebUrl& from, const config::WebUrl& to,
                                            const config::HttpAllowList& allow_list);

// The standard reason phrase of a status (HTTP/2 replies carry none), or "".
std::string_view reason_phrase(long status);

}  // namespace pelmox::http
