/*
 * Reads the "text" argument and puts it on the system clipboard, rejecting the call when the
 * argument cannot be read.
 */
#include "desktop/webview/plugins/clipboard.h"

#include <gtk/gtk.h>

#include <string>

#include "common/json_read.h"

namespace cedar::webview {
namespace {

constexpr std::string_view kWriteText = "plugin:clipboard-manager|write_text";

void write_text(Invocation& call) {
    auto text = read_argument<std::string>(call.args(), kWriteText, "text");
    if (!text) return call.reject(text.error().message());
    // GTK makes its own copy of the text, so the local string may go when this function returns.
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text->c_str(),
                           static_cast<gint>(text->size()));
    call.resolve(Json());
}

}  // namespace

void add_clipboard_plugin(Router& router) {
    router.add_plugin_command(std::string(kWriteText), [](Invocation& call, const PluginContext&) { write_text(call); });
}

}  // namespace cedar::webview
