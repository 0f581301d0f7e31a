/*
 * Tests read_command_body, which reads a command's body from a GInputStream asynchronously and
 * answers once with the bytes or a refusal message. Bodies are checked against a largest size for
 * the call and an optional declared length, and all held bodies draw on one shared BodyBudget;
 * each ReadBody keeps its share until that share is released or the outcome is destroyed.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "command_body.hpp"

using namespace pelmox::host;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Byte i is i*7 modulo 256, so a byte out of place changes the content.
Bytes pattern(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    return bytes;
}

// A body as the web view hands it over, and how far it was read.
struct Sent {
    // Copies the bytes into a seekable memory input stream, so read() can report how far the
    // reader got.
    explicit Sent(Bytes bytes)
        : stream(g_memory_input_stream_new_from_bytes(g_bytes_new_take(g_memdup2(bytes.data(), bytes.size()), bytes.size()))) {}

    ~Sent() { g_object_unref(stream); }
    Sent(const Sent&) = delete;
    Sent& operator=(const Sent&) = delete;

    std::size_t read() const { return static_cast<std::size_t>(g_seekable_tell(G_SEEKABLE(stream))); }

    GInputStream* stream;
};

// Reads `sent` to the reader's answer, running the main context meanwhile.
BodyOutcome read(Sent& sent, BodyRules rules, BodyBudget& budget) {
    std::optional<BodyOutcome> outcome;
    g_object_ref(sent.stream);  // the reader takes one over; the test keeps looking at it
    read_command_body(sent.stream, rules, budget, [&](BodyOutcome answer) { outcome = std::move(answer); });
    while (!outcome) g_main_context_iteration(nullptr, TRUE);
    return std::move(*outcome);
}

std::string refusal(const BodyOutcome& outcome) {
    const auto* refused = std::get_if<BodyRefusal>(&outcome);
    return refused != nullptr ? refused->message : "(read)";
}

constexpr std::size_t limit = 3 * mebibyte;

}  // namespace

TEST(CommandBody, ReadsADeclaredOrUndeclaredBodyWholeWithinItsLimit) {
    BodyBudget budget(bodies_in_flight_limit);
    // Each body is read once with its length declared as exactly the limit and once undeclared.
    for (const std::optional<std::size_t> declared : {std::optional<std::size_t>(limit), std::optional<std::size_t>()}) {
        Sent sent(pattern(limit));
        const BodyOutcome outcome = read(sent, {.largest = limit, .declared = declared}, budget);
        ASSERT_TRUE(std::holds_alternative<ReadBody>(outcome)) << refusal(outcome);
        EXPECT_EQ(std::get<ReadBody>(outcome).bytes, pattern(limit));
        // The outcome holds its share of the budget for as long as it lives.
        EXPECT_GE(budget.held(), limit) << "held until the call is answered";
    }
    // Both outcomes went out of scope at the end of their passes, returning their shares.
    EXPECT_EQ(budget.held(), 0u);

    Sent empty(Bytes{});
    // A declared length of zero on an empty stream reads as empty bytes, not as a refusal.
    const BodyOutcome nothing = read(empty, {.largest = limit, .declared = 0}, budget);
    ASSERT_TRUE(std::holds_alternative<ReadBody>(nothing));
    EXPECT_TRUE(std::get<ReadBody>(nothing).bytes.empty());
}

TEST(CommandBody, ABodyOfUnknownLengthHoldsItsBytesNotARoomierBuffer) {
    BodyBudget budget(bodies_in_flight_limit);
    std::vector<BodyOutcome> held;
    for (int i = 0; i < 6000; ++i) {
        Sent sent(pattern(80));
        held.push_back(read(sent, {.largest = mebibyte, .declared = std::nullopt}, budget));
        ASSERT_TRUE(std::holds_alternative<ReadBody>(held.back())) << i << ": " << refusal(held.back());
    }
    // 6000 bodies of 80 bytes hold under 128 bytes of budget each, so the budget tracks the bytes
    // read rather than a larger growth buffer.
    EXPECT_LE(budget.held(), 6000u * 128);
    EXPECT_EQ(std::get<ReadBody>(held.back()).bytes, pattern(80));

    // Grown to fit a larger one, then fitted to it.
    Sent larger(pattern(mebibyte - 3));
    const std::size_t before = budget.held();
    const BodyOutcome outcome = read(larger, {.largest = mebibyte, .declared = std::nullopt}, budget);
    ASSERT_TRUE(std::holds_alternative<ReadBody>(outcome));
    EXPECT_EQ(std::get<ReadBody>(outcome).bytes, pattern(mebibyte - 3));
    // The body of mebibyte-3 bytes adds exactly its own size to the budget once read.
    EXPECT_EQ(budget.held() - before, mebibyte - 3);
}

TEST(CommandBody, RefusesAnOversizedBodyBeforeBufferingMore) {
    BodyBudget budget(bodies_in_flight_limit);
    const std::string too_large = "The data sent to the host exceeds its limit of 3 MiB for one call.";

    Sent declared(pattern(limit + 1));
    EXPECT_EQ(refusal(read(declared, {.largest = limit, .declared = limit + 1}, budget)), too_large);
    EXPECT_EQ(declared.read(), 0u) << "a declared length over the limit is refused unread";

    Sent undeclared(pattern(4 * limit));
    EXPECT_EQ(refusal(read(undeclared, {.largest = limit, .declared = std::nullopt}, budget)), too_large);
    EXPECT_EQ(undeclared.read(), limit + 1) << "reading stops one byte past the limit";

    // A length that was declared falsely is found out, and never read past.
    const std::string mismatch = "The data sent to the host does not match its declared length.";
    Sent longer(pattern(2 * limit));
    // Declared as one mebibyte in a stream of twice the limit: reading stops one byte past the
    // declared length.
    EXPECT_EQ(refusal(read(longer, {.largest = 4 * limit, .declared = mebibyte}, budget)), mismatch);
    EXPECT_EQ(longer.read(), mebibyte + 1);
    Sent shorter(pattern(mebibyte));
    // A stream shorter than its declared length is refused the same way.
    EXPECT_EQ(refusal(read(shorter, {.largest = limit, .declared = limit}, budget)), mismatch);
    // No refused body keeps any of the budget.
    EXPECT_EQ(budget.held(), 0u);
}

TEST(CommandBody, BodiesInFlightShareOneBudget) {
    BodyBudget budget(2 * limit);
    const std::string busy = "The host is busy receiving the data of other calls. Try again once they have finished.";

    Sent first(pattern(limit));
    BodyOutcome held = read(first, {.largest = limit, .declared = limit}, budget);
    ASSERT_TRUE(std::holds_alternative<ReadBody>(held));
    Sent second(pattern(limit));
    BodyOutcome also_held = read(second, {.largest = 2 * limit, .declared = limit}, budget);
    ASSERT_TRUE(std::holds_alternative<ReadBody>(also_held));

    // Declared or not, a third body finds no room while the first two are in flight.
    Sent declared(pattern(64));
    EXPECT_EQ(refusal(read(declared, {.largest = limit, .declared = 64}, budget)), busy);
    // With no room left, a declared body is refused before any of it is read.
    EXPECT_EQ(declared.read(), 0u);
    Sent undeclared(pattern(64));
    EXPECT_EQ(refusal(read(undeclared, {.largest = limit, .declared = std::nullopt}, budget)), busy);

    // Once the first call is answered, its room is free again.
    std::get<ReadBody>(held).share.reset();
    Sent later(pattern(limit));
    EXPECT_TRUE(std::holds_alternative<ReadBody>(read(later, {.largest = limit, .declared = limit}, budget)));
}
