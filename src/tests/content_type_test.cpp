/*
 * Checks that content_type_for picks a type from the extension of the last path segment only, in
 * any case. It falls back to application/octet-stream when there is no extension or an unknown
 * one. The HTML, JavaScript and CSS types carry a UTF-8 charset.
 */
#include <gtest/gtest.h>

#include <utility>

#include "content_type.hpp"

using pelmox::host::content_type_for;

TEST(ContentType, FollowsTheExtension) {
    for (const auto& [path, type] :
         {std::pair{"/index.html", "text/html; charset=utf-8"},
          std::pair{"/assets/index-1a2b3c4d.js", "text/javascript; charset=utf-8"},
          std::pair{"/assets/build.worker-1a2b3c4d.js", "text/javascript; charset=utf-8"},
          std::pair{"/assets/App-1a2b3c4d.css", "text/css; charset=utf-8"},
          std::pair{"/favicon.ico", "image/x-icon"},
          std::pair{"/examples/duck.png", "image/png"},
          std::pair{"/EXAMPLES/DUCK.PNG", "image/png"},
          std::pair{"/assets/meshopt-1a2b3c4d.wasm", "application/wasm"},
          std::pair{"/assets/README", "application/octet-stream"},
          std::pair{"/assets.js/README", "application/octet-stream"},
          std::pair{"/assets/archive.tar.gz", "application/octet-stream"}}) {
        EXPECT_EQ(content_type_for(path), type) << path;
    }
}
