#pragma once
// The arguments of one `edit_image` call, checked before anything is loaded.

#include <cstdint>
#include <optional>
#include <string>

#include "common/error.h"
#include "common/json.h"

namespace cedar {

struct EditArguments {
    std::string path;
    std::string instruction;
    // `output_path` when given as text, else the path text with "_edited.png" appended.
    std::string output_path;
    // The long side of the edit's working size; absent means the source's long side.
    std::optional<uint32_t> max_size;
};

// An error's message is the text the client sees.
Result<EditArguments> read_edit_arguments(const Json& arguments);

}  // namespace cedar
