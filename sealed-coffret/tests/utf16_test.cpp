/*
 * Tests the conversion between UTF-8 text and UTF-16LE blobs held in SecretBytes, in both
 * directions, and the strict UTF-8 check. Encoding yields an empty result for bad UTF-8, decoding
 * yields an empty result for a blob that is not well-formed UTF-16LE, and good input round-trips
 * byte for byte.
 */
#include "desktop/utf16.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sealed_coffret {
namespace {

// Copies a blob into a vector so EXPECT_EQ can compare it with a literal byte list.
std::vector<std::uint8_t> bytes(const SecretBytes& blob) { return {blob.begin(), blob.end()}; }

TEST(Utf16, EncodesLittleEndianWithoutMarkOrTerminatorAndRoundTrips) {
    // "a", "é", "€", and U+1F511 (outside the basic plane: a surrogate pair).
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x91";
    const auto blob = utf8_to_utf16le(text);
    ASSERT_TRUE(blob);
    // Five two-byte units, low byte first: one unit each for the first three characters and two
    // for the surrogate pair, with no byte-order mark and no trailing zero unit.
    EXPECT_EQ(bytes(*blob), (std::vector<std::uint8_t>{0x61, 0x00, 0xE9, 0x00, 0xAC, 0x20, 0x3D, 0xD8, 0x11, 0xDD}));
    const auto back = utf16le_to_utf8(*blob);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->view(), text);
}

TEST(Utf16, EmptyAndEmbeddedZeroSurvive) {
    EXPECT_TRUE(utf8_to_utf16le("")->empty());
    EXPECT_EQ(utf16le_to_utf8(SecretBytes{})->view(), "");
    // Built with an explicit length so the zero byte is part of the text, not its end.
    const std::string with_zero("a\0b", 3);
    EXPECT_EQ(utf16le_to_utf8(*utf8_to_utf16le(with_zero))->view(), with_zero);
}

TEST(Utf16, RefusesBlobsThatAreNotWellFormedUtf16) {
    const std::vector<std::vector<std::uint8_t>> cases = {
        {0x61},                          // odd length
        {0x61, 0x00, 0x62},              // odd length
        {0x3D, 0xD8},                    // high surrogate at the end
        {0x3D, 0xD8, 0x61, 0x00},        // high surrogate before a plain unit
        {0x11, 0xDD, 0x61, 0x00},        // lone low surrogate
        {0x3D, 0xD8, 0x3D, 0xD8},        // two high surrogates
    };
    for (const auto& blob : cases) {
        EXPECT_FALSE(utf16le_to_utf8(blob)) << testing::PrintToString(blob);
    }
}

TEST(Utf16, Utf8ValidationIsStrict) {
    for (const std::string bad : {"\x80", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF0\x9F\x94",
                                  "\xFF"}) {
        EXPECT_FALSE(is_valid_utf8(bad)) << testing::PrintToString(bad);
        EXPECT_FALSE(utf8_to_utf16le(bad));
    }
    EXPECT_TRUE(is_valid_utf8("\xF4\x8F\xBF\xBF"));  // U+10FFFF
}

}  // namespace
}  // namespace sealed_coffret
