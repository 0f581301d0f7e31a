/*
 * Maps a file's path to the content type given to the web view, by matching its last extension,
 * case-insensitively, against a fixed table; a path with no known extension gets a generic byte
 * type.
 */
#include "content_type.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace pelmox::host {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 14> types{{
    {".html", "text/html; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".wasm", "application/wasm"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".webp", "image/webp"},
    {".svg", "image/svg+xml"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
}};

}  // namespace

std::string_view content_type_for(std::string_view path) {
    // Only the part after the last slash is searched for a dot, so a dot in a folder name, as in
    // "/v1.2/app", yields no extension.
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        // The extension keeps its dot and is lowered: "/Logo.PNG" gives ".png" and "image/png",
        // while "/a.tar.gz" tests only ".gz".
        std::string extension(name.substr(dot));
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        for (const auto& [known, type] : types) {
            if (extension == known) {
                return type;
            }
        }
    }
    // Reached with no dot, or with an extension the table lacks.
    return "application/octet-stream";
}

}  // namespace pelmox::host
