#pragma once
// The arguments of the page's commands, read by their exact keys in the order the command
// table lists them. The first argument that is missing or of the wrong type rejects the
// call with the bridge's wording ("command {name} missing required key {key}",
// "invalid args `{key}` for command `{name}`: {error}").

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/json.h"
#include "desktop/settings.h"
#include "desktop/webview/invocation.h"
#include "engine/tools/tool_types.h"

namespace cedar {

struct OpenImageArgs {
    std::string path;
};
struct RunEditArgs {
    std::string instruction;
    std::optional<uint32_t> max_size;
};
struct RunBatchArgs {
    std::vector<std::string> paths;
    std::string instruction;
    std::optional<uint32_t> max_size;
    std::string out_dir;
};
struct SaveImageArgs {
    std::string dest;
};
struct SetSettingsArgs {
    Settings settings;
};
struct UrlArgs {
    std::string url;
};
struct DownloadModelArgs {
    std::string tier;
};
struct RunToolsArgs {
    std::vector<std::string> paths;
    std::vector<Op> ops;
    OutputSpec output;
};
struct PreviewToolsArgs {
    std::string path;
    std::vector<Op> ops;
};
struct PathArgs {
    std::string path;
};
struct SetOnboardedArgs {
    bool on = false;
};

Result<OpenImageArgs> read_open_image_args(const Json& args);
Result<RunEditArgs> read_run_edit_args(const Json& args);
Result<RunBatchArgs> read_run_batch_args(const Json& args);
Result<SaveImageArgs> read_save_image_args(const Json& args);
Result<SetSettingsArgs> read_set_settings_args(const webview::CallArgs& args);
Result<UrlArgs> read_open_update_url_args(const Json& args);
Result<DownloadModelArgs> read_download_model_args(const Json& args);
Result<RunToolsArgs> read_run_tools_args(const webview::CallArgs& args);
Result<PreviewToolsArgs> read_preview_tools_args(const webview::CallArgs& args);
Result<PathArgs> read_open_folder_args(const Json& args);
Result<SetOnboardedArgs> read_set_onboarded_args(const Json& args);

}  // namespace cedar
