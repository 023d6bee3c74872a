// Files dragged onto the window reach the page as drag-and-drop events; WebKit itself never
// sees them, so it cannot navigate to a dropped file.

#include <string>
#include <vector>

#include "desktop/webview/web_view.h"

namespace cedar::webview {
namespace {

// Where the current drag stands. A motion requests the paths; their arrival in on_data sets
// `entered` and announces the drag, and later motions report positions. A drop sets `dropping` and
// requests the paths again, and that second arrival delivers them. The drop or a confirmed leave
// resets everything for the next drag.
struct DragState {
    bool entered = false;
    bool dropping = false;
    bool leave_pending = false;
    std::vector<std::string> paths;
};

DragState drag;

bool carries_files(GdkDragContext* context) {
    GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
    // The list belongs to the drag context and must not be freed.
    for (GList* item = gdk_drag_context_list_targets(context); item != nullptr; item = item->next) {
        if (GDK_POINTER_TO_ATOM(item->data) == uri_list) return true;
    }
    return false;
}

OrderedJson position(int x, int y) {
    OrderedJson at;
    at["x"] = x;
    at["y"] = y;
    return at;
}

void emit_drag(Runtime& rt, const char* name, OrderedJson payload) {
    // Addressed by label to this window's webview rather than to every listener.
    rt.core->events.emit(name, std::move(payload), {EventTarget::Kind::webview, rt.context.window.label});
}

OrderedJson paths_at(int x, int y) {
    OrderedJson payload;
    payload["paths"] = drag.paths;
    payload["position"] = position(x, y);
    return payload;
}

std::vector<std::string> file_paths(GtkSelectionData* data) {
    std::vector<std::string> paths;
    gchar** uris = gtk_selection_data_get_uris(data);
    for (gchar** uri = uris; uris != nullptr && *uri != nullptr; ++uri) {
        // A URI that names no local file, such as an https one, gives null and is skipped, so the
        // result can be empty.
        if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
            paths.emplace_back(path);
            g_free(path);
        }
    }
    g_strfreev(uris);
    return paths;
}

void request_files(GtkWidget* widget, GdkDragContext* context, guint time) {
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    // FALSE leaves drags without files, such as dragged text, to the view's own handling.
    if (!carries_files(context)) return FALSE;
    // Motion after a leave means that the drag is back, so a leave still queued must not end it.
    drag.leave_pending = false;
    if (drag.entered) {
        OrderedJson payload;
        payload["position"] = position(x, y);
        emit_drag(*static_cast<Runtime*>(data), "cedar://drag-over", std::move(payload));
    } else {
        // The answer comes later, in on_data; until then no drag-over is sent, so the page hears
        // of the enter first.
        request_files(widget, context, time);
    }
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
}

gboolean finish_leave(gpointer data) {
    // By this turn a drop has set `dropping`, and the state must survive until on_data has
    // delivered the files.
    if (drag.leave_pending && !drag.dropping) {
        emit_drag(*static_cast<Runtime*>(data), "cedar://drag-leave", OrderedJson());
        drag = DragState{};
    }
    return G_SOURCE_REMOVE;
}

void on_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
    if (!carries_files(context)) return;
    // The class handler of this signal runs last, so stopping the emission here keeps it from
    // WebKit's own.
    g_signal_stop_emission_by_name(widget, "drag-leave");
    // GTK also leaves just before a drop; wait a turn to tell the two apart.
    drag.leave_pending = true;
    g_idle_add(finish_leave, data);
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer) {
    if (!carries_files(context)) return FALSE;
    drag.dropping = true;
    request_files(widget, context, time);
    return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* selection, guint,
             guint time, gpointer data) {
    if (!carries_files(context)) return;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    Runtime& rt = *static_cast<Runtime*>(data);
    drag.paths = file_paths(selection);
    if (drag.dropping) {
        emit_drag(rt, "cedar://drag-drop", paths_at(x, y));
        // Reports success to the source; FALSE tells it not to delete its data, as the drop was a
        // copy.
        gtk_drag_finish(context, TRUE, FALSE, time);
        // Reset only after the event is built, since paths_at reads the paths from this state.
        drag = DragState{};
    } else if (!drag.entered) {
        // Several motions may have asked for the paths before the first answer; the mark lets only
        // that one announce the enter.
        drag.entered = true;
        emit_drag(rt, "cedar://drag-enter", paths_at(x, y));
    }
}

}  // namespace

// The handlers keep a plain pointer to `rt`, so it must outlive the view's signals and any queued
// finish_leave.
void connect_drag_and_drop(Runtime& rt) {
    GtkWidget* view = GTK_WIDGET(rt.view);
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), &rt);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), &rt);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), &rt);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), &rt);
}

}  // namespace cedar::webview
