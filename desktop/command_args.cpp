#include "desktop/command_args.h"

#include <algorithm>

#include "common/json_read.h"
#include "engine/tools/request_reader.h"
#include "platform/path_text.h"

namespace cedar {
namespace {

template <class T, class Reader = decltype(read_json<T>)*>
Result<T> arg(const Json& args, std::string_view command, std::string_view key, Reader read = read_json<T>) {
    return read_argument<T>(args, command, key, read);
}

// `ops` and `output` refuse a key repeated anywhere inside them, which every other
// argument lets the last value win.
// The first key repeated inside the argument `key` that `counts`, when the call has that
// argument.
const std::string* repeated_inside(const webview::CallArgs& args, std::string_view key,
                                   bool (*counts)(std::string_view) = [](std::string_view) { return true; }) {
    auto repeated = args.repeated_keys.find(key);
    if (repeated == args.repeated_keys.end() || !args.values.contains(key)) return nullptr;
    auto first = std::ranges::find_if(repeated->second, counts);
    return first == repeated->second.end() ? nullptr : &*first;
}

template <class T, class Reader>
Result<T> unique_keys_arg(const webview::CallArgs& args, std::string_view command, std::string_view key, Reader read) {
    if (const std::string* repeated = repeated_inside(args, key))
        return std::unexpected(invalid_argument(command, key, duplicate_field(*repeated)));
    return arg<T>(args.values, command, key, read);
}

// Texts that name a file or folder; one holding a NUL is refused (see path_from_text).
Result<std::string> read_path_text(const Json& value) {
    auto text = TRY(read_json<std::string>(value));
    TRY(path_from_text(text));
    return text;
}

Result<std::vector<std::string>> read_path_texts(const Json& value) {
    auto texts = TRY(read_json<std::vector<std::string>>(value));
    for (const std::string& text : texts) TRY(path_from_text(text));
    return texts;
}

Result<std::string> path_arg(const Json& args, std::string_view command, std::string_view key) {
    return arg<std::string>(args, command, key, read_path_text);
}

// `maxSize`: absent or null for none, else an integer from 0 to 4294967295 written
// without a fraction or an exponent.
Result<std::optional<uint32_t>> max_size(const Json& args, std::string_view command) {
    return arg<std::optional<uint32_t>>(args, command, "maxSize");
}

}  // namespace

Result<OpenImageArgs> read_open_image_args(const Json& args) {
    return OpenImageArgs{TRY(path_arg(args, "open_image", "path"))};
}

Result<RunEditArgs> read_run_edit_args(const Json& args) {
    // Every value into a local first: an early return from inside a braced record would
    // skip destroying the members already built.
    auto instruction = TRY(arg<std::string>(args, "run_edit", "instruction"));
    auto size = TRY(max_size(args, "run_edit"));
    return RunEditArgs{std::move(instruction), size};
}

Result<RunBatchArgs> read_run_batch_args(const Json& args) {
    constexpr std::string_view kCommand = "run_batch";
    auto paths = TRY(arg<std::vector<std::string>>(args, kCommand, "paths", read_path_texts));
    auto instruction = TRY(arg<std::string>(args, kCommand, "instruction"));
    auto size = TRY(max_size(args, kCommand));
    auto out_dir = TRY(path_arg(args, kCommand, "outDir"));
    return RunBatchArgs{std::move(paths), std::move(instruction), size, std::move(out_dir)};
}

Result<SaveImageArgs> read_save_image_args(const Json& args) {
    return SaveImageArgs{TRY(path_arg(args, "save_image", "dest"))};
}

// `new` is read like settings.json: a repeated known key refuses it, a repeated unknown
// one is skipped with its value.
Result<SetSettingsArgs> read_set_settings_args(const webview::CallArgs& args) {
    constexpr std::string_view kCommand = "set_settings";
    if (const std::string* repeated = repeated_inside(args, "new", is_settings_key))
        return std::unexpected(invalid_argument(kCommand, "new", duplicate_field(*repeated)));
    return SetSettingsArgs{TRY(arg<Settings>(args, kCommand, "new", read_settings_value))};
}

Result<UrlArgs> read_open_update_url_args(const Json& args) {
    return UrlArgs{TRY(arg<std::string>(args, "open_update_url", "url"))};
}

Result<DownloadModelArgs> read_download_model_args(const Json& args) {
    return DownloadModelArgs{TRY(arg<std::string>(args, "download_model", "tier"))};
}

Result<RunToolsArgs> read_run_tools_args(const webview::CallArgs& args) {
    constexpr std::string_view kCommand = "run_tools";
    auto paths = TRY(arg<std::vector<std::string>>(args, kCommand, "paths", read_path_texts));
    auto ops = TRY(unique_keys_arg<std::vector<Op>>(args, kCommand, "ops", parse_ops));
    auto output = TRY(unique_keys_arg<OutputSpec>(args, kCommand, "output", parse_output_spec));
    return RunToolsArgs{std::move(paths), std::move(ops), std::move(output)};
}

Result<PreviewToolsArgs> read_preview_tools_args(const webview::CallArgs& args) {
    constexpr std::string_view kCommand = "preview_tools";
    auto path = TRY(path_arg(args, kCommand, "path"));
    auto ops = TRY(unique_keys_arg<std::vector<Op>>(args, kCommand, "ops", parse_ops));
    return PreviewToolsArgs{std::move(path), std::move(ops)};
}

Result<PathArgs> read_open_folder_args(const Json& args) {
    return PathArgs{TRY(path_arg(args, "open_folder", "path"))};
}

Result<SetOnboardedArgs> read_set_onboarded_args(const Json& args) {
    return SetOnboardedArgs{TRY(arg<bool>(args, "set_onboarded", "on"))};
}

}  // namespace cedar
