#pragma once
// The whole life of the desktop program, from the main thread's name to the process's end.

#include "desktop/webview/router.h"

namespace cedar {

// Answers only when the program cannot start at all (no display: 1). Otherwise the
// process ends with `_exit` once the window has closed, so detached workers never meet
// static destructors. `commands` answers the page's own commands: the command table.
int run_quillory(int argc, char** argv, webview::CommandHandler commands);

}  // namespace cedar
