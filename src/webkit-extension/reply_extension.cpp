// The host's web process extension. WebKit loads it into each web process of the app's view.
// It is the page's end of the reply channel (reply_channel_protocol.hpp): it announces itself
// to the view for every page, and hands each byte reply from the host (a memory file) to the
// page's bridge as one ArrayBuffer, in the main world of the main frame, and only while that
// frame shows one of the app's own pages. And it cancels every request of the app's scheme whose
// address is over the host's limit (address_limit.hpp) before the request leaves this process.
// That keeps the request itself from the host, not all of its address, as measured with
// WebKitGTK 2.50: WebKit has reported each subresource's whole request to the host before
// send-request runs (twenty cancelled loads of 20 MiB take the host to 269 to 490 MiB while in
// flight), images from data: and blob: addresses are no requests of the app's scheme and cross
// whole (697 and 717 MiB for twenty of 20 MiB), and a navigation over the limit is refused by
// the host's policy before any request, which leaves about 75 MiB per 20 MiB address in WebKit.
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "address_limit.hpp"
#include "app_scheme.hpp"
#include "bridge_script.hpp"
#include "navigation.hpp"
#include "reply_channel_protocol.hpp"

namespace {

using pelmox::host::address_fits;
using pelmox::host::app_scheme_name;
using pelmox::host::origin_of;
using pelmox::host::page_origin;
using pelmox::host::reply_channel_ready_message;
using pelmox::host::reply_channel_reply_message;
using pelmox::host::reply_channel_version;
using pelmox::host::reply_receiver_global;

constexpr const char* main_frame_key = "pelmox-main-frame";

// The app's origins, as origin_of names those that the host handed over.
std::vector<std::string> app_origins;

bool shows_app_page(WebKitFrame* frame) {
    const std::string origin = page_origin(webkit_frame_get_uri(frame));
    return !origin.empty() && std::ranges::find(app_origins, origin) != app_origins.end();
}

// Brings in the pages of a new buffer at once, in large pages where the system can, before the
// whole of it is written: far cheaper than a fault for each page as the copy first touches it.
void prepare_for_writing(void* data, gsize length) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + length) & ~(page - 1);
    if (end > begin) {
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
    }
}

// A new ArrayBuffer of the context holding the `length` bytes of the memory file `file`, or
// nothing when the file holds fewer. JavaScriptCore keeps array buffers in a region of its
// own, so the buffer is made by JavaScriptCore and filled, never wrapped around outside memory;
// it is filled by reading the file, which spares mapping it.
JSCValue* array_buffer(JSCContext* context, int file, gsize length) {
    JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, length);
    gsize size = 0;
    auto* data = static_cast<std::uint8_t*>(jsc_value_typed_array_get_data(array, &size));
    if (data != nullptr && size == length) {
        prepare_for_writing(data, length);
    }
    gsize filled = 0;
    while (data != nullptr && size == length && filled < length) {
        const ssize_t count = ::pread(file, data + filled, length - filled, static_cast<off_t>(filled));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        filled += static_cast<gsize>(count);
    }
    JSCValue* buffer = filled == length ? jsc_value_typed_array_get_buffer(array) : nullptr;
    g_object_unref(array);
    return buffer;
}

// Hands the `length` bytes of the memory file `file` to the page's receiver under `reply_id`.
void deliver(WebKitWebPage* page, const char* reply_id, int file, gsize length) {
    auto* frame = static_cast<WebKitFrame*>(g_object_get_data(G_OBJECT(page), main_frame_key));
    if (frame == nullptr || !shows_app_page(frame)) {
        return;
    }
    JSCContext* context = webkit_frame_get_js_context(frame);
    JSCValue* global = jsc_context_get_global_object(context);
    JSCValue* receiver = jsc_value_object_get_property(global, std::string(reply_receiver_global).c_str());
    if (jsc_value_is_function(receiver)) {
        // Null tells the bridge that the bytes are lost, so that its call fails instead of
        // waiting for ever.
        JSCValue* buffer = array_buffer(context, file, length);
        if (buffer == nullptr) buffer = jsc_value_new_null(context);
        JSCValue* result = jsc_value_function_call(receiver, G_TYPE_STRING, reply_id, JSC_TYPE_VALUE, buffer, G_TYPE_NONE);
        g_clear_object(&result);
        g_object_unref(buffer);
        jsc_context_clear_exception(context);
    }
    g_object_unref(receiver);
    g_object_unref(global);
    g_object_unref(context);
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (webkit_user_message_get_name(message) != reply_channel_reply_message) {
        return FALSE;
    }
    GVariant* parameters = webkit_user_message_get_parameters(message);
    GUnixFDList* files = webkit_user_message_get_fd_list(message);
    if (parameters != nullptr && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(st)")) && files != nullptr &&
        g_unix_fd_list_get_length(files) == 1) {
        const char* reply_id = nullptr;
        guint64 length = 0;
        g_variant_get(parameters, "(&st)", &reply_id, &length);
        const int file = g_unix_fd_list_get(files, 0, nullptr);  // a duplicate, ours to close
        if (file >= 0) {
            deliver(page, reply_id, file, length);
            ::close(file);
        }
    }
    return TRUE;
}

// Each new document of a page's main frame: the frame whose world gets the replies.
void on_window_object_cleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    if (webkit_frame_is_main_frame(frame)) {
        g_object_set_data_full(G_OBJECT(page), main_frame_key, g_object_ref(frame), g_object_unref);
    }
}

bool of_app_scheme(const char* address) {
    return g_ascii_strncasecmp(address, app_scheme_name.data(), app_scheme_name.size()) == 0 &&
           address[app_scheme_name.size()] == ':';
}

// Each request of a load in this process (fetch and XHR, images and other subresources, a
// worker's, a document's) before it leaves it: WebKit would copy the whole address into the host
// before the host's scheme handler could refuse it. Returning true cancels the load, which the
// page sees fail as a network error; the bridge refuses its calls with the host's sentence
// before making them.
gboolean on_send_request(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
    const char* address = webkit_uri_request_get_uri(request);
    return !address_fits(address) && of_app_scheme(address);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
    g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
    webkit_web_page_send_message_to_view(
        page, webkit_user_message_new(reply_channel_ready_message.data(), g_variant_new_uint32(reply_channel_version)),
        nullptr, nullptr, nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                              const GVariant* user_data) {
    auto* origins = const_cast<GVariant*>(user_data);
    if (origins != nullptr && g_variant_is_of_type(origins, G_VARIANT_TYPE_STRING_ARRAY)) {
        gsize count = 0;
        const gchar** values = g_variant_get_strv(origins, &count);
        for (gsize index = 0; index < count; ++index) {
            app_origins.push_back(origin_of(values[index]));
        }
        g_free(values);
    }
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                     nullptr);
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
