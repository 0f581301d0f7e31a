#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pelmox/app_config.hpp"

using namespace pelmox::config;

TEST(ContentSecurityPolicy, ListsDirectivesInOrderWithHashesAndChannel) {
    const std::vector<std::string> connect{"pelmox://localhost"};
    const std::vector<std::string> hashes{"sha256-AAAA", "sha256-BBBB"};
    EXPECT_EQ(content_security_policy(connect, hashes),
              "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' 'sha256-AAAA' 'sha256-BBBB'; "
              "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; media-src 'self' blob:; "
              "worker-src 'self' blob:; connect-src pelmox://localhost; object-src 'none'; "
              "base-uri 'self'; frame-src 'none'");
}

TEST(ContentSecurityPolicy, WithoutChannelNoConnectionIsAllowed) {
    const std::string policy = content_security_policy({}, {});
    EXPECT_NE(policy.find("connect-src 'none'; "), std::string::npos);
    EXPECT_EQ(policy.find("'sha256-"), std::string::npos);
}

TEST(MainWindow, OpensAtItsSizeAndCannotShrinkBelowTheMinimum) {
    const auto& window = main_window();
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.title, "Pelmox Studio");
    EXPECT_EQ(window.size.width, 1320);
    EXPECT_EQ(window.size.height, 860);
    EXPECT_EQ(window.min_size.width, 360);
    EXPECT_EQ(window.min_size.height, 600);
}
