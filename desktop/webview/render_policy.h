#pragma once
// Whether the web view composites its layers with OpenGL. WebKit does by default; without
// a GPU its GL is Mesa's software rasterizer, and compositing there costs more than it
// saves: the first paint comes later, and the page's progress animations during an edit
// take several times the CPU time, taken from the edit itself (bench/desktop times the
// start-up both ways). Without a render node the view draws without compositing.

#include <filesystem>

namespace cedar::webview {

inline constexpr const char* kRenderNodeFolder = "/dev/dri";

// True when `folder` holds a DRM render node ("renderD…") this process may open for
// reading and writing, which is what a hardware GL driver needs.
bool gpu_render_node_present(const std::filesystem::path& folder = kRenderNodeFolder);

// Set (to anything) in an automation run's environment, the view draws as it does for a
// user: window tests of the page as a person without a GPU sees it, which take no
// WebDriver screenshots. Read only under automation.
inline constexpr const char* kDrawAsUserVariable = "CEDARLUME_DRAW_AS_USER";

// Whether the view composites its layers with GL: with a render node, and under automation
// (WebDriver's screenshots wait for a composited frame and never come back without one)
// unless the run asks to draw as a user does.
bool view_composites(bool automation, const std::filesystem::path& render_nodes = kRenderNodeFolder);

// Compositing without a render node, the view's GL is Mesa's software rasterizer. There the
// page's layers are painted by the CPU: Skia's GPU painting threads beside the compositor's
// thread on that GL crashed the web process now and then with a fault inside the rasterizer.
// Sets WebKit's environment setting, unless the user set it, so it must run before any
// other thread starts.
void paint_on_cpu_under_software_gl(bool automation);

}  // namespace cedar::webview
