#pragma once
// The two model sets the program fetches, their folders, and whether each is installed:
// a set is installed when every file of its manifest lies in the set's folder with
// exactly the manifest's length. Nothing else is tested.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desktop/webview/app_handle.h"

namespace cedar {

struct ModelFile {
    std::string name;      // the file's name in its folder and the last segment of its address
    std::string base_url;  // the set's folder on the model host, without a trailing "/"
    uint64_t size = 0;     // the exact length in bytes
};

// The model host: $CEDARLUME_MODEL_HOST when set (tests point it at a loopback server),
// else the address the program was built with.
std::string model_host();

std::vector<ModelFile> edit_model_files();   // 16 files, 17,887,593,389 bytes
std::vector<ModelFile> tools_model_files();  // 2 files, 73,601,058 bytes
uint64_t total_size(const std::vector<ModelFile>& files);

// {local}/models/edit and {local}/models/tools; only the paths, nothing is created.
std::optional<std::filesystem::path> edit_models_dir(const webview::AppHandle& app);
std::optional<std::filesystem::path> tools_models_dir(const webview::AppHandle& app);

// Every file present as a regular file of exactly its size, in manifest order.
bool is_set_installed(const std::filesystem::path& folder, const std::vector<ModelFile>& files);

// The set's folder when it is installed there.
std::optional<std::filesystem::path> find_edit_models(const webview::AppHandle& app);
std::optional<std::filesystem::path> find_tools_models(const webview::AppHandle& app);

}  // namespace cedar
