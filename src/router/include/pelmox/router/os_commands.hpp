#pragma once

#include <string>

#include "pelmox/router/router.hpp"

namespace pelmox::router {

// Serves `plugin:os|platform`, which answers `platform` (the platform name of the host's OS
// information, "linux" on this build). The page reads the same name from the injected OS
// information instead, so this is its only OS query.
void serve_os_commands(Router& router, std::string platform);

}  // namespace pelmox::router
