#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstring>

#include "common/utf8.h"
#include "engine/edit/edit.h"
#include "platform/files.h"

namespace cedar {
namespace {

// IEEE 754 binary16 to binary32, exact for every pattern (zeros, subnormals, infinities, NaNs).
float widen_half(uint16_t h) {
    uint32_t sign = uint32_t{h & 0x8000u} << 16;
    uint32_t exponent = (h >> 10) & 0x1F;
    uint32_t mantissa = h & 0x3FF;
    if (exponent == 0x1F) return std::bit_cast<float>(sign | 0x7F800000u | (mantissa << 13));
    if (exponent != 0) return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
    float magnitude = static_cast<float>(mantissa) * 0x1p-24f;  // subnormal or zero, exact
    return sign != 0 ? -magnitude : magnitude;
}

const std::array<float, 65536>& half_table() {
    static const std::array<float, 65536> table = [] {
        std::array<float, 65536> values{};
        for (uint32_t h = 0; h < 65536; ++h) values[h] = widen_half(static_cast<uint16_t>(h));
        return values;
    }();
    return table;
}

// The table is written once in full right after it is reserved: asking for huge pages
// cuts its page faults, which dominate the load time of a large table, by 512.
void prefer_huge_pages(std::vector<float>& values) {
    const uintptr_t page = 4096, begin = reinterpret_cast<uintptr_t>(values.data());
    const uintptr_t first = (begin + page - 1) & ~(page - 1);
    const uintptr_t end = (begin + values.capacity() * sizeof(float)) & ~(page - 1);
    if (end > first) (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

std::unexpected<Error> read_failure(const std::filesystem::path& path, int err) {
    return fail(Error(os_error_text(err)).context("read " + path_to_text(path)));
}

// Widens the whole file behind `fd`. Reads in chunks straight into a table sized from
// the file's length, so a large table never exists twice.
Result<std::vector<float>> widen_file(int fd, const std::filesystem::path& path) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return read_failure(path, errno);
    std::vector<float> values;
    values.reserve(static_cast<size_t>(status.st_size) / 2);
    prefer_huge_pages(values);
    std::vector<uint8_t> chunk(1 << 20);
    size_t pending = 0;  // 0 or 1: a byte waiting for its partner
    const auto& table = half_table();
    for (;;) {
        ssize_t n = ::read(fd, chunk.data() + pending, chunk.size() - pending);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return read_failure(path, errno);
        if (n == 0) break;
        size_t available = pending + static_cast<size_t>(n);
        size_t pairs = available / 2;
        size_t base = values.size();
        values.resize(base + pairs);
        for (size_t i = 0; i < pairs; ++i) values[base + i] = table[chunk[2 * i] | (chunk[2 * i + 1] << 8)];
        pending = available % 2;
        if (pending != 0) chunk[0] = chunk[available - 1];
    }
    return values;
}

}  // namespace

Result<std::vector<float>> read_f16_file(const std::filesystem::path& path) {
    int fd = TRY_CTX(open_file_to_read(path), "read " + path_to_text(path));
    auto values = [&]() -> Result<std::vector<float>> {
        try {
            return widen_file(fd, path);
        } catch (const std::bad_alloc&) {
            return fail(Error("not enough memory for the table").context("read " + path_to_text(path)));
        }
    }();
    ::close(fd);
    return values;
}

}  // namespace cedar
