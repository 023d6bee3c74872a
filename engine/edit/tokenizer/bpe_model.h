#pragma once
// The definition's model: byte-pair encoding over a vocabulary and a ranked merge list.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/error.h"
#include "common/json.h"

namespace cedar {

class BpeModel {
public:
    // `definition` is the "model" member.
    static Result<BpeModel> parse(const Json& definition);
    // Appends the ids of one pre-tokenized word.
    void encode_word(std::string_view word, std::vector<uint32_t>& ids) const;

private:
    struct Merge {
        uint32_t rank;
        uint32_t id;  // the merged token
    };
    static uint64_t pair_key(uint32_t left, uint32_t right) { return (uint64_t{left} << 32) | right; }
    Result<void> read_merges(const Json& merges);
    std::vector<uint32_t> initial_symbols(std::string_view word) const;

    std::unordered_map<std::string, uint32_t> vocab_;
    // Ids of the one-character tokens below U+0800 (every byte-level character), -1 when
    // absent: the common lookups of a word's first symbols skip the hash table.
    std::vector<int64_t> small_chars_;
    std::unordered_map<uint64_t, Merge> merges_;
    std::optional<uint32_t> unk_id_;
    bool fuse_unk_ = false;
    bool byte_fallback_ = false;
    bool ignore_merges_ = false;
};

}  // namespace cedar
