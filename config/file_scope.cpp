/*
 * Decides which absolute file paths the file-system commands may write to. locate splits a path
 * into a canonical parent folder and an unresolved last name, and FileScope compares that pair
 * with the cache folder and with the save-dialog picks recorded by allow_file. resolve checks the
 * cache first without locking and then the picks under the mutex, so allow_file and resolve may
 * run on different threads.
 */
#include "pelmox/file_scope.hpp"

#include <glib.h>

#include <algorithm>
#include <system_error>

#include "pelmox/app_config.hpp"
#include "pelmox/echoed_text.hpp"

namespace pelmox::config {

namespace fs = std::filesystem;

namespace {

// The non-throwing overloads resolve every link; a missing folder, or one that is not a directory,
// gives nothing.
std::optional<fs::path> canonical_folder(const fs::path& folder) {
    std::error_code error;
    fs::path canonical = fs::canonical(folder, error);
    if (error || !fs::is_directory(canonical, error)) {
        return std::nullopt;
    }
    return canonical;
}

}  // namespace

ForbiddenPath::ForbiddenPath(std::string_view path) : std::runtime_error("forbidden path: " + echoed(path)) {}

std::optional<ScopedPath> locate(std::string_view path) {
    // Relative paths are refused, and so is any NUL, which would cut the path short at the C
    // level.
    if (!path.starts_with('/') || path.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    while (start < path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view segment = path.substr(start, end - start);
        // Dot segments are refused rather than collapsed, while empty segments from "//" or a
        // trailing "/" are skipped. Example: "/home/u//x/out.glb" gives parent "/home/u/x",
        // resolved, and name "out.glb".
        if (segment == "." || segment == "..") {
            return std::nullopt;
        }
        if (!segment.empty()) {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    if (segments.empty()) {
        return std::nullopt;
    }
    // Every segment but the last forms the parent; for "/a" the parent is "/" itself.
    fs::path parent = "/";
    for (std::size_t index = 0; index + 1 < segments.size(); ++index) {
        parent /= segments[index];
    }
    auto canonical = canonical_folder(parent);
    if (!canonical) {
        return std::nullopt;
    }
    return ScopedPath{.parent = std::move(*canonical), .name = std::string(segments.back())};
}

// lexically_normal cleans the text without touching the disk, since the folder may not exist yet;
// "/" alone is refused because it has no relative part.
FileScope::FileScope(fs::path cache_folder) : cache_folder_(cache_folder.lexically_normal()) {
    if (!cache_folder_.is_absolute() || !cache_folder_.has_relative_path()) {
        throw std::invalid_argument("the cache folder must be an absolute path below the root: " +
                                    cache_folder.string());
    }
    // "/a/b/" keeps an empty file name after normalizing; its parent_path "/a/b" is the folder
    // itself.
    if (!cache_folder_.has_filename()) {
        cache_folder_ = cache_folder_.parent_path();  // drop the trailing separator
    }
}

bool FileScope::in_cache(const ScopedPath& target) const {
    // Directly inside the cache folder: compared after its own links are resolved, as it may
    // not exist until the first write.
    if (const auto cache = canonical_folder(cache_folder_); cache && target.parent == *cache) {
        return true;
    }
    // The cache folder itself.
    const auto cache_parent = canonical_folder(cache_folder_.parent_path());
    // The target's name is compared as text with the last name of cache_folder_, which is not
    // resolved.
    return cache_parent && target.parent == *cache_parent && target.name == cache_folder_.filename().string();
}

ScopedPath FileScope::resolve(std::string_view path) const {
    auto target = locate(path);
    if (!target) {
        throw ForbiddenPath(path);
    }
    // Cache targets need no lock: in_cache reads only cache_folder_, which never changes after
    // construction.
    if (in_cache(*target)) {
        return std::move(*target);
    }
    const std::lock_guard lock(mutex_);
    // A pick matches only with the same canonical parent and name that it had when it was added.
    if (std::ranges::find(picked_, *target) == picked_.end()) {
        throw ForbiddenPath(path);
    }
    return std::move(*target);
}

void FileScope::allow_file(std::string_view path) {
    auto target = locate(path);
    if (!target) {
        throw ForbiddenPath(path);
    }
    const std::lock_guard lock(mutex_);
    // A path picked twice is stored once.
    if (std::ranges::find(picked_, *target) == picked_.end()) {
        picked_.push_back(std::move(*target));
    }
}

fs::path application_cache_folder() {
    // g_get_user_cache_dir gives the per-user cache base, and the application identifier names the
    // folder inside it.
    return fs::path(g_get_user_cache_dir()) / std::string(compiled_configuration().identity.identifier);
}

}  // namespace pelmox::config
