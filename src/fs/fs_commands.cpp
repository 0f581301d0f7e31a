/*
 * Registers the file-system commands on the router: each handler reads its path, options or file
 * id from the request's headers or JSON payload, checks that the call was granted the file scope,
 * hands the work to ScopedFiles and completes with null or a number. Bad arguments and refused
 * paths surface as exceptions thrown from the handlers, ArgumentError or ForbiddenPath. A command
 * is registered only when router::is_served_command accepts its name.
 */
#include "pelmox/fs/fs_commands.hpp"

#include <charconv>

#include "pelmox/router/arguments.hpp"
#include "pelmox/router/plugin_commands.hpp"

namespace pelmox::fs {

namespace {

using router::Arguments;
using router::ArgumentError;
using router::Completion;
using router::Json;
using router::Request;

// A call granted without the file scope reaches no file at all.
void require_scope(const Request& request, std::string_view path) {
    // Refused with the same ForbiddenPath as a path outside the scope, before any file is touched.
    if (request.permit.plugin_scope != config::PluginScope::file_scope) {
        throw config::ForbiddenPath(path);
    }
}

// Missing or null yields `fallback`; any non-boolean, such as 1 or "yes", is an argument error.
bool flag(const Json& options, const char* name, bool fallback) {
    const auto found = options.find(name);
    if (found == options.end() || found->is_null()) return fallback;
    if (!found->is_boolean()) throw ArgumentError(std::string("option `") + name + "` must be true or false");
    return found->get<bool>();
}

// The call's options, read in place rather than copied; missing or null read as none.
const Json& options_object(const Json* value, std::string_view command) {
    // One shared static, so the reference returned for missing options stays valid after the call.
    static const Json none = Json::object();
    if (value == nullptr || value->is_null()) return none;
    if (!value->is_object()) throw ArgumentError("Command " + std::string(command) + ": `options` must be an object");
    return *value;
}

// The `options` argument of a call with JSON arguments.
const Json& call_options(const Request& request) {
    // std::get throws std::bad_variant_access when the payload is not JSON, so only JSON-argument
    // commands call this.
    const auto& payload = std::get<Json>(request.payload);
    const auto found = payload.find("options");
    return options_object(found == payload.end() ? nullptr : &*found, request.command);
}

// `write_file` takes its options, when any, as a URI-encoded JSON header.
WriteMode write_file_mode(const Request& request, const Arguments& arguments) {
    // Without the header the default WriteMode applies: truncate and create. Append switches
    // truncation off: {"append":true} gives append, no truncate, create true.
    if (!request.headers.contains("options")) return {};
    const Json options = arguments.json_header("options");
    const Json& object = options_object(&options, request.command);
    const bool append = flag(object, "append", false);
    return {.append = append, .truncate = !append, .create = flag(object, "create", true),
            .create_new = flag(object, "createNew", false)};
}

// `write` names its file in the header `rid`, in decimal.
std::uint64_t file_id(const Request& request) {
    // The whole header must be decimal digits fitting 64 bits: "12" gives 12, while "12a", "-1",
    // an empty header or a missing one all throw.
    const auto header = request.headers.find("rid");
    std::uint64_t id = 0;
    if (header != request.headers.end()) {
        const std::string& text = header->second;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
        if (error == std::errc() && end == text.data() + text.size()) {
            return id;
        }
    }
    throw ArgumentError("Command plugin:fs|write: header `rid` must be a file id");
}

void serve_if_offered(router::Router& router, std::string_view command, router::Command handler) {
    if (router::is_served_command(command)) {
        router.serve(command, std::move(handler));
    }
}

}  // namespace

void serve_fs_commands(router::Router& router, ScopedFiles& files) {
    serve_if_offered(router, "plugin:fs|write_file",
                     {.handler =
                          [&files](Request request, Completion complete) {
                              const Arguments arguments(request);
                              const std::string path = arguments.uri_encoded_header("path");
                              require_scope(request, path);
                              files.write_file(path, arguments.bytes(), write_file_mode(request, arguments));
                              complete(Json());
                          },
                      .accepts = router::Accepts::bytes});

    serve_if_offered(router, "plugin:fs|open", {.handler = [&files](Request request, Completion complete) {
                         const Arguments arguments(request);
                         const std::string path = arguments.string("path");
                         require_scope(request, path);
                         const Json& options = call_options(request);
                         // Read access is refused outright; writing needs `write` or `append`, so
                         // {"append":true} alone opens for writing.
                         if (flag(options, "read", false)) {
                             throw ArgumentError("Command plugin:fs|open: files open for writing only");
                         }
                         const bool append = flag(options, "append", false);
                         const bool write = flag(options, "write", false) || append;
                         if (!write) {
                             throw ArgumentError("Command plugin:fs|open: files open for writing only");
                         }
                         // Unlike write_file, every flag here defaults to false, so without
                         // `create` a missing file is not made.
                         const WriteMode mode{.append = append,
                                              .truncate = flag(options, "truncate", false),
                                              .create = flag(options, "create", false),
                                              .create_new = flag(options, "createNew", false)};
                         complete(Json(files.open(path, mode)));
                     }});

    serve_if_offered(router, "plugin:fs|write",
                     {.handler =
                          [&files](Request request, Completion complete) {
                              const Arguments arguments(request);
                              // No scope check here: ids come only from `open`, which already
                              // checked the path.
                              const std::uint64_t id = file_id(request);
                              // The count returned is the full length given, since write_all
                              // writes every byte or throws.
                              complete(Json(files.write(id, arguments.bytes())));
                          },
                      .accepts = router::Accepts::bytes});

    serve_if_offered(router, "plugin:fs|mkdir", {.handler = [&files](Request request, Completion complete) {
                         const Arguments arguments(request);
                         const std::string path = arguments.string("path");
                         require_scope(request, path);
                         const Json& options = call_options(request);
                         // With `recursive`, an existing folder is no failure; missing parents are
                         // not created.
                         files.make_directory(path, flag(options, "recursive", false));
                         complete(Json());
                     }});
}

}  // namespace pelmox::fs
