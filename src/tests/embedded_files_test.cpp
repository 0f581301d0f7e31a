#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>

#include "embedded_files.hpp"
#include "embedded_sets.hpp"

namespace pelmox::host::embedded {
std::span<const EmbeddedFile> fixture_files();
}

using namespace pelmox::host;
namespace fs = std::filesystem;

namespace {

std::string read_bytes(const fs::path& location) {
    std::ifstream in(location, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string as_text(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

}  // namespace

TEST(EmbeddedFileSet, RoundTripsEveryFileOfAFolderUnderItsPath) {
    const EmbeddedFileSet set(embedded::fixture_files());
    const fs::path root = PELMOX_FIXTURE_DIR;
    std::size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        ++count;
        const std::string key = "/" + entry.path().lexically_relative(root).generic_string();
        const EmbeddedFile* file = set.find(key);
        ASSERT_NE(file, nullptr) << key;
        EXPECT_EQ(as_text(EmbeddedFileSet::decompress(*file)), read_bytes(entry.path())) << key;
    }
    EXPECT_EQ(set.size(), count);
    EXPECT_GE(count, 5u);  // nested folders, a binary image and an empty file among them
}

TEST(EmbeddedFileSet, LooksUpByExactPathOnly) {
    const EmbeddedFileSet set(embedded::fixture_files());
    EXPECT_NE(set.find("/index.html"), nullptr);
    EXPECT_NE(set.find("/assets/index-1a2b3c4d.js"), nullptr);
    for (const char* missing : {"index.html", "/assets/index.js", "/INDEX.HTML", "/index.html/", "/assets/",
                                "//index.html", "/../index.html", ""}) {
        EXPECT_EQ(set.find(missing), nullptr) << missing;
    }
}

TEST(EmbeddedFileSet, RefusesAPathListedTwiceAndBytesThatDoNotDecode) {
    const auto fixture = embedded::fixture_files();
    const std::vector<EmbeddedFile> twice{fixture[0], fixture[0]};
    EXPECT_THROW(EmbeddedFileSet{twice}, std::invalid_argument);

    const EmbeddedFile& real = fixture[0];
    const EmbeddedFile longer{real.path, real.compressed, real.size + 1};
    const EmbeddedFile shorter{real.path, real.compressed, real.size - 1};
    const unsigned char garbage[] = {0xff, 0x00, 0x13, 0x37};
    const EmbeddedFile damaged{real.path, garbage, real.size};
    for (const EmbeddedFile& bad : {longer, shorter, damaged}) {
        EXPECT_THROW(EmbeddedFileSet::decompress(bad), std::runtime_error);
    }
}

TEST(EmbeddedFrontEnd, HoldsThePageAndDecodesEveryFile) {
    const EmbeddedFileSet set(embedded::frontend_files());
    ASSERT_NE(set.find("/index.html"), nullptr);
    const std::string page = as_text(EmbeddedFileSet::decompress(*set.find("/index.html")));
    EXPECT_NE(page.find("<div id=\"root\"></div>"), std::string::npos);
    for (const EmbeddedFile& file : embedded::frontend_files()) {
        EXPECT_TRUE(file.path.starts_with("/")) << file.path;
        EXPECT_EQ(EmbeddedFileSet::decompress(file).size(), file.size) << file.path;
    }
}
