#include "web_view.hpp"

#include <glib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "address_limit.hpp"
#include "app_scheme.hpp"
#include "bridge_script.hpp"
#include "command_body.hpp"
#include "command_channel.hpp"
#include "navigation.hpp"
#include "pelmox/file_scope.hpp"
#include "reply_channel.hpp"
#include "window_label.hpp"

namespace pelmox::host {

namespace {

// What the web view kept in the app's cache folder before it had a folder of its own: the
// page may write every file directly in the app's cache folder, so none of it is read there.
constexpr std::array<std::string_view, 3> old_web_view_caches{"hsts-storage.sqlite", "WebKitCache", "CacheStorage"};

void forget_old_web_view_caches(const std::filesystem::path& app_cache) {
    for (const std::string_view name : old_web_view_caches) {
        std::error_code error;
        const std::filesystem::path path = app_cache / name;
        const auto status = std::filesystem::symlink_status(path, error);
        if (std::filesystem::is_regular_file(status) || std::filesystem::is_directory(status)) {
            std::filesystem::remove_all(path, error);
        }
    }
}

// The web view's own folders, named after the identifier. Its storage, which holds the project
// library (IndexedDB and local storage), stays in the data folder, where every earlier run kept
// it, out of the page's file scope. Its caches (HTTP cache, HSTS list, cache storage) go to a
// folder beside the app's cache folder: that one is the page's to write.
WebKitWebContext* create_web_context(const AppContext& context) {
    const std::string identifier(context.configuration->identity.identifier);
    const std::filesystem::path data_folder = std::filesystem::path(g_get_user_data_dir()) / identifier;
    const std::filesystem::path app_cache = config::application_cache_folder();
    const std::filesystem::path cache_folder = app_cache.parent_path() / (app_cache.filename().string() + "-webview");
    forget_old_web_view_caches(app_cache);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_folder.c_str(), "base-cache-directory", cache_folder.c_str(), nullptr);
    WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    load_reply_extension(web_context, context.app_origins);
    return web_context;
}

void finish_request(WebKitURISchemeRequest* request, SchemeResponse response) {
    using Body = std::vector<std::uint8_t>;
    auto* body = new Body(std::move(response.body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer owned) { delete static_cast<Body*>(owned); }, body);
    const auto size = static_cast<gint64>(g_bytes_get_size(bytes));
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);

    WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, size);
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
    webkit_uri_scheme_response_set_content_type(answer, response.content_type.c_str());
    // Also as a header, so that the page's fetch sees the type too.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", response.content_type.c_str());
    for (const auto& [name, value] : response.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, answer);
    g_object_unref(answer);
}

// The app's scheme, the token of the page's bridge and the budget of the bodies being read for
// it, shared with the body reads and calls still running so that all outlive them.
struct SchemeState {
    SchemeState(const AppContext& context, CommandEndpoint commands)
        : scheme(context.frontend, context.content_security_policy, std::move(commands)),
          call_token(context.call_token),
          bodies(bodies_in_flight_limit) {}

    const AppScheme scheme;
    const std::string call_token;
    BodyBudget bodies;
};
using SharedScheme = std::shared_ptr<SchemeState>;

std::vector<std::pair<std::string, std::string>> headers_of(WebKitURISchemeRequest* request) {
    std::vector<std::pair<std::string, std::string>> headers;
    SoupMessageHeaders* sent = webkit_uri_scheme_request_get_http_headers(request);
    if (sent != nullptr) {
        soup_message_headers_foreach(
            sent,
            [](const char* name, const char* value, gpointer data) {
                static_cast<std::vector<std::pair<std::string, std::string>>*>(data)->emplace_back(name, value);
            },
            &headers);
    }
    return headers;
}

SchemeRequest describe(WebKitURISchemeRequest* request) {
    // Paths stay percent-encoded: a command name may hold any character.
    GUri* address = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    SchemeRequest described{
        .method = method != nullptr ? method : "GET",
        .host = address != nullptr && g_uri_get_host(address) != nullptr ? g_uri_get_host(address) : "",
        .path = address != nullptr ? g_uri_get_path(address) : "",
        .headers = headers_of(request),
        .body = {},
        .body_share = {},
        // A view in no window of the app may call nothing.
        .window = view != nullptr ? window_label(GTK_WIDGET(view)) : "",
        .page_origin = view != nullptr ? page_origin(webkit_web_view_get_uri(view)) : "",
    };
    if (address != nullptr) {
        g_uri_unref(address);
    }
    return described;
}

// Answers a call of the page's bridge; a byte reply takes the view's reply channel when it has
// one, leaving the answer itself empty but for the id the bytes arrive under.
void answer_call(WebKitURISchemeRequest* request, SchemeResponse response) {
    static std::uint64_t last_reply = 0;  // interface thread only
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const std::string id = std::to_string(last_reply + 1);
    if (view != nullptr && response.status == 200 && response.content_type == bytes_content_type &&
        send_reply(view, id, response.body)) {
        ++last_reply;
        response.body.clear();
        response.headers.emplace_back(reply_by_channel_header, id);
    }
    finish_request(request, std::move(response));
}

void on_app_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    const SharedScheme state = *static_cast<SharedScheme*>(data);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (auto refused = address_refusal(webkit_uri_scheme_request_get_uri(request), method != nullptr ? method : "GET")) {
        return finish_request(request, std::move(*refused));
    }
    if (!headers_fit(webkit_uri_scheme_request_get_http_headers(request))) {
        return finish_request(request, text_response(command_failure_status, call_headers_too_large_message));
    }
    SchemeRequest incoming = describe(request);
    const BodyIntake intake = body_intake(incoming, state->call_token);
    if (const auto* refused = std::get_if<BodyRefusal>(&intake)) {
        return finish_request(request, text_response(command_failure_status, refused->message));
    }
    g_object_ref(request);
    if (std::holds_alternative<LeaveBody>(intake)) {
        state->scheme.handle(std::move(incoming), [request](SchemeResponse response) {
            finish_request(request, std::move(response));
            g_object_unref(request);
        });
        return;
    }
    // A call of the page's own bridge: its body is text or bytes.
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    read_command_body(body != nullptr ? body : g_memory_input_stream_new(), std::get<BodyRules>(intake),
                      state->bodies, [state, request, incoming = std::move(incoming)](BodyOutcome outcome) mutable {
                          if (auto* refused = std::get_if<BodyRefusal>(&outcome)) {
                              finish_request(request, text_response(command_failure_status, refused->message));
                              g_object_unref(request);
                              return;
                          }
                          auto& read = std::get<ReadBody>(outcome);
                          incoming.body = std::move(read.bytes);
                          incoming.body_share = std::move(read.share);
                          // The call may keep its share until it is answered, so its budget stays as long.
                          state->scheme.handle(std::move(incoming), [state, request](SchemeResponse response) {
                              answer_call(request, std::move(response));
                              g_object_unref(request);
                          });
                      });
}

void register_app_scheme(WebKitWebContext* web_context, const AppContext& context, CommandEndpoint commands) {
    const std::string scheme(app_scheme_name);
    auto* shared = new SharedScheme(std::make_shared<SchemeState>(context, std::move(commands)));
    webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), on_app_scheme_request, shared,
                                           [](gpointer owned) { delete static_cast<SharedScheme*>(owned); });
    // Secure, so that the page is a secure context and 'self' in the policy matches it.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

WebKitUserContentManager* create_start_up_scripts(const AppContext& context) {
    WebKitUserContentManager* scripts = webkit_user_content_manager_new();
    // Only the app's pages get the scripts. The web view's patterns match hosts without
    // ports; navigation is held to the exact origins anyway.
    std::vector<std::string> patterns;
    for (const std::string& origin : context.app_origins) {
        GUri* parsed = g_uri_parse(origin.c_str(), G_URI_FLAGS_NONE, nullptr);
        if (parsed != nullptr) {
            patterns.push_back(std::string(g_uri_get_scheme(parsed)) + "://" + g_uri_get_host(parsed) + "/*");
            g_uri_unref(parsed);
        }
    }
    std::vector<const gchar*> allow_list;
    for (const std::string& pattern : patterns) {
        allow_list.push_back(pattern.c_str());
    }
    allow_list.push_back(nullptr);
    for (const std::string& source : context.init_scripts) {
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list.data(), nullptr);
        webkit_user_content_manager_add_script(scripts, script);
        webkit_user_script_unref(script);
    }
    return scripts;
}

WebKitSettings* create_settings(const AppContext& context) {
    WebKitSettings* settings = webkit_settings_new();
    // The library dialog shows the storage estimate, which WebKitGTK keeps behind these.
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize index = 0; index < webkit_feature_list_get_length(features); ++index) {
        WebKitFeature* feature = webkit_feature_list_get(features, index);
        const std::string_view identifier = webkit_feature_get_identifier(feature);
        if (identifier == "StorageAPI" || identifier == "StorageAPIEstimate") {
            webkit_settings_set_feature_enabled(settings, feature, TRUE);
        }
    }
    webkit_feature_list_unref(features);
    webkit_settings_set_enable_developer_extras(settings, context.configuration->build.dev_url.has_value());
    return settings;
}

WebKitNavigationAction* action_of(WebKitPolicyDecision* decision) {
    return webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
}

// The address of the action's request, as address_up_to_limit cuts it at `limit`: the policy
// refuses one over it unread.
std::string_view address_of(WebKitNavigationAction* action, std::size_t limit) {
    return address_up_to_limit(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)), limit);
}

// Hands `address` to the desktop's default handler of its scheme, its web browser.
void open_in_browser(WebKitWebView* view, std::string_view address) {
    GError* error = nullptr;
    GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
    const std::string owned(address);
    if (!gtk_show_uri_on_window(GTK_IS_WINDOW(window) ? GTK_WINDOW(window) : nullptr, owned.c_str(), GDK_CURRENT_TIME,
                                &error)) {
        std::fprintf(stderr, "Pelmox: could not open the web browser: %s\n", error->message);
        g_error_free(error);
    }
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    const auto& context = *static_cast<const AppContext*>(data);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            // WebKit hands the host a navigation's address here, before the page's process sends
            // a request that the web process extension could stop.
            if (may_show(address_of(action_of(decision), longest_address), context.app_origins)) {
                webkit_policy_decision_use(decision);
            } else {
                webkit_policy_decision_ignore(decision);
            }
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            // The app has one window: a web page the user asks to open in a new one goes to the
            // desktop's browser instead, and nothing else opens anywhere.
            WebKitNavigationAction* action = action_of(decision);
            const std::string_view target = address_of(action, longest_browser_address);
            if (opens_in_browser(target, webkit_navigation_action_is_user_gesture(action))) {
                open_in_browser(view, target);
            }
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        default:
            return FALSE;
    }
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer pages) {
    if (event == WEBKIT_LOAD_COMMITTED) {
        static_cast<PageLifetime*>(pages)->page_committed();
    }
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer pages) {
    static_cast<PageLifetime*>(pages)->page_ended();
}

}  // namespace

WebKitWebView* create_web_view(const AppContext& context, CommandEndpoint commands, PageLifetime& pages) {
    WebKitWebContext* web_context = create_web_context(context);
    register_app_scheme(web_context, context, std::move(commands));
    WebKitUserContentManager* scripts = create_start_up_scripts(context);
    WebKitSettings* settings = create_settings(context);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                              "user-content-manager", scripts, "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_unref(scripts);
    g_object_unref(web_context);

    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), const_cast<AppContext*>(&context));
    // No page may open a second window, whatever the policy decision above.
    g_signal_connect(view, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                         return nullptr;
                     }),
                     nullptr);
    attach_reply_channel(view);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &pages);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &pages);
    return view;
}

}  // namespace pelmox::host
