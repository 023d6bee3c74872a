// The floor of the open benchmark: a bare WebKitGTK window of quillory's size showing a
// local page (its `file://` address is the first argument) whose script shows a JPEG in a
// pane of the Edit pane's size. Driven by lines on standard input: "show <file:// URL>"
// runs the page's show(), which stamps Date.now() and points its picture at the URL, and
// answers "started <the stamp>"; "loaded" answers "loaded true" once the page's `loaded`
// promise (that picture loaded whole) has settled. Prints "window <X id>" once mapped
// and "ready" once the page has loaded. The window is placed at the x given, beside
// quillory's, so that both are on screen. Ends when its input ends or it is killed.

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void print_line(const std::string& line) {
    std::puts(line.c_str());
    std::fflush(stdout);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_FINISHED) print_line("ready");
}

// Prints the call's reply word with the value the page's function returned.
void on_answer(GObject* view, GAsyncResult* result, gpointer reply) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value == nullptr) {
        std::fprintf(stderr, "picture_floor: %s failed: %s\n", static_cast<const char*>(reply), error->message);
        std::exit(1);
    }
    gchar* text = jsc_value_to_string(value);
    print_line(std::string(static_cast<const char*>(reply)) + " " + text);
    g_free(text);
    g_object_unref(value);
}

// "show <URL>" runs the page's show(url) and answers "started <its stamp>"; "loaded"
// answers "loaded true" once the picture last shown has loaded whole.
gboolean on_input(GIOChannel* channel, GIOCondition, gpointer view) {
    gchar* line = nullptr;
    if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }
    const std::string text = g_strchomp(line);
    g_free(line);
    const bool show = text.rfind("show ", 0) == 0;
    if (!show && text != "loaded") {
        std::fprintf(stderr, "picture_floor: cannot %s\n", text.c_str());
        std::exit(1);
    }
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    if (show) g_variant_dict_insert(&arguments, "url", "s", text.c_str() + 5);
    webkit_web_view_call_async_javascript_function(
        WEBKIT_WEB_VIEW(view), show ? "return show(url);" : "return await loaded;", -1, g_variant_dict_end(&arguments),
        nullptr, nullptr, nullptr, on_answer, const_cast<char*>(show ? "started" : "loaded"));
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc != 5) {
        std::fputs("usage: picture_floor <page URL> <width> <height> <x>\n", stderr);
        return 2;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), std::atoi(argv[2]), std::atoi(argv[3]));
    gtk_window_move(GTK_WINDOW(window), std::atoi(argv[4]), 0);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    GtkWidget* view = webkit_web_view_new();
    // A page from file:// reads the pictures beside it, as quillory's page reads its previews.
    webkit_settings_set_allow_file_access_from_file_urls(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)), TRUE);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    print_line("window " + std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(window))));
    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_input, view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_main();
    return 0;
}
