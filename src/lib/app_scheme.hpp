#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "command_body.hpp"
#include "embedded_files.hpp"

namespace pelmox::host {

// The app's own secure scheme. Its one host serves the embedded front end, so the page's
// origin is the host itself.
inline constexpr std::string_view app_scheme_name = "pelmox";
inline constexpr std::string_view app_host = "localhost";
inline constexpr std::string_view app_origin = "pelmox://localhost";

// The address of one of the app's pages ("index.html").
std::string app_page_address(std::string_view page);

struct SchemeRequest {
    std::string method;
    std::string host;
    std::string path;  // as sent, percent-encoded, beginning with "/"
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::uint8_t> body;
    // The body's hold on the budget for bodies in flight, if it was read under one.
    BodyShare body_share;
    // Who asked: the label of the window whose web view made the request (empty for a view of
    // no window of the app) and the origin of the page that view shows.
    std::string window;
    std::string page_origin;
};

struct SchemeResponse {
    int status = 200;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::uint8_t> body;
};

// A plain-text answer (error pages, refusals).
SchemeResponse text_response(int status, std::string_view text);

// Receives the answer to one request; it may be called after `handle` has returned.
using SchemeReply = std::function<void(SchemeResponse)>;

// Answers the requests under the command channel's path; it may answer later.
using CommandEndpoint = std::function<void(SchemeRequest, SchemeReply)>;

// Answers every request that the web view makes under the app's scheme. Embedded files are
// answered at once; the page's command channel answers later. Every answer, error pages
// included, carries the page's policy.
class AppScheme {
public:
    AppScheme(EmbeddedFileSet files, std::string content_security_policy, CommandEndpoint commands = {});

    void handle(SchemeRequest request, const SchemeReply& reply) const;

private:
    SchemeResponse serve_file(const SchemeRequest& request) const;

    EmbeddedFileSet files_;
    std::string content_security_policy_;
    CommandEndpoint commands_;
};

}  // namespace pelmox::host
