#pragma once
// The three engine calls the edit worker makes, behind one record, so tests can stand in
// for devices this machine does not have.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "engine/edit/edit.h"

namespace cedar {

struct EngineSeam {
    std::function<Result<Engine>(const LoadOptions& options)> load;
    std::function<Result<Session>(const Engine& engine, std::string_view part)> open_part;
    std::function<Result<RgbImage>(Engine& engine, const RgbImage& image, std::string_view instruction,
                                   std::optional<uint32_t> max_size, const ProgressCallback& progress)>
        run_pipeline;
};

// The real engine. Its `load` refuses a GPU device whose execution provider this ONNX
// Runtime does not list, before reading any table.
EngineSeam real_engine_seam();

}  // namespace cedar
