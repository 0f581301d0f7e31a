/*
 * Adapts the lock commands to the shared plugin state. Each reads its named string arguments
 * through Arguments, labelled with the command's name, and hands them with the coffret and lock
 * state to the same-named sealed_coffret function. Every reply is null except lock_status, which
 * reports whether a lock password is set and whether the store is unlocked.
 */
#include "commands/lock_commands.hpp"

#include "lib/arguments.hpp"
#include "lock/lock_password.hpp"

namespace sealed_coffret::commands {

nlohmann::json lock_status(PluginState& state, const nlohmann::json&) {
    const LockStatus status = sealed_coffret::lock_status(state.coffret, state.lock);
    // Object keys are written in sorted order, which is the reply's order.
    return {{"hasLockPassword", status.has_lock_password}, {"unlocked", status.unlocked}};
}

nlohmann::json lock_keystore(PluginState& state, const nlohmann::json&) {
    sealed_coffret::lock_keystore(state.lock);
    return nullptr;
}

nlohmann::json set_lock_password(PluginState& state, const nlohmann::json& json) {
    const Arguments args("set_lock_password", json);
    sealed_coffret::set_lock_password(state.coffret, state.lock, args.string("password"));
    return nullptr;
}

// The page sends camelCase names; the old password is passed first and the new one second.
nlohmann::json change_lock_password(PluginState& state, const nlohmann::json& json) {
    const Arguments args("change_lock_password", json);
    const std::string_view old_password = args.string("oldPassword");
    const std::string_view new_password = args.string("newPassword");
    sealed_coffret::change_lock_password(state.coffret, state.lock, old_password, new_password);
    return nullptr;
}

nlohmann::json remove_lock_password(PluginState& state, const nlohmann::json& json) {
    const Arguments args("remove_lock_password", json);
    sealed_coffret::remove_lock_password(state.coffret, state.lock, args.string("password"));
    return nullptr;
}

nlohmann::json unlock_with_password(PluginState& state, const nlohmann::json& json) {
    const Arguments args("unlock_with_password", json);
    sealed_coffret::unlock_with_password(state.coffret, state.lock, args.string("password"));
    return nullptr;
}

}  // namespace sealed_coffret::commands
