/*
 * Implements the credential manager over a map keyed by target name, with one mutex guarding every
 * member so tests may call it from several threads. Each read, write and remove first counts
 * itself, then fails with the code that `fail` set for its kind, and only then touches the map.
 * `put`, `find`, `size` and `calls` skip both the counter and the injected failures, so a test can
 * arrange and inspect the store without changing what it later asserts.
 */
#include "desktop/memory_credential_manager.hpp"

namespace sealed_coffret {

CredentialRead MemoryCredentialManager::read(std::string_view target_name) {
    std::lock_guard lock(mutex_);
    // Counted before the failure check, so a call made to fail still adds one to `calls()`.
    ++calls_;
    if (auto failure = failures_.find(Call::read); failure != failures_.end()) {
        return CredentialError::from_code(failure->second);
    }
    // The `std::less<>` comparator lets a `string_view` look up the map without building a
    // `std::string`.
    const auto found = credentials_.find(target_name);
    if (found == credentials_.end()) return CredentialError::from_code(credential_code::not_found);
    return found->second;
}

std::optional<CredentialError> MemoryCredentialManager::write(const Credential& credential) {
    std::lock_guard lock(mutex_);
    ++calls_;
    if (auto failure = failures_.find(Call::write); failure != failures_.end()) {
        return CredentialError::from_code(failure->second);
    }
    credentials_.insert_or_assign(credential.target_name, credential);
    return std::nullopt;
}

std::optional<CredentialError> MemoryCredentialManager::remove(std::string_view target_name) {
    std::lock_guard lock(mutex_);
    ++calls_;
    if (auto failure = failures_.find(Call::remove); failure != failures_.end()) {
        return CredentialError::from_code(failure->second);
    }
    const auto found = credentials_.find(target_name);
    // Removing a missing target reports not found rather than succeeding; callers decide whether
    // that counts as success.
    if (found == credentials_.end()) return CredentialError::from_code(credential_code::not_found);
    credentials_.erase(found);
    return std::nullopt;
}

void MemoryCredentialManager::fail(Call call, std::uint32_t code) {
    std::lock_guard lock(mutex_);
    failures_.insert_or_assign(call, code);
}

void MemoryCredentialManager::clear_failures() {
    std::lock_guard lock(mutex_);
    failures_.clear();
}

void MemoryCredentialManager::put(Credential credential) {
    std::lock_guard lock(mutex_);
    // The key is copied out first because `credential` is moved into the value in the same call,
    // and the two arguments may be evaluated in either order.
    std::string target = credential.target_name;
    credentials_.insert_or_assign(std::move(target), std::move(credential));
}

std::optional<Credential> MemoryCredentialManager::find(std::string_view target_name) const {
    std::lock_guard lock(mutex_);
    const auto found = credentials_.find(target_name);
    if (found == credentials_.end()) return std::nullopt;
    return found->second;
}

std::size_t MemoryCredentialManager::size() const {
    std::lock_guard lock(mutex_);
    return credentials_.size();
}

std::size_t MemoryCredentialManager::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

}  // namespace sealed_coffret
