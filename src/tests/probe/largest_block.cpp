// Preloaded into the probe by the end-to-end checks that weigh what the host copies itself: notes
// the largest block that malloc, calloc or realloc is asked for, and prints it when the program
// ends as "LARGEST-BLOCK <bytes>" on standard error. The host's own copies (std::string, GLib)
// are counted; WebKit's are not, as it keeps an allocator of its own. The web view's processes,
// started later, do not load it.
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
}

namespace {

constinit std::atomic<std::size_t> largest{0};

void note(std::size_t size) {
    std::size_t seen = largest.load(std::memory_order_relaxed);
    while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}

struct Report {
    Report() { unsetenv("LD_PRELOAD"); }
    ~Report() { std::fprintf(stderr, "LARGEST-BLOCK %zu\n", largest.load()); }
} report;

}  // namespace

extern "C" void* malloc(std::size_t size) noexcept {
    note(size);
    return __libc_malloc(size);
}

extern "C" void* calloc(std::size_t count, std::size_t size) noexcept {
    std::size_t total = 0;
    note(__builtin_mul_overflow(count, size, &total) ? SIZE_MAX : total);
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* block, std::size_t size) noexcept {
    note(size);
    return __libc_realloc(block, size);
}
