#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "navigation.hpp"

using pelmox::host::is_app_address;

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
