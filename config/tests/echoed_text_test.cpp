#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pelmox/echoed_text.hpp"

using pelmox::config::echoed;
using pelmox::config::longest_echo;

TEST(EchoedText, NamesOnlyTheStartOfALongTextAndSplitsNoCharacter) {
    const auto a = [](std::size_t count) { return std::string(count, 'a'); };
    const std::string cut = "…";
    struct Case {
        std::string sent;
        std::string shown;
    };
    for (const Case& c : std::vector<Case>{
             {"", ""},
             {"plugin:os|platform", "plugin:os|platform"},
             {a(longest_echo), a(longest_echo)},
             {a(longest_echo + 1), a(longest_echo) + cut},
             {a(20 << 20), a(longest_echo) + cut},
             // A character of two, three or four bytes across the cut is left out whole.
             {a(longest_echo - 1) + "é" + a(9), a(longest_echo - 1) + cut},
             {a(longest_echo - 2) + "€" + a(9), a(longest_echo - 2) + cut},
             {a(longest_echo - 3) + "😀" + a(9), a(longest_echo - 3) + cut},
             {a(longest_echo - 4) + "😀" + a(9), a(longest_echo - 4) + "😀" + cut},
             // Bytes that are no UTF-8 are cut where they are.
             {a(longest_echo - 8) + std::string(16, '\x80'), a(longest_echo - 8) + std::string(8, '\x80') + cut},
         }) {
        EXPECT_EQ(echoed(c.sent), c.shown) << c.sent.size() << " bytes";
    }
}
