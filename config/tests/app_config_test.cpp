/*
 * Checks the compiled application configuration and its helpers. It covers the content security
 * policy built from a connect list and script hashes, the identity, window and bundle values from
 * build_configuration, and the version and development-address validators. The last test copies
 * compiled_configuration, breaks one field at a time and expects validate to throw
 * std::invalid_argument.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "pelmox/app_config.hpp"

using namespace pelmox::config;

// The expected string fixes both directive order and spacing: each hash is quoted and placed after
// 'wasm-unsafe-eval' in the given order, and the connect list becomes the connect-src value.
TEST(ContentSecurityPolicy, ListsDirectivesInOrderWithHashesAndChannel) {
    const std::vector<std::string> connect{"pelmox://localhost"};
    const std::vector<std::string> hashes{"sha256-AAAA", "sha256-BBBB"};
    EXPECT_EQ(content_security_policy(connect, hashes),
              "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' 'sha256-AAAA' 'sha256-BBBB'; "
              "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; media-src 'self' blob:; "
              "worker-src 'self' blob:; connect-src pelmox://localhost; object-src 'none'; "
              "base-uri 'self'; frame-src 'none'");
}

// With both lists empty, connect-src reads 'none' and no hash token appears; the trailing "; " in
// the search shows 'none' is the whole directive value.
TEST(ContentSecurityPolicy, WithoutChannelNoConnectionIsAllowed) {
    const std::string policy = content_security_policy({}, {});
    EXPECT_NE(policy.find("connect-src 'none'; "), std::string::npos);
    EXPECT_EQ(policy.find("'sha256-"), std::string::npos);
}

TEST(CompiledConfiguration, HoldsTheIdentityTheOneWindowAndTheIconsInBundleOrder) {
    const Configuration& configuration = build_configuration();
    EXPECT_EQ(configuration.identity.product_name, "Pelmox");
    EXPECT_EQ(configuration.identity.version, "0.8.0");
    EXPECT_EQ(configuration.identity.identifier, "com.tobal.pelmox");
    EXPECT_EQ(configuration.identity.description, "A prompt-to-3D modeling studio");
    EXPECT_EQ(configuration.identity.package_name, "pelmox");

    const WindowConfig& window = configuration.window;
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.page, "index.html");
    EXPECT_EQ(window.title, "Pelmox Studio");
    EXPECT_EQ(window.size.width, 1320);
    EXPECT_EQ(window.size.height, 860);
    EXPECT_EQ(window.min_size.width, 360);
    EXPECT_EQ(window.min_size.height, 600);

    const std::vector<std::string_view> icons(configuration.build.icons.begin(), configuration.build.icons.end());
    EXPECT_EQ(icons, (std::vector<std::string_view>{"icons/32x32.png", "icons/128x128.png",
                                                     "icons/128x128@2x.png", "icons/icon.icns",
                                                     "icons/icon.ico"}));
    EXPECT_EQ(configuration.build.frontend_dist, "../dist");
}

// Which branch runs depends on PELMOX_DEVELOPMENT at compile time; ASSERT stops the test before an
// empty optional is dereferenced.
TEST(CompiledConfiguration, CarriesTheDevelopmentAddressOnlyInDevelopmentBuilds) {
#ifdef PELMOX_DEVELOPMENT
    ASSERT_TRUE(build_configuration().build.dev_url.has_value());
    EXPECT_EQ(*build_configuration().build.dev_url, "http://127.0.0.1:5173/");
#else
    EXPECT_FALSE(build_configuration().build.dev_url.has_value());
#endif
}

// The rejected inputs are a missing patch part, a leading v, a leading zero, an empty pre-release
// after the hyphen, a trailing space and the empty string.
TEST(SemanticVersion, AcceptsOnlyTheSemverGrammar) {
    for (const char* good : {"0.8.0", "1.0.0-rc.1", "2.10.3+build.7", "0.0.0"}) {
        EXPECT_TRUE(is_semantic_version(good)) << good;
    }
    for (const char* bad : {"0.8", "v0.8.0", "0.08.0", "0.8.0-", "0.8.0 ", ""}) {
        EXPECT_FALSE(is_semantic_version(bad)) << bad;
    }
}

// Each rejected address breaks one rule: https, a non-loopback address or name, no port, user info
// before the host, no scheme, or empty input.
TEST(DevelopmentAddress, MustBePlainHttpOnALoopbackHostWithAPort) {
    for (const char* good : {"http://127.0.0.1:5173/", "http://localhost:5173/", "http://[::1]:5173/"}) {
        EXPECT_TRUE(is_development_address(good)) << good;
    }
    for (const char* bad : {"https://127.0.0.1:5173/", "http://192.168.1.4:5173/", "http://example.com:5173/",
                            "http://127.0.0.1/", "http://user@127.0.0.1:5173/", "127.0.0.1:5173", ""}) {
        EXPECT_FALSE(is_development_address(bad)) << bad;
    }
}

TEST(Validate, RefusesAnInvalidCompiledValue) {
    Configuration bad_version = compiled_configuration();
    bad_version.identity.version = "0.8";
    EXPECT_THROW(validate(bad_version), std::invalid_argument);

    Configuration bad_address = compiled_configuration();
    bad_address.build.dev_url = "http://example.com:5173/";
    EXPECT_THROW(validate(bad_address), std::invalid_argument);

    Configuration window_below_minimum = compiled_configuration();
    // A width of 300 is below the minimum width of 360, so validate must refuse it.
    window_below_minimum.window.size = {300, 860};
    EXPECT_THROW(validate(window_below_minimum), std::invalid_argument);
}
