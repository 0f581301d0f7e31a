/*
 * Reads command bodies from GIO streams while keeping the memory of all bodies in flight within
 * one budget. BodyBudget keeps a total under a mutex, and each Share records its own part of that
 * total, changing it through hold and giving it back when destroyed. read_command_body makes a
 * heap BodyReader that reads asynchronously, chaining on_read and read_more until the stream ends.
 * At each step the reader checks the declared length, the size limit and the budget. finish then
 * hands done either the bytes with their share or a refusal, and deletes the reader.
 */
#include "command_body.hpp"

#include <algorithm>
#include <utility>

namespace pelmox::host {

// Gives back whatever this share still holds, so the budget must outlive every share.
BodyBudget::Share::~Share() {
    const std::lock_guard lock(budget_.mutex_);
    budget_.held_ -= held_;
}

bool BodyBudget::Share::hold(std::size_t total) {
    const std::lock_guard lock(budget_.mutex_);
    // Shrinking always succeeds; growth needs room for the difference only. The check compares
    // against the room left rather than adding, so it cannot overflow. Example: limit 256 MiB,
    // budget held 250 MiB, this share 4 KiB, total 8 KiB: the difference of 4 KiB fits in 6 MiB.
    if (total > held_ && total - held_ > budget_.limit_ - budget_.held_) {
        return false;
    }
    // Subtracting first cannot underflow, since the budget's total includes this share.
    budget_.held_ = budget_.held_ - held_ + total;
    held_ = total;
    return true;
}

std::size_t BodyBudget::held() const {
    const std::lock_guard lock(mutex_);
    return held_;
}

// Whole MiB, rounded down: 232 MiB reads "232 MiB".
std::string body_too_large_message(std::size_t largest) {
    return "The data sent to the host exceeds its limit of " + std::to_string(largest / mebibyte) +
           " MiB for one call.";
}

namespace {

const std::string unreadable = "The request body could not be read";
const std::string not_as_declared = "The data sent to the host does not match its declared length.";

class BodyReader {
public:
    using Done = std::function<void(BodyOutcome)>;

    BodyReader(GInputStream* stream, BodyRules rules, BodyBudget& budget, Done done)
        : stream_(stream), rules_(rules), share_(std::make_shared<BodyBudget::Share>(budget)), done_(std::move(done)) {}

    // The reader took over one reference to the stream and drops it when deleted.
    ~BodyReader() { g_object_unref(stream_); }

    BodyReader(const BodyReader&) = delete;
    BodyReader& operator=(const BodyReader&) = delete;

    // Runs until the reader finishes, which deletes it.
    void start() {
        // A declared length is checked and held in full before any byte is read or buffered.
        if (rules_.declared) {
            if (*rules_.declared > rules_.largest) {
                return finish(BodyRefusal{body_too_large_message(rules_.largest)});
            }
            if (!share_->hold(*rules_.declared)) {
                return finish(BodyRefusal{std::string(host_busy_message)});
            }
            bytes_.resize(*rules_.declared);
        }
        read_more();
    }

private:
    // Unknown lengths grow the buffer from here, doubling, never past the limit and one byte.
    // Most are the JSON of a small call.
    static constexpr std::size_t first_size = 4 * 1024;

    bool all_declared_read() const { return rules_.declared && filled_ == *rules_.declared; }

    void read_more() {
        // After exactly the declared bytes, a one-byte read into spare_ probes the stream: 0 means
        // it ended as declared, and any byte is one too many (see on_read). A declared length of 0
        // goes straight here.
        if (all_declared_read()) {
            // Only the end may follow: a byte more would be one too many.
            g_input_stream_read_async(stream_, &spare_, 1, G_PRIORITY_DEFAULT, nullptr, on_read, this);
            return;
        }
        // Only a body of unknown length can fill its buffer here, since a declared one is caught
        // above.
        if (filled_ == bytes_.size() && !make_room()) {
            return;
        }
        g_input_stream_read_async(stream_, bytes_.data() + filled_, bytes_.size() - filled_, G_PRIORITY_DEFAULT,
                                  nullptr, on_read, this);
    }

    // Room for more bytes of a body of unknown length; false once the reader has finished instead.
    bool make_room() {
        // The buffer stops at the limit plus one byte, so filling it proves the body too large.
        // Example: a 1 MiB limit grows 4 KiB, 8 KiB, … 1 MiB, then 1 MiB + 1; that last byte read
        // means refusal.
        if (filled_ > rules_.largest) {
            finish(BodyRefusal{body_too_large_message(rules_.largest)});
            return false;
        }
        const std::size_t size = std::min(std::max(first_size, bytes_.size() * 2), rules_.largest + 1);
        if (!share_->hold(size)) {
            finish(BodyRefusal{std::string(host_busy_message)});
            return false;
        }
        bytes_.resize(size);
        return true;
    }

    static void on_read(GObject* source, GAsyncResult* result, gpointer data) {
        auto* reader = static_cast<BodyReader*>(data);
        // A negative count is a read error, whose details are not kept.
        const gssize count = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
        if (count < 0) {
            return reader->finish(BodyRefusal{unreadable});
        }
        if (count == 0) {
            return reader->end();
        }
        if (reader->all_declared_read()) {
            return reader->finish(BodyRefusal{not_as_declared});
        }
        reader->filled_ += static_cast<std::size_t>(count);
        reader->read_more();
    }

    void end() {
        if (rules_.declared && filled_ != *rules_.declared) {
            return finish(BodyRefusal{not_as_declared});
        }
        if (filled_ > rules_.largest) {
            return finish(BodyRefusal{body_too_large_message(rules_.largest)});
        }
        // shrink_to_fit may leave extra capacity, so the share is set to what the vector really
        // keeps. Being smaller than before, this hold always succeeds.
        if (!rules_.declared) {
            // Room left over from growing is given back, to the system and to the budget.
            bytes_.resize(filled_);
            bytes_.shrink_to_fit();
            share_->hold(bytes_.capacity());
        }
        // The share moves with the bytes, so they stay counted until the caller drops it.
        finish(ReadBody{.bytes = std::move(bytes_), .share = std::move(share_)});
    }

    void finish(BodyOutcome outcome) {
        // The reader is deleted when finish returns, after done_ has run; every caller returns
        // right after calling finish.
        const std::unique_ptr<BodyReader> finished(this);
        if (std::holds_alternative<BodyRefusal>(outcome)) {
            // Give the bytes and their share back before the caller answers.
            std::vector<std::uint8_t>().swap(bytes_);
            share_.reset();
        }
        done_(std::move(outcome));
    }

    GInputStream* stream_;
    BodyRules rules_;
    BodyShare share_;
    Done done_;
    std::vector<std::uint8_t> bytes_;
    std::size_t filled_ = 0;
    std::uint8_t spare_ = 0;
};

}  // namespace

// The reader owns itself: finish deletes it, and no handle is returned.
void read_command_body(GInputStream* stream, BodyRules rules, BodyBudget& budget,
                       std::function<void(BodyOutcome)> done) {
    (new BodyReader(stream, rules, budget, std::move(done)))->start();
}

}  // namespace pelmox::host
