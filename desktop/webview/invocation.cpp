/*
 * Wraps a call's outcome in a JSON envelope and passes it to the send callback at most once, with
 * an empty send_ marking a call already answered or moved from.
 */
#include "desktop/webview/invocation.h"

#include <utility>

namespace cedar::webview {

Invocation::Invocation(std::string command, CallArgs args, Send send)
    : command_(std::move(command)), args_(std::move(args)), send_(std::move(send)) {}

// A moved-from std::function has an unspecified value, so exchange empties it; otherwise the
// source's destructor could reject a call still in progress.
Invocation::Invocation(Invocation&& other) noexcept
    : command_(std::move(other.command_)), args_(std::move(other.args_)), send_(std::exchange(other.send_, {})) {}

Invocation::~Invocation() {
    if (send_) reject("command " + command_ + " ended without an answer");
}

void Invocation::resolve(const Json& value) { answer(ok_envelope(OrderedJson(value))); }

void Invocation::resolve(const OrderedJson& value) { answer(ok_envelope(value)); }

void Invocation::reject(std::string_view text) { answer(error_envelope(text)); }

void Invocation::answer(std::string envelope) {
    if (!send_) return;
    // Emptied before the call, so an answer made from inside send returns at the check above.
    Send send = std::exchange(send_, {});
    send(std::move(envelope));
}

std::string ok_envelope(const OrderedJson& value) {
    OrderedJson envelope;
    envelope["ok"] = true;
    envelope["value"] = value;
    return write_json(envelope);
}

std::string error_envelope(std::string_view text) {
    OrderedJson envelope;
    envelope["ok"] = false;
    envelope["error"] = std::string(text);
    return write_json(envelope);
}

}  // namespace cedar::webview
