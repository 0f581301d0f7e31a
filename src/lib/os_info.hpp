#pragma once

#include <string>
#include <string_view>

#include "plugin.hpp"

namespace pelmox::host {

// The global through which the page reads the operating-system information.
inline constexpr std::string_view os_info_global = "__PELMOX_OS__";

struct OsInfo {
    std::string eol;
    std::string os_type;
    std::string platform;
    std::string family;
    std::string version;
    std::string arch;
    std::string exe_extension;
};

// This machine, read when the host starts.
OsInfo current_os_info();

// A start-up script that defines the read-only global `os_info_global` holding `info`.
std::string os_info_script(const OsInfo& info);

// The operating-system plugin: its start-up script, filled in for this machine.
Plugin os_plugin();

}  // namespace pelmox::host
