/*
 * Builds the script that gives the page its link to the program. In it, invoke posts a command
 * with its arguments as JSON and returns the reply's value or throws its error. Events travel the
 * other way: transformCallback hands out a number, the program stores it as a listener's handler,
 * and deliver looks it up for each item of a batch. A number no longer registered is skipped, and
 * a callback that throws is logged without stopping the rest.
 */
#include "desktop/webview/init_script.h"

#include "common/json.h"
#include "desktop/webview/asset_scope.h"

namespace cedar::webview {
namespace {

// The page reaches the program only through these functions; the message handler's
// answers are JSON envelopes so that a rejection is always a plain string.
constexpr std::string_view kScript = R"JS((() => {
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.cedar;
  if (!channel || window.__CEDAR_INTERNALS__) return;
  const callbacks = new Map();
  let nextCallback = 1;
  const transformCallback = (fn, once = false) => {
    const id = nextCallback++;
    callbacks.set(id, { fn, once });
    return id;
  };
  const unregisterCallback = (id) => { callbacks.delete(id); };
  const invoke = async (cmd, args = {}) => {
    const reply = JSON.parse(await channel.postMessage(JSON.stringify({ cmd, args })));
    if (reply.ok) return reply.value;
    throw reply.error;
  };
  const deliver = (batch) => {
    for (const item of JSON.parse(batch)) {
      const callback = callbacks.get(item.handler);
      if (!callback) continue;
      if (callback.once) callbacks.delete(item.handler);
      try {
        callback.fn({ event: item.event, id: item.id, payload: item.payload });
      } catch (error) {
        console.error(error);
      }
    }
  };
  const convertFileSrc = (path) => ASSET_ORIGIN + '/' + encodeURIComponent(path);
  Object.defineProperty(window, '__CEDAR_INTERNALS__', {
    value: Object.freeze({
      invoke, transformCallback, unregisterCallback, convertFileSrc, deliver,
      metadata: Object.freeze({
        currentWindow: Object.freeze({ label: WINDOW_LABEL }),
        currentWebview: Object.freeze({ label: WINDOW_LABEL, windowLabel: WINDOW_LABEL }),
      }),
    }),
  });
  window.alert = (message) => {
    invoke('plugin:dialog|message', { message: String(message) }).catch(() => {});
  };
  const external = /^(https?|mailto|tel):/i;
  document.addEventListener('click', (event) => {
    const link = event.target instanceof Element ? event.target.closest('a[href]') : null;
    if (!link || !external.test(link.href)) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    event.preventDefault();
    invoke('plugin:opener|open_url', { url: link.href }).catch(() => {});
  }, true);
})();
)JS";

// The search resumes behind the inserted value, so a value that contains `name` is not expanded
// again and the loop ends. `name` must not be empty, since an empty text is found at every
// position.
void replace_all(std::string& text, std::string_view name, std::string_view value) {
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size())) {
        text.replace(at, name.size(), value);
    }
}

}  // namespace

// The script returns early if its interface already exists or the message channel is absent, so
// running it twice in one page does not reset the callbacks.
std::string init_script(std::string_view window_label) {
    std::string script(kScript);
    // Both values are written as JSON string literals, which are valid script literals.
    replace_all(script, "ASSET_ORIGIN", write_json(Json(std::string(kAssetOrigin))));
    // The label goes in last, so one that happens to contain ASSET_ORIGIN stays as written. A
    // label of main becomes "main", quotes included, in all three places that name it.
    replace_all(script, "WINDOW_LABEL", write_json(Json(std::string(window_label))));
    return script;
}

}  // namespace cedar::webview
