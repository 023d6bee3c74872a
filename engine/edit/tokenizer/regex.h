#pragma once
// A compiled Oniguruma pattern (the syntax tokenizer definitions are written for).

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"

namespace cedar {

class Regex {
public:
    static Result<Regex> compile(std::string_view pattern);
    // Byte ranges of the non-overlapping matches, left to right.
    std::vector<std::pair<size_t, size_t>> find_all(std::string_view text) const;

private:
    struct Release {
        void operator()(void* regex) const;
    };
    std::unique_ptr<void, Release> regex_;
};

}  // namespace cedar
