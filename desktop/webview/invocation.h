#pragma once
// One call of the page: a command name, its JSON arguments, and the one answer it is owed.
// The answer travels back as a small JSON envelope, {"ok":true,"value":…} or
// {"ok":false,"error":"text"}, so that every rejection reaches the page as a plain string
// rather than an Error object.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace cedar::webview {

// A call's arguments: their values as sent (the last value of a repeated key wins) and,
// for each argument, every key repeated anywhere inside its value, in the order met, for
// the readers that must refuse repeats. Converts to the values, which is all most readers need.
struct CallArgs {
    using RepeatedKeys = std::map<std::string, std::vector<std::string>, std::less<>>;
    CallArgs(Json values = Json::object(), RepeatedKeys repeated = {})
        : values(std::move(values)), repeated_keys(std::move(repeated)) {}
    operator const Json&() const { return values; }

    Json values;
    RepeatedKeys repeated_keys;
};

class Invocation {
public:
    // Called exactly once with the envelope's text; it may be called from any thread and
    // must hand the text to the window's thread without waiting for it.
    using Send = std::function<void(std::string envelope)>;

    Invocation(std::string command, CallArgs args, Send send);
    Invocation(Invocation&& other) noexcept;
    Invocation& operator=(Invocation&&) = delete;
    Invocation(const Invocation&) = delete;
    // A call dropped without an answer is rejected, so the page's promise never hangs.
    ~Invocation();

    const std::string& command() const { return command_; }
    const CallArgs& args() const { return args_; }

    void resolve(const Json& value);
    void resolve(const OrderedJson& value);
    void reject(std::string_view text);

private:
    void answer(std::string envelope);

    std::string command_;
    CallArgs args_;
    Send send_;  // empty once answered or moved from
};

std::string ok_envelope(const OrderedJson& value);
std::string error_envelope(std::string_view text);

}  // namespace cedar::webview
