#include "app_scheme.hpp"

#include <exception>

#include "content_type.hpp"

namespace pelmox::host {

namespace {

SchemeResponse text_response(int status, std::string_view text) {
    return {.status = status,
            .content_type = "text/plain; charset=utf-8",
            .headers = {},
            .body = std::vector<std::uint8_t>(text.begin(), text.end())};
}

}  // namespace

std::string app_page_address(std::string_view page) {
    return std::string(app_origin) + "/" + std::string(page);
}

AppScheme::AppScheme(EmbeddedFileSet files, std::string content_security_policy)
    : files_(std::move(files)), content_security_policy_(std::move(content_security_policy)) {}

void AppScheme::handle(const SchemeRequest& request, const SchemeReply& reply) const {
    SchemeResponse response = request.host == app_host ? serve_file(request) : text_response(404, "Not found");
    response.headers.emplace_back("Content-Security-Policy", content_security_policy_);
    reply(std::move(response));
}

SchemeResponse AppScheme::serve_file(const SchemeRequest& request) const {
    if (request.method != "GET") {
        SchemeResponse refused = text_response(405, "Method not allowed");
        refused.headers.emplace_back("Allow", "GET");
        return refused;
    }
    // The site root is the page itself, as with any web server.
    const std::string_view path = request.path == "/" ? std::string_view("/index.html") : request.path;
    const EmbeddedFile* file = files_.find(path);
    if (file == nullptr) {
        return text_response(404, "Not found");
    }
    try {
        return {.status = 200,
                .content_type = std::string(content_type_for(file->path)),
                .headers = {},
                .body = EmbeddedFileSet::decompress(*file)};
    } catch (const std::exception&) {
        return text_response(500, "Damaged embedded file");
    }
}

}  // namespace pelmox::host
