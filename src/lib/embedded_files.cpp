/*
 * Indexes embedded files by path for lookup, and decompresses one on demand with Brotli's one-shot
 * decoder, checking the output length against the recorded size.
 */
#include "embedded_files.hpp"

#include <brotli/decode.h>

#include <stdexcept>
#include <string>

namespace pelmox::host {

EmbeddedFileSet::EmbeddedFileSet(std::span<const EmbeddedFile> files) {
    by_path_.reserve(files.size());
    for (const EmbeddedFile& file : files) {
        // The keys are views into the files' own paths, so the span's files must outlive the set.
        // A second file with the same path is refused.
        if (!by_path_.emplace(file.path, &file).second) {
            throw std::invalid_argument("embedded file listed twice: " + std::string(file.path));
        }
    }
}

const EmbeddedFile* EmbeddedFileSet::find(std::string_view path) const {
    const auto found = by_path_.find(path);
    return found == by_path_.end() ? nullptr : found->second;
}

std::vector<std::uint8_t> EmbeddedFileSet::decompress(const EmbeddedFile& file) {
    // One spare byte: a stream that decodes to more than the recorded size must not pass.
    std::vector<std::uint8_t> bytes(file.size + 1);
    // Goes in as the buffer's room and comes back as the count written. With size 100 the buffer
    // holds 101, so a 101-byte output fails the size check, and a longer one fails the decode.
    std::size_t decoded = bytes.size();
    const BrotliDecoderResult result =
        BrotliDecoderDecompress(file.compressed.size(), file.compressed.data(), &decoded, bytes.data());
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.size) {
        throw std::runtime_error("embedded file does not decode: " + std::string(file.path));
    }
    bytes.resize(decoded);
    return bytes;
}

}  // namespace pelmox::host
