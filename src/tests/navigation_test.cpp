#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "address_limit.hpp"
#include "navigation.hpp"

using pelmox::host::address_up_to_limit;
using pelmox::host::is_app_address;
using pelmox::host::longest_address;
using pelmox::host::longest_browser_address;
using pelmox::host::may_show;
using pelmox::host::opens_in_browser;
using pelmox::host::origin_of;
using pelmox::host::page_origin;

namespace {

// An address of `length` bytes: `start`, then "n" up to the `end` it finishes with.
std::string sized(const std::string& start, std::size_t length, const std::string& end = "") {
    return start + std::string(length - start.size() - end.size(), 'n') + end;
}

// Addresses under `start` exactly at `limit` and one byte past it, each with whether it fits.
// Some end with a multi-byte character's escape: at the limit it ends there, past it the limit
// cuts into it.
std::vector<std::pair<std::string, bool>> around_the_limit(const std::string& start,
                                                           std::size_t limit = longest_address) {
    std::vector<std::pair<std::string, bool>> addresses;
    for (const std::string end : {"", "%C3%A9", "%E2%82%AC", "%F0%9F%98%80"}) {
        addresses.emplace_back(sized(start, limit, end), true);
        addresses.emplace_back(sized(start, limit + 1, end), false);
    }
    return addresses;
}

}  // namespace

TEST(Navigation, AllowsOnlyTheAppsOwnOrigins) {
    const std::vector<std::string> origins{"pelmox://localhost", "http://127.0.0.1:5173/"};
    for (const char* allowed : {"pelmox://localhost/index.html", "pelmox://localhost/index.html?view=1#v1=abc",
                                "pelmox://LOCALHOST/", "PELMOX://localhost/examples/duck.png",
                                "http://127.0.0.1:5173/index.html"}) {
        EXPECT_TRUE(is_app_address(allowed, origins)) << allowed;
    }
    for (const char* refused :
         {"https://example.com/", "http://127.0.0.1:5174/index.html", "http://127.0.0.1/index.html",
          "https://127.0.0.1:5173/", "pelmox://elsewhere/index.html", "pelmox://localhost.example.com/",
          "pelmox://localhost@example.com/", "pelmox://user@localhost/index.html", "file:///etc/passwd",
          "about:blank", "data:text/html,<p>hi</p>", "javascript:alert(1)", "blob:pelmox://localhost/1234",
          "pelmox:index.html", "not an address", ""}) {
        EXPECT_FALSE(is_app_address(refused, origins)) << refused;
    }
}

TEST(Navigation, WithoutADevelopmentServerItsAddressIsForeign) {
    const std::vector<std::string> origins{"pelmox://localhost"};
    EXPECT_TRUE(is_app_address("pelmox://localhost/index.html", origins));
    EXPECT_FALSE(is_app_address("http://127.0.0.1:5173/index.html", origins));
}

TEST(Navigation, NeverShowsTheCommandChannelAsAPage) {
    const std::vector<std::string> origins{"pelmox://localhost"};
    EXPECT_TRUE(may_show("pelmox://localhost/index.html?view=1", origins));
    for (const char* refused : {"pelmox://localhost/__command/plugin%3Aos%7Cplatform",
                                "pelmox://localhost/%5F%5Fcommand/plugin%3Aos%7Cplatform",
                                "pelmox://LOCALHOST/__command/", "https://example.com/"}) {
        EXPECT_FALSE(may_show(refused, origins)) << refused;
    }
}

TEST(Navigation, NamesTheOriginOfAnAddress) {
    struct Case {
        const char* address;
        const char* origin;
    };
    for (const Case& c : {Case{"pelmox://localhost/index.html?view=1#top", "pelmox://localhost"},
                          Case{"PELMOX://LocalHost/", "pelmox://localhost"},
                          Case{"http://127.0.0.1:5173/", "http://127.0.0.1:5173"},
                          Case{"http://127.0.0.1:5173/index.html", "http://127.0.0.1:5173"},
                          Case{"pelmox://user@localhost/", ""}, Case{"about:blank", ""},
                          Case{"data:text/html,hi", ""}, Case{"not an address", ""}, Case{"", ""}}) {
        EXPECT_EQ(origin_of(c.address), c.origin) << c.address;
    }
}

TEST(Navigation, OpensOnlyWebAddressesTheUserClickedInTheBrowser) {
    const char* link = "https://view.pelmox.example/studio/?view=1#v1=eJzLSM3JyQcABiwCFQ";
    for (const char* address :
         {link, "http://view.pelmox.example/?view=1", "HTTPS://VIEW.PELMOX.EXAMPLE/", "Http://127.0.0.1:4173/?view=1",
          "https://[::1]:8443/?view=1", "https://view.pelmox.example:443/a%20b?view=1#v1=x-_"}) {
        EXPECT_TRUE(opens_in_browser(address, true)) << address;
        // The same address that a script opens by itself stays refused.
        EXPECT_FALSE(opens_in_browser(address, false)) << address;
    }
    for (const char* refused :
         {"pelmox://localhost/index.html?view=1#v1=abc", "PELMOX://localhost/", "pelmox:index.html",
          "javascript:alert(1)", "JavaScript://view.pelmox.example/%0Aalert(1)", "file:///etc/passwd",
          "file://localhost/etc/passwd", "data:text/html,<p>hi</p>", "data:text/html;base64,PHA+aGk8L3A+",
          "blob:pelmox://localhost/1234", "about:blank", "ftp://view.pelmox.example/", "mailto:someone@example.com",
          "ws://view.pelmox.example/", "https://user@view.pelmox.example/", "https://view.pelmox.example@evil.example/",
          "https://user:secret@view.pelmox.example/", "https:view.pelmox.example", "https:///view", "https://",
          "https://view.pelmox.example:99999/", "https://exa mple.com/", " https://view.pelmox.example/",
          "https://view.pelmox.example/\n", "https://view.pelmox.example/\t?view=1",
          "https://vïew.example/", "//view.pelmox.example/", "/index.html?view=1", "not an address", ""}) {
        EXPECT_FALSE(opens_in_browser(refused, true)) << refused;
        EXPECT_FALSE(opens_in_browser(refused, false)) << refused;
    }
    // A NUL would end the address early for the browser's command line.
    EXPECT_FALSE(opens_in_browser(std::string_view("https://view.pelmox.example/\0@evil.example/", 43), true));
}

TEST(NavigationLimit, APageAddressPastTheLimitHasNoOrigin) {
    for (const auto& [address, fits] : around_the_limit("pelmox://localhost/index.html?view=")) {
        EXPECT_EQ(page_origin(address.c_str()), fits ? "pelmox://localhost" : "") << address.substr(4000);
    }
    // A page of 20 MiB, as history.pushState makes one.
    EXPECT_EQ(page_origin(sized("pelmox://localhost/index.html?view=", 20 << 20).c_str()), "");
    EXPECT_EQ(page_origin(nullptr), "");
}

TEST(NavigationLimit, ThePolicyRefusesAnAddressPastTheLimit) {
    const std::vector<std::string> origins{"pelmox://localhost"};
    for (const auto& [address, fits] : around_the_limit("pelmox://localhost/index.html?view=")) {
        EXPECT_EQ(may_show(address_up_to_limit(address.c_str()), origins), fits) << address.substr(4000);
    }
    // The browser takes every compact viewer link the studio writes, up to 12,000 characters.
    const std::string web = "https://viewer.pelmox.example/studio/?view=1#v1=";
    for (const std::size_t length : {longest_address, longest_address + 1, std::size_t{12'000}}) {
        const std::string link = sized(web, length);
        EXPECT_TRUE(opens_in_browser(address_up_to_limit(link.c_str(), longest_browser_address), true)) << length;
    }
    for (const auto& [address, fits] : around_the_limit(web, longest_browser_address)) {
        EXPECT_EQ(opens_in_browser(address_up_to_limit(address.c_str(), longest_browser_address), true), fits)
            << address.substr(longest_browser_address - 40);
    }
    // A new window of 20 MiB, read no further than a byte past the bound.
    const std::string huge = sized(web, 20 << 20);
    EXPECT_EQ(address_up_to_limit(huge.c_str(), longest_browser_address).size(), longest_browser_address + 1);
    EXPECT_FALSE(opens_in_browser(address_up_to_limit(huge.c_str(), longest_browser_address), true));
}

TEST(NavigationLimit, ReadsNothingPastTheLimit) {
    // These addresses have no end: reading beyond one byte past the bound runs off the buffer.
    const auto endless = [](const std::string& start, std::size_t limit) {
        std::vector<char> address(limit + 1, 'n');
        std::ranges::copy(start, address.begin());
        return address;
    };
    const std::vector<char> page = endless("pelmox://localhost/index.html?view=", longest_address);
    EXPECT_EQ(address_up_to_limit(page.data()).size(), longest_address + 1);
    EXPECT_EQ(page_origin(page.data()), "");
    EXPECT_FALSE(may_show(address_up_to_limit(page.data()), std::vector<std::string>{"pelmox://localhost"}));

    const std::vector<char> window = endless("https://viewer.pelmox.example/?n=", longest_browser_address);
    EXPECT_EQ(address_up_to_limit(window.data(), longest_browser_address).size(), longest_browser_address + 1);
    EXPECT_FALSE(opens_in_browser(address_up_to_limit(window.data(), longest_browser_address), true));
}
