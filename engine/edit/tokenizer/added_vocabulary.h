#pragma once
// The definition's added tokens, found anywhere in a text before anything else runs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/json.h"

namespace cedar {

class Normalizer;

struct AddedToken {
    uint32_t id = 0;
    std::string content;
    bool single_word = false;
    bool lstrip = false;
    bool rstrip = false;
    bool normalized = false;
};

// A part of a text: an added token's id, or plain text for the rest of the pipeline.
struct TextPart {
    std::optional<uint32_t> id;
    std::string_view text;
};

class AddedVocabulary {
public:
    // `definition` is the "added_tokens" member (absent or null: none). Tokens marked
    // `normalized` are matched in normalized text, so the normalizer is applied to them.
    static Result<AddedVocabulary> parse(const Json& definition, const Normalizer& normalizer);

    // Splits raw text at the tokens matched before normalization.
    std::vector<TextPart> split_raw(std::string_view text) const { return split(text, raw_); }
    // Splits normalized text at the tokens matched after normalization.
    std::vector<TextPart> split_normalized(std::string_view text) const { return split(text, normalized_); }

private:
    struct Patterns {
        std::vector<AddedToken> tokens;
        bool first_bytes[256] = {};
    };
    static std::vector<TextPart> split(std::string_view text, const Patterns& patterns);

    Patterns raw_;
    Patterns normalized_;
};

}  // namespace cedar
