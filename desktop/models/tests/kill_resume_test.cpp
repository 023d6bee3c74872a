// A transfer whose server is killed again and again still ends with the exact file, and
// no request ever asks for bytes the partial file already holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "desktop/models/tests/download_fixture.h"

namespace cedar {
namespace {

using testing::file_text;
using testing::request_header;

using KillAndResume = testing::DownloadFixture;

// The size of the partial file, or 0 when it cannot be read, as before the first transfer. The
// error branch matters because a failed file_size returns the largest value, not zero.
uint64_t held_bytes(const std::filesystem::path& part) {
    std::error_code error;
    uint64_t size = std::filesystem::file_size(part, error);
    return error ? 0 : size;
}

// Twenty distinct offsets inside the file, in order, at which the server dies.
std::vector<uint64_t> kill_offsets(uint64_t size) {
    // A fixed seed makes a failing run repeatable.
    std::mt19937_64 random(20'240'611);
    std::vector<uint64_t> offsets;
    while (offsets.size() < 20) {
        // Leaves out 0 and the full size, so the server dies neither before the first byte nor
        // after the last.
        uint64_t offset = std::uniform_int_distribution<uint64_t>(1, size - 1)(random);
        if (std::ranges::find(offsets, offset) == offsets.end()) offsets.push_back(offset);
    }
    std::ranges::sort(offsets);
    return offsets;
}

TEST_F(KillAndResume, TheFileArrivesWholeAfterTwentyKilledServers) {
    constexpr uint64_t kSize = 4'000'000;
    const std::string& bytes = serve("model.onnx.data", kSize);
    std::vector<uint64_t> held_before_call;
    for (uint64_t offset : kill_offsets(kSize)) {
        uint64_t held = held_bytes(part_path(0));
        held_before_call.push_back(held);
        // Offsets count from the start of the file, but a resumed body starts at the bytes already
        // held. With 120,000 held and an offset of 500,000, the server dies after 380,000 more. If
        // the held bytes have reached the offset the difference is 0, and the floor of 1 still
        // lets the transfer advance.
        server.set_faults({{"*", {{"die_after", std::max<uint64_t>(offset - std::min(offset, held), 1)}}}});
        auto result = download();
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().message().starts_with("model.onnx.data interrupted: ")) << result.error().message();
        EXPECT_EQ(file_text(part_path(0)), bytes.substr(0, held_bytes(part_path(0))));
        server.set_faults(Json::object());
        // Waits for the killed process and reuses its port, so the address in the manifest stays
        // right.
        server.restart();
    }
    held_before_call.push_back(held_bytes(part_path(0)));
    ASSERT_TRUE(download());
    expect_all_final();

    auto requests = server.requests();
    // Twenty killed transfers and the final one, each with a single request, so request i pairs
    // with entry i of held_before_call.
    ASSERT_EQ(requests.size(), 21u);
    for (size_t i = 0; i < requests.size(); ++i) {
        std::string range = request_header(requests[i], "Range");
        uint64_t held = held_before_call[i];
        EXPECT_EQ(range, held == 0 ? "" : "bytes=" + std::to_string(held) + "-") << "request " << i;
        if (i > 0) {
            EXPECT_GT(held, held_before_call[i - 1]) << "every killed transfer kept what it had written";
        }
    }
}

}  // namespace
}  // namespace cedar
