/*
 * Runs lists of image operations through apply_tool_ops and checks which of three outcomes comes
 * back: an image, an error or a cancellation. A Recorder supplies the progress callback, notes
 * what it is told and can ask the run to stop, so the tests can count the steps reached. The
 * remaining tests pin the label and position of each operation kind and the difference between a
 * cancellation and an error with the same text. The upscaling run is compiled only when a model
 * folder is defined at build time.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/tools/tests/pixels.h"
#include "engine/tools/tools_run.h"

namespace cedar {
namespace {

using testing::numbered_image;

struct Call {
    float fraction;
    std::string label;
};

// A context whose callback records every call and answers false from call `stop_at` on.
struct Recorder {
    std::vector<Call> calls;
    size_t stop_at = SIZE_MAX;

    // The callback captures this recorder by address, so the recorder must outlive the context and
    // stay where it is. The tests declare it first for that reason.
    ToolsContext context() {
        ToolsContext context;
        context.progress = [this](float fraction, std::string_view label) {
            // The label arrives as a view, so it is copied into a string to be readable after the
            // run.
            calls.push_back({fraction, std::string(label)});
            // The call is counted before the comparison: with stop_at 0 the first call gives 1 <=
            // 0, false, and the run stops at once. The default SIZE_MAX never stops it.
            return calls.size() <= stop_at;
        };
        return context;
    }
};

TEST(ApplyToolOps, EmptyListReturnsTheImageWithoutProgress) {
    Recorder recorder;
    ToolsContext context = recorder.context();
    const RgbaImage image = numbered_image(3, 2);
    ToolsRunResult result = apply_tool_ops(image, {}, context);
    ASSERT_TRUE(std::holds_alternative<RgbaImage>(result));
    EXPECT_EQ(std::get<RgbaImage>(result).pixels, image.pixels);
    EXPECT_TRUE(recorder.calls.empty());
}

// The fraction is the number of finished operations over the total, so with three operations the
// last report is 2/3 and 1.0 is not sent.
TEST(ApplyToolOps, ReportsBeforeEachOperationNeverAfterTheLast) {
    Recorder recorder;
    ToolsContext context = recorder.context();
    const std::vector<Op> ops{Rotate{90}, Trim{}, Adjust{}};
    ToolsRunResult result = apply_tool_ops(numbered_image(4, 2), ops, context);
    ASSERT_TRUE(std::holds_alternative<RgbaImage>(result));
    // A quarter turn makes the 4x2 picture 2 wide, which shows that later operations received the
    // rotated image.
    EXPECT_EQ(std::get<RgbaImage>(result).width, 2u);
    ASSERT_EQ(recorder.calls.size(), 3u);
    EXPECT_EQ(recorder.calls[0].fraction, 0.0f);
    EXPECT_EQ(recorder.calls[1].fraction, 1.0f / 3.0f);
    EXPECT_EQ(recorder.calls[2].fraction, 2.0f / 3.0f);
    EXPECT_EQ(recorder.calls[0].label, "Rotating");
    EXPECT_EQ(recorder.calls[1].label, "Trimming borders");
    EXPECT_EQ(recorder.calls[2].label, "Adjusting");
}

TEST(ApplyToolOps, StopsWhenTheCallbackSaysSo) {
    for (size_t stop_at : {size_t{0}, size_t{1}}) {
        Recorder recorder;
        recorder.stop_at = stop_at;
        ToolsContext context = recorder.context();
        const std::vector<Op> ops{Rotate{90}, Rotate{90}};
        ToolsRunResult result = apply_tool_ops(numbered_image(4, 2), ops, context);
        EXPECT_TRUE(std::holds_alternative<Cancelled>(result)) << stop_at;
        // The refused call is itself recorded, hence the + 1, and no further call follows it.
        EXPECT_EQ(recorder.calls.size(), stop_at + 1);
    }
}

TEST(ApplyToolOps, StraightenAloneReportsOnceAndKeepsTheImage) {
    Recorder recorder;
    ToolsContext context = recorder.context();
    const RgbaImage image = numbered_image(3, 2);
    const std::vector<Op> ops{Straighten{}};
    ToolsRunResult result = apply_tool_ops(image, ops, context);
    ASSERT_TRUE(std::holds_alternative<RgbaImage>(result));
    EXPECT_EQ(std::get<RgbaImage>(result).pixels, image.pixels);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].label, "Straightening");
}

// The shadow's message comes back with nothing put in front of it, so the text itself tells which
// operation failed.
TEST(ApplyToolOps, AFailingOperationFailsTheRunWithItsError) {
    ToolsContext context;  // no callback: no progress, no cancellation
    Shadow shadow;
    shadow.margin = 4000000000u;
    const std::vector<Op> ops{Rotate{90}, shadow, Rotate{90}};
    ToolsRunResult result = apply_tool_ops(numbered_image(4, 2), ops, context);
    ASSERT_TRUE(std::holds_alternative<Error>(result));
    EXPECT_TRUE(std::get<Error>(result).message().starts_with("shadow: a canvas of"));
}

TEST(ApplyToolOps, AFailingWatermarkFailsTheRunWithItsMessage) {
    ToolsContext context;
    Watermark watermark;
    watermark.image = "/nonexistent/logo.png";
    const std::vector<Op> ops{Rotate{90}, watermark};
    ToolsRunResult result = apply_tool_ops(numbered_image(4, 2), ops, context);
    ASSERT_TRUE(std::holds_alternative<Error>(result));
    EXPECT_EQ(std::get<Error>(result).message(), "open watermark /nonexistent/logo.png");
}

// The context names no model folder, and the missing models surface as an error of the run with a
// text meant for the user.
TEST(ApplyToolOps, UpscaleWithoutModelsFails) {
    ToolsContext context;
    const std::vector<Op> ops{Upscale{}};
    ToolsRunResult result = apply_tool_ops(numbered_image(4, 2), ops, context);
    ASSERT_TRUE(std::holds_alternative<Error>(result));
    EXPECT_EQ(std::get<Error>(result).message(),
              "The upscaler models are not installed. Download them in the Tools tab first");
}

#ifdef UPSCALE_TEST_MODEL_DIR
TEST(ApplyToolOps, UpscaleCancelledBetweenTilesCancelsTheRun) {
    // 257 pixels wide: two tiles. Calls: before the operation, before tile 0, before tile 1.
    Recorder recorder;
    // Calls 0 and 1 are accepted and call 2, the one before the second tile, is refused. This
    // shows that a stop inside an operation ends the run as cancelled, not as an error.
    recorder.stop_at = 2;
    ToolsContext context = recorder.context();
    context.models_dir = std::filesystem::path(UPSCALE_TEST_MODEL_DIR) / "standard";
    context.cpu_only = true;
    const std::vector<Op> ops{Upscale{4, UpscaleModel::fast}};
    ToolsRunResult result = apply_tool_ops(numbered_image(257, 3), ops, context);
    EXPECT_TRUE(std::holds_alternative<Cancelled>(result));
    ASSERT_EQ(recorder.calls.size(), 3u);
    EXPECT_EQ(recorder.calls[2].label, "Upscaling");
    EXPECT_TRUE(static_cast<bool>(context.progress));  // handed back after the operation

    // The stop decision counts recorded calls, so the list is emptied before the same context is
    // used again. This second run depends on the callback having been handed back.
    recorder.calls.clear();
    recorder.stop_at = SIZE_MAX;
    ToolsRunResult finished = apply_tool_ops(numbered_image(257, 3), ops, context);
    ASSERT_TRUE(std::holds_alternative<RgbaImage>(finished));
    EXPECT_EQ(std::get<RgbaImage>(finished).width, 257u * 4);
}
#endif

// The variant index of each operation is its kind number, so the order of alternatives in Op
// matters; reordering them breaks this test even if the labels still fit.
TEST(ApplyToolOp, EveryLabelInKindOrder) {
    const std::vector<Op> ops{Straighten{}, Trim{},       Crop{},      Resize{},  Upscale{},
                              Shadow{},     Background{}, Watermark{}, Adjust{}, Rotate{}};
    const char* labels[] = {"Straightening", "Trimming borders", "Cropping", "Resizing", "Upscaling",
                            "Adding shadow", "Background",       "Watermark", "Adjusting", "Rotating"};
    for (size_t i = 0; i < ops.size(); ++i) {
        EXPECT_EQ(ops[i].index(), i);
        EXPECT_EQ(step_label(ops[i]), labels[i]);
    }
}

TEST(ToolsError, CancelledIsToldApartByType) {
    const ToolsError cancelled = Cancelled{};
    const ToolsError error = Error("cancelled");
    EXPECT_TRUE(is_cancelled(cancelled));
    EXPECT_FALSE(is_cancelled(error));  // the same words are not the kind
    EXPECT_EQ(tools_error_text(cancelled), "cancelled");
}

}  // namespace
}  // namespace cedar
