/*
 * Routes command names to their bodies and runs them, either queued on the plugin's TaskRunner by
 * invoke or on the caller's thread by call. Both paths look the name up in a fixed table. They
 * then pass the shared PluginState and the JSON arguments through run, which turns the reply or
 * any thrown error into a CommandResult and wipes the argument strings on every exit.
 */
#include "lib/plugin.hpp"

#include "commands/item_commands.hpp"
#include "commands/lock_commands.hpp"
#include "desktop/call_start.hpp"
#include "desktop/secret_service_credential_manager.hpp"
#include "lib/arguments.hpp"
#include "lib/key_store_error.hpp"

#include <array>
#include <utility>

namespace sealed_coffret {
namespace {

using CommandBody = nlohmann::json (*)(PluginState&, const nlohmann::json&);

// The array's size must match the entry count; a lookup walks the entries in order and the first
// matching name wins.
constexpr std::array<std::pair<std::string_view, CommandBody>, 9> command_table = {{
    {"get_item", commands::get_item},
    {"set_item", commands::set_item},
    {"delete_item", commands::delete_item},
    {"lock_status", commands::lock_status},
    {"lock_keystore", commands::lock_keystore},
    {"set_lock_password", commands::set_lock_password},
    {"change_lock_password", commands::change_lock_password},
    {"remove_lock_password", commands::remove_lock_password},
    {"unlock_with_password", commands::unlock_with_password},
}};

CommandBody find_command(std::string_view command) {
    for (const auto& [name, body] : command_table) {
        if (name == command) return body;
    }
    // Null means no such command, and invoke and call then refuse before anything is queued or
    // run.
    return nullptr;
}

// Argument strings hold values and passwords: wipe them once the command is done.
void wipe_strings(nlohmann::json& args) {
    // Only direct string members of an object are wiped; nested values and non-object arguments
    // are left as they are.
    if (!args.is_object()) return;
    for (auto& value : args) {
        if (value.is_string()) {
            auto& text = value.get_ref<std::string&>();
            OPENSSL_cleanse(text.data(), text.size());
        }
    }
}

// The body runs first and the wipe follows on each exit path, the success return and each of the
// three catches alike.
CommandResult run(PluginState& state, CommandBody body, nlohmann::json& args) {
    try {
        auto reply = body(state, args);
        wipe_strings(args);
        return CommandResult::success(std::move(reply));
    } catch (const KeyStoreError& error) {
        wipe_strings(args);
        return CommandResult::failure(error.text());
    } catch (const ArgumentError& error) {
        wipe_strings(args);
        return CommandResult::failure(error.what());
    } catch (const std::exception& error) {
        // Never reached by the commands' own failures; keeps the host alive on resource exhaustion.
        wipe_strings(args);
        return CommandResult::failure(error.what());
    }
}

std::shared_ptr<CredentialManager> credentials_or_default(std::shared_ptr<CredentialManager> credentials) {
    if (credentials) return credentials;
    return std::make_shared<SecretServiceCredentialManager>();
}

}  // namespace

// Members are built in declaration order, so state_ exists before tasks_ starts its threads; a
// null clock falls back to MonotonicClock::now.
Plugin::Plugin(PluginOptions options)
    : state_{SealedCoffret(std::move(options.app_identifier), credentials_or_default(std::move(options.credentials))),
             LockState(options.clock ? std::move(options.clock) : MonotonicClock::now)},
      tasks_(options.task_threads) {}

Plugin::~Plugin() = default;

bool Plugin::has_command(std::string_view command) { return find_command(command) != nullptr; }

bool Plugin::invoke(std::string_view command, nlohmann::json args, std::function<void(CommandResult)> done) {
    const CommandBody body = find_command(command);
    if (!body) return false;
    // The arguments and callback move into the task; the time of posting, not of running, is
    // captured and handed to CallStart on the worker thread.
    tasks_.post([this, body, args = std::move(args), done = std::move(done),
                 made = CallStart::Clock::now()]() mutable {
        const CallStart start(made);
        done(run(state_, body, args));
    });
    return true;
}

std::optional<CommandResult> Plugin::call(std::string_view command, nlohmann::json args) {
    const CommandBody body = find_command(command);
    if (!body) return std::nullopt;
    return run(state_, body, args);
}

}  // namespace sealed_coffret
