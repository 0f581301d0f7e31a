#pragma once

#include "desktop/credential_manager.hpp"
#include "lib/plugin_state.hpp"
#include "lib/task_runner.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace sealed_coffret {

// What a command answers: its JSON reply, or the one message string that rejects the call.
struct CommandResult {
    bool ok = false;
    nlohmann::json reply;  // when ok: an object or null
    std::string error;     // when not ok

    static CommandResult success(nlohmann::json reply) { return {true, std::move(reply), {}}; }
    static CommandResult failure(std::string error) { return {false, nullptr, std::move(error)}; }
};

struct PluginOptions {
    // The application identifier; the service name is made from it.
    std::string app_identifier{};
    // Where items are stored; none means the Secret Service.
    std::shared_ptr<CredentialManager> credentials{};
    // Monotonic time for the password back-off.
    std::function<MonotonicClock::time_point()> clock = MonotonicClock::now;
    // Threads that run commands, so a slow password check does not hold up item commands.
    unsigned task_threads = 4;
};

// The key-store host plugin "sealed-coffret". The host's command router hands it calls
// addressed "plugin:sealed-coffret|<command>" after its permission check, with the
// command's JSON object of arguments.
//
// Commands: get_item, set_item, delete_item, lock_status, lock_keystore,
// set_lock_password, change_lock_password, remove_lock_password, unlock_with_password.
class Plugin {
public:
    static constexpr std::string_view name = "sealed-coffret";

    // Set-up cannot fail: storage is first reached by the first command.
    explicit Plugin(PluginOptions options);
    ~Plugin();  // lets started commands finish
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    static bool has_command(std::string_view command);

    // Starts the command on the plugin's own threads and returns at once, so the UI
    // thread may call it; `done` runs later on one of those threads, exactly once.
    // False, and `done` is never called, when the plugin has no such command (the
    // router then answers with its own "not found" error).
    bool invoke(std::string_view command, nlohmann::json args, std::function<void(CommandResult)> done);

    // Runs the command on the calling thread, which waits for storage and key derivation:
    // never call it on the UI thread. None when the plugin has no such command.
    std::optional<CommandResult> call(std::string_view command, nlohmann::json args);

private:
    PluginState state_;
    TaskRunner tasks_;  // last member: its threads stop before the state goes
};

}  // namespace sealed_coffret
