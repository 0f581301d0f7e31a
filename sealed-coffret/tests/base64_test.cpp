#include "lock/base64.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sealed_coffret {
namespace {

std::string as_text(const SecretBytes& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(Base64, EncodesWithStandardAlphabetAndPaddingAndDecodesBack) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xFB\xFF", "+/8="},
    };
    for (const auto& [plain, encoded] : cases) {
        const std::vector<std::uint8_t> bytes(plain.begin(), plain.end());
        EXPECT_EQ(base64_encode(bytes), encoded);
        const auto decoded = base64_decode(encoded);
        ASSERT_TRUE(decoded) << encoded;
        EXPECT_EQ(as_text(*decoded), plain);
    }
}

TEST(Base64, DecodingIsStrict) {
    for (const char* text : {
             "Zg",      // padding missing
             "Zg=",     // padding short
             "Zh==",    // stray bits after one byte
             "Zm9=",    // stray bits after two bytes
             "Zm8=Zm8=",  // padding inside
             "Z===",    // too much padding
             "====",    //
             "Zm9v\n",  // whitespace
             "Zm-v",    // URL-safe alphabet
             "Zm_v",    //
             "Zm 9v",   //
         }) {
        EXPECT_FALSE(base64_decode(text)) << text;
    }
}

}  // namespace
}  // namespace sealed_coffret
