// Watches one rectangle of a window on the X screen and tells when a new picture was
// first drawn there whole: the moment a person sees it, whichever program draws it.
// Driven by lines on standard input, one answer line each:
//   watch <window id> <x> <y> <width> <height>   starts polling; answers "watching"
//   settle <quiet ms>   polls on until the rectangle shows a picture other than the one it
//                       showed at `watch`, unchanged for that long, then answers "<µs>": the
//                       CLOCK_REALTIME time of the first grab that showed it; "no picture"
//                       after a minute without one. Polling stops until the next watch.
// The rectangle is meant to be the picture's place. A picture is told from the page's own
// looks (an empty pane, a caption, a progress bar) by its many colours in every band of
// the rectangle, so a pane on its way from one picture to the next (emptied, or the top
// of a picture still loading) is passed over however long it lasts; callers ask to settle
// once the page holds the whole picture, so that no earlier piece is taken for it. A page
// stamps its start with Date.now(), the same clock. Grabs go through shared memory, so
// that a poll every 2 ms hardly takes the X server from the programs drawing.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kPollMs = 2;
constexpr uint64_t kGiveUpUs = 60'000'000;
// Text and controls, antialiased, bring dozens of colours; a photo's preview hundreds in
// each eighth of its height.
constexpr size_t kBands = 8;
constexpr int kBandColours = 200;

uint64_t realtime_us() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1'000'000ull + static_cast<uint64_t>(t.tv_nsec) / 1000;
}

// One shared-memory image of the watched rectangle, 32 bits a pixel, grabbed again on
// every poll.
class Grabber {
public:
    Grabber(Display* display, Window window, int x, int y, unsigned width, unsigned height)
        : display_(display), window_(window), x_(x), y_(y) {
        const int screen = DefaultScreen(display);
        image_ = XShmCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(DefaultDepth(display, screen)),
                                 ZPixmap, nullptr, &shm_, width, height);
        shm_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image_->bytes_per_line) * height, IPC_CREAT | 0600);
        shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
        shm_.readOnly = False;
        XShmAttach(display, &shm_);
        XSync(display, False);
        shmctl(shm_.shmid, IPC_RMID, nullptr);  // freed once both sides detach
    }
    ~Grabber() {
        XShmDetach(display_, &shm_);
        XDestroyImage(image_);
        shmdt(shm_.shmaddr);
    }
    Grabber(const Grabber&) = delete;
    Grabber& operator=(const Grabber&) = delete;

    bool usable() const { return image_->bits_per_pixel == 32; }

    std::string_view grab() {
        XShmGetImage(display_, window_, image_, x_, y_, AllPlanes);
        return {image_->data, static_cast<size_t>(image_->bytes_per_line) * static_cast<size_t>(image_->height)};
    }

private:
    Display* display_;
    Window window_;
    int x_;
    int y_;
    XShmSegmentInfo shm_{};
    XImage* image_ = nullptr;
};

// Whether every band of the content holds kBandColours distinct colours (every other
// pixel of every other row is enough to find them): the whole picture is there, not the
// top part of one still loading above an empty pane.
bool is_picture(std::string_view content, size_t width) {
    static std::vector<bool> seen(size_t{1} << 24);
    const size_t rows = content.size() / 4 / width;
    for (size_t band = 0; band < kBands; ++band) {
        std::fill(seen.begin(), seen.end(), false);
        int colours = 0;
        for (size_t y = rows * band / kBands; y < rows * (band + 1) / kBands && colours < kBandColours; y += 2) {
            for (size_t x = 0; x < width && colours < kBandColours; x += 2) {
                uint32_t pixel = 0;
                std::memcpy(&pixel, content.data() + (y * width + x) * 4, 4);
                auto entry = seen[pixel & 0xffffff];
                if (entry) continue;
                entry = true;
                ++colours;
            }
        }
        if (colours < kBandColours) return false;
    }
    return true;
}

// The rectangle since `watch`: its first content, its latest one, since when, and
// whether that one is a picture.
struct Watch {
    size_t width = 0;
    std::string first;
    std::string last;
    uint64_t last_since_us = 0;
    bool last_is_picture = false;

    // A new content appeared between the last grab and this one, a poll apart; the grab
    // itself takes a fraction of that, so its start is the time given.
    void look(Grabber& grabber) {
        const uint64_t at_us = realtime_us();
        const std::string_view content = grabber.grab();
        if (content == last) return;
        last.assign(content);
        last_since_us = at_us;
        last_is_picture = is_picture(content, width);
    }

    bool shows_new_picture() const { return last_is_picture && last != first; }
};

bool line_waiting() {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    return poll(&in, 1, kPollMs) > 0;
}

// Quiet counts from the new picture or the request, whichever is later: a program may
// draw after the event that asked for the settling.
void settle(Grabber& grabber, Watch& watch, uint64_t quiet_us) {
    const uint64_t asked_us = realtime_us();
    for (;;) {
        watch.look(grabber);
        const uint64_t now = realtime_us();
        if (watch.shows_new_picture() && now - std::max(watch.last_since_us, asked_us) >= quiet_us) break;
        if (now - asked_us >= kGiveUpUs) {
            std::puts("no picture");
            std::fflush(stdout);
            return;
        }
        usleep(kPollMs * 1000);
    }
    std::printf("%llu\n", static_cast<unsigned long long>(watch.last_since_us));
    std::fflush(stdout);
}

}  // namespace

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr || !XShmQueryExtension(display)) {
        std::fputs("pane_watch: no display with shared-memory images\n", stderr);
        return 1;
    }
    std::unique_ptr<Grabber> grabber;
    Watch watch;
    std::string line;
    for (;;) {
        // From watch to settle the rectangle is polled, so a change is seen the moment it is
        // drawn. Commands come one at a time, each after the last answer, so none waits in cin.
        while (grabber && !line_waiting()) watch.look(*grabber);
        if (!std::getline(std::cin, line)) break;
        std::istringstream words(line);
        std::string verb;
        words >> verb;
        if (verb == "watch") {
            unsigned long window = 0;
            int x = 0, y = 0;
            unsigned width = 0, height = 0;
            words >> window >> x >> y >> width >> height;
            grabber.reset();
            grabber = std::make_unique<Grabber>(display, static_cast<Window>(window), x, y, width, height);
            if (!grabber->usable()) {
                std::fputs("pane_watch: the screen is not 32 bits a pixel\n", stderr);
                return 1;
            }
            watch = Watch{};
            watch.width = width;
            watch.look(*grabber);
            watch.first = watch.last;
            std::puts("watching");
            std::fflush(stdout);
        } else if (verb == "settle" && grabber) {
            uint64_t quiet_ms = 0;
            words >> quiet_ms;
            settle(*grabber, watch, quiet_ms * 1000);
            grabber.reset();  // the window may close before the next watch
        } else {
            std::fprintf(stderr, "pane_watch: cannot %s\n", line.c_str());
            return 1;
        }
    }
    grabber.reset();  // detaches from the display, which must still be open
    XCloseDisplay(display);
    return 0;
}
