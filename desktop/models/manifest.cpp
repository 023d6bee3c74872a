/*
 * Holds the fixed file tables of the two model sets and works out each set's addresses, folder and
 * completeness from them. The download list and the installed test both come from the same table,
 * so a length changed there alters what is fetched and what counts as present. Nothing is cached:
 * each call reads the environment or the disk afresh.
 */
#include "desktop/models/manifest.h"

#include <sys/stat.h>

#include <numeric>

#include "platform/env.h"

#ifndef CEDAR_MODEL_HOST
// A build may define its own host. It must not end in "/", because the folder added to it begins
// with one.
#define CEDAR_MODEL_HOST "https://models.cedarlume.com"
#endif

namespace cedar {
namespace {

struct Entry {
    const char* name;
    uint64_t size;
};

// Lengths are exact: if an entry no longer matches its file, a finished copy reads as not
// installed.
constexpr Entry kEditFiles[] = {
    {"dit.onnx", 1'790'515},
    {"dit.onnx.data", 8'042'691'584},
    {"lm.onnx", 1'125'015},
    {"lm.onnx.data", 8'021'980'160},
    {"vision.onnx", 328'641},
    {"vision.onnx.data", 825'976'830},
    {"vae_encoder.onnx", 1'409'138},
    {"vae_encoder.onnx.data", 97'106'688},
    {"vae_decoder.onnx", 1'987'138},
    {"vae_decoder.onnx.data", 103'531'967},
    {"embed_tokens.f16.bin", 777'912'320},
    {"vision_pos_embed.f16.bin", 4'718'592},
    {"vision_inv_freq.f32.bin", 64},
    {"rt_aux_meta.json", 1'247},
    {"tokenizer.json", 7'032'403},
    {"LICENSE", 1'087},
};

constexpr Entry kToolsFiles[] = {
    {"realesr_general_x4v3.onnx", 4'944'804},
    {"realesrgan_x4plus.onnx", 68'656'254},
};

// The host is read once per list, so the files of one list share one base even if the environment
// changes meanwhile.
template <size_t N>
std::vector<ModelFile> manifest(const Entry (&entries)[N], const std::string& folder) {
    std::string base = model_host() + folder;
    std::vector<ModelFile> files;
    for (const Entry& entry : entries) files.push_back({entry.name, base, entry.size});
    return files;
}

// `set` is the local folder name, which can differ from the server's: the upscaler set is served
// from "restore" but kept in "tools".
std::optional<std::filesystem::path> models_dir(const webview::AppHandle& app, const char* set) {
    auto local = app.local_app_folder();
    if (!local) return std::nullopt;
    return *local / "models" / set;
}

// A regular file of exactly `size` bytes; a folder or a link in its place never passes,
// as only a file the download wrote itself is installed.
bool has_size(const std::filesystem::path& path, uint64_t size) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) == size;
}

}  // namespace

std::string model_host() {
    if (auto host = read_env_var("CEDARLUME_MODEL_HOST")) return *host;
    return CEDAR_MODEL_HOST;
}

std::vector<ModelFile> edit_model_files() { return manifest(kEditFiles, "/models/edit"); }
std::vector<ModelFile> tools_model_files() { return manifest(kToolsFiles, "/models/restore"); }

uint64_t total_size(const std::vector<ModelFile>& files) {
    // The start value fixes the sum's type. A plain 0 would add up in int, which the editor set's
    // 17,887,593,389 bytes overflow.
    return std::accumulate(files.begin(), files.end(), uint64_t{0},
                           [](uint64_t sum, const ModelFile& file) { return sum + file.size; });
}

std::optional<std::filesystem::path> edit_models_dir(const webview::AppHandle& app) {
    return models_dir(app, "edit");
}

std::optional<std::filesystem::path> tools_models_dir(const webview::AppHandle& app) {
    return models_dir(app, "tools");
}

bool is_set_installed(const std::filesystem::path& folder, const std::vector<ModelFile>& files) {
    // Stops at the first file that fails; an empty list counts as installed.
    for (const ModelFile& file : files) {
        if (!has_size(folder / file.name, file.size)) return false;
    }
    return true;
}

std::optional<std::filesystem::path> find_edit_models(const webview::AppHandle& app) {
    auto folder = edit_models_dir(app);
    if (!folder || !is_set_installed(*folder, edit_model_files())) return std::nullopt;
    return folder;
}

std::optional<std::filesystem::path> find_tools_models(const webview::AppHandle& app) {
    auto folder = tools_models_dir(app);
    if (!folder || !is_set_installed(*folder, tools_model_files())) return std::nullopt;
    return folder;
}

}  // namespace cedar
