// Shows the save dialog once, for a test that drives it with the keyboard (xdotool), and
// prints the answer: "PICKED <path> ADMITTED <yes|no>", "CANCELLED" or "FAILED <message>".
//
//   pelmox-save-dialog-probe <default path>
#include <gtk/gtk.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "pelmox/dialog/save_dialog.hpp"

int main(int argc, char** argv) {
    if (argc != 2 || !gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "usage: pelmox-save-dialog-probe <default path> (on a display)\n");
        return 2;
    }
    pelmox::config::FileScope scope(std::filesystem::path(g_get_user_cache_dir()) / "pelmox-probe");
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Save Probe");
    gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
    gtk_widget_show(window);
    pelmox::dialog::SaveDialog dialog(scope, [window] { return GTK_WINDOW(window); });
    dialog.show(argv[1], [&scope](std::optional<std::string> path, std::optional<std::string> failure) {
        if (failure) {
            std::printf("FAILED %s\n", failure->c_str());
        } else if (!path) {
            std::printf("CANCELLED\n");
        } else {
            bool admitted = true;
            try {
                scope.resolve(*path);
            } catch (const pelmox::config::ForbiddenPath&) {
                admitted = false;
            }
            std::printf("PICKED %s ADMITTED %s\n", path->c_str(), admitted ? "yes" : "no");
        }
        std::fflush(stdout);
        gtk_main_quit();
    });
    gtk_main();
    return 0;
}
