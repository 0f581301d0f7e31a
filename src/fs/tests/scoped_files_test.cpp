/*
 * Exercises ScopedFiles directly, with the cache folder of a fresh temporary root as the file
 * scope and a sibling folder holding a file that every escape attempt must leave as "keep me".
 * Operations report failures by throwing, and failure_of turns them into the message text so tests
 * compare exact wording. The cases cover whole-file writes and appends, long names, a write cut
 * short by a file size limit, refused paths, symbolic and hard links, non-regular files, a single
 * picked file outside the cache, directory creation, and writes by id through open and close_all.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <climits>
#include <csignal>
#include <iterator>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pelmox/fs/scoped_files.hpp"

using namespace pelmox;
using pelmox::fs::ScopedFiles;
using pelmox::fs::WriteMode;
namespace stdfs = std::filesystem;

namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::string read_text(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Returns the what() text of any std::exception the action throws, or "(no failure)" when it
// returns normally; exceptions of other types pass through.
std::string failure_of(const std::function<void()>& action) {
    try {
        action();
        return "(no failure)";
    } catch (const std::exception& error) {
        return error.what();
    }
}

class ScopedFilesTest : public testing::Test {
protected:
    // The outside folder shares the root with the cache, so links and dot-dot paths can reach a
    // real file beyond the scope.
    ScopedFilesTest() {
        stdfs::create_directories(cache);
        stdfs::create_directories(root / "outside");
        std::ofstream(root / "outside" / "secret") << "keep me";
    }
    ~ScopedFilesTest() override { stdfs::remove_all(root); }

    static stdfs::path make_root() {
        std::string pattern = (stdfs::temp_directory_path() / "pelmox-files-XXXXXX").string();
        return stdfs::canonical(mkdtemp(pattern.data()));
    }

    stdfs::path root = make_root();
    // The cache sits two levels down, so cache/.. is root/cache: inside the temporary root but
    // outside the scope.
    stdfs::path cache = root / "cache" / "com.tobal.pelmox";
    config::FileScope scope{cache};
    ScopedFiles files{scope};
};

}  // namespace

TEST_F(ScopedFilesTest, WritesWholeFilesDirectlyInTheCacheFolder) {
    const stdfs::path target = cache / "model.glb";
    files.write_file(target.string(), bytes_of("first version, longer"));
    // The shorter second text leaves no tail of the first, so a whole-file write truncates;
    // appending needs truncate off as well.
    files.write_file(target.string(), bytes_of("second"));
    EXPECT_EQ(read_text(target), "second");
    files.write_file(target.string(), bytes_of("+more"), {.append = true, .truncate = false});
    EXPECT_EQ(read_text(target), "second+more");
    // create_new refuses an existing file, and the message ends with the system's error text for
    // that case.
    EXPECT_EQ(failure_of([&] { files.write_file(target.string(), bytes_of("x"), {.create_new = true}); }),
              "failed to open file at path: " + target.string() + " with error: File exists");
}

TEST_F(ScopedFilesTest, WholeFileWritesTakeEveryNameTheFileSystemTakes) {
    // Up to NAME_MAX bytes, in ASCII and in multi-byte UTF-8; each written whole twice (the
    // second replaces the first through a temporary file) and then appended to.
    const std::string accent = "\xc3\xa9";
    // Where NAME_MAX is 255 the names are 200, 237, 255 and 255 bytes; the accent loop stops at
    // 127 two-byte characters, 254 bytes, since one more would pass the limit.
    for (const std::string& name : {std::string(200, 'a'), std::string(237, 'b'), std::string(NAME_MAX, 'c'),
                                    std::string(NAME_MAX - 5, 'd') + ".glb", [&] {
                                        std::string text;
                                        while (text.size() + accent.size() <= NAME_MAX) text += accent;
                                        return text;
                                    }()}) {
        const stdfs::path target = cache / name;
        files.write_file(target.string(), bytes_of("first"));
        files.write_file(target.string(), bytes_of("second"));
        files.write_file(target.string(), bytes_of("+more"), {.append = true, .truncate = false});
        // The streamed size tells which case failed, as the name itself is too long to read in the
        // log.
        EXPECT_EQ(read_text(target), "second+more") << name.size() << " bytes";
        stdfs::remove(target);
    }
    EXPECT_TRUE(stdfs::is_empty(cache)) << "no temporary file left";
}

TEST_F(ScopedFilesTest, AWholeFileWriteThatFailsMidwayKeepsTheEarlierFile) {
    const stdfs::path target = cache / "project.pelmox";
    files.write_file(target.string(), bytes_of("the saved project"));
    // Mode 0600 is set here so the last check can see that a later replacement keeps it.
    stdfs::permissions(target, stdfs::perms::owner_read | stdfs::perms::owner_write);

    // A file size limit makes the write fail after a few bytes, as a full disk would.
    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    rlimit small = previous;
    // A 4-byte soft limit against the 25-byte new text, so the write stops after at most 4 bytes.
    small.rlim_cur = 4;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const std::string failure = failure_of([&] { files.write_file(target.string(), bytes_of("a much longer new version")); });
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previous_handler);

    // Only the prefix is checked, since the system's error text follows it.
    EXPECT_NE(failure.find("failed to write file at path: " + target.string()), std::string::npos) << failure;
    EXPECT_EQ(read_text(target), "the saved project");
    // The single entry is the target itself.
    EXPECT_EQ(std::distance(stdfs::directory_iterator(cache), stdfs::directory_iterator{}), 1) << "no temporary file left";

    files.write_file(target.string(), bytes_of("replaced"));
    EXPECT_EQ(read_text(target), "replaced");
    // Masked with perms::all to compare only permission bits; the replacement keeps the 0600 set
    // above.
    EXPECT_EQ(stdfs::status(target).permissions() & stdfs::perms::all, stdfs::perms::owner_read | stdfs::perms::owner_write);
}

TEST_F(ScopedFilesTest, RefusesPathsOutsideTheScope) {
    stdfs::create_directories(cache / "sub");
    // sub exists, so deep.glb is refused for lying below a direct child of the cache, not for a
    // missing folder.
    for (const stdfs::path& path : {cache / "sub" / "deep.glb", root / "outside" / "x", cache / ".." / "x"}) {
        EXPECT_EQ(failure_of([&] { files.write_file(path.string(), bytes_of("x")); }), "forbidden path: " + path.string());
    }
    EXPECT_FALSE(stdfs::exists(cache / "sub" / "deep.glb"));
    EXPECT_FALSE(stdfs::exists(root / "outside" / "x"));
}

TEST_F(ScopedFilesTest, NeverWritesThroughALinkAtTheTarget) {
    // One link points at the existing secret, the other at an outside name that does not exist, so
    // following it would create a file there.
    stdfs::create_symlink(root / "outside" / "secret", cache / "link.glb");
    stdfs::create_symlink(root / "outside" / "created-by-link", cache / "dangling.glb");
    for (const char* name : {"link.glb", "dangling.glb"}) {
        const std::string path = (cache / name).string();
        EXPECT_EQ(failure_of([&] { files.write_file(path, bytes_of("overwritten")); }), "forbidden path: " + path);
        EXPECT_EQ(failure_of([&] { files.open(path, {.append = true}); }), "forbidden path: " + path);
        EXPECT_EQ(failure_of([&] { files.make_directory(path, true); }), "forbidden path: " + path);
    }
    EXPECT_EQ(read_text(root / "outside" / "secret"), "keep me");
    EXPECT_FALSE(stdfs::exists(root / "outside" / "created-by-link"));
}

TEST_F(ScopedFilesTest, NeverWritesInPlaceIntoAFileWithASecondName) {
    // Another local process planted a hard link to a file outside the scope.
    const stdfs::path planted = cache / "planted.glb";
    // A hard link is a second name for the secret's own file, so writing into it in place would
    // change the outside content.
    stdfs::create_hard_link(root / "outside" / "secret", planted);
    const std::string path = planted.string();
    EXPECT_EQ(failure_of([&] { files.write_file(path, bytes_of(" appended"), {.append = true, .truncate = false}); }),
              "forbidden path: " + path);
    EXPECT_EQ(failure_of([&] { files.open(path, {.append = true, .truncate = false, .create = false}); }),
              "forbidden path: " + path);
    EXPECT_EQ(failure_of([&] { files.open(path, {.append = false, .truncate = true, .create = false}); }),
              "forbidden path: " + path);
    EXPECT_EQ(read_text(root / "outside" / "secret"), "keep me");
    // None of the refused opens left an id behind.
    EXPECT_EQ(files.open_files(), 0u);

    // A whole-file write replaces the name in the scope and leaves the other name as it was.
    files.write_file(path, bytes_of("new"));
    EXPECT_EQ(read_text(planted), "new");
    EXPECT_EQ(read_text(root / "outside" / "secret"), "keep me");
    // After the replacement the name has a file of its own, so an append in place is taken.
    files.write_file(path, bytes_of(" more"), {.append = true, .truncate = false});
    EXPECT_EQ(read_text(planted), "new more");
}

TEST_F(ScopedFilesTest, WritesOnlyRegularFiles) {
    ASSERT_EQ(::mkfifo((cache / "pipe").c_str(), 0600), 0);
    stdfs::create_directory(cache / "folder");
    EXPECT_EQ(failure_of([&] { files.write_file((cache / "pipe").string(), bytes_of("x")); }).find("failed to open file"),
              0u);  // at once: nobody reads the pipe
    // For the folder only the presence of the text is checked, not its position.
    EXPECT_NE(failure_of([&] { files.write_file((cache / "folder").string(), bytes_of("x")); }).find("failed to open file"),
              std::string::npos);
}

TEST_F(ScopedFilesTest, WritesAPickedFileAndNotItsNeighbour) {
    stdfs::create_directories(root / "Documents");
    const stdfs::path picked = root / "Documents" / "chair.pelmox";
    // allow_file grants this one path after files was built from scope, and the existing
    // ScopedFiles honours it.
    scope.allow_file(picked.string());
    files.write_file(picked.string(), bytes_of("PELMOX3\n"));
    files.write_file(picked.string(), bytes_of("PELMOX3\nagain"));
    EXPECT_EQ(read_text(picked), "PELMOX3\nagain");
    const std::string neighbour = (root / "Documents" / "table.pelmox").string();
    EXPECT_EQ(failure_of([&] { files.write_file(neighbour, bytes_of("x")); }), "forbidden path: " + neighbour);
}

TEST_F(ScopedFilesTest, CreatesTheCacheFolderAndItsDirectChildren) {
    // The scope's own folder can be created once it is gone, not only its children.
    stdfs::remove(cache);
    files.make_directory(cache.string(), false);
    EXPECT_TRUE(stdfs::is_directory(cache));
    files.make_directory((cache / "thumbs").string(), false);
    // With the second argument true an existing directory is accepted; with false it fails with
    // "File exists".
    files.make_directory((cache / "thumbs").string(), true);
    EXPECT_EQ(failure_of([&] { files.make_directory((cache / "thumbs").string(), false); }),
              "failed to create directory at path: " + (cache / "thumbs").string() + " with error: File exists");
    const std::string deep = (cache / "thumbs" / "deep").string();
    // The second argument never reaches below a direct child: thumbs/deep stays refused.
    EXPECT_EQ(failure_of([&] { files.make_directory(deep, true); }), "forbidden path: " + deep);
}

TEST_F(ScopedFilesTest, OpensFilesForWritingByIdUntilThePageGoes) {
    const stdfs::path target = cache / "log.txt";
    // open returns the numeric id that write and the failure message use.
    const auto id = files.open(target.string(), {.truncate = true, .create = true});
    EXPECT_EQ(files.write(id, bytes_of("one ")), 4u);
    EXPECT_EQ(files.write(id, bytes_of("two")), 3u);
    // Both writes are on disk before any close, as seen through a separate stream.
    EXPECT_EQ(read_text(target), "one two");
    EXPECT_EQ(files.open_files(), 1u);

    // close_all ends every id, so a later write with the old id fails as invalid.
    files.close_all();
    EXPECT_EQ(files.open_files(), 0u);
    EXPECT_EQ(failure_of([&] { files.write(id, bytes_of("three")); }), "invalid file id: " + std::to_string(id));
    // With create off, a missing file fails with the system's "No such file or directory" text.
    EXPECT_EQ(failure_of([&] { files.open((cache / "missing.txt").string(), {.create = false}); }),
              "failed to open file at path: " + (cache / "missing.txt").string() + " with error: No such file or directory");
}
