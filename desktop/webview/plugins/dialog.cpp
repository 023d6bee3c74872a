/*
 * Shows GTK file choosers and message boxes for the page and answers each call from the dialog's
 * response signal. The arguments are read first; then the Invocation moves to the heap and its
 * pointer travels as the signal's data, so the command returns while the dialog is open. The
 * response handler takes that object back into a unique_ptr, answers the call and lets the dialog
 * go. chooser_pending admits one file chooser at a time; message boxes do not consult it.
 */
#include "desktop/webview/plugins/dialog.h"

#include <gtk/gtk.h>

#include <cctype>
#include <filesystem>
#include <memory>

#include "common/json_read.h"
#include "desktop/webview/runtime.h"

namespace cedar::webview {
namespace {

Result<FileFilter> read_filter(const Json& value) {
    FileFilter filter;
    JsonRecord record = TRY(JsonRecord::open(value, "struct DialogFilter"));
    TRY(record.required("name", filter.name));
    TRY(record.required("extensions", filter.extensions));
    TRY(record.finish());
    return filter;
}

// "png" as "*.[pP][nN][gG]": GTK 3's patterns are case-sensitive.
std::string any_case_pattern(const std::string& extension) {
    std::string pattern = "*.";
    // isalpha, tolower and toupper need a value that fits an unsigned char, so the bytes of a
    // non-ASCII extension must not arrive as negative numbers. Digits pass unchanged: "mp4"
    // becomes "*.[mM][pP]4".
    for (unsigned char c : extension) {
        if (std::isalpha(c)) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(c));
            pattern += static_cast<char>(std::toupper(c));
            pattern += ']';
        } else {
            pattern += static_cast<char>(c);
        }
    }
    return pattern;
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
    for (const FileFilter& filter : filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        for (const std::string& extension : filter.extensions) {
            gtk_file_filter_add_pattern(gtk_filter, any_case_pattern(extension).c_str());
        }
        // The chooser takes over the new filter's floating reference, so there is nothing to unref
        // here.
        gtk_file_chooser_add_filter(chooser, gtk_filter);
    }
}

// An existing folder is opened as the current one. When saving, "/tmp/out/a.png" is split into the
// folder "/tmp/out" and the suggested name "a.png", because the file need not exist yet; when
// opening, the whole path is selected.
void apply_default_path(GtkFileChooser* chooser, const DialogOptions& options, bool saving) {
    if (!options.default_path) return;
    std::filesystem::path path(*options.default_path);
    std::error_code error;
    // With an error_code, a path that cannot be examined counts as no directory instead of
    // throwing through GTK's main loop.
    if (std::filesystem::is_directory(path, error)) {
        gtk_file_chooser_set_current_folder(chooser, path.c_str());
    } else if (saving) {
        // A bare name such as "a.png" has no parent, so only the name is suggested and the folder
        // is left to the chooser.
        if (path.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
        gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
    } else {
        gtk_file_chooser_set_filename(chooser, path.c_str());
    }
}

// Takes ownership of a GLib string. Null becomes an empty string, since building a std::string
// from a null pointer is undefined.
std::string take_gchar(char* text) {
    std::string result = text != nullptr ? text : "";
    g_free(text);
    return result;
}

// Whether a file or folder dialog of the window waits for the person (window thread only).
// A second one is answered as cancelled, so no path is ever answered twice.
bool chooser_pending = false;

// What the response handler needs after show_chooser has returned. The signal's raw data pointer
// is its only owner until the response comes.
struct PendingChooser {
    Invocation call;
    DialogOptions options;
    GtkFileChooserAction action;
};

// Saving answers one path, with a default extension if needed. Picking a folder answers a single
// path even when `multiple` was asked for, in step with show_chooser, which turns on multiple
// selection for the open action only. Otherwise `multiple` answers an array, even for one file.
Json chosen_paths(GtkFileChooser* chooser, const PendingChooser& pending) {
    if (pending.action == GTK_FILE_CHOOSER_ACTION_SAVE) {
        return with_default_extension(take_gchar(gtk_file_chooser_get_filename(chooser)), pending.options.filters);
    }
    if (!pending.options.multiple || pending.options.directory) {
        return take_gchar(gtk_file_chooser_get_filename(chooser));
    }
    Json paths = Json::array();
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* item = files; item != nullptr; item = item->next) paths.push_back(static_cast<char*>(item->data));
    // The caller owns both the list and each string in it, so both are freed.
    g_slist_free_full(files, g_free);
    return paths;
}

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<PendingChooser> pending(static_cast<PendingChooser*>(data));
    // Cleared before the answer goes out, so that a dialog the page opens in reaction is not taken
    // for a second one.
    chooser_pending = false;
    if (response == GTK_RESPONSE_ACCEPT) {
        pending->call.resolve(chosen_paths(GTK_FILE_CHOOSER(dialog), *pending));
    } else {
        // Cancelling is an ordinary outcome: the page gets null, not a rejection.
        pending->call.resolve(Json());
    }
    // A native dialog is not a widget that its parent window owns; this drops the reference that
    // gtk_file_chooser_native_new gave.
    g_object_unref(dialog);
}

void show_chooser(Invocation& call, DialogOptions options, GtkFileChooserAction action) {
    Runtime& rt = *runtime();
    const char* accept = action == GTK_FILE_CHOOSER_ACTION_SAVE ? "_Save" : "_Open";
    std::string title = options.title.value_or("");
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), rt.window, action, accept, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, options.multiple && action == GTK_FILE_CHOOSER_ACTION_OPEN);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    add_filters(chooser, options.filters);
    apply_default_path(chooser, options, action == GTK_FILE_CHOOSER_ACTION_SAVE);
    // The move leaves the caller's Invocation empty, so its destructor sends no rejection while
    // the dialog is open.
    auto* pending = new PendingChooser{std::move(call), std::move(options), action};
    g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), pending);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // Marked before the show: a response that comes during the show clears the mark, and
    // must not be overwritten by it, or every later dialog would be answered as cancelled.
    chooser_pending = true;
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void open_dialog(Invocation& call, bool saving) {
    std::string_view command = saving ? "plugin:dialog|save" : "plugin:dialog|open";
    auto options = read_argument<DialogOptions>(call.args(), command, "options", read_dialog_options);
    if (!options) return call.reject(options.error().message());
    if (chooser_pending) return call.resolve(Json());
    // Saving takes precedence: `directory` is looked at only for the open command.
    GtkFileChooserAction action = saving              ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : options->directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                       : GTK_FILE_CHOOSER_ACTION_OPEN;
    show_chooser(call, std::move(*options), action);
}

// The response code is not looked at: pressing OK and closing the box both answer null. GTK leaves
// a dialog standing after its response, so it is destroyed here.
void on_message_response(GtkDialog* dialog, gint, gpointer data) {
    std::unique_ptr<Invocation> call(static_cast<Invocation*>(data));
    call->resolve(Json());
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void message_dialog(Invocation& call) {
    constexpr std::string_view kCommand = "plugin:dialog|message";
    auto message = read_argument<std::string>(call.args(), kCommand, "message");
    auto title = read_argument<std::optional<std::string>>(call.args(), kCommand, "title");
    // When both arguments are bad, the message's error is the one reported.
    if (!message || !title) return call.reject((message ? title.error() : message.error()).message());
    Runtime& rt = *runtime();
    // The "%s" format keeps percent signs in the page's text from being read as conversions.
    GtkWidget* dialog = gtk_message_dialog_new(rt.window, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO,
                                               GTK_BUTTONS_OK, "%s", message->c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title->value_or(rt.context.package.name).c_str());
    // Shown, not run: the window's loop goes on while the box is open.
    g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), new Invocation(std::move(call)));
    gtk_widget_show(dialog);
}

}  // namespace

Result<DialogOptions> read_dialog_options(const Json& value) {
    DialogOptions options;
    JsonRecord record = TRY(JsonRecord::open(value, "struct DialogOptions"));
    TRY(record.field("title", options.title));
    TRY(record.field("defaultPath", options.default_path));
    TRY(record.field("multiple", options.multiple));
    TRY(record.field("directory", options.directory));
    TRY(record.field("filters", options.filters, [](const Json& v) { return read_list(v, read_filter); }));
    TRY(record.finish());
    return options;
}

// With "png" as the first extension, "/tmp/a" becomes "/tmp/a.png" and "/tmp/a.jpg" stays as it
// is. An empty path stays empty rather than turning into ".png", and "*" names no extension to
// add.
std::string with_default_extension(std::string path, const std::vector<FileFilter>& filters) {
    if (path.empty() || filters.empty() || filters.front().extensions.empty()) return path;
    const std::string& extension = filters.front().extensions.front();
    if (extension.empty() || extension == "*" || std::filesystem::path(path).has_extension()) return path;
    return path + "." + extension;
}

void add_dialog_plugin(Router& router) {
    router.add_plugin_command("plugin:dialog|open", [](Invocation& call, const PluginContext&) {
        open_dialog(call, false);
    });
    router.add_plugin_command("plugin:dialog|save", [](Invocation& call, const PluginContext&) {
        open_dialog(call, true);
    });
    router.add_plugin_command("plugin:dialog|message", [](Invocation& call, const PluginContext&) {
        message_dialog(call);
    });
}

}  // namespace cedar::webview
