/*
 * Builds the app context from the real embedded front-end and icon sets and checks what
 * build_context derives from them. That covers the ordered init scripts, a script-src entry
 * hashing each one, a fresh call token, the start address and window settings, and the refusal of
 * incomplete assets.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "bridge_script.hpp"
#include "context.hpp"
#include "embedded_sets.hpp"
#include "script_hash.hpp"

using namespace pelmox::host;

namespace {

const EmbeddedAssets real_assets{.frontend = embedded::frontend_files(), .icons = embedded::icon_files()};

}  // namespace

TEST(BuildContext, AdmitsEveryInjectedScriptByHashInThePolicy) {
    const std::vector<Plugin> plugins{{.name = "first", .init_scripts = {"window.a = 1;", "window.b = 2;"}},
                                      {.name = "second", .init_scripts = {"window.c = 3;"}}};
    const AppContext context = build_context(real_assets, plugins);

    // The command bridge comes first, so that every plugin script finds it.
    const std::string bridge = command_bridge_script(context.call_token);
    EXPECT_EQ(context.init_scripts,
              (std::vector<std::string>{bridge, "window.a = 1;", "window.b = 2;", "window.c = 3;"}));
    // The hashes follow the script order, after 'self' and 'wasm-unsafe-eval'. The bridge script
    // is built from this context's call token, so its hash must come from the same context.
    const std::string expected_sources = "script-src 'self' 'wasm-unsafe-eval' '" + script_hash(bridge) + "' '" +
                                         script_hash("window.a = 1;") + "' '" + script_hash("window.b = 2;") +
                                         "' '" + script_hash("window.c = 3;") + "'; ";
    EXPECT_NE(context.content_security_policy.find(expected_sources), std::string::npos)
        << context.content_security_policy;
    EXPECT_NE(context.content_security_policy.find("connect-src pelmox://localhost;"), std::string::npos);
}

TEST(BuildContext, MakesANewCallTokenAtEachStart) {
    const std::string first = build_context(real_assets, {}).call_token;
    const std::string second = build_context(real_assets, {}).call_token;
    // The token is 64 lowercase hexadecimal characters and differs between two builds in one
    // process.
    EXPECT_EQ(first.size(), 64u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(first, second);
}

TEST(BuildContext, OpensTheConfiguredPageOnTheAppOrigin) {
    const AppContext context = build_context(real_assets, {});
#ifdef PELMOX_DEVELOPMENT
    EXPECT_EQ(context.start_address, "http://127.0.0.1:5173/index.html");
#else
    EXPECT_EQ(context.start_address, "pelmox://localhost/index.html");
    EXPECT_EQ(context.app_origins, std::vector<std::string>{"pelmox://localhost"});
#endif
    EXPECT_EQ(context.configuration->window.title, "Pelmox Studio");
    EXPECT_NE(context.icons.find("/icons/32x32.png"), nullptr);
}

TEST(BuildContext, RefusesAFrontEndWithoutItsPageOrMissingWindowIcons) {
    // An empty front end or an empty icon set makes build_context throw std::invalid_argument.
    EXPECT_THROW(build_context({.frontend = {}, .icons = embedded::icon_files()}, {}), std::invalid_argument);
    EXPECT_THROW(build_context({.frontend = embedded::frontend_files(), .icons = {}}, {}), std::invalid_argument);
}
