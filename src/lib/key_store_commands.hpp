#pragma once

#include "lib/plugin.hpp"
#include "pelmox/router/router.hpp"

namespace pelmox::host {

// Serves the key store's commands that this host implements (the three item commands the
// page calls; the lock commands are never granted) through `key_store`, which must outlive
// every call.
void serve_key_store_commands(router::Router& router, sealed_coffret::Plugin& key_store);

}  // namespace pelmox::host
