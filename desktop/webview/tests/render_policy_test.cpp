// The render node look-up on folders shaped like /dev/dri: a machine with a GPU, and
// machines without one.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "desktop/webview/render_policy.h"
#include "platform/tests/temp_dir.h"

namespace cedar::webview {
namespace {

void add_node(const std::filesystem::path& path, mode_t mode) {
    std::ofstream(path).put('\0');
    ::chmod(path.c_str(), mode);
}

TEST(RenderPolicy, OnlyAnOpenableRenderNodeCountsAsAGpu) {
    testing::TempDir dri;
    EXPECT_FALSE(gpu_render_node_present(dri / "missing")) << "no /dev/dri at all, as under a virtual display";
    EXPECT_FALSE(gpu_render_node_present(dri.path())) << "an empty folder";
    add_node(dri / "card0", 0666);
    EXPECT_FALSE(gpu_render_node_present(dri.path())) << "a display card is not a render node";
    add_node(dri / "renderD128", 0666);
    EXPECT_TRUE(gpu_render_node_present(dri.path()));
}

}  // namespace
}  // namespace cedar::webview
