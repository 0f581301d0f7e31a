#include "pelmox/fs/scoped_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <random>
#include <string>
#include <utility>

namespace pelmox::fs {

namespace {

constexpr std::size_t max_open_files = 64;

[[noreturn]] void fail(std::string_view action, std::string_view path, std::string_view reason) {
    throw std::runtime_error("failed to " + std::string(action) + " at path: " + std::string(path) +
                             " with error: " + std::string(reason));
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&&) = delete;

    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// The target's parent folder, held open, after making sure it is still the canonical folder the
// scope compared: a link swapped into the path since then would show as another folder.
Descriptor open_parent(const config::ScopedPath& target, std::string_view path) {
    Descriptor parent(::open(target.parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0) {
        throw config::ForbiddenPath(path);
    }
    char held[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(parent.get());
    const ssize_t length = ::readlink(link.c_str(), held, sizeof held);
    if (length < 0 || std::string_view(held, static_cast<std::size_t>(length)) != target.parent.native()) {
        throw config::ForbiddenPath(path);
    }
    return parent;
}

Descriptor open_for_writing(const config::FileScope& scope, std::string_view path, const WriteMode& mode) {
    const config::ScopedPath target = scope.resolve(path);
    const Descriptor parent = open_parent(target, path);
    int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;  // no wait on a FIFO someone left there
    if (mode.append) flags |= O_APPEND;
    if (mode.create || mode.create_new) flags |= O_CREAT;
    if (mode.create_new) flags |= O_EXCL;
    Descriptor file(::openat(parent.get(), target.name.c_str(), flags, 0666));
    if (file.get() < 0) {
        if (errno == ELOOP) {
            throw config::ForbiddenPath(path);  // a link at the target
        }
        fail("open file", path, std::strerror(errno));
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        fail("open file", path, "not a regular file");
    }
    // A file with a second name (a hard link someone planted) may be one outside the scope:
    // writing into it in place would change that one too.
    if (status.st_nlink > 1) {
        throw config::ForbiddenPath(path);
    }
    ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
    if (mode.truncate && !mode.append && ::ftruncate(file.get(), 0) != 0) {
        fail("truncate file", path, std::strerror(errno));
    }
    return file;
}

// Every byte, or the system's reason.
void write_all(int fd, std::span<const std::uint8_t> bytes, std::string_view what) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            fail("write file", what, std::strerror(errno));
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

// The temporary file's name has a fixed length, so a target whose own name is as long as the
// file system allows can still be replaced.
std::string temporary_name() {
    static constexpr char digits[] = "0123456789abcdef";
    std::random_device random;
    std::string name = ".pelmox-";
    for (int word = 0; word < 2; ++word) {
        for (std::uint32_t bits = random(), i = 0; i < 8; ++i, bits >>= 4) name += digits[bits & 0xf];
    }
    return name + ".tmp";
}

// A whole-file write goes to a temporary file beside the target, which then replaces the target
// in one rename: a write that fails midway (a full disk) leaves the earlier file as it was.
void replace_file(const config::FileScope& scope, std::string_view path, std::span<const std::uint8_t> bytes,
                  const WriteMode& mode) {
    const config::ScopedPath target = scope.resolve(path);
    const Descriptor parent = open_parent(target, path);

    struct stat existing {};
    const bool exists = ::fstatat(parent.get(), target.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISLNK(existing.st_mode)) throw config::ForbiddenPath(path);
    if (exists && !S_ISREG(existing.st_mode)) fail("open file", path, "not a regular file");
    if (!exists && !mode.create && !mode.create_new) fail("open file", path, std::strerror(ENOENT));
    if (exists && mode.create_new) fail("open file", path, std::strerror(EEXIST));

    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
        temporary = temporary_name();
        fd = ::openat(parent.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) fail("open file", path, std::strerror(errno));
    }
    if (fd < 0) fail("open file", path, std::strerror(EEXIST));
    Descriptor file(fd);
    try {
        write_all(file.get(), bytes, path);
        if (exists && ::fchmod(file.get(), existing.st_mode & 07777) != 0) fail("write file", path, std::strerror(errno));
        if (::fsync(file.get()) != 0) fail("write file", path, std::strerror(errno));
        if (::close(file.release()) != 0) fail("write file", path, std::strerror(errno));
        if (::renameat(parent.get(), temporary.c_str(), parent.get(), target.name.c_str()) != 0) {
            fail("write file", path, std::strerror(errno));
        }
    } catch (...) {
        ::unlinkat(parent.get(), temporary.c_str(), 0);
        throw;
    }
}

}  // namespace

ScopedFiles::~ScopedFiles() { close_all(); }

void ScopedFiles::write_file(std::string_view path, std::span<const std::uint8_t> bytes, WriteMode mode) {
    if (mode.truncate && !mode.append) {
        replace_file(scope_, path, bytes, mode);
        return;
    }
    Descriptor file = open_for_writing(scope_, path, mode);
    write_all(file.get(), bytes, path);
    if (::close(file.release()) != 0) {
        fail("write file", path, std::strerror(errno));
    }
}

void ScopedFiles::make_directory(std::string_view path, bool recursive) {
    const config::ScopedPath target = scope_.resolve(path);
    const Descriptor parent = open_parent(target, path);
    if (::mkdirat(parent.get(), target.name.c_str(), 0777) == 0) {
        return;
    }
    const int error = errno;
    struct stat status {};
    if (error == EEXIST && ::fstatat(parent.get(), target.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(status.st_mode)) {
            throw config::ForbiddenPath(path);
        }
        if (recursive && S_ISDIR(status.st_mode)) {
            return;
        }
    }
    fail("create directory", path, std::strerror(error));
}

std::uint64_t ScopedFiles::open(std::string_view path, WriteMode mode) {
    Descriptor file = open_for_writing(scope_, path, mode);
    const std::lock_guard lock(mutex_);
    if (files_.size() >= max_open_files) {
        fail("open file", path, "too many open files");
    }
    const std::uint64_t id = next_id_++;
    files_.emplace(id, file.release());
    return id;
}

std::size_t ScopedFiles::write(std::uint64_t id, std::span<const std::uint8_t> bytes) {
    // A copy of the descriptor, so a long write never holds the lock that close_all needs.
    int copy = -1;
    {
        const std::lock_guard lock(mutex_);
        const auto found = files_.find(id);
        if (found == files_.end()) {
            throw std::runtime_error("invalid file id: " + std::to_string(id));
        }
        copy = ::fcntl(found->second, F_DUPFD_CLOEXEC, 0);
    }
    const Descriptor file(copy);
    if (file.get() < 0) {
        throw std::runtime_error("failed to write file " + std::to_string(id) + " with error: " + std::strerror(errno));
    }
    write_all(file.get(), bytes, "file " + std::to_string(id));
    return bytes.size();
}

void ScopedFiles::close_all() {
    std::map<std::uint64_t, int> closing;
    {
        const std::lock_guard lock(mutex_);
        closing.swap(files_);
    }
    for (const auto& [id, fd] : closing) {
        ::close(fd);
    }
}

std::size_t ScopedFiles::open_files() const {
    const std::lock_guard lock(mutex_);
    return files_.size();
}

}  // namespace pelmox::fs
