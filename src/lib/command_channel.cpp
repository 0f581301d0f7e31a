#include "command_channel.hpp"

#include <glib.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <variant>

#include "bridge_script.hpp"
#include "pelmox/router/arguments.hpp"

namespace pelmox::host {

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

std::optional<std::string_view> header_value(const SchemeRequest& request, std::string_view name) {
    for (const auto& [key, value] : request.headers) {
        if (key.size() == name.size() && g_ascii_strncasecmp(key.data(), name.data(), name.size()) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

// "application/json; charset=UTF-8" -> "application/json"
std::string media_type(std::string_view content_type) {
    std::string_view type = content_type.substr(0, content_type.find(';'));
    while (!type.empty() && g_ascii_isspace(type.back())) {
        type.remove_suffix(1);
    }
    while (!type.empty() && g_ascii_isspace(type.front())) {
        type.remove_prefix(1);
    }
    std::string lower(type);
    std::ranges::transform(lower, lower.begin(), [](char c) { return g_ascii_tolower(c); });
    return lower;
}

// The arguments as the page sent them. Text that is not JSON, or a body of another type,
// arrives as a discarded value, and text nested too deep unread, which the router refuses once
// it has checked the caller and the command.
router::Payload payload_of(SchemeRequest& request) {
    const std::string type = media_type(header_value(request, "Content-Type").value_or(""));
    if (type == bytes_content_type) {
        return std::move(request.body);
    }
    if (type != json_content_type) {
        return router::Json(router::Json::value_t::discarded);
    }
    router::Payload arguments = router::json_arguments(
        std::string_view(reinterpret_cast<const char*>(request.body.data()), request.body.size()));
    // The text may hold an API key: leave no copy of it behind in freed memory.
    OPENSSL_cleanse(request.body.data(), request.body.size());
    std::vector<std::uint8_t>().swap(request.body);
    return arguments;
}

// Roughly the memory that parsed arguments take while their call waits: a node for each value,
// the characters of each string, and each object member's place with its key. Walked without
// recursion, since the text may nest as deep as it is long.
std::size_t memory_held_by(const router::Json& arguments) {
    constexpr std::size_t member = 4 * sizeof(void*) + sizeof(std::string);
    std::size_t total = 0;
    std::vector<const router::Json*> pending{&arguments};
    while (!pending.empty()) {
        const router::Json& value = *pending.back();
        pending.pop_back();
        total += sizeof(router::Json);
        if (value.is_string()) {
            total += sizeof(std::string) + value.get_ref<const std::string&>().size();
        } else if (value.is_array()) {
            total += sizeof(router::Json::array_t);
            for (const router::Json& element : value) {
                pending.push_back(&element);
            }
        } else if (value.is_object()) {
            total += sizeof(router::Json::object_t);
            for (auto entry = value.begin(); entry != value.end(); ++entry) {
                total += member + entry.key().size();
                pending.push_back(&entry.value());
            }
        }
    }
    return total;
}

// The call options: every header under the option prefix, without it.
router::Headers call_options(const SchemeRequest& request) {
    router::Headers options;
    for (const auto& [name, value] : request.headers) {
        if (name.size() > call_option_header_prefix.size() &&
            g_ascii_strncasecmp(name.data(), call_option_header_prefix.data(), call_option_header_prefix.size()) ==
                0) {
            options.emplace(name.substr(call_option_header_prefix.size()), value);
        }
    }
    return options;
}

SchemeResponse bytes_response(std::string_view content_type, router::Bytes body) {
    return {.status = 200, .content_type = std::string(content_type), .headers = {}, .body = std::move(body)};
}

SchemeResponse response_for(router::Reply&& reply) {
    if (auto* bytes = std::get_if<router::Bytes>(&reply)) {
        return bytes_response(bytes_content_type, std::move(*bytes));
    }
    if (const auto* failure = std::get_if<router::Failure>(&reply)) {
        return text_response(command_failure_status, failure->message);
    }
    // A text that is not UTF-8 (a file name from the system, say) still makes valid JSON.
    const std::string text = std::get<router::Json>(reply).dump(-1, ' ', false, router::Json::error_handler_t::replace);
    return bytes_response(json_content_type, router::Bytes(text.begin(), text.end()));
}

}  // namespace

std::optional<SchemeResponse> address_refusal(const char* address, std::string_view method) {
    if (address_fits(address)) {
        return std::nullopt;
    }
    return text_response(method == "POST" ? command_failure_status : 414, address_too_long_message);
}

bool headers_fit(SoupMessageHeaders* headers) {
    struct Count {
        std::size_t headers = 0;
        std::size_t bytes = 0;
    } count;
    if (headers != nullptr) {
        soup_message_headers_foreach(
            headers,
            [](const char* name, const char* value, gpointer data) {
                auto& counted = *static_cast<Count*>(data);
                ++counted.headers;
                counted.bytes += std::strlen(name) + std::strlen(value);
            },
            &count);
    }
    return count.headers <= most_call_headers && count.bytes <= largest_call_headers;
}

BodyIntake body_intake(const SchemeRequest& request, std::string_view call_token) {
    if (request.method != "POST" || request.host != app_host || !request.path.starts_with(command_path_prefix)) {
        return LeaveBody{};
    }
    const std::string_view token = header_value(request, call_token_header).value_or("");
    if (call_token.empty() || token.size() != call_token.size() ||
        CRYPTO_memcmp(token.data(), call_token.data(), token.size()) != 0) {
        return BodyRefusal{std::string(unbridged_call_message)};
    }
    const std::string type = media_type(header_value(request, "Content-Type").value_or(""));
    if (type != json_content_type && type != bytes_content_type) {
        return LeaveBody{};  // the router refuses it as holding no arguments
    }
    BodyRules rules{.largest = type == bytes_content_type ? largest_byte_body : largest_json_body,
                    .declared = std::nullopt};
    if (const auto declared = header_value(request, body_length_header)) {
        std::size_t length = 0;
        const auto [end, error] = std::from_chars(declared->data(), declared->data() + declared->size(), length);
        if (error == std::errc() && end == declared->data() + declared->size()) {
            rules.declared = length;
        } else if (error == std::errc::result_out_of_range) {
            rules.declared = std::numeric_limits<std::size_t>::max();  // far over any limit
        }
    }
    return rules;
}

std::string calling_origin(const SchemeRequest& request) {
    const std::optional<std::string_view> origin = header_value(request, "Origin");
    return !origin || *origin == request.page_origin ? request.page_origin : std::string();
}

CommandChannel::CommandChannel(const router::Router& router, std::vector<std::string> app_origins)
    : router_(router), app_origins_(std::move(app_origins)) {}

Headers CommandChannel::cross_origin_headers(const SchemeRequest& request) const {
    const std::optional<std::string_view> origin = header_value(request, "Origin");
    if (!origin || *origin == app_origin || std::ranges::find(app_origins_, *origin) == app_origins_.end()) {
        return {};
    }
    return {{"Access-Control-Allow-Origin", std::string(*origin)},
            {"Access-Control-Expose-Headers", std::string(reply_by_channel_header)},
            {"Vary", "Origin"}};
}

void CommandChannel::handle(SchemeRequest request, const SchemeReply& reply) const {
    Headers cross_origin = cross_origin_headers(request);
    if (request.method == "OPTIONS") {
        // The development server's page asks before each call whether it may make it.
        if (cross_origin.empty()) {
            return reply(text_response(403, "Forbidden"));
        }
        SchemeResponse allowed = text_response(204, "");
        allowed.headers = std::move(cross_origin);
        allowed.headers.emplace_back("Access-Control-Allow-Methods", "POST");
        allowed.headers.emplace_back("Access-Control-Allow-Headers",
                                     header_value(request, "Access-Control-Request-Headers").value_or(""));
        allowed.headers.emplace_back("Access-Control-Max-Age", "600");
        return reply(std::move(allowed));
    }
    if (request.method != "POST") {
        SchemeResponse refused = text_response(405, "Method not allowed");
        refused.headers.emplace_back("Allow", "POST");
        return reply(std::move(refused));
    }

    const std::string encoded = request.path.substr(command_path_prefix.size());
    // A name that does not decode is no command's name; the router refuses it as sent.
    const std::string command = router::decode_uri_component(encoded).value_or(encoded);
    const router::Caller caller{request.window, calling_origin(request)};
    router::Headers options = call_options(request);
    router::Payload payload = payload_of(request);
    const router::Json* arguments = std::get_if<router::Json>(&payload);
    if (request.body_share && arguments != nullptr && !request.body_share->hold(memory_held_by(*arguments))) {
        return reply(text_response(command_failure_status, host_busy_message));
    }
    // Shared by every copy of the completion, so that the first answer gives the share back. The
    // share ends before the way back, which may be what keeps its budget.
    struct Answering {
        SchemeReply reply;
        BodyShare share;
    };
    auto answering = std::make_shared<Answering>(reply, std::move(request.body_share));
    router_.invoke(caller, command, std::move(payload), std::move(options),
                   [answering, cross_origin = std::move(cross_origin)](router::Reply answer) {
                       answering->share.reset();
                       SchemeResponse response = response_for(std::move(answer));
                       response.headers.insert(response.headers.end(), cross_origin.begin(), cross_origin.end());
                       answering->reply(std::move(response));
                   });
}

}  // namespace pelmox::host
