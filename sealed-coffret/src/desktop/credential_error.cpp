/*
 * Builds CredentialError values and the text each kind shows the page. from_code maps credential
 * manager codes onto kinds: not_found stays not_found, no_such_logon_session means no storage
 * access, and any other code is a platform failure. The reason is set to the code's symbolic name,
 * or for an unknown code its number.
 */
#include "desktop/credential_manager.hpp"

namespace sealed_coffret {
namespace {

std::string code_text(std::uint32_t code) {
    switch (code) {
        case credential_code::invalid_parameter: return "Windows ERROR_INVALID_PARAMETER";
        case credential_code::invalid_flags: return "Windows ERROR_INVALID_FLAGS";
        case credential_code::not_found: return "Windows ERROR_NOT_FOUND";
        case credential_code::no_such_logon_session: return "Windows ERROR_NO_SUCH_LOGON_SESSION";
        case credential_code::bad_username: return "Windows ERROR_BAD_USERNAME";
        // For example, code 5 yields "Windows error code 5".
        default: return "Windows error code " + std::to_string(code);
    }
}

}  // namespace

CredentialError CredentialError::from_code(std::uint32_t code) {
    switch (code) {
        case credential_code::not_found: return {Kind::not_found, code_text(code)};
        case credential_code::no_such_logon_session: return {Kind::no_storage_access, code_text(code)};
        default: return {Kind::platform_failure, code_text(code)};
    }
}

CredentialError CredentialError::no_storage_access(std::string reason) {
    return {Kind::no_storage_access, std::move(reason)};
}

CredentialError CredentialError::platform_failure(std::string reason) {
    return {Kind::platform_failure, std::move(reason)};
}

CredentialError CredentialError::not_answering() { return {Kind::not_answering, "OS key storage is not answering."}; }

// Only no_storage_access and platform_failure get a prefix; the other kinds show their reason as
// is.
std::string CredentialError::text() const {
    switch (kind) {
        case Kind::not_found: return reason;  // never shown: callers answer absent or success
        case Kind::no_storage_access: return "Couldn't access platform storage: " + reason;
        case Kind::platform_failure: return "Platform failure: " + reason;
        case Kind::not_answering: return reason;
    }
    // Reached only for a kind outside the enumerators.
    return reason;
}

}  // namespace sealed_coffret
