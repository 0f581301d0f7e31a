/*
 * Tests the argument reader, URI decoding and depth-limited JSON parsing that commands use to read
 * a page's call. Each test builds a Request by hand, reads it through Arguments, and compares
 * either the values or the exact ArgumentError text, which names the command and the argument or
 * header concerned. The JSON tests build nesting of a chosen depth as text and check that parsing
 * stops at the limit instead of building deeper values.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pelmox/router/arguments.hpp"

using namespace pelmox::router;

namespace {

// Requests for a made-up plugin:test|run command with an empty permit; the router is not involved
// here, so no grant is checked.
Request json_request(Json args) {
    return {.command = "plugin:test|run", .payload = std::move(args), .headers = {}, .permit = {}};
}

Request bytes_request(Bytes body, Headers headers) {
    return {.command = "plugin:test|run", .payload = std::move(body), .headers = std::move(headers), .permit = {}};
}

// Returns the ArgumentError text, or (no error) if the read succeeded; any other exception escapes
// and fails the test. The Arguments constructor is inside the try, so a payload refused at
// construction, like the array case below, is caught as well.
template <typename Read>
std::string error_of(const Request& request, Read read) {
    try {
        read(Arguments(request));
    } catch (const ArgumentError& error) {
        return error.what();
    }
    return "(no error)";
}

}  // namespace

TEST(Arguments, ReadsWellTypedArguments) {
    const Request request = json_request(Json{{"key", "pelmox.openai"},
                                              {"empty", ""},
                                              {"none", nullptr},
                                              {"auth", "password"},
                                              {"rid", 42},
                                              {"options", {{"defaultPath", "model.glb"}}}});
    const Arguments args(request);
    EXPECT_EQ(args.string("key"), "pelmox.openai");
    EXPECT_EQ(args.string("empty"), "");
    // Null and absent optional arguments both read as nullopt, while an empty string counts as a
    // present value.
    EXPECT_EQ(args.optional_string("none"), std::nullopt);
    EXPECT_EQ(args.optional_string("absent"), std::nullopt);
    EXPECT_EQ(args.optional_string("key"), "pelmox.openai");
    EXPECT_EQ(args.optional_choice("auth", {"os", "password"}), "password");
    EXPECT_EQ(args.optional_choice("none", {"os", "password"}), std::nullopt);
    EXPECT_EQ(args.optional_choice("absent", {"os", "password"}), std::nullopt);
    EXPECT_EQ(args.unsigned_integer("rid"), 42u);
    EXPECT_EQ(args.object("options").string("defaultPath"), "model.glb");
}

TEST(Arguments, NamesTheArgumentAndTheCommandInEveryError) {
    const Request request = json_request(
        Json{{"number", 7}, {"text", "x"}, {"negative", -1}, {"fraction", 1.5}, {"options", {{"n", 1}}}});
    struct Case {
        std::function<void(const Arguments&)> read;
        std::string message;
    };
    // Every message names the command and the argument, and members of a nested object are named
    // by a dotted path such as options.n. Two choices are joined by or; three are joined by commas
    // and a final or.
    const std::vector<Case> cases{
        {[](const Arguments& a) { a.string("absent"); }, "Command plugin:test|run: missing required argument `absent`"},
        {[](const Arguments& a) { a.string("number"); }, "Command plugin:test|run: argument `number` must be a string"},
        {[](const Arguments& a) { a.optional_string("number"); },
         "Command plugin:test|run: argument `number` must be a string or null"},
        {[](const Arguments& a) { a.optional_choice("text", {"os", "password"}); },
         "Command plugin:test|run: argument `text` must be \"os\" or \"password\" or null"},
        {[](const Arguments& a) { a.optional_choice("text", {"a", "b", "c"}); },
         "Command plugin:test|run: argument `text` must be \"a\", \"b\" or \"c\" or null"},
        {[](const Arguments& a) { a.unsigned_integer("negative"); },
         "Command plugin:test|run: argument `negative` must be a whole number from 0 up"},
        {[](const Arguments& a) { a.unsigned_integer("fraction"); },
         "Command plugin:test|run: argument `fraction` must be a whole number from 0 up"},
        {[](const Arguments& a) { a.unsigned_integer("text"); },
         "Command plugin:test|run: argument `text` must be a whole number from 0 up"},
        {[](const Arguments& a) { a.unsigned_integer("absent"); },
         "Command plugin:test|run: missing required argument `absent`"},
        {[](const Arguments& a) { a.object("text"); }, "Command plugin:test|run: argument `text` must be an object"},
        {[](const Arguments& a) { a.object("options").string("n"); },
         "Command plugin:test|run: argument `options.n` must be a string"},
        {[](const Arguments& a) { a.object("options").string("defaultPath"); },
         "Command plugin:test|run: missing required argument `options.defaultPath`"},
        {[](const Arguments& a) { a.bytes(); }, "Command plugin:test|run: takes a raw body, not JSON"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_of(request, c.read), c.message);
    }
    // The array is refused when Arguments is built, before any argument is read, so the read here
    // does nothing.
    EXPECT_EQ(error_of(json_request(Json::array()), [](const Arguments&) {}),
              "Command plugin:test|run: arguments must be a JSON object");
}

TEST(Arguments, ReadsTheBodyAndUriEncodedHeadersOfByteCommands) {
    // The header is sent as Path and read back as path, whatever the case. %2 is cut short, %zz is
    // not hex, and %00 would decode to a zero byte, so each of these three is refused.
    const Request request = bytes_request(Bytes{7, 8}, {{"Path", "%2Fhome%2Fa%20b%2F%C3%A9.glb"},
                                                        {"broken", "%2"},
                                                        {"not-hex", "%zz"},
                                                        {"nul", "a%00b"}});
    const Arguments args(request);
    EXPECT_EQ(args.bytes(), (Bytes{7, 8}));
    EXPECT_EQ(args.uri_encoded_header("path"), "/home/a b/\xC3\xA9.glb");
    EXPECT_EQ(error_of(request, [](const Arguments& a) { a.uri_encoded_header("client-config"); }),
              "Command plugin:test|run: missing required header `client-config`");
    for (const char* header : {"broken", "not-hex", "nul"}) {
        EXPECT_EQ(error_of(request, [&](const Arguments& a) { a.uri_encoded_header(header); }),
                  std::string("Command plugin:test|run: header `") + header + "` is not a URI-encoded text");
    }
    // A byte command has no named arguments, so asking for one gives this message rather than
    // missing argument.
    EXPECT_EQ(error_of(request, [](const Arguments& a) { a.string("key"); }),
              "Command plugin:test|run: takes a raw body, not named arguments");
}

// Only percent escapes are decoded, so a plus stays a plus. A trailing or short escape, a non-hex
// digit in either position and an escape of zero all give nullopt rather than partial text.
TEST(DecodeUriComponent, DecodesEscapesAndRefusesMalformedOnes) {
    EXPECT_EQ(decode_uri_component(""), "");
    EXPECT_EQ(decode_uri_component("plain"), "plain");
    EXPECT_EQ(decode_uri_component("%7B%22url%22%3A%22https%3A%2F%2Fx%22%7D"), R"({"url":"https://x"})");
    EXPECT_EQ(decode_uri_component("100%25"), "100%");
    EXPECT_EQ(decode_uri_component("a+b"), "a+b");  // encodeURIComponent never writes "+" for a space
    for (const char* bad : {"%", "%4", "abc%", "%G0", "%0G", "%00", "a%00"}) {
        EXPECT_EQ(decode_uri_component(bad), std::nullopt) << bad;
    }
}

namespace {

// JSON text nested `depth` levels deep, each level an object or an array, the innermost empty.
std::string nested_text(int depth, bool arrays) {
    const std::string open = arrays ? "[" : "{\"a\":";
    const std::string close = arrays ? "]" : "}";
    std::string text;
    // Worked example: depth 3 with objects gives {"a":{"a":{}}}, and depth 1 gives only the empty
    // innermost value; each loop adds depth − 1 openers or closers.
    for (int level = 1; level < depth; ++level) text += open;
    text += arrays ? "[]" : "{}";
    for (int level = 1; level < depth; ++level) text += close;
    return text;
}

}  // namespace

// For objects and for arrays, depths from 1 up to the limit parse to a value of exactly that
// depth, and greater depths come back as JsonRefusal::too_deep.
TEST(PageJson, ReadsUpToTheDeepestNestingAndRefusesBeyondWithoutBuildingIt) {
    for (const bool arrays : {false, true}) {
        for (const int depth : {1, 3, deepest_json_nesting}) {
            const auto parsed = parse_page_json(nested_text(depth, arrays));
            ASSERT_TRUE(std::holds_alternative<Json>(parsed)) << depth;
            // Walked down without recursion: the value holds exactly `depth` levels.
            const Json* level = &std::get<Json>(parsed);
            // At each level the test checks for a single member and then steps into it: front()
            // for arrays, key a for objects.
            for (int walked = 1; walked < depth; ++walked) {
                ASSERT_EQ(level->size(), 1u);
                level = arrays ? &level->front() : &level->at("a");
            }
            EXPECT_EQ(*level, arrays ? Json::array() : Json::object()) << depth;
        }
        // A hundred thousand levels would overflow any stack that copies or prints the value.
        for (const int depth : {deepest_json_nesting + 1, 1000, 100000}) {
            const auto parsed = parse_page_json(nested_text(depth, arrays));
            ASSERT_TRUE(std::holds_alternative<JsonRefusal>(parsed)) << depth;
            EXPECT_EQ(std::get<JsonRefusal>(parsed), JsonRefusal::too_deep) << depth;
        }
    }
    // Nesting counts objects and arrays alike, and only where they stack.
    EXPECT_TRUE(std::holds_alternative<Json>(
        parse_page_json("[" + nested_text(deepest_json_nesting - 1, false) + "," +
                        nested_text(deepest_json_nesting - 1, true) + "]")));
    // limit − 1 inside one array reaches exactly the limit and is read, while the limit inside one
    // array is one level too many.
    EXPECT_EQ(std::get<JsonRefusal>(parse_page_json("[" + nested_text(deepest_json_nesting, false) + "]")),
              JsonRefusal::too_deep);
    // Deep but broken text is refused as too deep as soon as the depth is passed.
    EXPECT_EQ(std::get<JsonRefusal>(parse_page_json(std::string(100000, '['))), JsonRefusal::too_deep);
    // Shallow malformed text is not_json: empty input, an unclosed object, a trailing comma, text
    // after the value, a cut-off literal and a 0xFF byte inside a string.
    for (const char* text : {"", "{", "[1,]", "{\"a\":1}x", "nul", "\"\xff\""}) {
        EXPECT_EQ(std::get<JsonRefusal>(parse_page_json(text)), JsonRefusal::not_json) << text;
    }
}

// json_arguments reports too-deep arguments as UnreadArguments with a reason, but returns non-JSON
// text as a discarded Json value rather than a refusal.
TEST(PageJson, CallArgumentsAndHeadersNestedTooDeepAreRefusedWithTheirName) {
    const std::string deep = nested_text(100000, false);
    const Payload payload = json_arguments(R"({"options":)" + deep + "}");
    ASSERT_TRUE(std::holds_alternative<UnreadArguments>(payload));
    EXPECT_EQ(std::get<UnreadArguments>(payload).reason, "arguments are nested deeper than 64 levels");
    EXPECT_TRUE(std::get<Json>(json_arguments("not json")).is_discarded());
    EXPECT_EQ(std::get<Json>(json_arguments(R"({"rid":1})")), (Json{{"rid", 1}}));

    const Request request = bytes_request(
        Bytes{}, {{"deep", deep}, {"at-limit", nested_text(deepest_json_nesting, true)}, {"broken", "%7B"}});
    // Header values that are too deep or cannot be parsed fail with the header's name, while a
    // value exactly at the limit is read.
    EXPECT_EQ(error_of(request, [](const Arguments& a) { a.json_header("deep"); }),
              "Command plugin:test|run: `deep` is nested deeper than 64 levels");
    EXPECT_EQ(error_of(request, [](const Arguments& a) { a.json_header("broken"); }),
              "Command plugin:test|run: invalid `broken`");
    EXPECT_TRUE(Arguments(request).json_header("at-limit").is_array());
}
