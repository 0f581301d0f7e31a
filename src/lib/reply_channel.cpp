/*
 * Lets the host pass byte replies to the page through a memory file instead of the app's scheme.
 * load_reply_extension points the web context at the extension folder beside the program.
 * attach_reply_channel marks the view unready and listens for two signals: the extension's ready
 * message sets a per-view flag, and web process termination clears it. send_reply uses the channel
 * only while that flag is set.
 */
#include "reply_channel.hpp"

#include <gio/gunixfdlist.h>
#include <glib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <system_error>
#include <utility>

#include "reply_channel_protocol.hpp"

namespace pelmox::host {

namespace {

constexpr const char* channel_key = "pelmox-reply-channel";

std::filesystem::path extension_folder() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    // For a program at "/opt/app/pelmox" this gives "/opt/app/webkit-extension". An unreadable
    // link gives the empty path, which loads nothing.
    return error ? std::filesystem::path() : program.parent_path() / reply_extension_folder_name;
}

void set_channel(WebKitWebView* view, bool ready) {
    // Storing 0 makes g_object_get_data return null, which send_reply reads as no channel.
    g_object_set_data(G_OBJECT(view), channel_key, GINT_TO_POINTER(ready ? 1 : 0));
}

gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer) {
    if (webkit_user_message_get_name(message) != reply_channel_ready_message) {
        // Returning FALSE lets other handlers see messages that are not the ready one.
        return FALSE;
    }
    GVariant* parameters = webkit_user_message_get_parameters(message);
    // A missing parameter, a parameter of another type or another version leaves the channel off.
    set_channel(view, parameters != nullptr && g_variant_is_of_type(parameters, G_VARIANT_TYPE_UINT32) &&
                          g_variant_get_uint32(parameters) == reply_channel_version);
    return TRUE;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
    set_channel(view, false);  // a new process announces itself again
}

}  // namespace

void load_reply_extension(WebKitWebContext* web_context, const std::vector<std::string>& app_origins) {
    const std::filesystem::path folder = extension_folder();
    std::error_code error;
    if (folder.empty() || !std::filesystem::is_directory(folder, error)) {
        return;
    }
    // g_variant_new_strv copies the strings, so these pointers need only last through this call.
    std::vector<const gchar*> origins;
    for (const std::string& origin : app_origins) {
        origins.push_back(origin.c_str());
    }
    webkit_web_context_set_web_extensions_directory(web_context, folder.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(
        web_context, g_variant_new_strv(origins.data(), static_cast<gssize>(origins.size())));
}

void attach_reply_channel(WebKitWebView* view) {
    set_channel(view, false);
    g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
}

bool send_reply(WebKitWebView* view, std::string_view reply_id, std::vector<std::uint8_t>& bytes) {
    if (g_object_get_data(G_OBJECT(view), channel_key) == nullptr) {
        return false;
    }
    // The bytes travel in a memory file that the page's process maps: WebKit's messages carry
    // megabytes far more slowly than a file descriptor.
    const int file = ::memfd_create("pelmox-reply", MFD_CLOEXEC);
    if (file < 0) {
        return false;
    }
    std::size_t written = 0;
    // Writes until every byte is in, retrying on EINTR. A zero-byte write counts as failure, so
    // the loop cannot spin. Empty bytes send an empty file of length 0.
    while (written < bytes.size()) {
        const ssize_t count = ::write(file, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            ::close(file);
            return false;
        }
        written += static_cast<std::size_t>(count);
    }
    GUnixFDList* files = g_unix_fd_list_new_from_array(&file, 1);  // takes the descriptor
    const std::string id(reply_id);
    WebKitUserMessage* message = webkit_user_message_new_with_fd_list(
        reply_channel_reply_message.data(), g_variant_new("(st)", id.c_str(), static_cast<guint64>(bytes.size())),
        files);
    g_object_unref(files);
    webkit_web_view_send_message_to_page(view, message, nullptr, nullptr, nullptr);
    // Swapping with an empty vector releases the buffer itself, not just its contents, since the
    // caller's bytes are taken.
    std::vector<std::uint8_t>().swap(bytes);
    return true;
}

}  // namespace pelmox::host
