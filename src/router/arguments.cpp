/*
 * Reads one call's arguments for a command handler, and parses the JSON and percent-encoded text a
 * page sends. Arguments holds a reference to the Request, so the request must outlive it and every
 * child that object() makes; a child shares the request and adds a dotted prefix, so messages name
 * "outer.inner". Each accessor looks names up through find, which refuses a payload that is not
 * JSON, and reports problems through fail, which throws ArgumentError led by the command's name.
 * parse_page_json bounds nesting while parsing; json_arguments and json_header turn its refusals
 * into an unread payload or an argument error.
 */
#include "pelmox/router/arguments.hpp"

namespace pelmox::router {

namespace {

// Joins choices for a message: {"a", "b", "c"} gives "a", "b" or "c" with each name in quotes; one
// choice gives just that choice quoted, and none gives empty text.
std::string quoted_choices(std::initializer_list<std::string_view> choices) {
    std::string text;
    std::size_t index = 0;
    for (const std::string_view choice : choices) {
        if (index > 0) {
            text += index + 1 == choices.size() ? " or " : ", ";
        }
        text += '"';
        text += choice;
        text += '"';
        ++index;
    }
    return text;
}

// With `deepest_json_nesting` at 64 this reads "nested deeper than 64 levels".
std::string nested_too_deep() { return "nested deeper than " + std::to_string(deepest_json_nesting) + " levels"; }

// Takes either case of hex digit; -1 marks any other character.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// `object_` stays null for a bytes or unread payload, so only named lookups fail later; a JSON
// payload that is not an object fails here at once.
Arguments::Arguments(const Request& request)
    : request_(request), object_(std::get_if<Json>(&request.payload)), prefix_() {
    if (object_ != nullptr && !object_->is_object()) {
        fail("arguments must be a JSON object");
    }
}

Arguments::Arguments(const Request& request, const Json& object, std::string prefix)
    : request_(request), object_(&object), prefix_(std::move(prefix)) {}

const Json* Arguments::find(std::string_view name) const {
    if (object_ == nullptr) {
        fail("takes a raw body, not named arguments");
    }
    const auto found = object_->find(name);
    // The pointer points into the request's payload and stays valid only as long as the request.
    return found == object_->end() ? nullptr : &*found;
}

void Arguments::fail(std::string_view problem) const {
    throw ArgumentError("Command " + request_.command + ": " + std::string(problem));
}

void Arguments::fail_argument(std::string_view name, std::string_view problem) const {
    fail("argument `" + prefix_ + std::string(name) + "` " + std::string(problem));
}

std::string Arguments::string(std::string_view name) const {
    const Json* value = find(name);
    if (value == nullptr) {
        // A missing argument gets its own wording, so it bypasses fail_argument but still carries
        // the prefix.
        fail("missing required argument `" + prefix_ + std::string(name) + "`");
    }
    if (!value->is_string()) {
        fail_argument(name, "must be a string");
    }
    return value->get<std::string>();
}

std::optional<std::string> Arguments::optional_string(std::string_view name) const {
    const Json* value = find(name);
    if (value == nullptr || value->is_null()) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        fail_argument(name, "must be a string or null");
    }
    return value->get<std::string>();
}

std::optional<std::string> Arguments::optional_choice(std::string_view name,
                                                      std::initializer_list<std::string_view> choices) const {
    const Json* value = find(name);
    if (value == nullptr || value->is_null()) {
        return std::nullopt;
    }
    // A non-string value falls through to the same failure as a string not in the list, for
    // example `must be "a" or "b" or null`.
    if (value->is_string()) {
        const auto& text = value->get_ref<const std::string&>();
        for (const std::string_view choice : choices) {
            if (text == choice) {
                return text;
            }
        }
    }
    fail_argument(name, "must be " + quoted_choices(choices) + " or null");
}

std::uint64_t Arguments::unsigned_integer(std::string_view name) const {
    const Json* value = find(name);
    if (value == nullptr) {
        fail("missing required argument `" + prefix_ + std::string(name) + "`");
    }
    // A non-negative integer may be held as unsigned or as signed, so both are accepted; a
    // negative number or any floating value, 1.0 included, is refused.
    if (value->is_number_unsigned()) {
        return value->get<std::uint64_t>();
    }
    if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(value->get<std::int64_t>());
    }
    fail_argument(name, "must be a whole number from 0 up");
}

Arguments Arguments::object(std::string_view name) const {
    const Json* value = find(name);
    if (value == nullptr) {
        fail("missing required argument `" + prefix_ + std::string(name) + "`");
    }
    if (!value->is_object()) {
        fail_argument(name, "must be an object");
    }
    // For object("options") followed by string("path") with no path, the message names
    // `options.path`.
    return Arguments(request_, *value, prefix_ + std::string(name) + ".");
}

const Bytes& Arguments::bytes() const {
    // Only a bytes payload passes; a JSON or unread payload is refused.
    const Bytes* body = std::get_if<Bytes>(&request_.payload);
    if (body == nullptr) {
        fail("takes a raw body, not JSON");
    }
    return *body;
}

std::string Arguments::uri_encoded_header(std::string_view name) const {
    // The header map compares names without regard to case, so any spelling of the name matches.
    const auto found = request_.headers.find(name);
    if (found == request_.headers.end()) {
        fail("missing required header `" + std::string(name) + "`");
    }
    auto decoded = decode_uri_component(found->second);
    if (!decoded) {
        fail("header `" + std::string(name) + "` is not a URI-encoded text");
    }
    return std::move(*decoded);
}

Json Arguments::json_header(std::string_view name) const {
    auto parsed = parse_page_json(uri_encoded_header(name));
    if (Json* value = std::get_if<Json>(&parsed)) {
        return std::move(*value);
    }
    if (std::get<JsonRefusal>(parsed) == JsonRefusal::too_deep) {
        fail("`" + std::string(name) + "` is " + nested_too_deep());
    }
    fail("invalid `" + std::string(name) + "`");
}

std::variant<Json, JsonRefusal> parse_page_json(std::string_view text) {
    // Thrown out of the parser at the first container too deep, which ends the parse there.
    struct TooDeep {};
    // `depth` is 0 for the outermost container, so levels 1 to 64 start at depths 0 to 63 and
    // pass, while a 65th nested container starts at depth 64 and ends the parse.
    const Json::parser_callback_t within_depth = [](int depth, Json::parse_event_t event, Json&) {
        // `depth` counts the containers around the one starting.
        const bool starts = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        if (starts && depth >= deepest_json_nesting) {
            throw TooDeep{};
        }
        return true;
    };
    try {
        // With exceptions off, malformed text yields a discarded value instead of throwing, so
        // only TooDeep leaves the parser as an exception.
        Json value = Json::parse(text, within_depth, /*allow_exceptions=*/false);
        if (value.is_discarded()) {
            return JsonRefusal::not_json;
        }
        return value;
    } catch (const TooDeep&) {
        return JsonRefusal::too_deep;
    }
}

Payload json_arguments(std::string_view text) {
    auto parsed = parse_page_json(text);
    if (Json* value = std::get_if<Json>(&parsed)) {
        return std::move(*value);
    }
    if (std::get<JsonRefusal>(parsed) == JsonRefusal::too_deep) {
        return UnreadArguments{"arguments are " + nested_too_deep()};
    }
    // A discarded value is not an object, so the router refuses it with the other non-object
    // arguments.
    return Json(Json::value_t::discarded);
}

std::optional<std::string> decode_uri_component(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        char c = text[index];
        if (c == '%') {
            // An escape needs two more characters, so "%2" at the end, or a lone "%", yields
            // nothing.
            if (index + 2 >= text.size()) {
                return std::nullopt;
            }
            const int high = hex_value(text[index + 1]);
            const int low = hex_value(text[index + 2]);
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            // "%2F" gives 2 * 16 + 15 = 47, the code of "/"; the index then skips the two digits.
            c = static_cast<char>(high * 16 + low);
            index += 2;
        }
        // This check covers both an escaped "%00" and a literal NUL; "+" is kept as it is, not
        // read as a space.
        if (c == '\0') {
            return std::nullopt;
        }
        decoded += c;
    }
    return decoded;
}

}  // namespace pelmox::router
