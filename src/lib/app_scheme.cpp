/*
 * Answers every request under the app's scheme. handle sends command-path requests on the app host
 * to the command endpoint, which may answer later. It serves every other app-host request from the
 * embedded files, and answers any other host with 404. Either way, the response gets the
 * Content-Security-Policy header just before it reaches the reply.
 */
#include "app_scheme.hpp"

#include <glib.h>

#include <exception>
#include <optional>

#include "bridge_script.hpp"
#include "content_type.hpp"

namespace pelmox::host {

namespace {

// A path GLib cannot unescape yields nullopt, which serve_file answers with 404.
std::optional<std::string> decoded_path(const std::string& path) {
    gchar* decoded = g_uri_unescape_string(path.c_str(), nullptr);
    if (decoded == nullptr) {
        return std::nullopt;
    }
    std::string text(decoded);
    g_free(decoded);
    return text;
}

}  // namespace

SchemeResponse text_response(int status, std::string_view text) {
    return {.status = status,
            .content_type = "text/plain; charset=utf-8",
            .headers = {},
            .body = std::vector<std::uint8_t>(text.begin(), text.end())};
}

std::string app_page_address(std::string_view page) {
    return std::string(app_origin) + "/" + std::string(page);
}

AppScheme::AppScheme(EmbeddedFileSet files, std::string content_security_policy, CommandEndpoint commands)
    : files_(std::move(files)),
      content_security_policy_(std::move(content_security_policy)),
      commands_(std::move(commands)) {}

void AppScheme::handle(SchemeRequest request, const SchemeReply& reply) const {
    // With no endpoint (commands_ empty), command paths fall through to serve_file, which refuses
    // them as a POST (405) or finds no such file (404).
    if (request.host == app_host && request.path.starts_with(command_path_prefix) && commands_) {
        // Reply and policy are captured by copy, so the callback needs nothing from this call when
        // the endpoint answers after handle has returned.
        commands_(std::move(request), [reply, policy = content_security_policy_](SchemeResponse response) {
            response.headers.emplace_back("Content-Security-Policy", policy);
            reply(std::move(response));
        });
        return;
    }
    SchemeResponse response = request.host == app_host ? serve_file(request) : text_response(404, "Not found");
    response.headers.emplace_back("Content-Security-Policy", content_security_policy_);
    reply(std::move(response));
}

SchemeResponse AppScheme::serve_file(const SchemeRequest& request) const {
    // Only GET reads files; anything else gets 405 with an Allow header naming GET.
    if (request.method != "GET") {
        SchemeResponse refused = text_response(405, "Method not allowed");
        refused.headers.emplace_back("Allow", "GET");
        return refused;
    }
    // The site root is the page itself, as with any web server.
    const std::optional<std::string> path = request.path == "/" ? "/index.html" : decoded_path(request.path);
    const EmbeddedFile* file = path ? files_.find(*path) : nullptr;
    if (file == nullptr) {
        return text_response(404, "Not found");
    }
    // decompress throws on damaged data; catching it here still sends an answer, as 500.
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
