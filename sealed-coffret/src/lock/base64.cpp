/*
 * Encodes bytes to standard base64 with padding and decodes it back strictly, through a
 * compile-time table that maps each byte to its 6-bit value or to invalid.
 */
#include "lock/base64.hpp"

#include <array>

namespace sealed_coffret {
namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t invalid = 0xFF;

constexpr std::array<std::uint8_t, 256> decoding_table() {
    std::array<std::uint8_t, 256> table{};
    // Every byte starts invalid, including '=', so a padding character anywhere the decoder does
    // not expect one fails as an invalid sextet.
    table.fill(invalid);
    for (std::size_t i = 0; i < alphabet.size(); ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    return table;
}

constexpr auto sextets = decoding_table();

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    // Room for the padded output: 4 input bytes reserve (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 0x3F];
        out += alphabet[(v >> 6) & 0x3F];
        out += alphabet[v & 0x3F];
    }
    // One leftover byte gives two characters and "==", two leftover bytes give three characters
    // and "=".
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        const std::uint32_t v = (bytes[i] << 16) | (rest == 2 ? bytes[i + 1] << 8 : 0);
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 0x3F];
        out += rest == 2 ? alphabet[(v >> 6) & 0x3F] : '=';
        out += '=';
    }
    return out;
}

std::optional<SecretBytes> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    // Padding is counted only at the end; since the length is then at least four, the character
    // before the last exists.
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;

    SecretBytes out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        const std::size_t data_chars = last ? 4 - padding : 4;
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            std::uint8_t sextet = 0;
            if (k < data_chars) {
                sextet = sextets[static_cast<unsigned char>(text[i + k])];
                if (sextet == invalid) return std::nullopt;
            }
            v = (v << 6) | sextet;
        }
        // Bits below the last whole byte must be zero, or two texts would decode alike.
        if (data_chars == 2 && (v & 0xFFFF) != 0) return std::nullopt;
        // Three data characters carry 18 bits of which 16 form two bytes, so the low 8 bits must
        // be zero: "QUI=" gives two bytes, while "QUJ=" leaves a set bit and is refused; the
        // two-character case above works the same way on the low 16 bits.
        if (data_chars == 3 && (v & 0xFF) != 0) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(v >> 16));
        if (data_chars >= 3) out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
        if (data_chars == 4) out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    }
    // An empty text passes every check and yields an empty vector.
    return out;
}

}  // namespace sealed_coffret
