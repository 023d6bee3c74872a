/*
 * Loads the definition's added tokens into two sets, one matched in raw text and one in normalized
 * text, and cuts a text wherever a token of one set occurs. Parsing files each token by its
 * `normalized` flag and marks its first byte in that set's table. The split scans from left to
 * right, uses the table to pass over bytes that cannot start a token, and takes the longest token
 * where one fits. The parts it returns are views into the caller's text, which must outlive them.
 */
#include "engine/edit/tokenizer/added_vocabulary.h"

#include "common/utf8.h"
#include "engine/edit/tokenizer/json_fields.h"
#include "engine/edit/tokenizer/normalizer.h"
#include "engine/edit/tokenizer/unicode_text.h"

namespace cedar {
namespace {

Result<AddedToken> read_token(const Json& entry) {
    AddedToken token;
    token.id = TRY(id_field(entry, "id"));
    token.content = TRY(string_field(entry, "content"));
    token.single_word = TRY(bool_field(entry, "single_word", false));
    token.lstrip = TRY(bool_field(entry, "lstrip", false));
    token.rstrip = TRY(bool_field(entry, "rstrip", false));
    token.normalized = TRY(bool_field(entry, "normalized", true));
    return token;
}

// The longest token starting at `pos`, or null.
const AddedToken* longest_at(std::string_view text, size_t pos, const std::vector<AddedToken>& tokens) {
    const AddedToken* best = nullptr;
    for (const AddedToken& token : tokens) {
        // The strict comparison keeps the earlier entry when two tokens have the same content, and
        // testing the length first spares shorter tokens the text comparison.
        if ((best == nullptr || token.content.size() > best->content.size()) &&
            text.substr(pos).starts_with(token.content)) {
            best = &token;
        }
    }
    return best;
}

bool word_before(std::string_view text, size_t pos) {
    if (pos == 0) return false;
    size_t start = 0;
    return is_word_char(previous_code_point(text, pos, start));
}

bool word_after(std::string_view text, size_t pos) {
    if (pos >= text.size()) return false;
    return is_word_char(next_code_point(text, pos));
}

// Start of the white space that ends just before `pos`, not before `floor`.
size_t strip_left(std::string_view text, size_t pos, size_t floor) {
    while (pos > floor) {
        size_t start = 0;
        if (!is_white_space(previous_code_point(text, pos, start))) break;
        pos = start;
    }
    return std::max(pos, floor);
}

size_t strip_right(std::string_view text, size_t pos) {
    while (pos < text.size()) {
        size_t next = pos;
        if (!is_white_space(next_code_point(text, next))) break;
        pos = next;
    }
    return pos;
}

}  // namespace

Result<AddedVocabulary> AddedVocabulary::parse(const Json& definition, const Normalizer& normalizer) {
    AddedVocabulary vocabulary;
    if (definition.is_null()) return vocabulary;
    if (!definition.is_array()) return fail("field `added_tokens` must be an array");
    for (const Json& entry : definition) {
        AddedToken token = TRY_CTX(read_token(entry), "added token");
        if (token.content.empty()) continue;  // an empty token can never be matched
        Patterns& patterns = token.normalized ? vocabulary.normalized_ : vocabulary.raw_;
        // This must come before the first byte is marked, because the split looks that byte up in
        // text that is already normalized.
        if (token.normalized) token.content = normalizer.apply(token.content);
        patterns.first_bytes[static_cast<unsigned char>(token.content.front())] = true;
        patterns.tokens.push_back(std::move(token));
    }
    return vocabulary;
}

// Leftmost-longest matching; a single-word token only counts between non-word characters,
// and lstrip / rstrip tokens take the white space beside them along.
std::vector<TextPart> AddedVocabulary::split(std::string_view text, const Patterns& patterns) {
    std::vector<TextPart> parts;
    size_t done = 0;
    for (size_t pos = 0; pos < text.size(); ++pos) {
        if (!patterns.first_bytes[static_cast<unsigned char>(text[pos])]) continue;
        const AddedToken* token = longest_at(text, pos, patterns.tokens);
        if (token == nullptr) continue;
        size_t start = pos, stop = pos + token->content.size();
        // The neighbours are tested before any white space is stripped. On a refusal `done` stays
        // where it is, so the refused text becomes part of the next plain piece.
        if (token->single_word && (word_before(text, start) || word_after(text, stop))) {
            pos = stop - 1;  // a refused match is still passed over, not searched inside
            continue;
        }
        // With `done` as the floor, white space already taken by an earlier rstrip token is not
        // handed out twice.
        if (token->lstrip) start = strip_left(text, start, done);
        if (token->rstrip) stop = strip_right(text, stop);
        // For "a<s> b" and an rstrip token "<s>", start is 1 and stop grows from 4 to 5, giving
        // "a", the token with "<s> ", then "b".
        if (start > done) parts.push_back({std::nullopt, text.substr(done, start - done)});
        parts.push_back({token->id, text.substr(start, stop - start)});
        done = stop;
        // The loop's increment then lands exactly on `stop`.
        pos = stop - 1;
    }
    if (done < text.size()) parts.push_back({std::nullopt, text.substr(done)});
    return parts;
}

}  // namespace cedar
