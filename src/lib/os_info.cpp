/*
 * Gathers this machine's operating-system facts and turns them into a start-up script that
 * publishes them to the page as a frozen, read-only global.
 */
#include "os_info.hpp"

#include <glib.h>
#include <sys/utsname.h>

#include <nlohmann/json.hpp>

namespace pelmox::host {

OsInfo current_os_info() {
    utsname system{};
    const bool named = uname(&system) == 0;
    gchar* version = g_get_os_info(G_OS_INFO_KEY_VERSION_ID);
    // The version is the distribution's VERSION_ID when GLib finds one, else the kernel release
    // from uname, else "unknown". The strings are copied, so version is freed just after.
    OsInfo info{
        .eol = "\n",
        .os_type = "linux",
        .platform = "linux",
        .family = "unix",
        .version = version != nullptr ? version : (named ? system.release : "unknown"),
        .arch = named ? system.machine : "unknown",
        .exe_extension = "",
    };
    g_free(version);
    return info;
}

std::string os_info_script(const OsInfo& info) {
    // An ordered object keeps the keys in this order in the script, and dump with ensure_ascii
    // escapes every non-ASCII character.
    const nlohmann::ordered_json value = {
        {"eol", info.eol},
        {"osType", info.os_type},
        {"platform", info.platform},
        {"family", info.family},
        {"version", info.version},
        {"arch", info.arch},
        {"exeExtension", info.exe_extension},
    };
    // dump() escapes every character that could end the script early, so machine values are
    // only ever data.
    return "Object.defineProperty(window, \"" + std::string(os_info_global) + "\", {value: Object.freeze(" +
           value.dump(-1, ' ', true) + "), writable: false, configurable: false, enumerable: false});";
}

Plugin os_plugin() {
    return {.name = "os", .init_scripts = {os_info_script(current_os_info())}};
}

}  // namespace pelmox::host
