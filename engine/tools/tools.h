#pragma once
// The image tools: the tools request and its reader, the operations, the compositing
// helpers they share, and the tools run with progress and cancellation.

#include "engine/tools/canvas_limit.h"
#include "engine/tools/color_text.h"
#include "engine/tools/compositing.h"
#include "engine/tools/operations.h"
#include "engine/tools/request_reader.h"
#include "engine/tools/tool_types.h"
#include "engine/tools/tools_context.h"
#include "engine/tools/tools_run.h"
