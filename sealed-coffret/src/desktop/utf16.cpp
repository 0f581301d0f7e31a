/*
 * Converts between strict UTF-8 text and UTF-16LE byte blobs. `next_code_point` both validates and
 * decodes UTF-8, serving the validity check and the encoder alike. `put_unit` and `put_utf8`
 * append the encoded output. Both converters reserve their worst-case size before writing, so the
 * output buffers never regrow.
 */
#include "desktop/utf16.hpp"

namespace sealed_coffret {
namespace {

// Decodes the code point starting at text[i] and advances i; none when malformed.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& i) {
    // Read as unsigned so that the bit tests below work whether `char` is signed or not.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    std::size_t length;
    char32_t cp;
    char32_t minimum;
    // The lead byte picks the length: 110xxxxx for two bytes, 1110xxxx for three, 11110xxx for
    // four. A stray continuation byte (10xxxxxx) or 0xF8 and above is malformed.
    if ((lead & 0xE0) == 0xC0) {
        length = 2, cp = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07, minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    // Cannot underflow: callers only call with `i < text.size()`.
    if (text.size() - i < length) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char continuation = byte(i + k);
        if ((continuation & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (continuation & 0x3F);
    }
    // `minimum` rejects overlong forms; for example, C0 80 decodes to 0, which is below 0x80. For
    // a valid sequence, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9. Encoded surrogates and values above
    // U+10FFFF, such as F4 90 80 80 (0x110000), are refused.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    // `i` only advances on success, so on failure it still points at the bad sequence.
    i += length;
    return cp;
}

void put_unit(SecretBytes& out, char16_t unit) {
    // Low byte first, for little-endian order.
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
}

void put_utf8(std::vector<char, WipingAllocator<char>>& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (!next_code_point(text, i)) return false;
    }
    return true;
}

std::optional<SecretBytes> utf8_to_utf16le(std::string_view text) {
    SecretBytes out;
    // One-byte UTF-8 gives two output bytes, two- and three-byte forms give two, and four-byte
    // forms give four, so the output is at most twice the input.
    out.reserve(text.size() * 2);  // never more than two bytes per UTF-8 byte: no regrowth
    for (std::size_t i = 0; i < text.size();) {
        const auto cp = next_code_point(text, i);
        if (!cp) return std::nullopt;
        if (*cp < 0x10000) {
            put_unit(out, static_cast<char16_t>(*cp));
        } else {
            // For example, U+1F600 gives v = 0xF600, a high unit of 0xD800 + 0x3D = 0xD83D and a
            // low unit of 0xDC00 + 0x200 = 0xDE00.
            const char32_t v = *cp - 0x10000;
            put_unit(out, static_cast<char16_t>(0xD800 + (v >> 10)));
            put_unit(out, static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        }
    }
    return out;
}

std::optional<SecretText> utf16le_to_utf8(std::span<const std::uint8_t> blob) {
    // Every code unit is exactly two bytes.
    if (blob.size() % 2 != 0) return std::nullopt;
    const auto unit = [&](std::size_t k) {
        return static_cast<char16_t>(blob[2 * k] | (blob[2 * k + 1] << 8));
    };
    const std::size_t units = blob.size() / 2;
    std::vector<char, WipingAllocator<char>> out;
    // A single unit takes at most three bytes, and a surrogate pair takes four bytes for two
    // units.
    out.reserve(units * 3);  // at most three UTF-8 bytes per code unit: no regrowth
    for (std::size_t k = 0; k < units; ++k) {
        const char16_t u = unit(k);
        // A low surrogate here has no high surrogate before it.
        if (u >= 0xDC00 && u <= 0xDFFF) return std::nullopt;
        if (u >= 0xD800 && u <= 0xDBFF) {
            // A high surrogate as the last unit has no partner.
            if (k + 1 == units) return std::nullopt;
            const char16_t low = unit(k + 1);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            put_utf8(out, 0x10000 + ((static_cast<char32_t>(u - 0xD800) << 10) | (low - 0xDC00)));
            // Skips the low surrogate already consumed.
            ++k;
        } else {
            put_utf8(out, u);
        }
    }
    return SecretText(std::move(out));
}

}  // namespace sealed_coffret
