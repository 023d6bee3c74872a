/*
 * Builds the analytics thread's record before its loop begins. The install id is read from disk or
 * newly made, and the record is filled in first because the crash upload needs its id, client and
 * paths. With analytics on, stored events return to memory and a leftover crash report is posted;
 * with it off, neither file is read.
 */
#include <algorithm>
#include <cctype>

#include "common/utf8.h"
#include "platform/files.h"
#include "platform/random.h"
#include "telemetry/worker.h"

namespace cedar {
namespace {

constexpr size_t kInstallIdBytes = 16;
constexpr size_t kInstallIdMinDigits = 16;

// Gives the id in lower case, or nothing if it is too short or holds a non-hex character, so that
// the caller makes a new one. ABCDEF0123456789 becomes abcdef0123456789, while its first 15 digits
// alone are refused.
std::optional<std::string> accepted_install_id(std::string_view stored) {
    std::string_view id = trim_white_space(stored);
    if (id.size() < kInstallIdMinDigits) return std::nullopt;
    if (!std::ranges::all_of(id, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; })) {
        return std::nullopt;
    }
    std::string lower(id);
    std::ranges::transform(lower, lower.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

Json crash_upload_body(const TelemetryWorker& worker, const CrashReport& report) {
    return Json{{"app", worker.app},          {"backtrace", report.backtrace}, {"installId", worker.install_id},
                {"location", report.location}, {"message", report.message},     {"os", worker.os},
                {"thread", report.thread},     {"version", worker.version}};
}

// Sends the report that the last run's crash hook left. Any answer removes it; none keeps
// it for the next start; a file that does not read as a report is removed unsent.
void send_pending_crash(TelemetryWorker& worker) {
    auto text = read_text_file(worker.crash_path);
    if (!text) return;
    auto report = crash_report_from_json(*text);
    if (!report) {
        remove_quietly(worker.crash_path);
        return;
    }
    // Without a client the report stays on disk for a later start.
    if (!worker.client) return;
    if (worker.client->post_json(api_base() + "/api/crash", crash_upload_body(worker, *report))) {
        remove_quietly(worker.crash_path);
    }
}

}  // namespace

std::string load_install_id(const std::filesystem::path& data_dir) {
    auto path = data_dir / kInstallIdFileName;
    if (auto stored = read_text_file(path)) {
        if (auto id = accepted_install_id(*stored)) return *id;
    }
    // Storing is best effort: if it fails, this run still uses the id and the next start makes
    // another.
    std::string id = random_hex(kInstallIdBytes);
    if (!data_dir.empty()) (void)ensure_dir(data_dir);
    (void)write_private_file(path, id);
    return id;
}

TelemetryWorker start_worker(const WorkerArgs& args) {
    TelemetryWorker worker{
        .telemetry_url = api_base() + "/api/telemetry",
        .version = args.version,
        .install_id = load_install_id(args.data_dir),
        .os = "linux",
        .events = {},
        .queue_path = args.data_dir / kQueueFileName,
        .crash_path = args.data_dir / kCrashFileName,
        .session_id = args.session_id,
        .session_start = args.session_start,
        .client = build_worker_client(),
        .app = args.app,
        .enabled = args.enabled,
    };
    if (worker.enabled) {
        if (auto text = read_text_file(worker.queue_path)) worker.events = events_from_queue_text(*text);
        send_pending_crash(worker);
    }
    // Restored events now live in memory, and a file left behind could bring them back on a later
    // start.
    remove_quietly(worker.queue_path);
    return worker;
}

}  // namespace cedar
