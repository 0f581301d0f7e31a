#pragma once

#include "desktop/credential_manager.hpp"

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>

namespace sealed_coffret {

// Credentials kept in memory, for tests. It can be told to fail a kind of call with a
// credential-manager error code, and lets a test place or inspect credentials the way
// another program would.
class MemoryCredentialManager final : public CredentialManager {
public:
    enum class Call { read, write, remove };

    CredentialRead read(std::string_view target_name) override;
    std::optional<CredentialError> write(const Credential& credential) override;
    std::optional<CredentialError> remove(std::string_view target_name) override;

    // Every later call of that kind fails with `code` until `clear_failures`.
    void fail(Call call, std::uint32_t code);
    void clear_failures();

    void put(Credential credential);
    std::optional<Credential> find(std::string_view target_name) const;
    std::size_t size() const;
    std::size_t calls() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, Credential, std::less<>> credentials_;
    std::map<Call, std::uint32_t> failures_;
    std::size_t calls_ = 0;
};

}  // namespace sealed_coffret
