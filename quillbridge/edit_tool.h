#pragma once
// The `edit_image` tool: the server record that offers it and its handler, which edits one
// image file per call with the engine it loads on first use and keeps.

#include <mutex>
#include <optional>

#include "common/json.h"
#include "engine/edit/edit.h"
#include "quillbridge/mcp_server.h"

namespace cedar {

// The handler's state: filled by the first successful load, never emptied afterwards.
struct EngineSlot {
    std::mutex lock;
    std::optional<Engine> engine;
};

// One call: check the arguments, load the engine if the slot is empty, open the image,
// edit it, save it. Every failure is an error outcome with the text the client sees.
ToolOutcome handle_edit_image(EngineSlot& slot, const Json& arguments);

// The server `quillbridge` runs: its texts, the one tool with its schema, and the handler
// owning an empty engine slot.
McpServer make_edit_server();

}  // namespace cedar
