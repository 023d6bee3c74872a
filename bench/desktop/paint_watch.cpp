// Watches the X screen for a program's first view: the moment a window shows a painted
// page, whichever program draws it, and the moment that view has settled. Prints
// "watching" once it polls; then the CLOCK_MONOTONIC time (ns) of the first grab in which
// the screen holds more distinct colours than an empty screen, an empty window and a
// blank web view together ever do (the root pattern, a window background, a white page: a
// handful; text and styled controls bring dozens), as "painted <ns>"; then, once the
// screen has not changed for kQuietNs, the time of the first grab that showed what stays
// on it, as "settled <ns>". A view that a later frame covers (a first-run wizard over the
// page) is painted but not settled. Both sides of the start-up benchmark are timed to
// these same events. A screen that never settles ends the watch with an error.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <time.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kContentColours = 16;
constexpr long kPollNs = 5'000'000;
constexpr uint64_t kQuietNs = 1'000'000'000;
constexpr uint64_t kSettleLimitNs = 30'000'000'000;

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

void print_event(const char* name, uint64_t ns) {
    std::printf("%s %llu\n", name, static_cast<unsigned long long>(ns));
    std::fflush(stdout);
}

// The screen's pixels as bytes, to tell one grab from the next.
std::vector<char> bytes_of(const XImage* image) {
    return std::vector<char>(image->data, image->data + static_cast<size_t>(image->bytes_per_line) * image->height);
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
    bool painted = false;
    std::vector<char> shown;
    uint64_t shown_since = 0;
    uint64_t painted_at = 0;
    for (;;) {
        const uint64_t grabbed_at = now_ns();
        XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        if (image != nullptr) {
            if (!painted && has_content(image)) {
                painted = true;
                painted_at = grabbed_at;
                print_event("painted", grabbed_at);
            }
            std::vector<char> now = bytes_of(image);
            if (now != shown) {
                shown = std::move(now);
                shown_since = grabbed_at;
            }
            XDestroyImage(image);
        }
        if (painted && grabbed_at - shown_since >= kQuietNs) {
            print_event("settled", shown_since);
            XCloseDisplay(display);
            return 0;
        }
        if (painted && grabbed_at - painted_at > kSettleLimitNs) {
            std::fputs("paint_watch: the screen never settled\n", stderr);
            return 1;
        }
        nanosleep(&pause, nullptr);
    }
}
