#pragma once

#include "commands/item_commands.hpp"
#include "commands/lock_commands.hpp"
#include "lib/plugin_state.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace sealed_coffret::testing_support {

using nlohmann::json;
using Command = json (*)(PluginState&, const json&);

// Plugin state over in-memory credentials and a manual clock, with the commands'
// replies as JSON text and their failures as the error text.
class CommandTest : public testing::Test {
protected:
    std::string ok(Command command, const json& args = json::object()) {
        try {
            return command(state(), args).dump();
        } catch (const KeyStoreError& error) {
            ADD_FAILURE() << "unexpected failure: " << error.text();
            return "";
        }
    }
    std::string fails(Command command, const json& args = json::object()) {
        return error_text([&] { command(state(), args); });
    }

    // Starts the program again over the same credentials: locked, no failures.
    void restart() { current = start(); }

    PluginState& state() { return *current; }

    std::string status() { return ok(commands::lock_status); }

    std::shared_ptr<MemoryCredentialManager> manager = std::make_shared<MemoryCredentialManager>();
    ManualClock clock;
    std::unique_ptr<PluginState> current = start();

private:
    std::unique_ptr<PluginState> start() {
        return std::unique_ptr<PluginState>(new PluginState{SealedCoffret(app_identifier, manager), LockState(clock.source())});
    }
};

inline const std::string locked = "the keystore is locked; call unlockWithPassword() first";
inline const std::string incorrect = "incorrect password";
inline const std::string no_lock_password = "no lock password has been set; call setLockPassword() first";

}  // namespace sealed_coffret::testing_support
