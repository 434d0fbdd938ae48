/*
 * Builds a modal GTK message dialog from the page's arguments and reports the chosen button's
 * answer through a callback. show_message_dialog makes the dialog and a heap Pending that holds
 * the callback and a table from response id to answer. on_response looks up the answer, frees
 * Pending, destroys the dialog and then calls the callback once.
 */
#include "lib/shell/dialogs.h"

#include <gtk/gtk.h>

#include <vector>

#include "lib/shell/window_access.h"

namespace brindal {

namespace {

// Gives an empty string when args is not an object, or the key is absent or not a string, so each
// optional key falls back to its default.
std::string text_arg(const Json& args, const char* key) {
    if (args.is_object() && args.contains(key) && args[key].is_string()) return args[key].get<std::string>();
    return {};
}

// Deleted by on_response. Its answers keep the order in which the buttons were added.
struct Pending {
    std::function<void(pubcore::Result<Json>)> done;
    std::vector<std::pair<int, std::string>> answers;  // response id -> answer text
};

void on_response(GtkDialog* dialog, int response, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    std::string answer = "Cancel";
    // A response that matches no button stays "Cancel". With duplicate ids the last match wins.
    for (const auto& [id, text] : pending->answers)
        if (id == response) answer = text;
    // Closing the window counts as the negative choice.
    if (response == GTK_RESPONSE_DELETE_EVENT && !pending->answers.empty()) answer = pending->answers.front().second;
    // done is moved out before the delete, so the callback survives the freeing of Pending and
    // runs only after the dialog is gone.
    auto done = std::move(pending->done);
    delete pending;
    gtk_widget_destroy(GTK_WIDGET(dialog));
    done(Json(answer));
}

}  // namespace

void show_message_dialog(const Json& args, std::function<void(pubcore::Result<Json>)> done) {
    // Only message is required. A missing one fails at once and nothing is shown.
    if (!args.is_object() || !args.contains("message") || !args["message"].is_string()) {
        done(pubcore::fail("invalid args `message` for command `message`: command message missing required key message"));
        return;
    }
    std::string kind = text_arg(args, "kind");
    // Any kind other than "warning" or "error", including none, gives an info dialog.
    GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING
                          : kind == "error" ? GTK_MESSAGE_ERROR
                                            : GTK_MESSAGE_INFO;
    std::string buttons = text_arg(args, "buttons");
    std::string ok_label = text_arg(args, "okButtonLabel");
    std::string cancel_label = text_arg(args, "cancelButtonLabel");

    GtkWidget* dialog = gtk_message_dialog_new(main_window(), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               type, GTK_BUTTONS_NONE, "%s",
                                               args["message"].get<std::string>().c_str());
    std::string title = text_arg(args, "title");
    gtk_window_set_title(GTK_WINDOW(dialog), title.empty() ? "brindalvoke" : title.c_str());

    auto* pending = new Pending{std::move(done), {}};
    auto add = [&](const std::string& label, int id, const std::string& answer) {
        gtk_dialog_add_button(GTK_DIALOG(dialog), label.c_str(), id);
        pending->answers.emplace_back(id, answer);
    };
    // The negative answer is added first so a closed window maps to it.
    if (buttons == "OkCancel") {
        // A custom label is both the button text and the answer. Without one, the Korean text is
        // shown but the answer stays the English "Cancel".
        add(cancel_label.empty() ? "취소" : cancel_label, GTK_RESPONSE_CANCEL, cancel_label.empty() ? "Cancel" : cancel_label);
        add(ok_label.empty() ? "확인" : ok_label, GTK_RESPONSE_OK, ok_label.empty() ? "Ok" : ok_label);
    } else if (buttons == "YesNo" || buttons == "YesNoCancel") {
        if (buttons == "YesNoCancel") add("취소", GTK_RESPONSE_CANCEL, "Cancel");
        add("아니요", GTK_RESPONSE_NO, "No");
        add("예", GTK_RESPONSE_YES, "Yes");
    } else {
        // Any other buttons value, including "Ok" or none, gives a single OK button.
        add(ok_label.empty() ? "확인" : ok_label, GTK_RESPONSE_OK, ok_label.empty() ? "Ok" : ok_label);
    }
    // The last button added, the positive one, becomes the default. answers is never empty here
    // because every branch adds at least one button.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), pending->answers.back().first);
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
    gtk_widget_show_all(dialog);
}

}  // namespace brindal
