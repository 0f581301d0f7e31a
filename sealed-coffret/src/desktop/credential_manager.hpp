#pragma once

#include "lib/secret.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace sealed_coffret {

// The credential layer the key store is written against: generic credentials addressed
// by target name, with the fields, calls and error codes of a credential manager
// (read, write, delete; a read credential is released by dropping it, which wipes its blob).

// Error codes of that credential manager, which the in-memory manager can report and
// whose texts reach the page.
namespace credential_code {
inline constexpr std::uint32_t invalid_parameter = 87;
inline constexpr std::uint32_t invalid_flags = 1004;
inline constexpr std::uint32_t not_found = 1168;
inline constexpr std::uint32_t no_such_logon_session = 1312;
inline constexpr std::uint32_t bad_username = 2202;
}  // namespace credential_code

enum class CredentialType : std::uint32_t { generic = 1 };
enum class CredentialPersist : std::uint32_t { session = 1, local_machine = 2, enterprise = 3 };

struct Credential {
    CredentialType type = CredentialType::generic;
    std::uint32_t flags = 0;
    std::string target_name;
    std::string comment;
    SecretBytes blob;
    CredentialPersist persist = CredentialPersist::enterprise;
    std::string target_alias;
    std::string user_name;
};

// Why a credential call failed.
struct CredentialError {
    enum class Kind { not_found, no_storage_access, platform_failure, not_answering };

    Kind kind;
    std::string reason;  // the code's text, or the platform's own words

    static CredentialError from_code(std::uint32_t code);
    static CredentialError no_storage_access(std::string reason);
    static CredentialError platform_failure(std::string reason);
    // The storage took longer than its time limit to answer.
    static CredentialError not_answering();

    // The text that reaches the page ("Couldn't access platform storage: …", "Platform failure: …",
    // "OS key storage is not answering.").
    std::string text() const;
};

using CredentialRead = std::variant<Credential, CredentialError>;

class CredentialManager {
public:
    virtual ~CredentialManager() = default;

    // The credential stored under the target name; `not_found` when there is none.
    virtual CredentialRead read(std::string_view target_name) = 0;
    // Creates the credential, or replaces the one with the same target name.
    virtual std::optional<CredentialError> write(const Credential& credential) = 0;
    // `not_found` when there is none.
    virtual std::optional<CredentialError> remove(std::string_view target_name) = 0;
};

}  // namespace sealed_coffret
