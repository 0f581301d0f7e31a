/*
 * Implements the host's save dialog and its router command. show checks that no dialog is open and
 * that a parent window exists, then builds a GTK file chooser and hands a heap-allocated Pending
 * record to its response and destroy handlers; whichever runs first answers, and the answered flag
 * stops a second answer. A pick is checked for UTF-8 and added to the file scope before the answer
 * goes out, and its folder becomes the start folder for the next dialog. serve_dialog_commands
 * maps the page's arguments onto show and the answer onto the router's completion.
 */
#include "pelmox/dialog/save_dialog.hpp"

#include <algorithm>

#include "pelmox/router/arguments.hpp"

namespace pelmox::dialog {

namespace fs = std::filesystem;

// Shared by both signal handlers of one dialog. It is deleted by the destroy connection's notify
// when the widget's handlers are released, so it outlives both callbacks.
struct SaveDialog::Pending {
    SaveDialog* owner;
    Answer answer;
    bool answered = false;
};

std::string suggested_file_name(std::string_view default_path) {
    // Keeps what follows the last slash or backslash: "../docs/a.txt" and "C:\x\a.txt" give
    // "a.txt", and "docs/" gives "". Control characters are then dropped, and ".", ".." or a name
    // that is not valid UTF-8 gives an empty string.
    const std::size_t cut = default_path.find_last_of("/\\");
    std::string name(cut == std::string_view::npos ? default_path : default_path.substr(cut + 1));
    std::erase_if(name, [](unsigned char c) { return c < 0x20 || c == 0x7f; });
    if (name == "." || name == ".." || !g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) {
        return {};
    }
    return name;
}

// Destroying the widget emits destroy, so on_destroy clears current_ and answers a pending call as
// cancelled.
SaveDialog::~SaveDialog() {
    if (current_ != nullptr) {
        gtk_widget_destroy(GTK_WIDGET(current_));
    }
}

fs::path SaveDialog::start_folder() const {
    // The error_code overloads keep is_directory from throwing; a remembered folder that has since
    // gone falls through to documents, then to home.
    std::error_code error;
    if (last_folder_ && fs::is_directory(*last_folder_, error)) {
        return *last_folder_;
    }
    const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
    if (documents != nullptr && fs::is_directory(documents, error)) {
        return documents;
    }
    return g_get_home_dir();
}

void SaveDialog::show(std::string_view default_path, Answer answer) {
    // Both refusals answer at once, before any widget exists.
    if (current_ != nullptr) {
        return answer(std::nullopt, "a save dialog is already open");
    }
    GtkWindow* parent = parent_ ? parent_() : nullptr;
    if (parent == nullptr) {
        return answer(std::nullopt, "no window to show the save dialog in");
    }
    GtkWidget* widget = gtk_file_chooser_dialog_new("Save File", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(widget);
    gtk_window_set_modal(GTK_WINDOW(widget), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(widget), TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(widget), GTK_RESPONSE_ACCEPT);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_create_folders(chooser, TRUE);
    // The folder is the host's choice; the page only suggests a name.
    gtk_file_chooser_set_current_folder(chooser, start_folder().c_str());
    const std::string name = suggested_file_name(default_path);
    if (!name.empty()) {
        gtk_file_chooser_set_current_name(chooser, name.c_str());
    }

    // Only the destroy connection frees pending, so the response connection has no notify;
    // current_ is set before showing so that a second show is refused.
    auto* pending = new Pending{.owner = this, .answer = std::move(answer)};
    g_signal_connect(widget, "response", G_CALLBACK(on_response), pending);
    g_signal_connect_data(widget, "destroy", G_CALLBACK(on_destroy), pending,
                          [](gpointer data, GClosure*) { delete static_cast<Pending*>(data); }, GConnectFlags{});
    current_ = GTK_FILE_CHOOSER_DIALOG(widget);
    gtk_widget_show(widget);
}

void SaveDialog::finish(Pending& pending, std::optional<std::string> path, std::optional<std::string> failure) {
    // Blocks the second answer: on_response answers and then destroys the dialog, which runs
    // on_destroy as well.
    if (pending.answered) {
        return;
    }
    pending.answered = true;
    pending.answer(std::move(path), std::move(failure));
}

void SaveDialog::on_response(GtkDialog* dialog, gint response, gpointer data) {
    auto& pending = *static_cast<Pending*>(data);
    SaveDialog& owner = *pending.owner;
    std::optional<std::string> path;
    std::optional<std::string> failure;
    if (response == GTK_RESPONSE_ACCEPT) {
        // A cancel, a closed window or a null filename leaves path empty, which is answered as
        // cancelled.
        if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)); file != nullptr) {
            path = file;
            g_free(file);
        }
    }
    // gtk_file_chooser_get_filename gives a name in the file system's encoding, which need not be
    // UTF-8; such a pick becomes a failure instead of being passed on.
    if (path && !g_utf8_validate(path->data(), static_cast<gssize>(path->size()), nullptr)) {
        failure = "the chosen file name cannot be passed on: it is not valid UTF-8";
        path.reset();
    } else if (path) {
        try {
            // Before the page hears of it, so its write of that file is admitted.
            owner.scope_.allow_file(*path);
            // Remembered only after the scope accepts the file; a ForbiddenPath turns the pick
            // into a failure and keeps the previous folder.
            owner.last_folder_ = fs::path(*path).parent_path();
        } catch (const config::ForbiddenPath& error) {
            failure = error.what();
            path.reset();
        }
    }
    owner.finish(pending, std::move(path), std::move(failure));
    // Destroyed after answering, so on_destroy then clears current_ and its own finish does
    // nothing.
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void SaveDialog::on_destroy(GtkWidget*, gpointer data) {
    auto& pending = *static_cast<Pending*>(data);
    // Cleared here rather than in on_response, so every way the dialog closes frees the slot for
    // the next show.
    pending.owner->current_ = nullptr;
    pending.owner->finish(pending, std::nullopt, std::nullopt);  // closed with its window: as if cancelled
}

void serve_dialog_commands(router::Router& router, SaveDialog& dialog) {
    router.serve("plugin:dialog|save",
                 {.handler =
                      [&dialog](router::Request request, router::Completion complete) {
                          const router::Arguments arguments(request);
                          const auto& payload = std::get<router::Json>(request.payload);
                          std::string default_path;
                          // An absent or null options means no suggested name; otherwise
                          // defaultPath is read from options through Arguments, and a missing one
                          // becomes empty.
                          if (const auto options = payload.find("options");
                              options != payload.end() && !options->is_null()) {
                              default_path = arguments.object("options").optional_string("defaultPath").value_or("");
                          }
                          dialog.show(default_path, [complete](std::optional<std::string> path,
                                                               std::optional<std::string> failure) {
                              // A failure becomes a router Failure; a cancel becomes JSON null and
                              // a pick its path string.
                              if (failure) {
                                  complete(router::Failure{std::move(*failure)});
                              } else {
                                  complete(path ? router::Json(std::move(*path)) : router::Json());
                              }
                          });
                      },
                  .run_on = router::RunOn::ui});
}

}  // namespace pelmox::dialog
