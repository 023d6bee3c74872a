// Under a memory limit, an operation or a writer that cannot get its memory answers an
// error naming it, and the process goes on.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "engine/tools/tests/pixels.h"
#include "engine/tools/tools_run.h"
#include "engine/tools/write_output.h"
#include "platform/tests/temp_dir.h"

namespace cedar {
namespace {

// The address space in use now, from the kernel's own count.
uint64_t address_space_in_use() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
    }
    return 0;
}

// Leaves 128 MiB of address space above what the process uses: far less than the
// operations below ask for.
void limit_memory() {
    const rlim_t limit = address_space_in_use() + (rlim_t{128} << 20);
    const rlimit r{limit, limit};
    if (setrlimit(RLIMIT_AS, &r) != 0) std::_Exit(2);
}

constexpr int kAnswered = 3;

// AddressSanitizer reserves terabytes of shadow address space and aborts, rather than
// failing an allocation, when a limit stops it from mapping more.
#if defined(__SANITIZE_ADDRESS__)
#define SKIP_UNDER_SANITIZER() GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer"
#else
#define SKIP_UNDER_SANITIZER() (void)0
#endif

// Runs in a child: prints what the step answered and exits with kAnswered.
template <class Step>
[[noreturn]] void answer_in_child(Step step) {
    limit_memory();
    const std::string answer = step();
    std::fprintf(stderr, "answer: %s\n", answer.c_str());
    std::_Exit(kAnswered);
}

TEST(OutOfMemory, AnOperationEndsWithAnErrorNamingIt) {
    SKIP_UNDER_SANITIZER();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Shadow shadow;
    shadow.blur = 0;
    shadow.margin = 8000;  // a canvas of 16001 x 16001, within the pixel cap
    const Op op = shadow;
    EXPECT_EXIT(answer_in_child(
                    [&] {
                        ToolsContext context;
                        auto out = apply_tool_op(filled_image(1, 1, testing::kRed), op, context);
                        return out ? std::string("succeeded") : tools_error_text(out.error());
                    }),
                ::testing::ExitedWithCode(kAnswered), "answer: not enough memory for shadow\n");
}

// A translucent picture is flattened onto white before JPEG encoding: a second copy.
TEST(OutOfMemory, AWriterEndsWithAnErrorNamingIt) {
    SKIP_UNDER_SANITIZER();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::TempDir dir;
    OutputSpec spec;
    spec.format = OutputFormat::jpeg;
    EXPECT_EXIT(
        {
            const RgbaImage image = filled_image(8000, 8000, Color{255, 0, 0, 128});  // 256 MB, made before the limit
            answer_in_child([&] {
                auto out = write_output(image, spec, dir / "out.jpg");
                return out ? std::string("succeeded") : out.error().to_string();
            });
        },
        ::testing::ExitedWithCode(kAnswered), "answer: write JPEG: not enough memory\n");
}

}  // namespace
}  // namespace cedar
