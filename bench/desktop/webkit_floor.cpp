// The floor of the start-up benchmark: the least a WebKitGTK program does to show a page
// from a custom scheme (a GTK window of quillory's size, one web view) with a static page
// that paints what quillory's first view on a fresh home settles on: a dark shell with a
// header, tabs, two panes and a footer of controls, under the first-run wizard's welcome
// step, in the system font. No script runs. The benchmark stops its clock when that view
// has settled on the screen, as it does for quillory. With `--no-compositing` the view
// draws without GL compositing, as quillory's does on a machine without a GPU render
// node. Stays open until it is closed or killed.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

namespace {

constexpr const char* kScheme = "floor";
constexpr const char* kPage = R"(<!doctype html>
<html lang="en"><head><meta charset="UTF-8"><title>Floor</title><style>
:root { color-scheme: dark; font-family: system-ui, sans-serif; }
body { margin: 0; background: #14151a; color: #e7e9ee; }
.app { display: flex; flex-direction: column; height: 100vh; }
header { display: flex; align-items: center; gap: 12px; padding: 12px 16px; border-bottom: 1px solid #2a2d38; }
h1 { margin: 0; font-size: 15px; font-weight: 600; }
button { background: #1d1f27; color: #e7e9ee; border: 1px solid #2a2d38; border-radius: 6px; padding: 6px 12px; }
.status { margin-left: auto; color: #9aa0ad; font-size: 13px; }
main { flex: 1; display: grid; grid-template-columns: 1fr 1fr; gap: 12px; padding: 12px 16px; }
.pane { background: #1d1f27; border-radius: 8px; display: grid; place-items: center; color: #9aa0ad; }
footer { display: flex; gap: 8px; padding: 12px 16px; border-top: 1px solid #2a2d38; }
input { flex: 1; background: #1d1f27; color: #e7e9ee; border: 1px solid #2a2d38; border-radius: 6px; padding: 6px; }
.overlay { position: fixed; inset: 0; display: flex; align-items: center; justify-content: center; background: #0009; font-size: 14px; }
.wizard { display: flex; flex-direction: column; gap: 14px; width: 600px; padding: 20px 24px; border: 1px solid #33353f; border-radius: 12px; background: #1c1d24; }
.steps { display: flex; gap: 8px; color: #9a9daa; font-size: 12px; }
.on { color: #d9a94a; }
h3 { margin: 0; font-size: 18px; }
.hint { color: #9a9daa; margin: 0; }
.row b { display: block; }
.prefs label { display: flex; gap: 8px; }
.prefs input { flex: none; }
</style></head><body><div class="app">
<header><h1>Floor page</h1><button>site</button><nav><button>Edit</button> <button>Batch</button>
<button>Tools</button></nav><span class="status">Starting</span><button>&#9881;</button></header>
<main><div class="pane">Open an image to begin</div><div class="pane">Edited result</div></main>
<footer><button>Open&#8230;</button><input placeholder="Describe the edit"><button>Edit</button>
<button>Save&#8230;</button></footer></div>
<div class="overlay"><div class="wizard"><div class="steps"><span class="on">Welcome</span><span>Downloads</span>
<span>Ready</span><button>Skip setup</button></div><h3>Welcome to Floor</h3>
<p class="hint">Photo edits from a sentence, on this computer. Three quick steps and you are set.</p>
<div class="row"><b>Edit photos by describing the change</b><span class="hint">Type what you want and the picture is redrawn.</span></div>
<div class="row"><b>Before and after, side by side</b><span class="hint">Compare the result with the original.</span></div>
<div class="prefs"><label><input type="checkbox" checked>Automatically check for updates</label>
<label><input type="checkbox" checked>Send anonymous usage statistics</label></div>
<button>Next</button></div></div></body></html>)";

void serve_page(WebKitURISchemeRequest* request, gpointer) {
    GInputStream* stream = g_memory_input_stream_new_from_data(kPage, static_cast<gssize>(std::strlen(kPage)), nullptr);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(std::strlen(kPage)), "text/html");
    g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, kScheme, serve_page, nullptr, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1180, 820);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    GtkWidget* view = webkit_web_view_new_with_context(context);
    if (argc > 1 && std::strcmp(argv[1], "--no-compositing") == 0) {
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "floor://localhost/index.html");
    gtk_main();
    return 0;
}
