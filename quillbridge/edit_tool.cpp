/*
 * Runs an image edit from JSON arguments to a saved file. The arguments are checked and the
 * picture decoded and sized first; then, under the slot's lock, the engine is loaded if absent and
 * the edit is run and saved. A failed step ends the call with an error outcome. The server's
 * handler owns the slot, so one loaded engine serves later calls.
 */
#include "quillbridge/edit_tool.h"

#include <memory>

#include "engine/edit/sizing.h"
#include "engine/image/image.h"
#include "quillbridge/edit_arguments.h"
#include "quillbridge/model_dir.h"

namespace cedar {
namespace {

ToolOutcome error_outcome(std::string text) { return ToolOutcome{.is_error = true, .text = std::move(text)}; }

// DirectML first, then the CPU; each attempt looks for the folder afresh, so a folder that
// appears between them is used. Only the second attempt's error is reported.
Result<Engine> load_edit_engine() {
    auto engine = load_engine(LoadOptions{.model_dir = find_model_dir(), .precision = Precision::fp16, .device = Device::directml});
    if (engine) return engine;
    return load_engine(LoadOptions{.model_dir = find_model_dir(), .precision = Precision::fp16, .device = Device::cpu});
}

Json property(const char* type, const char* description) {
    return Json{{"description", description}, {"type", type}};
}

// This only describes the arguments to the client; read_edit_arguments does the checking. The two
// differ in strictness: a `max_size` sent as the text "512" counts as absent there and is not
// refused.
Json edit_image_schema() {
    return Json{
        {"properties",
         {{"path", property("string", "Path to the input image")},
          {"instruction", property("string", "What to change")},
          {"output_path", property("string", "Where to save the result (default: <path>_edited.png)")},
          {"max_size", property("integer", "Cap the output long edge (default: source resolution)")}}},
        {"required", Json::array({"path", "instruction"})},
        {"type", "object"},
    };
}

}  // namespace

ToolOutcome handle_edit_image(EngineSlot& slot, const Json& arguments) {
    auto args = read_edit_arguments(arguments);
    if (!args) return error_outcome(args.error().message());

    // Read before the engine: a picture too large to edit is refused without loading it, and
    // the decode holds no lock. A failure to read is still reported after the load.
    auto source = open_image_by_extension(args->path);
    // An unreadable picture has no size to check, so the call goes on to the load. If that fails
    // too, the client sees the engine's error, not the picture's.
    if (source) {
        auto size = working_size(source->width, source->height, args->max_size);
        if (!size) {
            return error_outcome(size.error().message() + "; pass a `max_size` of 4096 or less to edit a smaller copy");
        }
    }
    // Held until the call returns, so two first calls cannot both load an engine, and edits and
    // saves run one at a time.
    std::lock_guard guard(slot.lock);
    if (!slot.engine) {
        auto engine = load_edit_engine();
        // The slot is still empty here, so the next call tries the load again.
        if (!engine) return error_outcome("engine load failed: " + engine.error().message());
        slot.engine.emplace(std::move(*engine));
    }
    if (!source) return error_outcome("open " + args->path + ": " + source.error().message());
    auto edited = run_edit_pipeline(*slot.engine, drop_alpha(*source), args->instruction, args->max_size, {});
    if (!edited) return error_outcome(edited.error().message());
    auto saved = save_image_by_extension(args->output_path, *edited);
    if (!saved) return error_outcome("save " + args->output_path + ": " + saved.error().message());
    return ToolOutcome{.is_error = false, .text = "Edited image saved to " + args->output_path};
}

// The slot is held by pointer because its mutex cannot be moved, while the handler has to move
// into the record. The handler ignores the tool name, as there is just one tool.
McpServer make_edit_server() {
    return McpServer{
        .tools = {ToolSpec{
            .name = "edit_image",
            .description = "Edit an image following a natural-language instruction (e.g. 'change the background "
                           "to a snowy forest'). Runs fully offline.",
            .input_schema = edit_image_schema(),
        }},
        .name = "cedarlume-edit",
        .version = "0.1.0",
        .instructions = "Offline instruction-based image editing. Call edit_image with an input image path and a "
                        "text instruction.",
        .handler = [slot = std::make_unique<EngineSlot>()](std::string_view, const Json& arguments) {
            return handle_edit_image(*slot, arguments);
        },
    };
}

}  // namespace cedar
