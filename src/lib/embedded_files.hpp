#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pelmox::host {

// One file compiled into the executable: its path from the root of its folder (beginning
// with "/"), its bytes compressed with Brotli and the size of the decompressed bytes.
struct EmbeddedFile {
    std::string_view path;
    std::span<const unsigned char> compressed;
    std::size_t size;
};

// A path-keyed set of embedded files. Files stay compressed until one is asked for.
class EmbeddedFileSet {
public:
    // Throws std::invalid_argument when two files share a path.
    explicit EmbeddedFileSet(std::span<const EmbeddedFile> files);

    // Exact-path lookup; nullptr when the set holds no such file.
    const EmbeddedFile* find(std::string_view path) const;
    std::size_t size() const { return by_path_.size(); }

    // Throws std::runtime_error when the stored bytes do not decode to the recorded size.
    static std::vector<std::uint8_t> decompress(const EmbeddedFile& file);

private:
    std::unordered_map<std::string_view, const EmbeddedFile*> by_path_;
};

}  // namespace pelmox::host
