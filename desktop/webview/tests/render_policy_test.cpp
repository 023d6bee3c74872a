// The render node look-up on folders shaped like /dev/dri, a machine with a GPU and machines
// without one, and whether the view composites on each.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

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

// Only an automation run composites without a GPU, unless it asks to draw as a user does;
// with a GPU every run composites.
TEST(RenderPolicy, AViewCompositesWithAGpuOrForWebDriver) {
    struct Case {
        bool automation;
        bool draw_as_user;
        bool composites_without_gpu;
    };
    const Case cases[] = {
        {false, false, false},
        {true, false, true},
        {true, true, false},
        {false, true, false},
    };
    testing::TempDir without_gpu;
    testing::TempDir with_gpu;
    add_node(with_gpu / "renderD128", 0666);
    for (const Case& c : cases) {
        if (c.draw_as_user) {
            ::setenv(kDrawAsUserVariable, "1", 1);
        } else {
            ::unsetenv(kDrawAsUserVariable);
        }
        std::string label = std::string("automation ") + (c.automation ? "on" : "off") + ", drawing as a user " +
                            (c.draw_as_user ? "asked" : "not asked");
        EXPECT_EQ(view_composites(c.automation, without_gpu.path()), c.composites_without_gpu) << label;
        EXPECT_TRUE(view_composites(c.automation, with_gpu.path())) << label;
    }
    ::unsetenv(kDrawAsUserVariable);
}

}  // namespace
}  // namespace cedar::webview
