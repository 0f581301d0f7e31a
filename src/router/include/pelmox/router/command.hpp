#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "pelmox/permissions.hpp"

namespace pelmox::router {

using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// Header names compare without regard to case, as in HTTP.
struct HeaderNameLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};
using Headers = std::map<std::string, std::string, HeaderNameLess>;

// Arguments the host would not read, with the reason the call is refused for (said after the
// command's name), given once the caller and the command have passed.
struct UnreadArguments {
    std::string reason;
};

// What a page sends with a call: a JSON object of named arguments, or raw bytes (a request
// or file body) whose other arguments travel in the headers, or arguments left unread.
using Payload = std::variant<Json, Bytes, UnreadArguments>;

// A command's refusal or failure: the one message string the page's call rejects with.
struct Failure {
    std::string message;
};

// A command's answer: JSON (null for none), bytes, or a failure.
using Reply = std::variant<Json, Bytes, Failure>;

// Delivers a command's answer. Call it once, from any thread; later calls are ignored.
using Completion = std::function<void(Reply)>;

// One accepted call, as a handler receives it.
struct Request {
    std::string command;  // the full name, "plugin:" + plugin + "|" + command
    Payload payload;
    Headers headers;
    config::Permit permit;  // the scopes that apply to this call
};

// Starts the work of one command and answers through the completion, at once or later. An
// exception thrown before answering becomes the call's failure, with its message.
using Handler = std::function<void(Request, Completion)>;

// What a command takes from the page.
enum class Accepts {
    json_object,  // named arguments (no arguments at all counts as an empty object)
    bytes,        // a raw body; the other arguments come as headers
};

// Where a handler starts. Command work runs off the interface thread; only work that must
// touch the interface (a native dialog) starts on it.
enum class RunOn { worker, ui };

struct Command {
    Handler handler;
    Accepts accepts = Accepts::json_object;
    RunOn run_on = RunOn::worker;
};

// The router's refusals, as the page receives them.
std::string not_found_message(std::string_view command);
std::string not_allowed_message(std::string_view command);

}  // namespace pelmox::router
