// The window is a program, not a browser: WebKit's context menu keeps only the items that
// edit text, and the keys that reload the page or walk its history do nothing. A reload
// would wipe the page's state while the program behind it keeps its own.

#include <gdk/gdkkeysyms.h>

#include "desktop/webview/web_view.h"

namespace cedar::webview {
namespace {

bool edits_text(WebKitContextMenuAction action) {
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
        case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
        case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
        case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
        case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
        case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
        case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
            return true;
        default:
            return false;
    }
}

// Drops every other item, and the separators left at an end or next to another.
void keep_editing_items(WebKitContextMenu* menu) {
    bool after_item = false;
    for (guint at = 0; at < webkit_context_menu_get_n_items(menu);) {
        WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, at);
        bool separator = webkit_context_menu_item_is_separator(item);
        bool keep = separator ? after_item : edits_text(webkit_context_menu_item_get_stock_action(item));
        if (!keep) {
            webkit_context_menu_remove(menu, item);
            continue;
        }
        after_item = !separator;
        at += 1;
    }
    guint count = webkit_context_menu_get_n_items(menu);
    if (count > 0 && !after_item) {
        webkit_context_menu_remove(menu, webkit_context_menu_get_item_at_position(menu, count - 1));
    }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    keep_editing_items(menu);
    // An empty menu is not shown at all.
    return webkit_context_menu_get_n_items(menu) == 0;
}

bool reloads_or_navigates(const GdkEventKey& key) {
    GdkModifierType modifiers = static_cast<GdkModifierType>(key.state & gtk_accelerator_get_default_mod_mask());
    bool control = modifiers == GDK_CONTROL_MASK || modifiers == (GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    switch (gdk_keyval_to_lower(key.keyval)) {
        case GDK_KEY_F5:
        case GDK_KEY_Back:
        case GDK_KEY_Forward:
        case GDK_KEY_Refresh:
        case GDK_KEY_Reload:
        case GDK_KEY_Stop:
            return true;
        case GDK_KEY_r:
            return control;
        case GDK_KEY_Left:
        case GDK_KEY_Right:
        case GDK_KEY_KP_Left:
        case GDK_KEY_KP_Right:
            return modifiers == GDK_MOD1_MASK;
        default:
            return false;
    }
}

gboolean on_key_press(GtkWidget*, GdkEventKey* key, gpointer) { return reloads_or_navigates(*key); }

}  // namespace

void refuse_browser_habits(WebKitWebView* view) {
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press), nullptr);
}

}  // namespace cedar::webview
