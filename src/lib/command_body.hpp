#pragma once

#include <gio/gio.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pelmox::host {

inline constexpr std::size_t mebibyte = std::size_t{1} << 20;

// The most bytes one command call may carry. A byte body is a file the page saves or a request
// it sends; the largest is a project package or a model export, which hold the project's assets
// within the asset budget (200 MiB) with their textures decoded within one texture budget
// (32 MiB) more. A package file itself stays under 210 MiB.
inline constexpr std::size_t largest_byte_body = (200 + 32) * mebibyte;

// JSON arguments are ids, paths, options and key-store values of a few kilobytes.
inline constexpr std::size_t largest_json_body = 1 * mebibyte;

// Bytes held for the bodies of calls in flight at once, from the first byte read until the
// call is answered (for JSON, what its parsed arguments hold): the largest body, with room
// beside it for small calls. The page's bridge keeps its own byte bodies in flight within
// `largest_byte_body` and queues the rest, so that its calls never meet a full budget.
inline constexpr std::size_t bodies_in_flight_limit = 256 * mebibyte;

// The refusal of a body over `largest` bytes, in the host and in the page's bridge alike.
std::string body_too_large_message(std::size_t largest);

// The refusal of a call whose data the budget has no room for.
inline constexpr std::string_view host_busy_message =
    "The host is busy receiving the data of other calls. Try again once they have finished.";

// The bytes held for the bodies of calls in flight. Safe from any thread.
class BodyBudget {
public:
    explicit BodyBudget(std::size_t limit) : limit_(limit) {}

    BodyBudget(const BodyBudget&) = delete;
    BodyBudget& operator=(const BodyBudget&) = delete;

    // One call's share, given back when the share ends.
    class Share {
    public:
        explicit Share(BodyBudget& budget) : budget_(budget) {}
        ~Share();
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;

        // Holds `total` bytes from now on, more or fewer than before; false, changing nothing,
        // when the budget has no room for the difference.
        bool hold(std::size_t total);

    private:
        BodyBudget& budget_;
        std::size_t held_ = 0;
    };

    std::size_t held() const;

private:
    const std::size_t limit_;
    mutable std::mutex mutex_;
    std::size_t held_ = 0;
};

using BodyShare = std::shared_ptr<BodyBudget::Share>;

// What one call may send: its limit, and the length the page's bridge declared, if any.
struct BodyRules {
    std::size_t largest;
    std::optional<std::size_t> declared;
};

struct ReadBody {
    std::vector<std::uint8_t> bytes;
    BodyShare share;  // hold until the call is answered
};

// Why a body was not taken: the message the page's call rejects with.
struct BodyRefusal {
    std::string message;
};

using BodyOutcome = std::variant<ReadBody, BodyRefusal>;

// Reads a call's body to its end on the thread's main context without blocking it (bodies may
// be tens of megabytes), holding in `budget` the memory it takes. A body over its limit is
// refused as soon as its declared or read length passes the limit, before more is buffered; a
// body the budget has no room for is refused at once rather than queued, so that the web view
// can let go of its own copy. A declared length is read into one buffer of exactly that size;
// a body of unknown length into one that starts small and grows with what arrives, fitted to
// it at the end, so that a small call holds no more than its bytes. Takes over `stream`;
// `budget` must outlive the read and every share it gives.
void read_command_body(GInputStream* stream, BodyRules rules, BodyBudget& budget,
                       std::function<void(BodyOutcome)> done);

}  // namespace pelmox::host
