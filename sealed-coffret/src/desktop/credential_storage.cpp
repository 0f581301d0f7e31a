/*
 * Stores the page's key-value items as generic credentials through a CredentialManager. After
 * length and NUL checks, each key becomes a target name of the key, a dot and the service name.
 * Values travel as UTF-16LE blobs converted from and to UTF-8. A missing credential reads as no
 * value and deletes as success; other credential errors become keyring KeyStoreErrors carrying the
 * error's page text.
 */
#include "desktop/credential_storage.hpp"

#include "desktop/utf16.hpp"
#include "lib/key_store_error.hpp"

#include <variant>

namespace sealed_coffret {
namespace {

KeyStoreError too_long(std::string_view field, std::size_t limit) {
    return KeyStoreError::keyring("Value of '" + std::string(field) + "' is longer than the platform limit of " +
                                  std::to_string(limit) + " chars");
}

KeyStoreError bad_encoding() { return KeyStoreError::keyring("Password data is not valid UTF-8"); }

}  // namespace

void check_reserved_key(std::string_view key) {
    if (key == reserved_key) throw KeyStoreError::reserved_key(key);
}

SealedCoffret::SealedCoffret(std::string app_identifier, std::shared_ptr<CredentialManager> credentials)
    : app_identifier_(std::move(app_identifier)), credentials_(std::move(credentials)) {}

// For the identifier "app.id" this is "app.id.sealed_coffret", so key "k" targets
// "k.app.id.sealed_coffret".
std::string SealedCoffret::service_name() const { return app_identifier_ + ".sealed_coffret"; }

// Checked before any credential call, for read, write and delete alike.
std::string SealedCoffret::target_name(std::string_view key) const {
    // The limit is checked against the key's byte size.
    if (key.size() > max_key_bytes) throw too_long("user", max_key_bytes);
    // Credential names end at the first NUL on every platform, so a key holding one would
    // address another key's credential.
    if (key.find('\0') != std::string_view::npos) {
        throw KeyStoreError::keyring("The key contains a NUL character, which OS key storage cannot hold.");
    }
    return std::string(key) + "." + service_name();
}

std::optional<SecretText> SealedCoffret::read(std::string_view key) const {
    const std::string target = target_name(key);
    CredentialRead found = credentials_->read(target);
    if (const auto* error = std::get_if<CredentialError>(&found)) {
        if (error->kind == CredentialError::Kind::not_found) return std::nullopt;
        throw KeyStoreError::keyring(error->text());
    }
    // The credential's blob is wiped when `found` goes out of scope.
    auto value = utf16le_to_utf8(std::get<Credential>(found).blob);
    // A stored blob that is not valid UTF-16 is reported as an encoding error rather than
    // returned.
    if (!value) throw bad_encoding();
    return value;
}

void SealedCoffret::write(std::string_view key, std::string_view value) const {
    const std::string target = target_name(key);
    auto blob = utf8_to_utf16le(value);
    if (!blob) throw bad_encoding();
    // The limit applies to the encoded blob, so it counts UTF-16 bytes: a value of ASCII
    // characters takes two bytes each.
    if (blob->size() > max_value_blob_bytes) throw too_long("password encoded as UTF-16", max_value_blob_bytes);

    Credential credential;
    credential.target_name = target;
    credential.user_name = std::string(key);
    // An existing credential's user name, alias and comment are carried over so a replace changes
    // only the blob; any read error other than not_answering, including not_found, falls through
    // to a fresh credential.
    const CredentialRead existing = credentials_->read(target);
    if (const auto* previous = std::get_if<Credential>(&existing)) {
        credential.user_name = previous->user_name;
        credential.target_alias = previous->target_alias;
        credential.comment = previous->comment;
    } else if (const auto& error = std::get<CredentialError>(existing);
               error.kind == CredentialError::Kind::not_answering) {
        throw KeyStoreError::keyring(error.text());  // the write would only wait as long again
    }
    credential.blob = std::move(*blob);
    if (auto error = credentials_->write(credential)) throw KeyStoreError::keyring(error->text());
}

void SealedCoffret::remove(std::string_view key) const {
    const std::string target = target_name(key);
    // Deleting a key that has no credential is not an error.
    if (auto error = credentials_->remove(target); error && error->kind != CredentialError::Kind::not_found) {
        throw KeyStoreError::keyring(error->text());
    }
}

}  // namespace sealed_coffret
