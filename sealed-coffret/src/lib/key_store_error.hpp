#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace sealed_coffret {

// The one error of the key store. Its text is what the page receives, verbatim, as the
// rejection message of its call; it never contains a secret.
class KeyStoreError : public std::exception {
public:
    enum class Kind {
        io,
        keyring,
        reserved_key,
        unsupported_platform,
        locked,
        no_lock_password_set,
        lock_password_already_set,
        weak_password,
        auth_failed,
        too_many_attempts,
    };

    static KeyStoreError io(std::string text);
    // `text` is the credential-store error's own text, passed on unchanged.
    static KeyStoreError keyring(std::string text);
    static KeyStoreError reserved_key(std::string_view key);
    static KeyStoreError unsupported_platform();
    static KeyStoreError locked();
    static KeyStoreError no_lock_password_set();
    static KeyStoreError lock_password_already_set();
    static KeyStoreError weak_password();
    static KeyStoreError auth_failed();
    static KeyStoreError too_many_attempts();

    Kind kind() const noexcept { return kind_; }
    const std::string& text() const noexcept { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    KeyStoreError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    Kind kind_;
    std::string text_;
};

}  // namespace sealed_coffret
