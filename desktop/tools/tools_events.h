#pragma once
// The three events of the tools worker and their payloads, free objects whose keys are
// written in sorted order.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "desktop/app_state.h"
#include "engine/image/image_types.h"

namespace cedar {

inline constexpr const char* kToolsPreviewEvent = "edit:tools-preview";
inline constexpr const char* kToolsProgressEvent = "edit:tools-progress";
inline constexpr const char* kToolsDoneEvent = "edit:tools-done";

// edit:tools-preview: the result's size and its preview file, when one was written.
OrderedJson preview_result(JobId id, const RgbaImage& image, const std::optional<std::filesystem::path>& file);
// edit:tools-preview: the image could not be read or an operation failed.
OrderedJson preview_failure(JobId id, const std::string& error);

// One file of a run, as every edit:tools-progress about it names it.
struct RunItem {
    JobId id;
    size_t index;  // in the run's paths, from 0
    size_t total;  // the number of paths
    const std::string& path;  // as the page sent it
};

// "working": `fraction` is null when not finite.
OrderedJson item_working(const RunItem& item, float fraction, std::string_view label);
OrderedJson item_done(const RunItem& item, const std::filesystem::path& dest);
OrderedJson item_error(const RunItem& item, const std::string& error);

struct RunSummary {
    JobId id;
    size_t total = 0;
    size_t done = 0;
    size_t failed = 0;
    bool cancelled = false;
    std::optional<std::string> device{};   // of the cached upscaler
    std::optional<std::string> out_dir{};  // as the run decided it
};

OrderedJson run_done(const RunSummary& summary);

}  // namespace cedar
