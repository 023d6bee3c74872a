#pragma once
// Our tokenizer for "tokenizer.json" definitions: added tokens first, then the normalizer,
// the pre-tokenizer and the byte-pair model; truncation and padding only when declared.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace cedar {

struct TokenizerParts;

class Tokenizer {
public:
    // Parses the text of a definition (one JSON object).
    static Result<Tokenizer> parse(std::string_view definition);

    Tokenizer(Tokenizer&&) noexcept;
    Tokenizer& operator=(Tokenizer&&) noexcept;
    ~Tokenizer();

    // Encodes one sequence without the special tokens a post-processor would add.
    // Fails only on text that is not valid UTF-8.
    Result<std::vector<uint32_t>> encode(std::string_view text) const;

private:
    explicit Tokenizer(std::unique_ptr<const TokenizerParts> parts);
    std::unique_ptr<const TokenizerParts> parts_;
};

}  // namespace cedar
