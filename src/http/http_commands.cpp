#include "pelmox/http/http_commands.hpp"

#include "pelmox/router/arguments.hpp"

namespace pelmox::http {

namespace {

using router::Arguments;
using router::Completion;
using router::Json;
using router::Request;

// The request description the page sends with `plugin:http|fetch`, with the call's body moved
// into it (a body may be hundreds of MiB). Other keys (time-outs, proxies, redirect limits)
// are never honoured: the host decides those.
RequestSpec request_spec(Request& request) {
    const Arguments arguments(request);
    const Json config = arguments.json_header("client-config");
    const auto refuse = [] { throw router::ArgumentError("Command plugin:http|fetch: invalid `client-config`"); };
    if (!config.is_object() || !config.contains("method") || !config["method"].is_string() ||
        !config.contains("url") || !config["url"].is_string()) {
        refuse();
    }
    RequestSpec spec{
        .method = config["method"].get<std::string>(),
        .url = config["url"].get<std::string>(),
        .headers = {},
        .body = {},
    };
    if (const auto headers = config.find("headers"); headers != config.end() && !headers->is_null()) {
        if (!headers->is_array()) refuse();
        for (const Json& pair : *headers) {
            if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) refuse();
            spec.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
        }
    }
    arguments.bytes();  // refuses a call without a raw body
    spec.body = std::get<Bytes>(std::move(request.payload));
    return spec;
}

Json head_json(const ResponseHead& head) {
    Json headers = Json::array();
    for (const auto& [name, value] : head.headers) {
        headers.push_back(Json::array({name, value}));
    }
    return Json{
        {"status", head.status},
        {"statusText", head.status_text},
        {"url", head.url},
        {"headers", std::move(headers)},
        {"rid", head.body_id},
    };
}

router::Reply reply_of(Outcome<ResponseHead> outcome) {
    if (auto* failed = std::get_if<FetchFailure>(&outcome)) {
        return router::Failure{std::move(failed->message)};
    }
    return head_json(std::get<ResponseHead>(outcome));
}

router::Reply reply_of(Outcome<Bytes> outcome) {
    if (auto* failed = std::get_if<FetchFailure>(&outcome)) {
        return router::Failure{std::move(failed->message)};
    }
    return std::move(std::get<Bytes>(outcome));
}

}  // namespace

void serve_http_commands(router::Router& router, FetchEngine& engine) {
    router.serve("plugin:http|fetch",
                 {.handler =
                      [&engine](Request request, Completion complete) {
                          // Every URL is checked against the list; a grant without that scope
                          // reaches nothing.
                          if (request.permit.command_scope != config::CommandScope::url_allow_list) {
                              throw RequestRefused("web requests are not allowed here");
                          }
                          complete(Json(engine.start(request_spec(request))));
                      },
                  .accepts = router::Accepts::bytes});
    router.serve("plugin:http|fetch_send", {.handler = [&engine](Request request, Completion complete) {
                     const auto id = Arguments(request).unsigned_integer("rid");
                     engine.send(id, [complete](Outcome<ResponseHead> head) { complete(reply_of(std::move(head))); });
                 }});
    // Reads never block (a read with nothing buffered answers later), so they start on the
    // interface thread: a body is read in many calls, and each skips two thread hand-overs.
    router.serve("plugin:http|fetch_read_body",
                 {.handler =
                      [&engine](Request request, Completion complete) {
                          const auto id = Arguments(request).unsigned_integer("rid");
                          engine.read_body(id,
                                           [complete](Outcome<Bytes> chunk) { complete(reply_of(std::move(chunk))); });
                      },
                  .accepts = router::Accepts::json_object,
                  .run_on = router::RunOn::ui});
    router.serve("plugin:http|fetch_cancel", {.handler = [&engine](Request request, Completion complete) {
                     engine.cancel(Arguments(request).unsigned_integer("rid"));
                     complete(Json());
                 }});
    router.serve("plugin:http|fetch_cancel_body", {.handler = [&engine](Request request, Completion complete) {
                     engine.cancel_body(Arguments(request).unsigned_integer("rid"));
                     complete(Json());
                 }});
}

}  // namespace pelmox::http
