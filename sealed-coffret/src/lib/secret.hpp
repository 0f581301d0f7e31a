#pragma once

#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace sealed_coffret {

// Allocator that overwrites every block with zeros before giving it back, so a secret
// leaves no copy behind when its container grows, shrinks or is destroyed.
template <class T>
struct WipingAllocator {
    using value_type = T;

    WipingAllocator() noexcept = default;
    template <class U>
    WipingAllocator(const WipingAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept {
        OPENSSL_cleanse(p, n * sizeof(T));
        std::allocator<T>{}.deallocate(p, n);
    }

    template <class U>
    bool operator==(const WipingAllocator<U>&) const noexcept { return true; }
};

// Secret bytes: API keys as UTF-16 blobs, derived keys' inputs, decrypted plaintexts.
using SecretBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

// Secret UTF-8 text (an item value or a password). Kept in a vector rather than a
// std::string because a short string's inline buffer is never handed to the allocator,
// so it could not be wiped.
class SecretText {
public:
    SecretText() = default;
    explicit SecretText(std::string_view text) : bytes_(text.begin(), text.end()) {}
    explicit SecretText(std::vector<char, WipingAllocator<char>> bytes) : bytes_(std::move(bytes)) {}

    std::string_view view() const { return {bytes_.data(), bytes_.size()}; }
    std::size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }

private:
    std::vector<char, WipingAllocator<char>> bytes_;
};

}  // namespace sealed_coffret
