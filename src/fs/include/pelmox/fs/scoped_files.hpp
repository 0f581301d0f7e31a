#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <string_view>

#include "pelmox/file_scope.hpp"

namespace pelmox::fs {

// How a file is opened for writing. Reading is never offered: no read command is granted.
struct WriteMode {
    bool append = false;
    bool truncate = true;
    bool create = true;
    bool create_new = false;  // fail when the file exists
};

// File-system work inside the file scope. Every path is resolved by the scope (canonical parent,
// own name) and opened below a descriptor of that parent, so no link at the target is followed
// and no link swapped into the parent since the check is either. Only regular files are
// written, and a file is written in place (appended to, or opened for `write`) only while it
// has no other name: a hard link may lead out of the scope. Whole-file writes replace the
// target's name and leave other names as they were. Failures throw: config::ForbiddenPath for
// anything outside the scope, a link at the target or a hard-linked file written in place,
// std::runtime_error with the system's reason otherwise.
class ScopedFiles {
public:
    explicit ScopedFiles(const config::FileScope& scope) : scope_(scope) {}
    ~ScopedFiles();

    ScopedFiles(const ScopedFiles&) = delete;
    ScopedFiles& operator=(const ScopedFiles&) = delete;

    // Writes `bytes` as the whole file (or appends them).
    void write_file(std::string_view path, std::span<const std::uint8_t> bytes, WriteMode mode = {});

    // Creates the directory; with `recursive`, one that exists already is no failure. Its
    // parent must exist (the scope holds no deeper folders).
    void make_directory(std::string_view path, bool recursive);

    // Opens a file for `write`; its resource id.
    std::uint64_t open(std::string_view path, WriteMode mode);

    // Writes to an open file; the number of bytes written.
    std::size_t write(std::uint64_t id, std::span<const std::uint8_t> bytes);

    // Closes every open file: for a page that reloads or a window that closes.
    void close_all();

    std::size_t open_files() const;

private:
    const config::FileScope& scope_;
    mutable std::mutex mutex_;
    std::map<std::uint64_t, int> files_;
    std::uint64_t next_id_ = 1;
};

}  // namespace pelmox::fs
