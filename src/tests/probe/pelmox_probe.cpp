// Test build of the host: the real program with a page observer. Once the page has loaded
// it runs the body of an async JavaScript function in the page, prints the result as one
// line "PROBE <json>" (or "PROBE-ERROR <message>"), keeps the window open for the given
// time, or for as long as the given file exists, and closes it. The shipped program has no
// such hook. Every CALL_TOKEN in the function body becomes the bridge's call token, as a
// string, for calls made by hand past the bridge.
//
// Its URL allow-list is the shipped one, plus, in a build compiled with
// PELMOX_PROBE_ALLOWED_URL, that one pattern: a loopback stand-in for an outside service.
//
//   pelmox-probe [--hold-ms N | --hold-while FILE] <file holding the function body>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "address_limit.hpp"
#include "pelmox/allow_list.hpp"
#include "run.hpp"

namespace {

class Probe final : public pelmox::host::PageObserver {
public:
    Probe(std::string body, guint hold_ms, std::string hold_file)
        : body_(std::move(body)), hold_ms_(hold_ms), hold_file_(std::move(hold_file)) {}

    void call_token_made(std::string_view call_token) override {
        const std::string placeholder = "CALL_TOKEN";
        const std::string literal = "'" + std::string(call_token) + "'";  // hexadecimal digits only
        for (std::size_t at = body_.find(placeholder); at != std::string::npos;
             at = body_.find(placeholder, at + literal.size())) {
            body_.replace(at, placeholder.size(), literal);
        }
    }

    void page_loaded(WebKitWebView* view) override {
        if (started_) {
            // The page navigated away before answering: its function will never return.
            if (!answered_) {
                const char* shown = webkit_web_view_get_uri(view);
                std::printf("PROBE-ERROR the page was replaced by %s\n",
                            pelmox::host::address_fits(shown) ? shown : "an address over the host's limit");
                std::fflush(stdout);
                failed_ = true;
                gtk_window_close(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))));
            }
            return;
        }
        started_ = true;
        webkit_web_view_call_async_javascript_function(view, body_.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                       on_result, this);
    }

    bool failed() const { return failed_; }

private:
    static void on_result(GObject* source, GAsyncResult* result, gpointer data) {
        auto* probe = static_cast<Probe*>(data);
        auto* view = WEBKIT_WEB_VIEW(source);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(view, result, &error);
        if (probe->failed_) {  // already reported and closing
            g_clear_error(&error);
            g_clear_object(&value);
            return;
        }
        probe->answered_ = true;
        if (value == nullptr) {
            std::printf("PROBE-ERROR %s\n", error->message);
            g_error_free(error);
            probe->failed_ = true;
        } else {
            gchar* json = jsc_value_to_json(value, 0);
            std::printf("PROBE %s\n", json != nullptr ? json : "null");
            g_free(json);
            g_object_unref(value);
        }
        std::fflush(stdout);
        probe->window_ = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
        if (probe->hold_file_.empty()) {
            g_timeout_add(probe->hold_ms_, close_window, probe->window_);
        } else {
            g_timeout_add(50, close_once_released, probe);
        }
    }

    static gboolean close_window(gpointer window) {
        gtk_window_close(GTK_WINDOW(window));
        return G_SOURCE_REMOVE;
    }

    // The harness removes the hold file once it has looked at the window.
    static gboolean close_once_released(gpointer data) {
        auto* probe = static_cast<Probe*>(data);
        if (g_file_test(probe->hold_file_.c_str(), G_FILE_TEST_EXISTS)) return G_SOURCE_CONTINUE;
        gtk_window_close(probe->window_);
        return G_SOURCE_REMOVE;
    }

    std::string body_;
    guint hold_ms_;
    std::string hold_file_;
    GtkWindow* window_ = nullptr;
    bool started_ = false;
    bool answered_ = false;
    bool failed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    guint hold_ms = 0;
    std::string hold_file;
    int next = 1;
    if (argc > 2 && std::string(argv[1]) == "--hold-ms") {
        hold_ms = static_cast<guint>(std::strtoul(argv[2], nullptr, 10));
        next = 3;
    } else if (argc > 2 && std::string(argv[1]) == "--hold-while") {
        hold_file = argv[2];
        next = 3;
    }
    if (next + 1 != argc) {
        std::fprintf(stderr, "usage: pelmox-probe [--hold-ms N | --hold-while FILE] <file holding the function body>\n");
        return 2;
    }
    std::ifstream in(argv[next]);
    if (!in) {
        std::fprintf(stderr, "pelmox-probe: cannot read %s\n", argv[next]);
        return 2;
    }
    Probe probe({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}, hold_ms, std::move(hold_file));
    std::vector<std::string> allowed = pelmox::config::compiled_allow_list_patterns();
#ifdef PELMOX_PROBE_ALLOWED_URL
    allowed.emplace_back(PELMOX_PROBE_ALLOWED_URL);
#endif
    const pelmox::config::HttpAllowList allow_list(allowed);
    pelmox::host::run_observed(probe, allow_list);
    return probe.failed() ? 1 : 0;
}
