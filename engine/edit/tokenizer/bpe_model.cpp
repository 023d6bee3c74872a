/*
 * Turns one pre-tokenized word into token ids by starting from single characters and repeatedly
 * joining the neighbouring pair with the best merge rank. Parsing builds the vocabulary, then the
 * merge table keyed by pairs of ids, then a direct table for characters below U+0800. Encoding
 * first maps characters to ids, with byte tokens or the unknown token as fallbacks, and then runs
 * the merges over a linked list driven by a heap. Encoding changes no member, so the tables stay
 * as parsing left them.
 */
#include "engine/edit/tokenizer/bpe_model.h"

#include <cstdio>
#include <queue>

#include "engine/edit/tokenizer/json_fields.h"
#include "engine/edit/tokenizer/unicode_text.h"

namespace cedar {
namespace {

Result<std::pair<std::string, std::string>> merge_pair(const Json& entry) {
    if (entry.is_string()) {  // "left right"
        const std::string& text = entry.get_ref<const std::string&>();
        size_t space = text.find(' ');
        // Exactly one space is accepted, since a second would leave the boundary unclear; tokens
        // that contain spaces need the array form.
        if (space == std::string::npos || text.find(' ', space + 1) != std::string::npos) {
            return fail("merge `" + text + "` is not two tokens");
        }
        return std::pair{text.substr(0, space), text.substr(space + 1)};
    }
    if (entry.is_array() && entry.size() == 2 && entry[0].is_string() && entry[1].is_string()) {
        return std::pair{entry[0].get<std::string>(), entry[1].get<std::string>()};
    }
    return fail("a merge must be a text or a pair of texts");
}

// Options that change how words are split into symbols; this model supports their
// neutral values only, and refuses a definition that asks for more.
Result<void> check_neutral_options(const Json& definition) {
    for (const char* key : {"continuing_subword_prefix", "end_of_word_suffix"}) {
        const Json& value = member_or_null(definition, key);
        if (!value.is_null() && !(value.is_string() && value.get_ref<const std::string&>().empty())) {
            return fail(std::string("unsupported model option `") + key + "`");
        }
    }
    const Json& dropout = member_or_null(definition, "dropout");
    if (!dropout.is_null() && !(dropout.is_number() && dropout.get<double>() == 0.0)) {
        return fail("unsupported model option `dropout`");
    }
    return {};
}

// Byte 10 gives "<0x0A>": two upper-case digits, and with the terminator 7 of the 8 buffer bytes.
// The spelling must match the vocabulary's byte tokens exactly.
std::string byte_token(unsigned char byte) {
    char name[8];
    std::snprintf(name, sizeof name, "<0x%02X>", byte);
    return name;
}

}  // namespace

Result<BpeModel> BpeModel::parse(const Json& definition) {
    if (!definition.is_object()) return fail("missing field `model`");
    std::string type = TRY(string_field(definition, "type"));
    if (type != "BPE") return fail("unknown model type `" + type + "`");
    TRY(check_neutral_options(definition));
    BpeModel model;
    const Json& vocab = member_or_null(definition, "vocab");
    if (!vocab.is_object()) return fail("field `vocab` must be an object");
    model.vocab_.reserve(vocab.size());
    for (const auto& [token, id] : vocab.items()) {
        if (!id.is_number_unsigned() || id.get<uint64_t>() > UINT32_MAX) return fail("vocabulary id of `" + token + "` is not a token id");
        model.vocab_.emplace(token, static_cast<uint32_t>(id.get<uint64_t>()));
    }
    // The vocabulary has to be complete by now, because each merge is resolved to ids through it.
    TRY(model.read_merges(member_or_null(definition, "merges")));
    // The elements are 64 bits wide and signed, so -1 cannot collide with any 32-bit id.
    model.small_chars_.assign(0x800, -1);
    for (const auto& [token, id] : model.vocab_) {
        size_t pos = 0;
        char32_t c = next_code_point(token, pos);
        // A token belongs in the table only if its first character is also its last, that is, if
        // decoding it once used up all its bytes.
        if (pos == token.size() && c < 0x800) model.small_chars_[c] = id;
    }
    const Json& unk = member_or_null(definition, "unk_token");
    if (unk.is_string()) {
        auto it = model.vocab_.find(unk.get<std::string>());
        if (it == model.vocab_.end()) return fail("unknown token `" + unk.get<std::string>() + "` is not in the vocabulary");
        model.unk_id_ = it->second;
    }
    model.fuse_unk_ = TRY(bool_field(definition, "fuse_unk", false));
    model.byte_fallback_ = TRY(bool_field(definition, "byte_fallback", false));
    model.ignore_merges_ = TRY(bool_field(definition, "ignore_merges", false));
    return model;
}

Result<void> BpeModel::read_merges(const Json& merges) {
    if (merges.is_null()) return {};
    if (!merges.is_array()) return fail("field `merges` must be an array");
    merges_.reserve(merges.size());
    // The position in the list is the rank, so an earlier merge has the lower number and is
    // applied first.
    for (uint32_t rank = 0; rank < merges.size(); ++rank) {
        auto [left, right] = TRY(merge_pair(merges[rank]));
        auto l = vocab_.find(left), r = vocab_.find(right), joined = vocab_.find(left + right);
        if (l == vocab_.end() || r == vocab_.end() || joined == vocab_.end()) {
            return fail("merge `" + left + " " + right + "` is not in the vocabulary");
        }
        merges_.insert_or_assign(pair_key(l->second, r->second), Merge{rank, joined->second});  // the last one wins
    }
    return {};
}

// Each character tries its own token first, then its byte tokens, then the unknown token. A
// character can therefore yield several symbols or none, and symbol positions are not character
// positions.
std::vector<uint32_t> BpeModel::initial_symbols(std::string_view word) const {
    std::vector<uint32_t> symbols;
    bool last_was_unk = false;
    std::string one;
    for (size_t pos = 0; pos < word.size();) {
        const size_t start = pos;
        const char32_t c = next_code_point(word, pos);
        if (c < 0x800 && small_chars_[c] >= 0) {
            symbols.push_back(static_cast<uint32_t>(small_chars_[c]));
            last_was_unk = false;
            continue;
        }
        one.assign(word.substr(start, pos - start));
        // Below U+0800 the table has already given the final answer, so the hash lookup is
        // skipped.
        if (auto it = c < 0x800 ? vocab_.end() : vocab_.find(one); it != vocab_.end()) {
            symbols.push_back(it->second);
            last_was_unk = false;
            continue;
        }
        bool fell_back = byte_fallback_;
        // The fallback is all or nothing: each byte must have a token before any is pushed, which
        // also guarantees that `at` below finds its key. The character U+20AC needs "<0xE2>",
        // "<0x82>" and "<0xAC>"; if one is missing it is treated as unknown.
        for (size_t i = 0; fell_back && i < one.size(); ++i) {
            fell_back = vocab_.contains(byte_token(static_cast<unsigned char>(one[i])));
        }
        if (fell_back) {
            for (unsigned char byte : one) symbols.push_back(vocab_.at(byte_token(byte)));
            last_was_unk = false;
        } else if (unk_id_) {
            // With `fuse_unk_`, three unknown characters in a row give one id instead of three;
            // any known symbol between them starts a new run.
            if (!(fuse_unk_ && last_was_unk)) symbols.push_back(*unk_id_);
            last_was_unk = true;
        }  // with no unknown token the character is dropped
    }
    return symbols;
}

void BpeModel::encode_word(std::string_view word, std::vector<uint32_t>& ids) const {
    // Despite the flag's name, a word that is not in the vocabulary as a whole still goes through
    // the merges below.
    if (ignore_merges_) {
        if (auto it = vocab_.find(std::string(word)); it != vocab_.end()) {
            ids.push_back(it->second);
            return;
        }
    }
    // Symbols in a linked list; a heap of candidate merges ordered by rank, then position.
    std::vector<uint32_t> id = initial_symbols(word);
    const size_t n = id.size();
    std::vector<ptrdiff_t> prev(n), next(n);
    std::vector<bool> removed(n, false);
    struct Candidate {
        uint32_t rank;
        size_t pos;
        uint32_t merged;
        bool operator>(const Candidate& o) const { return rank != o.rank ? rank > o.rank : pos > o.pos; }
    };
    // `std::greater` turns the queue into a min-heap: the lowest rank comes out first, and the
    // leftmost pair among equals.
    std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> queue;
    auto push_pair = [&](size_t left) {
        if (next[left] < 0) return;
        auto it = merges_.find(pair_key(id[left], id[static_cast<size_t>(next[left])]));
        if (it != merges_.end()) queue.push({it->second.rank, left, it->second.id});
    };
    for (size_t i = 0; i < n; ++i) {
        prev[i] = static_cast<ptrdiff_t>(i) - 1;
        next[i] = i + 1 < n ? static_cast<ptrdiff_t>(i + 1) : -1;
        push_pair(i);
    }
    while (!queue.empty()) {
        Candidate top = queue.top();
        queue.pop();
        // Heap entries are not deleted when a merge changes their symbols, so each is checked when
        // it comes out. This one's left symbol was absorbed or has no right neighbour any more.
        if (removed[top.pos] || next[top.pos] < 0) continue;
        size_t right = static_cast<size_t>(next[top.pos]);
        auto it = merges_.find(pair_key(id[top.pos], id[right]));
        if (it == merges_.end() || it->second.id != top.merged) continue;  // a stale candidate
        // The merged token keeps the left slot and the right slot is unlinked. With merges "b c",
        // "a bc", "a b" in that order, "abc" first joins slots 1 and 2, then the new pair in slots
        // 0 and 1; the old "a b" candidate is then dropped because slot 0 has no neighbour.
        id[top.pos] = top.merged;
        removed[right] = true;
        next[top.pos] = next[right];
        if (next[right] >= 0) prev[static_cast<size_t>(next[right])] = static_cast<ptrdiff_t>(top.pos);
        // Only the pairs on either side of the merged symbol are new, so only these two are looked
        // up.
        if (prev[top.pos] >= 0) push_pair(static_cast<size_t>(prev[top.pos]));
        push_pair(top.pos);
    }
    // Merges never move a symbol to the right or past another, so the slots that remain are in
    // text order.
    for (size_t i = 0; i < n; ++i) {
        if (!removed[i]) ids.push_back(id[i]);
    }
}

}  // namespace cedar
