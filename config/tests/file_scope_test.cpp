#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pelmox/file_scope.hpp"

using namespace pelmox::config;
namespace fs = std::filesystem;

namespace {

// A temporary home with the cache folder, a folder outside it and a save-dialog folder.
class FileScopeTest : public testing::Test {
protected:
    FileScopeTest() {
        fs::create_directories(cache);
        fs::create_directories(root / "outside");
        fs::create_directories(root / "Documents");
    }
    ~FileScopeTest() override { fs::remove_all(root); }

    static fs::path make_root() {
        std::string pattern = (fs::temp_directory_path() / "pelmox-scope-XXXXXX").string();
        return fs::canonical(mkdtemp(pattern.data()));
    }

    bool admits(const std::string& path) const {
        try {
            scope.resolve(path);
            return true;
        } catch (const ForbiddenPath&) {
            return false;
        }
    }

    fs::path root = make_root();
    fs::path cache = root / "cache" / "com.tobal.pelmox";
    FileScope scope{cache};
};

}  // namespace

TEST_F(FileScopeTest, AdmitsTheCacheFolderAndWhatLiesDirectlyInsideIt) {
    const std::string c = cache.string();
    EXPECT_TRUE(admits(c));
    EXPECT_TRUE(admits(c + "/"));
    EXPECT_TRUE(admits(c + "/model.glb"));
    EXPECT_TRUE(admits(c + "//model.glb"));
    EXPECT_TRUE(admits(c + "/not-yet-there"));

    const ScopedPath target = scope.resolve(c + "/model.glb");
    EXPECT_EQ(target.parent, cache);
    EXPECT_EQ(target.name, "model.glb");
}

TEST_F(FileScopeTest, RefusesEverythingElse) {
    fs::create_directories(cache / "sub");
    const std::string c = cache.string();
    for (const std::string& path : std::vector<std::string>{
             c + "/sub/model.glb",                  // two folders below
             c + "-evil/model.glb",                 // a sibling sharing the prefix
             (root / "cache" / "other").string(),   // the cache folder's neighbour
             (root / "outside" / "x").string(),
             c + "/../outside/x",                   // dot segments, even when they stay inside
             c + "/./model.glb", c + "/sub/../model.glb", c + "/..",
             "cache/com.tobal.pelmox/model.glb",    // relative
             "", "/", "~/model.glb",
             c + "/missing/model.glb",              // a parent that does not exist
             c + std::string("/a\0b", 4),
         }) {
        EXPECT_FALSE(admits(path)) << path;
    }
    try {
        scope.resolve("/etc/passwd");
        FAIL();
    } catch (const ForbiddenPath& error) {
        EXPECT_STREQ(error.what(), "forbidden path: /etc/passwd");
    }
}

TEST_F(FileScopeTest, ComparesTheCanonicalParentSoLinkedFoldersCannotWidenIt) {
    // A link inside the cache folder pointing outside: its children are outside.
    fs::create_directory_symlink(root / "outside", cache / "escape");
    EXPECT_FALSE(admits((cache / "escape" / "x").string()));

    // A link outside pointing at the cache folder: its children are the cache folder's.
    fs::create_directory_symlink(cache, root / "outside" / "to-cache");
    EXPECT_TRUE(admits((root / "outside" / "to-cache" / "x").string()));

    // The name itself is never resolved: a link at the target keeps its own name.
    fs::create_symlink(root / "outside" / "secret", cache / "link");
    EXPECT_EQ(scope.resolve((cache / "link").string()), (ScopedPath{cache, "link"}));
}

TEST_F(FileScopeTest, FollowsTheCacheFolderWhenItIsALink) {
    fs::path real = root / "elsewhere";
    fs::create_directories(real);
    fs::remove(cache);
    fs::create_directory_symlink(real, cache);
    EXPECT_TRUE(admits((cache / "x").string()));
    EXPECT_TRUE(admits((real / "x").string()));
    EXPECT_FALSE(admits((root / "outside" / "x").string()));
}

TEST_F(FileScopeTest, AdmitsAFileInTheCacheFolderCreatedLater) {
    fs::remove(cache);
    EXPECT_TRUE(admits(cache.string()));  // mkdir of the cache folder itself
    EXPECT_FALSE(admits((cache / "x").string()));
    fs::create_directory(cache);
    EXPECT_TRUE(admits((cache / "x").string()));
}

TEST_F(FileScopeTest, APickedFileIsAdmittedAloneForTheRestOfTheRun) {
    const fs::path picked = root / "Documents" / "chair.glb";
    EXPECT_FALSE(admits(picked.string()));
    scope.allow_file(picked.string());

    EXPECT_TRUE(admits(picked.string()));
    EXPECT_TRUE(admits(picked.string()));  // a second write needs no new pick
    EXPECT_TRUE(admits((root / "Documents" / "" / "chair.glb").string()));
    EXPECT_FALSE(admits((root / "Documents" / "table.glb").string()));
    EXPECT_FALSE(admits((root / "Documents" / "chair.glb.bak").string()));
    EXPECT_FALSE(admits((root / "Documents").string()));

    // Reached through a linked folder, it is the same file.
    fs::create_directory_symlink(root / "Documents", root / "docs");
    EXPECT_TRUE(admits((root / "docs" / "chair.glb").string()));

    EXPECT_THROW(scope.allow_file("relative.glb"), ForbiddenPath);
    EXPECT_THROW(scope.allow_file((root / "nowhere" / "x.glb").string()), ForbiddenPath);
}

TEST(FileScope, NeedsAnAbsoluteCacheFolder) {
    EXPECT_THROW(FileScope("relative/cache"), std::invalid_argument);
    EXPECT_THROW(FileScope("/"), std::invalid_argument);
    EXPECT_EQ(FileScope("/tmp/cache/app/").cache_folder(), fs::path("/tmp/cache/app"));
}
