#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
    std::string path;  // decoded, beginning with "/"
};

struct SchemeResponse {
    int status = 200;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::uint8_t> body;
};

// Receives the answer to one request; it may be called after `handle` has returned.
using SchemeReply = std::function<void(SchemeResponse)>;

// Answers every request that the web view makes under the app's scheme. Embedded files are
// answered at once; an endpoint that answers later (the page's command channel) takes its
// own path prefix here. Every answer, error pages included, carries the page's policy.
class AppScheme {
public:
    AppScheme(EmbeddedFileSet files, std::string content_security_policy);

    void handle(const SchemeRequest& request, const SchemeReply& reply) const;

private:
    SchemeResponse serve_file(const SchemeRequest& request) const;

    EmbeddedFileSet files_;
    std::string content_security_policy_;
};

}  // namespace pelmox::host
