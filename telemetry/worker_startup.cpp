#include <algorithm>
#include <cctype>

#include "platform/files.h"
#include "platform/random.h"
#include "telemetry/worker.h"

namespace cedar {
namespace {

constexpr size_t kInstallIdBytes = 16;
constexpr size_t kInstallIdMinDigits = 16;

bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Decodes the character starting at `pos` of valid UTF-8 text; `length` gets its size.
char32_t decode_at(std::string_view text, size_t pos, size_t& length) {
    auto byte = static_cast<unsigned char>(text[pos]);
    length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? byte : byte & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[pos + k]) & 0x3F);
    return c;
}

// Trims Unicode white space at both ends of valid UTF-8 text.
std::string_view trim_white_space(std::string_view text) {
    size_t length = 0;
    while (!text.empty() && is_unicode_white_space(decode_at(text, 0, length))) text.remove_prefix(length);
    while (!text.empty()) {
        size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        if (!is_unicode_white_space(decode_at(text, start, length))) break;
        text = text.substr(0, start);
    }
    return text;
}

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
    std::string id = random_hex(kInstallIdBytes);
    if (!data_dir.empty()) (void)ensure_dir(data_dir);
    (void)write_file(path, id);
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
    remove_quietly(worker.queue_path);
    return worker;
}

}  // namespace cedar
