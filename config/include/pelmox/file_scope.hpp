#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pelmox::config {

// A file-system target: the folder that holds it, with every symbolic link resolved, and its
// own name, which is never resolved, so a link at the target is never followed.
struct ScopedPath {
    std::filesystem::path parent;  // canonical
    std::string name;              // one path segment

    std::filesystem::path full() const { return parent / name; }
    bool operator==(const ScopedPath&) const = default;
};

// A path outside the file scope. Its message is what the page receives.
class ForbiddenPath : public std::runtime_error {
public:
    explicit ForbiddenPath(std::string_view path);
};

// Splits an absolute path into its canonical parent folder and its name. Nothing when the
// path is relative, names no file ("/"), holds a "." or ".." segment, or its parent folder
// does not exist. Repeated and trailing slashes are plain separators.
std::optional<ScopedPath> locate(std::string_view path);

// Where the file-system commands may write: the application cache folder itself, every
// entry directly inside it, and each file the user picked in the save dialog during this
// run. The paths arrive decoded once; they are compared by canonical parent and name, never
// as text.
class FileScope {
public:
    // `cache_folder` must be absolute; it need not exist yet.
    explicit FileScope(std::filesystem::path cache_folder);

    FileScope(const FileScope&) = delete;
    FileScope& operator=(const FileScope&) = delete;

    // The target of `path` when the scope admits it; throws ForbiddenPath otherwise.
    ScopedPath resolve(std::string_view path) const;

    // Adds the file at `path` (a save-dialog pick) for the rest of the run; throws
    // ForbiddenPath when the path cannot be located. Safe from any thread.
    void allow_file(std::string_view path);

    const std::filesystem::path& cache_folder() const { return cache_folder_; }

private:
    bool in_cache(const ScopedPath& target) const;

    std::filesystem::path cache_folder_;
    mutable std::mutex mutex_;
    std::vector<ScopedPath> picked_;
};

// The per-user application cache folder, named after the application identifier.
std::filesystem::path application_cache_folder();

}  // namespace pelmox::config
