/*
 * Drives the plugin:fs|write_file command end to end through a Router whose two executors only
 * queue tasks, so each call runs every queued step before reading the reply. The path and options
 * headers are URI-encoded text, the payload is the bytes to write, and the tests check what lands
 * under a fresh temporary cache folder and the exact failure text for refused paths. The last test
 * builds its own router over a permission table whose grant carries no file scope.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "pelmox/fs/fs_commands.hpp"

using namespace pelmox;
using namespace pelmox::router;
namespace stdfs = std::filesystem;

namespace {

const std::string app_origin = "pelmox://localhost";
const Caller page{"main", app_origin};

// Gives the failure text of a reply, or "(no failure)" for any other alternative, so an unexpected
// success shows as a readable mismatch.
std::string message_of(const Reply& reply) {
    const auto* failure = std::get_if<Failure>(&reply);
    return failure != nullptr ? failure->message : "(no failure)";
}

class FsCommandsTest : public testing::Test {
protected:
    FsCommandsTest() {
        stdfs::create_directories(cache);
        fs::serve_fs_commands(router, files);
    }
    ~FsCommandsTest() override { stdfs::remove_all(root); }

    static stdfs::path make_root() {
        // mkdtemp fills in the XXXXXX in place, hence the mutable string; canonical resolves any
        // symlink in the temp folder, so every path built from root is already resolved.
        std::string pattern = (stdfs::temp_directory_path() / "pelmox-fs-XXXXXX").string();
        return stdfs::canonical(mkdtemp(pattern.data()));
    }

    // Drains the queue until it is empty, including tasks queued by other tasks; if the reply
    // callback never ran, the result is Failure "(no answer)".
    Reply call(const std::string& command, Payload payload, Headers headers = {}) {
        std::optional<Reply> answer;
        router.invoke(page, command, std::move(payload), std::move(headers),
                      [&](Reply reply) { answer = std::move(reply); });
        while (!tasks.empty()) {
            Task task = std::move(tasks.front());
            tasks.pop_front();
            task();
        }
        return answer.value_or(Failure{"(no answer)"});
    }

    // Members are built in declaration order: cache from root, scope from cache, files from scope,
    // and the router last so its executors capture an existing queue.
    stdfs::path root = make_root();
    stdfs::path cache = root / "com.tobal.pelmox";
    config::FileScope scope{cache};
    fs::ScopedFiles files{scope};
    std::deque<Task> tasks;
    Router router{config::permission_table(), {app_origin},
                  {[this](Task task) { tasks.push_back(std::move(task)); },
                   [this](Task task) { tasks.push_back(std::move(task)); }}};
};

std::string read_text(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST_F(FsCommandsTest, WriteFileTakesTheBytesAndTheUriEncodedPath) {
    const Reply reply =
        call("plugin:fs|write_file", Bytes{'g', 'l', 'b'}, {{"path", "%2F" + (cache / "a b.glb").string().substr(1)}});
    EXPECT_EQ(std::get<Json>(reply), Json());
    EXPECT_EQ(read_text(cache / "a b.glb"), "glb");

    // Decoded once: an encoded escape stays part of the name, never a dot segment.
    call("plugin:fs|write_file", Bytes{'x'}, {{"path", (cache / "%252e%252e").string()}});
    EXPECT_EQ(read_text(cache / "%2e%2e"), "x");

    // The options header is URI-encoded JSON {"append":true}, so the new byte goes after "glb"
    // instead of replacing it.
    call("plugin:fs|write_file", Bytes{'+'}, {{"path", (cache / "a b.glb").string()}, {"options", "%7B%22append%22%3Atrue%7D"}});
    EXPECT_EQ(read_text(cache / "a b.glb"), "glb+");
}

TEST_F(FsCommandsTest, RefusesWithTheForbiddenPathMessage) {
    const std::string outside = (root / "elsewhere.glb").string();
    EXPECT_EQ(message_of(call("plugin:fs|write_file", Bytes{'x'}, {{"path", outside}})), "forbidden path: " + outside);
    // %2E%2E decodes to a real dot-dot segment, and the message quotes the decoded path, not the
    // header text.
    EXPECT_EQ(message_of(call("plugin:fs|write_file", Bytes{'x'}, {{"path", (cache / "%2E%2E" / "x").string()}})),
              "forbidden path: " + (cache / ".." / "x").string());
    EXPECT_EQ(message_of(call("plugin:fs|write_file", Bytes{'x'}, {{"path", "relative.glb"}})),
              "forbidden path: relative.glb");
    const std::string long_path = "/" + std::string(20 * 1024, 'p');  // of a long one, only the start
    // With 20 KiB of path the message keeps the first 256 characters and adds an ellipsis.
    EXPECT_EQ(message_of(call("plugin:fs|write_file", Bytes{'x'}, {{"path", long_path}})),
              "forbidden path: " + long_path.substr(0, 256) + "…");
    // %00 decodes to a NUL byte, and the header is refused as text before any forbidden path
    // check.
    EXPECT_EQ(message_of(call("plugin:fs|write_file", Bytes{'x'}, {{"path", "%00"}})),
              "Command plugin:fs|write_file: header `path` is not a URI-encoded text");
    EXPECT_FALSE(stdfs::exists(root / "elsewhere.glb"));
}

// The grant names the command with CommandScope::none, so even a path directly inside the cache is
// refused; both executors run tasks inline, so the answer is set before invoke returns.
TEST(FsCommands, AGrantWithoutTheFileScopeWritesNothing) {
    const config::PermissionTable unscoped({{.command = "plugin:fs|write_file",
                                             .plugin = "files",  // a plugin name without the file scope
                                             .context = config::PageContext::local,
                                             .window = "main",
                                             .scope = config::CommandScope::none}});
    // A fixed folder under the temp directory, removed by hand at the end, since this test has no
    // fixture.
    const stdfs::path cache = stdfs::temp_directory_path() / "pelmox-unscoped-cache";
    stdfs::create_directories(cache);
    config::FileScope scope(cache);
    fs::ScopedFiles files(scope);
    Router router(unscoped, {app_origin}, {[](Task task) { task(); }, [](Task task) { task(); }});
    fs::serve_fs_commands(router, files);
    std::optional<Reply> answer;
    const std::string path = (cache / "x").string();
    router.invoke(page, "plugin:fs|write_file", Bytes{'x'}, {{"path", path}}, [&](Reply reply) { answer = reply; });
    ASSERT_TRUE(answer);
    EXPECT_EQ(message_of(*answer), "forbidden path: " + path);
    EXPECT_FALSE(stdfs::exists(cache / "x"));
    stdfs::remove_all(cache);
}
