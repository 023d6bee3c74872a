#pragma once
// The image tools: the operation list and its reader, the ten operations, the tools run.

#include "engine/tools/canvas_limit.h"
#include "engine/tools/color_text.h"
#include "engine/tools/tool_types.h"
#include "engine/tools/tools_context.h"
