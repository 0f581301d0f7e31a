// Runs on a display (ctest starts it under Xvfb): real GTK dialogs, answered in code.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>

#include "pelmox/dialog/save_dialog.hpp"

using namespace pelmox;
namespace fs = std::filesystem;

namespace {

// Runs the main loop until `done` holds or ten seconds pass.
template <typename Done>
bool pump_until(Done done) {
    // The deadline is fixed once; each pass runs at most one pending event without blocking, so a
    // `done` that already holds returns true at once and false comes only after ten seconds of
    // polling.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        g_main_context_iteration(nullptr, FALSE);
    }
    return true;
}

// The two arguments the dialog's callback received: here a cancel leaves both empty, a refusal
// sets `failure`, and a pick sets `path`.
struct Answer {
    std::optional<std::string> path;
    std::optional<std::string> failure;
};

// Members are built in declaration order, so `root` exists before `cache`, `picked_folder` and
// `scope`, and `dialog` is built last over a finished scope; `picked_folder` lies outside the
// scope's cache folder.
class SaveDialogTest : public testing::Test {
protected:
    void SetUp() override {
        // Static, so GTK is started once per process and later tests reuse the result; the failed
        // assertion ends the test before any window is made.
        static const bool display = gtk_init_check(nullptr, nullptr);
        ASSERT_TRUE(display) << "needs a display";
        // Both folders must exist before a test shows a dialog: the chooser is sent into
        // `picked_folder`.
        fs::create_directories(cache);
        fs::create_directories(picked_folder);
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window), "main");
        gtk_widget_show(window);
    }
    // Tests that destroy the window themselves set `window` to nullptr so it is not destroyed
    // twice; the whole temporary root goes with each test.
    ~SaveDialogTest() override {
        if (window != nullptr) gtk_widget_destroy(window);
        fs::remove_all(root);
    }

    // mkdtemp swaps the six X's for a unique suffix and creates the folder; canonical resolves
    // links in the temporary path, so every path built on `root` is in resolved form when compared
    // with what the chooser reports.
    static fs::path make_root() {
        std::string pattern = (fs::temp_directory_path() / "pelmox-dialog-XXXXXX").string();
        return fs::canonical(mkdtemp(pattern.data()));
    }

    // The scope's own verdict: `resolve` throws ForbiddenPath for a path it does not admit, and
    // any other exception passes on to the test.
    bool admits(const fs::path& path) const {
        try {
            scope.resolve(path.string());
            return true;
        } catch (const config::ForbiddenPath&) {
            return false;
        }
    }

    // Shows a dialog whose answer lands in `answered`; what is there right after the call
    // (an immediate refusal).
    std::optional<Answer> show(std::string_view default_path) {
        // Cleared first so an answer left by an earlier call cannot pass for this one; an empty
        // result means the dialog is open and waiting.
        answered.reset();
        dialog.show(default_path, [this](std::optional<std::string> path, std::optional<std::string> failure) {
            answered = Answer{path, failure};
        });
        return answered;
    }

    fs::path root = make_root();
    fs::path cache = root / "cache" / "com.tobal.pelmox";
    fs::path picked_folder = root / "picked";
    config::FileScope scope{cache};
    GtkWidget* window = nullptr;
    std::optional<Answer> answered;
    // The parent getter reports nullptr once a test has destroyed the window, which is what the
    // "no window" refusal checks.
    dialog::SaveDialog dialog{scope, [this] { return window != nullptr ? GTK_WINDOW(window) : nullptr; }};
};

}  // namespace

// Only the last component after either slash kind survives, control bytes such as newline and 0x7f
// are dropped, and "..", a trailing slash or the non-ASCII byte 0xE9 leave no name at all.
TEST(SuggestedFileName, KeepsTheNameOnlyNeverAFolder) {
    EXPECT_EQ(dialog::suggested_file_name("chair.pelmox"), "chair.pelmox");
    EXPECT_EQ(dialog::suggested_file_name("/etc/cron.d/job"), "job");
    EXPECT_EQ(dialog::suggested_file_name("../../.bashrc"), ".bashrc");
    EXPECT_EQ(dialog::suggested_file_name("C:\\Users\\x\\model.stl"), "model.stl");
    EXPECT_EQ(dialog::suggested_file_name("a\nb\x7f.glb"), "ab.glb");
    EXPECT_EQ(dialog::suggested_file_name(".."), "");
    EXPECT_EQ(dialog::suggested_file_name("folder/"), "");
    EXPECT_EQ(dialog::suggested_file_name("caf\xe9.glb"), "");
}

// The folder part of the default path is not applied, only its last component; the cancel at the
// end closes the dialog so it does not outlive the test.
TEST_F(SaveDialogTest, ShowsAModalChooserForTheWindowWithTheSuggestedNameOnly) {
    ASSERT_FALSE(show("/tmp/somewhere/../chair.pelmox.json"));
    GtkFileChooserDialog* shown = dialog.current();
    ASSERT_NE(shown, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(shown);
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(shown)), GTK_WINDOW(window));
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(shown)));
    EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SAVE);
    EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(chooser));
    gchar* name = gtk_file_chooser_get_current_name(chooser);
    EXPECT_STREQ(name, "chair.pelmox.json");
    g_free(name);
    gtk_dialog_response(GTK_DIALOG(shown), GTK_RESPONSE_CANCEL);
}

// The picked file must become admitted by the time the callback runs, not later, and only that
// file: a sibling in the same folder stays outside.
TEST_F(SaveDialogTest, APickJoinsTheScopeBeforeTheAnswer) {
    const fs::path picked = picked_folder / "chair.glb";
    bool admitted_when_answered = false;
    std::optional<Answer> answer;
    dialog.show("chair.glb", [&](std::optional<std::string> path, std::optional<std::string> failure) {
        admitted_when_answered = admits(picked);
        answer = Answer{path, failure};
    });
    ASSERT_NE(dialog.current(), nullptr);
    EXPECT_FALSE(admits(picked));
    // The chooser takes the new folder only after main-loop iterations, so the test pumps until it
    // reports it; accepting earlier would save into the previous folder.
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog.current()), picked_folder.c_str());
    ASSERT_TRUE(pump_until([&] {
        gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog.current()));
        const bool there = folder != nullptr && picked_folder == folder;
        g_free(folder);
        return there;
    }));
    // The chooser checks the name on the disk before it lets an acceptance through.
    gtk_dialog_response(GTK_DIALOG(dialog.current()), GTK_RESPONSE_ACCEPT);
    // The answer is delivered through the main loop, not inside gtk_dialog_response, hence the
    // pump.
    ASSERT_TRUE(pump_until([&] { return answer.has_value(); }));
    EXPECT_EQ(answer->path, picked.string());
    EXPECT_FALSE(answer->failure);
    EXPECT_TRUE(admitted_when_answered);
    EXPECT_FALSE(admits(picked_folder / "table.glb"));
    EXPECT_EQ(dialog.current(), nullptr);

    // The next dialog opens where the user saved last, not where a page would like.
    ASSERT_FALSE(show("/etc/passwd"));
    ASSERT_TRUE(pump_until([&] {
        gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog.current()));
        const bool there = folder != nullptr && picked_folder == folder;
        g_free(folder);
        return there;
    }));
    gtk_dialog_response(GTK_DIALOG(dialog.current()), GTK_RESPONSE_CANCEL);
}

// A second show while one is open is refused at once, inside the call, with the message checked
// below.
TEST_F(SaveDialogTest, CancelClosingAndASecondDialogAnswerWithoutAPath) {
    ASSERT_FALSE(show("a.glb"));
    const auto second = show("b.glb");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->failure, "a save dialog is already open");

    std::optional<Answer> cancelled;
    // Destroying the chooser widget directly clears `current()` at once.
    gtk_widget_destroy(GTK_WIDGET(dialog.current()));
    EXPECT_EQ(dialog.current(), nullptr);

    dialog.show("c.glb", [&](auto path, auto failure) { cancelled = Answer{path, failure}; });
    // A delete-event response answers synchronously, with neither path nor failure, so no pump is
    // needed.
    gtk_dialog_response(GTK_DIALOG(dialog.current()), GTK_RESPONSE_DELETE_EVENT);
    ASSERT_TRUE(cancelled);
    EXPECT_FALSE(cancelled->path);
    EXPECT_FALSE(cancelled->failure);

    // Closing the window takes its dialog along: the call still gets its answer.
    std::optional<Answer> closed;
    dialog.show("d.glb", [&](auto path, auto failure) { closed = Answer{path, failure}; });
    // The chooser is destroyed with its parent window and the pending call still answers; `window`
    // is cleared so the getter reports no window and the destructor skips it.
    gtk_widget_destroy(window);
    window = nullptr;
    ASSERT_TRUE(closed);
    EXPECT_FALSE(closed->path);
    EXPECT_EQ(show("e.glb")->failure, "no window to show the save dialog in");
}

// Two executors: the first only queues tasks in `workers` and never runs them, the second posts
// each task to the GTK main loop, so a reply can arrive only if the dialog command used the
// second.
TEST_F(SaveDialogTest, ServedOnTheInterfaceThroughTheRouter) {
    std::deque<router::Task> workers;
    router::Router router(config::permission_table(), {"pelmox://localhost"},
                          {[&](router::Task task) { workers.push_back(std::move(task)); },
                           [](router::Task task) {
                               // The task moves to the heap because the idle source outlives this
                               // lambda; the destroy notify frees it after the callback returns
                               // G_SOURCE_REMOVE.
                               g_idle_add_full(
                                   G_PRIORITY_DEFAULT,
                                   [](gpointer data) {
                                       (*static_cast<router::Task*>(data))();
                                       return G_SOURCE_REMOVE;
                                   },
                                   new router::Task(std::move(task)),
                                   [](gpointer data) { delete static_cast<router::Task*>(data); });
                           }});
    dialog::serve_dialog_commands(router, dialog);
    std::optional<router::Reply> reply;
    router.invoke({"main", "pelmox://localhost"}, "plugin:dialog|save",
                  router::Json{{"options", {{"defaultPath", "model.stl"}}}}, {},
                  [&](router::Reply answer) { reply = std::move(answer); });
    ASSERT_TRUE(pump_until([&] { return dialog.current() != nullptr; }));
    EXPECT_TRUE(workers.empty()) << "the dialog command runs on the interface thread";
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog.current()), picked_folder.c_str());
    // Drains pending events so the folder change settles before the accept.
    pump_until([] { return !g_main_context_pending(nullptr); });
    gtk_dialog_response(GTK_DIALOG(dialog.current()), GTK_RESPONSE_ACCEPT);
    ASSERT_TRUE(pump_until([&] { return reply.has_value(); }));
    // The reply is the picked folder joined with the name taken from `defaultPath`.
    EXPECT_EQ(std::get<router::Json>(*reply), (picked_folder / "model.stl").string());

    reply.reset();
    // An empty options object is accepted; a cancel replies with a default-constructed Json.
    router.invoke({"main", "pelmox://localhost"}, "plugin:dialog|save", router::Json::object(), {},
                  [&](router::Reply answer) { reply = std::move(answer); });
    ASSERT_TRUE(pump_until([&] { return dialog.current() != nullptr; }));
    gtk_dialog_response(GTK_DIALOG(dialog.current()), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(pump_until([&] { return reply.has_value(); }));
    EXPECT_EQ(std::get<router::Json>(*reply), router::Json());
}
