#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "pelmox/router/command.hpp"

namespace pelmox::router {

// A missing or mistyped argument. Its message names the argument and the command; thrown from
// a handler it becomes the call's failure before the command does any work.
class ArgumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the named arguments of one call. Every accessor throws ArgumentError when the
// argument is missing or has the wrong type.
class Arguments {
public:
    // The arguments of `request`; a JSON payload must be an object, as the router ensures
    // for commands that accept JSON.
    explicit Arguments(const Request& request);

    std::string string(std::string_view name) const;

    // Missing and null both read as nothing.
    std::optional<std::string> optional_string(std::string_view name) const;

    // A string out of `choices` (exact case), or nothing when missing or null.
    std::optional<std::string> optional_choice(std::string_view name,
                                               std::initializer_list<std::string_view> choices) const;

    // A whole number from 0 up (resource ids).
    std::uint64_t unsigned_integer(std::string_view name) const;

    // The nested object `name`, read with the same rules; its arguments are named
    // "name.inner" in messages.
    Arguments object(std::string_view name) const;

    // The raw body of a command that accepts bytes.
    const Bytes& bytes() const;

    // A header whose value the page sent URI-encoded (encodeURIComponent), decoded.
    std::string uri_encoded_header(std::string_view name) const;

    // A URI-encoded header that holds JSON text, read as `parse_page_json` reads it.
    Json json_header(std::string_view name) const;

private:
    Arguments(const Request& request, const Json& object, std::string prefix);

    const Json* find(std::string_view name) const;
    [[noreturn]] void fail(std::string_view problem) const;
    [[noreturn]] void fail_argument(std::string_view name, std::string_view problem) const;

    const Request& request_;
    const Json* object_;
    std::string prefix_;
};

// How deep JSON from a page may nest, counting each array and object (the arguments object is
// the first level). The page sends three levels at most (a web request's header pairs); a JSON
// value's copies, comparisons and text recurse once per level, so one nested as deep as its
// text is long would take a thread's whole stack.
inline constexpr int deepest_json_nesting = 64;

enum class JsonRefusal { not_json, too_deep };

// Reads JSON text that a page sent. The parser does not recurse, and it stops at the first
// array or object past `deepest_json_nesting` before making it, so no deeper value ever exists
// in the host.
std::variant<Json, JsonRefusal> parse_page_json(std::string_view text);

// The arguments of a call sent as JSON text: the parsed value (the router refuses one that is
// no object), a discarded value for text that is no JSON, or left unread when nested too deep.
Payload json_arguments(std::string_view text);

// Decodes percent-escapes ("%2F" -> "/"); nothing when an escape is malformed or the text
// would hold a NUL character, which no path or JSON text the page sends contains.
std::optional<std::string> decode_uri_component(std::string_view text);

}  // namespace pelmox::router
