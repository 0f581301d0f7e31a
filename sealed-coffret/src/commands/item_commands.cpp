/*
 * Handles the page's item commands on the shared plugin state. Each parses its arguments, refuses
 * the reserved key, then branches on the requireAuth method. A "none" item is stored as given, a
 * "password" item is encrypted with the lock state before writing and decrypted after reading, and
 * an "os" item is refused as unsupported.
 */
#include "commands/item_commands.hpp"

#include "lib/arguments.hpp"
#include "lib/key_store_error.hpp"
#include "lock/item_cipher.hpp"

namespace sealed_coffret::commands {
namespace {

// An absent value becomes JSON null rather than a missing field, so every reply has a value key.
nlohmann::json value_reply(const std::optional<SecretText>& value) {
    return {{"value", value ? nlohmann::json(std::string(value->view())) : nlohmann::json(nullptr)}};
}

}  // namespace

nlohmann::json get_item(PluginState& state, const nlohmann::json& json) {
    const Arguments args("get_item", json);
    const std::string_view key = args.string("key");
    const AuthMethod auth = args.require_auth();
    check_reserved_key(key);
    switch (auth) {
        case AuthMethod::none: return value_reply(state.coffret.read(key));
        case AuthMethod::os: throw KeyStoreError::unsupported_platform();
        // The lock must be open before reading; an absent key then answers null without any
        // decryption.
        case AuthMethod::password: {
            require_unlocked(state.lock);
            const auto stored = state.coffret.read(key);
            if (!stored) return value_reply(std::nullopt);
            return value_reply(decrypt_item(state.lock, stored->view()));
        }
    }
    // Reached only if auth holds a value outside the enumerators.
    return nullptr;
}

nlohmann::json set_item(PluginState& state, const nlohmann::json& json) {
    const Arguments args("set_item", json);
    const std::string_view key = args.string("key");
    const std::string_view value = args.string("value");
    const AuthMethod auth = args.require_auth();
    check_reserved_key(key);
    switch (auth) {
        case AuthMethod::none: state.coffret.write(key, value); break;
        case AuthMethod::os: throw KeyStoreError::unsupported_platform();
        case AuthMethod::password: state.coffret.write(key, encrypt_item(state.lock, value)); break;
    }
    return nullptr;
}

nlohmann::json delete_item(PluginState& state, const nlohmann::json& json) {
    const Arguments args("delete_item", json);
    const std::string_view key = args.string("key");
    const AuthMethod auth = args.require_auth();
    check_reserved_key(key);
    // An "os" item cannot exist here, so a delete of one is refused like its get and set
    // rather than reported as done.
    if (auth == AuthMethod::os) throw KeyStoreError::unsupported_platform();
    // A "password" item can be deleted while the store is locked.
    state.coffret.remove(key);
    return nullptr;
}

}  // namespace sealed_coffret::commands
