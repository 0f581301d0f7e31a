#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "pelmox/file_scope.hpp"
#include "pelmox/router/router.hpp"

namespace pelmox::dialog {

// The window that save dialogs belong to (modal to it); null while there is none.
using ParentWindow = std::function<GtkWindow*()>;

// The name the dialog suggests for a page's `defaultPath`: its last path segment only, so a
// page can never choose the folder. Empty when nothing usable is left.
std::string suggested_file_name(std::string_view default_path);

// The native save dialog. One at a time, on the interface thread: a GTK file chooser, modal
// to the parent window, opening in the folder of the last pick of this run (else the user's
// documents folder, else home), with the suggested name and a confirmation before replacing a
// file. The picked file joins the file scope before the answer goes out.
class SaveDialog {
public:
    // Answers with the picked path, or nothing when the user cancels or the dialog goes away.
    // A failure (std::string) when a dialog is already open, no window is there, or the pick
    // cannot join the scope.
    using Answer = std::function<void(std::optional<std::string> path, std::optional<std::string> failure)>;

    SaveDialog(config::FileScope& scope, ParentWindow parent) : scope_(scope), parent_(std::move(parent)) {}
    // Closes a dialog still open; its call answers as cancelled.
    ~SaveDialog();

    SaveDialog(const SaveDialog&) = delete;
    SaveDialog& operator=(const SaveDialog&) = delete;

    // Shows the dialog and returns at once; `answer` is called later on the interface thread.
    void show(std::string_view default_path, Answer answer);

    // The dialog shown now, if any (tests drive it).
    GtkFileChooserDialog* current() const { return current_; }

private:
    struct Pending;
    static void on_response(GtkDialog* dialog, gint response, gpointer data);
    static void on_destroy(GtkWidget* dialog, gpointer data);
    void finish(Pending& pending, std::optional<std::string> path, std::optional<std::string> failure);
    std::filesystem::path start_folder() const;

    config::FileScope& scope_;
    ParentWindow parent_;
    GtkFileChooserDialog* current_ = nullptr;
    std::optional<std::filesystem::path> last_folder_;
};

// Serves `plugin:dialog|save` ({options: {defaultPath}} -> the picked path or null) on the
// interface thread. `dialog` must outlive the router's calls.
void serve_dialog_commands(router::Router& router, SaveDialog& dialog);

}  // namespace pelmox::dialog
