#pragma once
// What the operations of a tools run share: the long-lived context of the tools worker,
// the progress callback, and the error kinds of a run.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "common/error.h"
#include "engine/image/image_types.h"

namespace cedar {

// Called with (fraction 0..1, step label) before each operation and before each upscaler
// tile; answers true to go on and false to stop the run.
using ToolsProgressCallback = std::function<bool(float fraction, std::string_view label)>;

// The run was stopped through the progress callback. Carries no data; told apart from
// other errors by its type.
struct Cancelled {
    static constexpr std::string_view kMessage = "cancelled";
    bool operator==(const Cancelled&) const = default;
};

// An error of a tools operation: cancellation, or an ordinary error with its context chain.
using ToolsError = std::variant<Error, Cancelled>;

template <class T>
using ToolsResult = std::expected<T, ToolsError>;

inline bool is_cancelled(const ToolsError& error) { return std::holds_alternative<Cancelled>(error); }

// "cancelled", or the error's chain joined.
std::string tools_error_text(const ToolsError& error);

// A cached object whose type is complete only where it is made: its maker hands over the
// release function together with the object, so the context can drop it without knowing it.
template <class T>
struct CacheRelease {
    void (*release)(T*) = nullptr;
    void operator()(T* object) const { release(object); }
};

template <class T>
using CacheSlot = std::unique_ptr<T, CacheRelease<T>>;

// Instantiate where T is complete.
template <class T>
CacheSlot<T> make_cache_slot(T value) {
    return CacheSlot<T>(new T(std::move(value)), CacheRelease<T>{[](T* object) { delete object; }});
}

struct Upscaler;       // the upscaler's ready session and model
struct WatermarkFont;  // the parsed font of the text watermark

// The last watermark picture, keyed by the path text exactly as the operation gave it.
struct WatermarkPicture {
    std::string path;
    RgbaImage picture;
};

// One per tools worker, kept from job to job so that its caches survive; used by one
// thread at a time.
struct ToolsContext {
    std::optional<std::filesystem::path> models_dir;  // the tools model folder, when installed
    CacheSlot<Upscaler> upscaler;
    CacheSlot<WatermarkFont> font;
    std::optional<WatermarkPicture> watermark_cache;
    ToolsProgressCallback progress;  // empty: no progress and no cancellation
    bool cpu_only = false;
};

// The outcome of a run over one image: finished with the image, cancelled, or failed.
using ToolsRunResult = std::variant<RgbaImage, Cancelled, Error>;

}  // namespace cedar
