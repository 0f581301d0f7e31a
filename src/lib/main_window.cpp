/*
 * Builds the app's single top-level GTK window from the configuration, fills it with the web view
 * and runs the GTK event loop in it. start_toolkit must run first. run_main_window then creates
 * the window (title, sizes, icons) and the web view. It ties the window's destruction both to
 * quitting the loop and to ending the shown page in PageLifetime. A PageObserver, when given,
 * hears of each finished load.
 */
#include "main_window.hpp"

#include <gtk/gtk.h>

#include <exception>
#include <string>
#include <vector>

#include "panic.hpp"
#include "web_view.hpp"
#include "window_label.hpp"

namespace pelmox::host {

namespace {

// Returns a new list of pixbufs, each holding a reference that the caller owns. Names without a
// .png suffix, or absent from the embedded icon set, are skipped, so an empty list (nullptr) is a
// valid result.
GList* load_window_icons(const AppContext& context) {
    GList* icons = nullptr;
    for (const std::string_view name : context.configuration->build.icons) {
        // Embedded icons are looked up under a leading slash, so a configured "icon.png" is found
        // as "/icon.png".
        const EmbeddedFile* file = name.ends_with(".png") ? context.icons.find("/" + std::string(name)) : nullptr;
        if (file == nullptr) {
            continue;
        }
        std::vector<std::uint8_t> png;
        try {
            png = EmbeddedFileSet::decompress(*file);
        } catch (const std::exception&) {
            continue;  // a window without that icon size still works
        }
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
        if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) &&
            gdk_pixbuf_loader_close(loader, nullptr)) {
            // The loader owns its pixbuf and is released below, so the list takes a reference of
            // its own.
            icons = g_list_append(icons, g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader)));
        } else {
            // A failed write still needs the loader closed before it is released.
            gdk_pixbuf_loader_close(loader, nullptr);
        }
        g_object_unref(loader);
    }
    return icons;
}

GtkWidget* create_window(const AppContext& context) {
    const config::WindowConfig& settings = context.configuration->window;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    set_window_label(GTK_WINDOW(window), settings.label);
    gtk_window_set_title(GTK_WINDOW(window), std::string(settings.title).c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), settings.size.width, settings.size.height);
    GdkGeometry limits{};
    limits.min_width = settings.min_size.width;
    limits.min_height = settings.min_size.height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
    GList* icons = load_window_icons(context);
    gtk_window_set_icon_list(GTK_WINDOW(window), icons);
    // GTK keeps its own references to the icons, so the list and its references are released here.
    g_list_free_full(icons, g_object_unref);
    // Closing the window ends gtk_main, which is what makes run_main_window return.
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    return window;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_FINISHED) {
        static_cast<PageObserver*>(data)->page_loaded(view);
    }
}

}  // namespace

void start_toolkit(const AppContext& context) {
    const config::Identity& identity = context.configuration->identity;
    g_set_prgname(std::string(identity.identifier).c_str());
    g_set_application_name(std::string(identity.product_name).c_str());

    GError* error = nullptr;
    // No argc or argv is passed, so GTK reads no command-line options. The error may be left null,
    // hence the fallback reason.
    if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &error)) {
        const std::string reason = error != nullptr ? error->message : "GTK could not be initialised";
        g_clear_error(&error);
        panic("Unable to start Pelmox: " + reason);
    }
}

void run_main_window(const AppContext& context, CommandEndpoint commands, PageLifetime& pages,
                     PageObserver* observer) {
    GtkWidget* window = create_window(context);
    WebKitWebView* view = create_web_view(context, std::move(commands), pages);
    // The page is gone with its window, before the event loop ends.
    g_signal_connect_swapped(window, "destroy", G_CALLBACK(+[](PageLifetime* lifetime) { lifetime->page_ended(); }),
                             &pages);
    if (observer != nullptr) {
        g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), observer);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    // The load is queued before the window is shown; gtk_main then blocks until the window's
    // destroy signal quits it.
    webkit_web_view_load_uri(view, context.start_address.c_str());
    gtk_widget_show_all(window);
    gtk_main();
}

}  // namespace pelmox::host
