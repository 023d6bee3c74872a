// Watches the X screen for the first frame with content in it: the moment a window shows
// a painted page, whichever program draws it. Prints "watching" once it polls, then the
// CLOCK_MONOTONIC time (ns) of the first grab in which the screen holds more distinct
// colours than an empty screen, an empty window and a blank web view together ever do
// (the root pattern, a window background, a white page: a handful); text and styled
// controls bring dozens. Both sides of the start-up benchmark are timed to this same event.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <time.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kContentColours = 16;
constexpr long kPollNs = 5'000'000;

uint64_t now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1'000'000'000ull + static_cast<uint64_t>(t.tv_nsec);
}

// True once the grab holds kContentColours distinct pixel values (every other pixel of
// every other row is enough to find text).
bool has_content(XImage* image) {
    std::array<unsigned long, kContentColours> seen{};
    int count = 0;
    for (int y = 0; y < image->height; y += 2) {
        for (int x = 0; x < image->width; x += 2) {
            const unsigned long pixel = XGetPixel(image, x, y) & 0xffffff;
            bool known = false;
            for (int i = 0; i < count && !known; ++i) known = seen[static_cast<size_t>(i)] == pixel;
            if (known) continue;
            seen[static_cast<size_t>(count++)] = pixel;
            if (count == kContentColours) return true;
        }
    }
    return false;
}

}  // namespace

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("paint_watch: no display\n", stderr);
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, root, &attributes);
    std::puts("watching");
    std::fflush(stdout);
    const timespec pause{0, kPollNs};
    for (;;) {
        const uint64_t grabbed_at = now_ns();
        XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        const bool painted = image != nullptr && has_content(image);
        if (image != nullptr) XDestroyImage(image);
        if (painted) {
            std::printf("%llu\n", static_cast<unsigned long long>(grabbed_at));
            std::fflush(stdout);
            XCloseDisplay(display);
            return 0;
        }
        nanosleep(&pause, nullptr);
    }
}
