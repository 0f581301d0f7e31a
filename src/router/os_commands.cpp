/*
 * Registers the plugin:os|platform command on a router; every call is answered with the platform
 * name captured when the command is registered.
 */
#include "pelmox/router/os_commands.hpp"

namespace pelmox::router {

void serve_os_commands(Router& router, std::string platform) {
    router.serve("plugin:os|platform", {.handler = [platform = std::move(platform)](Request, Completion complete) {
                                            complete(Json(platform));
                                        }});
}

}  // namespace pelmox::router
