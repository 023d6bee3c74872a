/*
 * Times the same picture operations along two paths and answers milliseconds for each. One path
 * sends a run_tools command through dispatch_command, while a thread standing in for the window
 * drains the event queue until the done event passes; the other loads, processes and writes each
 * picture in a plain loop. Both parse the operations before the clock starts. On the command path,
 * two flags under one mutex and condition variable link the core's wake callback, the delivery
 * thread and the waiting caller.
 */
#include "bench/desktop_tools/bench_sides.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "common/utf8.h"
#include "desktop/commands.h"
#include "desktop/setup.h"
#include "engine/image/image.h"
#include "engine/tools/tools.h"
#include "engine/tools/write_output.h"

namespace cedar::bench {
namespace {

using Clock = std::chrono::steady_clock;

double millis_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

template <class T>
T or_exit(Result<T> result, const char* what) {
    if (!result) {
        std::fprintf(stderr, "%s: %s\n", what, result.error().to_string().c_str());
        std::exit(1);
    }
    // A void result has nothing to dereference, so if constexpr drops this return for it.
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace

// Takes delivered events off the queue as the window's thread does, on a thread of its
// own, and notes when the run's last event has gone by. It lives until the process ends
// with _exit, as quillory's window does.
class StandInWindow {
public:
    StandInWindow() {
        for (const char* event : {"edit:tools-progress", "edit:tools-done"}) core_->events.listen(event, {}, 1);
        thread_ = std::thread([this] { deliver(); });
    }
    webview::AppHandle app() const { return webview::AppHandle(core_); }

    // Until the current run's edit:tools-done has gone by; the next run waits for its own.
    void wait_for_done() {
        std::unique_lock lock(mutex_);
        // The flag keeps a done event that passed before this wait began. It is a single flag, so
        // runs must follow one another, each with its own wait.
        changed_.wait(lock, [&] { return done_; });
        done_ = false;
    }

private:
    void wake() {
        std::lock_guard lock(mutex_);
        pending_ = true;
        // The delivery thread and wait_for_done share this condition variable, so notify_one could
        // wake only the one whose flag has not changed.
        changed_.notify_all();
    }

    void deliver() {
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return pending_; });
                // Cleared before the queue is read: a wake during take_delivery sets it again and
                // causes another pass, so its events are not left waiting. Several wakes before
                // this point merge into one pass.
                pending_ = false;
            }
            auto batch = core_->events.take_delivery("main");
            if (batch && batch->find("\"edit:tools-done\"") != std::string::npos) {
                std::lock_guard lock(mutex_);
                done_ = true;
                changed_.notify_all();
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool pending_ = false;
    bool done_ = false;
    std::thread thread_;
    // Declared last, so the mutex, condition variable and flags that the wake callback uses exist
    // before the core does.
    std::shared_ptr<webview::AppCore> core_ = std::make_shared<webview::AppCore>(
        "com.cedarlume.edit", webview::PackageInfo{"Cedarlume Edit", "0.7.0"}, [this] { wake(); }, nullptr);
};

namespace {

Json run_tools_args(const std::vector<std::string>& inputs, const std::filesystem::path& out_dir) {
    Json args;
    args["paths"] = inputs;
    args["ops"] = or_exit(parse_json(kOps), "ops");
    args["output"] = Json{{"format", kFormat}, {"quality", kQuality}, {"dest", path_to_text(out_dir)}};
    return args;
}

double library_loop(const std::vector<std::string>& inputs, const std::filesystem::path& out_dir) {
    const std::vector<Op> ops = or_exit(parse_ops(or_exit(parse_json(kOps), "ops")), "ops");
    OutputSpec output;
    // Has to stay in step with kFormat, which only the command path reads.
    output.format = OutputFormat::jpeg;
    output.quality = kQuality;
    ToolsContext context;
    const auto start = Clock::now();
    for (const std::string& input : inputs) {
        RgbaImage image = or_exit(load_image(input, false), "load");
        ToolsRunResult result = apply_tool_ops(std::move(image), ops, context);
        const std::filesystem::path dest = out_dir / (std::filesystem::path(input).stem().string() + "-edited.jpg");
        or_exit(write_output(std::get<RgbaImage>(result), output, dest), "write");
    }
    return millis_since(start);
}

}  // namespace

// The window is never deleted: its delivery loop has no end, and destroying a joinable std::thread
// would terminate the process.
QuilloryTools::QuilloryTools() : window_(new StandInWindow) { setup_app(window_->app()); }

double QuilloryTools::run(const std::vector<std::string>& inputs, const std::filesystem::path& out_dir) {
    const webview::AppHandle app = window_->app();
    std::string answer;
    webview::Invocation call("run_tools", run_tools_args(inputs, out_dir), [&](std::string envelope) {
        answer = std::move(envelope);
    });
    const auto start = Clock::now();
    dispatch_command(call, app);
    window_->wait_for_done();
    // Taken before the answer is checked, so the time covers dispatch, the work and delivery of
    // the done event, but not the search below.
    const double elapsed = millis_since(start);
    if (answer.find("\"ok\":true") == std::string::npos) {
        std::fprintf(stderr, "run_tools: %s\n", answer.c_str());
        std::exit(1);
    }
    return elapsed;
}

double run_through_quillory(const std::vector<std::string>& inputs, const std::filesystem::path& out_dir) {
    return QuilloryTools().run(inputs, out_dir);
}

// On a thread of its own, as quillory's worker is: the main thread's heap answers these
// large allocations differently, which is not what is compared here.
double run_through_library(const std::vector<std::string>& inputs, const std::filesystem::path& out_dir) {
    double elapsed = 0;
    // The join must come before the return, as the thread writes elapsed by reference.
    std::thread([&] { elapsed = library_loop(inputs, out_dir); }).join();
    return elapsed;
}

}  // namespace cedar::bench
