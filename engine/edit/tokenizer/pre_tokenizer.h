#pragma once
// The definition's pre-tokenizer: splits by a pattern, byte-level mapping, or a sequence of
// those, cutting a text into the words the model encodes one by one.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/error.h"
#include "common/json.h"
#include "engine/edit/tokenizer/regex.h"

namespace cedar {

enum class SplitBehavior { removed, isolated, merged_with_previous, merged_with_next, contiguous };

struct SplitStep {
    std::variant<Regex, std::string> pattern;  // a regular expression or a literal text
    SplitBehavior behavior = SplitBehavior::isolated;
    bool invert = false;
};

struct ByteLevelStep {
    bool add_prefix_space = false;
    bool use_regex = false;
};

class PreTokenizer {
public:
    // `definition` is the "pre_tokenizer" member: null, or an object with a "type".
    static Result<PreTokenizer> parse(const Json& definition);
    // The words of `text`, in order; empty words are dropped.
    std::vector<std::string> split(std::string_view text) const;

private:
    std::vector<std::variant<SplitStep, ByteLevelStep>> steps_;
    Regex byte_level_words_;  // compiled only when a byte-level step uses its own pattern
};

}  // namespace cedar
