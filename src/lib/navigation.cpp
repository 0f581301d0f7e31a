/*
 * Decides which addresses the web view may show or hand to the desktop browser, and computes
 * normalised origins, all by parsing with GLib's GUri. is_app_address compares scheme, host and
 * port against each app origin. may_show adds the length limit and keeps the command channel's
 * path out. opens_in_browser admits only user-initiated http or https addresses in visible ASCII.
 */
#include "navigation.hpp"

#include <glib.h>

#include <algorithm>
#include <memory>
#include <string>

#include "address_limit.hpp"
#include "bridge_script.hpp"

namespace pelmox::host {

namespace {

using UriPtr = std::unique_ptr<GUri, decltype(&g_uri_unref)>;

// Holds null when GLib cannot parse the text; the unique_ptr then calls no deleter.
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

std::string origin_of(std::string_view address) {
    const UriPtr parsed = parse(address);
    if (!parsed || g_uri_get_host(parsed.get()) == nullptr || *g_uri_get_host(parsed.get()) == '\0' ||
        g_uri_get_userinfo(parsed.get()) != nullptr) {
        return {};
    }
    std::string origin = std::string(g_uri_get_scheme(parsed.get())) + "://" + g_uri_get_host(parsed.get());
    if (const int port = g_uri_get_port(parsed.get()); port != -1) {
        origin += ":" + std::to_string(port);
    }
    gchar* lower = g_ascii_strdown(origin.c_str(), -1);
    origin = lower;
    g_free(lower);
    return origin;
}

std::string page_origin(const char* address) {
    const std::string_view shown = address_up_to_limit(address);
    // An over-long address gets the empty origin, the same as an address without a host.
    return address_fits(shown) ? origin_of(shown) : std::string();
}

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

bool opens_in_browser(std::string_view address, bool user_gesture) {
    // An address the web view hands on is in its written form: visible ASCII only, so no
    // blank, control character or raw Unicode can change what the browser opens.
    const auto written = [](std::string_view text) {
        // Space and control characters fail the first test, and DEL fails the second. Bytes of
        // 0x80 and up fail one of the two tests whether char is signed or not.
        return std::ranges::all_of(text, [](char c) { return c > ' ' && c < '\x7f'; });
    };
    if (!user_gesture || !address_fits(address, longest_browser_address) || !written(address)) {
        return false;
    }
    // Encoded, so that the check sees the address exactly as the browser will get it.
    const std::string owned(address);
    const UriPtr parsed{g_uri_parse(owned.c_str(), G_URI_FLAGS_ENCODED, nullptr), &g_uri_unref};
    if (!parsed || g_uri_get_userinfo(parsed.get()) != nullptr || g_uri_get_host(parsed.get()) == nullptr ||
        *g_uri_get_host(parsed.get()) == '\0') {
        return false;
    }
    const char* scheme = g_uri_get_scheme(parsed.get());
    return g_ascii_strcasecmp(scheme, "https") == 0 || g_ascii_strcasecmp(scheme, "http") == 0;
}

bool may_show(std::string_view address, std::span<const std::string> app_origins) {
    if (!address_fits(address) || !is_app_address(address, app_origins)) {
        return false;
    }
    const UriPtr parsed = parse(address);
    // The parse succeeds here because is_app_address has just parsed the same text.
    return !std::string_view(g_uri_get_path(parsed.get())).starts_with(command_path_prefix);
}

}  // namespace pelmox::host
