#include "quillbridge/edit_arguments.h"

#include <limits>

#include "engine/edit/edit.h"
#include "platform/path_text.h"

namespace cedar {
namespace {

const Json* string_member(const Json& object, const char* name) {
    auto it = object.find(name);
    return it != object.end() && it->is_string() ? &*it : nullptr;
}

// A path's text is kept for the replies that quote it, once it is known to name one path.
Result<void> check_path(const std::string& text, const char* name) {
    auto path = path_from_text(text);
    if (!path) return fail("invalid '" + std::string(name) + "': " + path.error().message());
    return {};
}

// Only a JSON integer that is not negative is a size; anything else counts as absent. An
// integer beyond 32 bits is refused rather than cut down to its low bits, which would
// silently run a different edit from the one asked for.
Result<std::optional<uint32_t>> read_max_size(const Json& arguments) {
    auto it = arguments.find("max_size");
    if (it == arguments.end()) return std::nullopt;
    uint64_t value;
    if (it->is_number_unsigned()) {
        value = it->get<uint64_t>();
    } else if (it->is_number_integer() && it->get<int64_t>() >= 0) {
        value = static_cast<uint64_t>(it->get<int64_t>());
    } else {
        return std::nullopt;
    }
    if (value > std::numeric_limits<uint32_t>::max()) {
        return fail("invalid 'max_size': " + std::to_string(value) + " is larger than 4294967295");
    }
    return static_cast<uint32_t>(value);
}

}  // namespace

Result<EditArguments> read_edit_arguments(const Json& arguments) {
    const Json* path = arguments.is_object() ? string_member(arguments, "path") : nullptr;
    if (path == nullptr) return fail("missing 'path'");
    const Json* instruction = string_member(arguments, "instruction");
    if (instruction == nullptr) return fail("missing 'instruction'");
    TRY(check_instruction_length(instruction->get_ref<const std::string&>()));
    const Json* output_path = string_member(arguments, "output_path");
    // Read before the record is built: leaving from inside its initialiser would skip the
    // destruction of the members already made.
    const std::optional<uint32_t> max_size = TRY(read_max_size(arguments));
    std::string path_text = path->get<std::string>();
    TRY(check_path(path_text, "path"));
    std::string output_text = output_path ? output_path->get<std::string>() : path_text + "_edited.png";
    TRY(check_path(output_text, "output_path"));
    return EditArguments{
        .path = std::move(path_text),
        .instruction = instruction->get<std::string>(),
        .output_path = std::move(output_text),
        .max_size = max_size,
    };
}

}  // namespace cedar
