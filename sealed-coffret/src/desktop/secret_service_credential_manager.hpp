#pragma once

#include "desktop/credential_manager.hpp"

#include <chrono>
#include <memory>

namespace sealed_coffret {

// Credentials as items of the Secret Service (gnome-keyring and the like), the
// OS-protected store of Linux desktops. Items live in the default collection, which is
// kept on disk; the session collection is never used, and a missing Secret Service, a
// missing or locked default collection fail as "no storage access" rather than falling
// back to anything else.
//
// One thread of its own makes every Secret Service call, one after the other, with its
// own main context; the calls below wait for it, so they must not be made on a UI thread.
// It connects on the first call, and again after a failed one.
//
// A service that does not answer (a frozen daemon) would otherwise hold every call for
// D-Bus's own time-out of 25 s, each one queued behind the last: each call here gets
// `answer_limit` from the moment it is made (the page call's start, see CallStart), then fails
// as not answering. Once a call went unanswered, the service counts as not answering: other
// calls fail at once while a single one probes it, until an answer comes.
class SecretServiceCredentialManager final : public CredentialManager {
public:
    static constexpr std::chrono::milliseconds default_answer_limit{5000};

    explicit SecretServiceCredentialManager(std::chrono::milliseconds answer_limit = default_answer_limit);
    ~SecretServiceCredentialManager() override;

    CredentialRead read(std::string_view target_name) override;
    std::optional<CredentialError> write(const Credential& credential) override;
    std::optional<CredentialError> remove(std::string_view target_name) override;

private:
    class Worker;
    std::unique_ptr<Worker> worker_;
};

}  // namespace sealed_coffret
