#pragma once
// Errors are values: an `Error` is a chain of messages, outermost first
// ("load lm.onnx" -> "File at `/m/lm.onnx` does not exist"). `Result<T>` carries
// either a value or an error; `TRY` propagates an error to the caller.

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cedar {

class Error {
public:
    explicit Error(std::string message) : chain_{std::move(message)} {}

    // Wraps this error in an outer message.
    Error context(std::string outer) &&;
    Error context(std::string outer) const&;

    // The outermost message alone.
    const std::string& message() const { return chain_.front(); }
    // Every message, outermost first.
    const std::vector<std::string>& chain() const { return chain_; }
    // The chain joined as "outer: inner: cause".
    std::string to_string() const;

    bool operator==(const Error&) const = default;

private:
    std::vector<std::string> chain_;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error(std::move(message)));
}

inline std::unexpected<Error> fail(Error error) {
    return std::unexpected(std::move(error));
}

// Wraps the error of `result`, if any, in `outer`.
template <class T>
Result<T> with_context(Result<T> result, std::string_view outer) {
    if (!result) return std::unexpected(std::move(result).error().context(std::string(outer)));
    return result;
}

}  // namespace cedar

// Evaluates a Result expression; on error returns it from the enclosing function,
// otherwise yields the value. Uses a GNU statement expression so that every fallible
// call stays visible at its call site.
#define TRY(...)                                                          \
    ({                                                                    \
        auto&& try_result_ = (__VA_ARGS__);                               \
        if (!try_result_) return std::unexpected(std::move(try_result_).error()); \
        std::move(try_result_).value();                                   \
    })

// Like TRY, but wraps a failure in an outer message first.
#define TRY_CTX(expr, outer) TRY(::cedar::with_context((expr), (outer)))
