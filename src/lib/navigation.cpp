#include "navigation.hpp"

#include <glib.h>

#include <memory>

namespace pelmox::host {

namespace {

using UriPtr = std::unique_ptr<GUri, decltype(&g_uri_unref)>;

UriPtr parse(std::string_view text) {
    const std::string owned(text);
    return {g_uri_parse(owned.c_str(), G_URI_FLAGS_NONE, nullptr), &g_uri_unref};
}

bool same_origin(GUri* address, GUri* origin) {
    return g_ascii_strcasecmp(g_uri_get_scheme(address), g_uri_get_scheme(origin)) == 0 &&
           g_uri_get_host(address) != nullptr && g_uri_get_host(origin) != nullptr &&
           g_ascii_strcasecmp(g_uri_get_host(address), g_uri_get_host(origin)) == 0 &&
           g_uri_get_port(address) == g_uri_get_port(origin);
}

}  // namespace

bool is_app_address(std::string_view address, std::span<const std::string> app_origins) {
    const UriPtr parsed = parse(address);
    if (!parsed || g_uri_get_userinfo(parsed.get()) != nullptr) {
        return false;
    }
    for (const std::string& origin : app_origins) {
        const UriPtr allowed = parse(origin);
        if (allowed && same_origin(parsed.get(), allowed.get())) {
            return true;
        }
    }
    return false;
}

}  // namespace pelmox::host
