#pragma once

#include "lib/plugin_state.hpp"

#include <nlohmann/json.hpp>

namespace sealed_coffret::commands {

// lock_status {} → {hasLockPassword, unlocked}
nlohmann::json lock_status(PluginState& state, const nlohmann::json& args);
// lock_keystore {} → null
nlohmann::json lock_keystore(PluginState& state, const nlohmann::json& args);
// set_lock_password {password} → null
nlohmann::json set_lock_password(PluginState& state, const nlohmann::json& args);
// change_lock_password {oldPassword, newPassword} → null
nlohmann::json change_lock_password(PluginState& state, const nlohmann::json& args);
// remove_lock_password {password} → null
nlohmann::json remove_lock_password(PluginState& state, const nlohmann::json& args);
// unlock_with_password {password} → null
nlohmann::json unlock_with_password(PluginState& state, const nlohmann::json& args);

}  // namespace sealed_coffret::commands
