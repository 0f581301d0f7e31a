/*
 * Tags GTK windows with a label kept as object data under one key, and finds windows by it: from
 * any widget inside one, or among all open toplevel windows.
 */
#include "window_label.hpp"

namespace pelmox::host {

namespace {

constexpr const char* label_key = "pelmox-window-label";

const char* label_of(gpointer window) {
    return static_cast<const char*>(g_object_get_data(G_OBJECT(window), label_key));
}

}  // namespace

void set_window_label(GtkWindow* window, std::string_view label) {
    // The label is copied, so `label` may point into a temporary; GLib frees the copy with g_free
    // when the label is set again or the window's data is dropped.
    g_object_set_data_full(G_OBJECT(window), label_key, g_strndup(label.data(), label.size()), g_free);
}

std::string window_label(GtkWidget* widget) {
    GtkWidget* top = widget != nullptr ? gtk_widget_get_toplevel(widget) : nullptr;
    // The topmost ancestor is no window when the widget is not yet placed in one, hence the
    // toplevel check.
    const char* label = top != nullptr && gtk_widget_is_toplevel(top) ? label_of(top) : nullptr;
    return label != nullptr ? label : "";
}

GtkWindow* find_window(std::string_view label) {
    GList* windows = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    // Stops at the first window carrying the label; only the list is freed afterwards, not the
    // windows in it.
    for (GList* item = windows; item != nullptr && found == nullptr; item = item->next) {
        const char* named = label_of(item->data);
        if (named != nullptr && label == named) {
            found = GTK_WINDOW(item->data);
        }
    }
    g_list_free(windows);
    return found;
}

}  // namespace pelmox::host
