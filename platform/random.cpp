/*
 * Fills a buffer from getrandom until the requested count is reached, and renders such bytes as
 * hex, with a clock-seeded generator standing in when that read fails.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <chrono>
#include <random>

#include "platform/files.h"

namespace cedar {

Result<std::vector<uint8_t>> os_random_bytes(size_t count) {
    std::vector<uint8_t> bytes(count);
    size_t done = 0;
    while (done < count) {
        // One call may give fewer bytes than asked, so each pass requests only the remainder after
        // `done`.
        ssize_t n = ::getrandom(bytes.data() + done, count - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(Error(os_error_text(errno)).context("read the OS random source"));
        }
        done += static_cast<size_t>(n);
    }
    return bytes;
}

std::string random_hex(size_t byte_count) {
    auto bytes = os_random_bytes(byte_count);
    if (!bytes) {
        std::mt19937_64 fallback(std::chrono::steady_clock::now().time_since_epoch().count());
        bytes = std::vector<uint8_t>(byte_count);
        for (auto& b : *bytes) b = static_cast<uint8_t>(fallback());
    }
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // High nibble first: 0x2F becomes "2f", so the text has twice `byte_count` characters.
    for (uint8_t b : *bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

}  // namespace cedar
