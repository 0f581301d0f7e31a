#pragma once

#include "lib/plugin_state.hpp"

#include <nlohmann/json.hpp>

namespace sealed_coffret::commands {

// get_item {key, requireAuth} → {value: string or null}
nlohmann::json get_item(PluginState& state, const nlohmann::json& args);
// set_item {key, value, requireAuth} → null
nlohmann::json set_item(PluginState& state, const nlohmann::json& args);
// delete_item {key, requireAuth} → null
nlohmann::json delete_item(PluginState& state, const nlohmann::json& args);

}  // namespace sealed_coffret::commands
