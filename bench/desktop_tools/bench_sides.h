#pragma once
// The two sides of the comparison. Each runs one list of operations over the given
// pictures and writes one JPEG per picture into `out_dir`, and answers the milliseconds
// from the first picture read to the last file written.

#include <filesystem>
#include <string>
#include <vector>

namespace cedar::bench {

// The Tools tab's usual cleanup: trim the border, fit into 1600 x 1600, adjust and sharpen.
inline constexpr const char* kOps = R"([{"kind":"trim"},{"kind":"resize","width":1600,"height":1600},
  {"kind":"adjust","brightness":4,"contrast":10,"saturation":10,"sharpen":50}])";
inline constexpr const char* kFormat = "jpeg";
inline constexpr int kQuality = 90;

class StandInWindow;

// quillory's setup step with a stand-in window thread, once; then any number of runs of
// run_tools through its own command table to its tools worker, each done when the window
// thread has taken its edit:tools-done off the event queue. Lives until the process ends,
// as quillory's window does.
class QuilloryTools {
public:
    QuilloryTools();
    double run(const std::vector<std::string>& inputs, const std::filesystem::path& out_dir);

private:
    StandInWindow* window_;
};

// One run through a fresh QuilloryTools.
double run_through_quillory(const std::vector<std::string>& inputs, const std::filesystem::path& out_dir);

// load_image, apply_tool_ops and write_output in a plain loop with one tools context, on a
// thread of its own as quillory's worker is.
double run_through_library(const std::vector<std::string>& inputs, const std::filesystem::path& out_dir);

}  // namespace cedar::bench
