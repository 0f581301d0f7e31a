#pragma once

#include "desktop/credential_storage.hpp"
#include "lock/lock_state.hpp"

namespace sealed_coffret {

// The two state objects made at set-up, shared by every command until the plugin ends.
struct PluginState {
    SealedCoffret coffret;
    LockState lock;
};

}  // namespace sealed_coffret
