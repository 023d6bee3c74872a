/*
 * Breaks a text into the words the model encodes, by running a list of steps in which each one
 * works on the words left by the one before. Parsing flattens nested sequences into that list and
 * compiles the byte-level pattern if a step needs it. A split step finds matches, covers the text
 * with matched and unmatched pieces, and joins these by its behaviour. A byte-level step may add a
 * leading space and split by the pattern, then rewrites each byte as a printable character. Empty
 * words are dropped along the way.
 */
#include "engine/edit/tokenizer/pre_tokenizer.h"

#include <array>

#include "common/utf8.h"
#include "engine/edit/tokenizer/json_fields.h"

namespace cedar {
namespace {

// The word pattern a byte-level step applies when it is asked to split by itself.
constexpr std::string_view byte_level_pattern =
    R"('s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+)";

// Byte-level mapping: each byte becomes one printable code point, so every byte
// sequence is a text without spaces or control characters.
const std::array<std::string, 256>& byte_chars() {
    static const std::array<std::string, 256> table = [] {
        std::array<std::string, 256> chars;
        // Printable bytes keep their own code point, and the others take the next one from 256
        // upwards in byte order, so no two bytes share a character. Bytes 0 to 31 take 256 to 287,
        // and the space, byte 32, becomes U+0120.
        char32_t next_free = 256;
        for (int b = 0; b < 256; ++b) {
            bool printable = (b >= '!' && b <= '~') || (b >= 0xA1 && b <= 0xAC) || (b >= 0xAE && b <= 0xFF);
            append_utf8(chars[static_cast<size_t>(b)], printable ? static_cast<char32_t>(b) : next_free++);
        }
        return chars;
    }();
    return table;
}

Result<SplitBehavior> read_behavior(const Json& step) {
    std::string name = TRY(string_field(step, "behavior"));
    if (name == "Removed") return SplitBehavior::removed;
    if (name == "Isolated") return SplitBehavior::isolated;
    if (name == "MergedWithPrevious") return SplitBehavior::merged_with_previous;
    if (name == "MergedWithNext") return SplitBehavior::merged_with_next;
    if (name == "Contiguous") return SplitBehavior::contiguous;
    return fail("unknown split behavior `" + name + "`");
}

Result<SplitStep> read_split(const Json& step) {
    SplitStep split;
    const Json& pattern = member_or_null(step, "pattern");
    // `Regex` wins when both members are present.
    if (pattern.contains("Regex") && pattern["Regex"].is_string()) {
        split.pattern = TRY(Regex::compile(pattern["Regex"].get<std::string>()));
    } else if (pattern.contains("String") && pattern["String"].is_string()) {
        split.pattern = pattern["String"].get<std::string>();
    } else {
        return fail("field `pattern` must hold `Regex` or `String`");
    }
    split.behavior = TRY(read_behavior(step));
    split.invert = TRY(bool_field(step, "invert", false));
    return split;
}

using Step = std::variant<SplitStep, ByteLevelStep>;

// Nested sequences are appended to the same list in reading order, and a null definition adds no
// step, which leaves the text as one word.
Result<void> read_step(const Json& definition, std::vector<Step>& steps) {
    if (definition.is_null()) return {};
    std::string type = TRY(string_field(definition, "type"));
    if (type == "Sequence") {
        const Json& list = member_or_null(definition, "pretokenizers");
        if (!list.is_array()) return fail("field `pretokenizers` must be an array");
        for (const Json& step : list) TRY(read_step(step, steps));
    } else if (type == "Split") {
        steps.emplace_back(TRY(read_split(definition)));
    } else if (type == "ByteLevel") {
        steps.emplace_back(ByteLevelStep{TRY(bool_field(definition, "add_prefix_space", true)),
                                         TRY(bool_field(definition, "use_regex", true))});
    } else {
        return fail("unknown pre-tokenizer type `" + type + "`");
    }
    return {};
}

// (begin, end, is_match) pieces covering the whole text.
struct Piece {
    size_t begin, end;
    bool matched;
};

std::vector<std::pair<size_t, size_t>> find_literal(std::string_view text, std::string_view literal) {
    std::vector<std::pair<size_t, size_t>> found;
    // An empty literal would be found at the same place again and again, and the loop below would
    // never advance.
    if (literal.empty()) return found;
    // The search resumes after the match, so matches do not overlap: "aa" in "aaa" is found once,
    // at 0 to 2.
    for (size_t at = text.find(literal); at != std::string_view::npos; at = text.find(literal, at + literal.size())) {
        found.emplace_back(at, at + literal.size());
    }
    return found;
}

// Expects matches in ascending order without overlap. For "a-b" and a match at 1 to 2 the pieces
// are 0-1, 1-2 and 2-3, with only the middle one flagged; `invert` flips all the flags but moves
// no boundary.
std::vector<Piece> cover(std::string_view text, const std::vector<std::pair<size_t, size_t>>& matches, bool invert) {
    std::vector<Piece> pieces;
    size_t previous = 0;
    for (auto [begin, end] : matches) {
        if (previous != begin) pieces.push_back({previous, begin, invert});
        pieces.push_back({begin, end, !invert});
        previous = end;
    }
    if (previous != text.size()) pieces.push_back({previous, text.size(), invert});
    return pieces;
}

// Joins pieces by the split behaviour; the result's `matched` flags no longer matter.
std::vector<Piece> join(std::vector<Piece> pieces, SplitBehavior behavior) {
    std::vector<Piece> out;
    bool previous_match = false;
    switch (behavior) {
        // Take "a--b" with each "-" a match of its own: isolated keeps "a", "-", "-", "b", and
        // removed leaves "a", "b".
        case SplitBehavior::isolated:
            return pieces;
        case SplitBehavior::removed:
            for (const Piece& p : pieces) if (!p.matched) out.push_back(p);
            return out;
        case SplitBehavior::merged_with_previous:
            for (const Piece& p : pieces) {
                // Only the first match of a run joins the piece before it, so "a--b" becomes "a-",
                // "-", "b". A match at the very start has nothing to join and stands alone.
                if (p.matched && !previous_match && !out.empty()) out.back().end = p.end;
                else out.push_back(p);
                previous_match = p.matched;
            }
            return out;
        case SplitBehavior::merged_with_next:
            // The same rule run from the end, so a match joins the piece after it: "a--b" becomes
            // "a", "-", "-b". The pieces are collected backwards and reversed on return.
            for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
                if (it->matched && !previous_match && !out.empty()) out.back().begin = it->begin;
                else out.push_back(*it);
                previous_match = it->matched;
            }
            return {out.rbegin(), out.rend()};
        case SplitBehavior::contiguous:
            for (size_t i = 0; i < pieces.size(); ++i) {
                // Neighbours with equal flags are fused, whether matched or not: "a--b" becomes
                // "a", "--", "b".
                if (i > 0 && pieces[i].matched == previous_match) out.back().end = pieces[i].end;
                else out.push_back(pieces[i]);
                previous_match = pieces[i].matched;
            }
            return out;
    }
    return pieces;
}

std::vector<std::string_view> cut(std::string_view text, const std::vector<std::pair<size_t, size_t>>& matches,
                                  SplitBehavior behavior, bool invert) {
    std::vector<std::string_view> out;
    for (const Piece& p : join(cover(text, matches, invert), behavior)) {
        // A pattern may match without consuming anything; such empty pieces are dropped here, so
        // later steps can rely on words having a first character.
        if (p.end > p.begin) out.push_back(text.substr(p.begin, p.end - p.begin));
    }
    return out;
}

std::vector<std::string_view> apply_split(const SplitStep& step, std::string_view text) {
    auto matches = std::holds_alternative<Regex>(step.pattern)
                       ? std::get<Regex>(step.pattern).find_all(text)
                       : find_literal(text, std::get<std::string>(step.pattern));
    return cut(text, matches, step.behavior, step.invert);
}

void append_byte_chars(std::string_view text, std::vector<std::string>& out) {
    std::string mapped;
    for (char c : text) mapped += byte_chars()[static_cast<unsigned char>(c)];
    if (!mapped.empty()) out.push_back(std::move(mapped));
}

}  // namespace

Result<PreTokenizer> PreTokenizer::parse(const Json& definition) {
    PreTokenizer pre;
    TRY_CTX(read_step(definition, pre.steps_), "pre-tokenizer");
    for (const Step& step : pre.steps_) {
        // One compiled pattern serves all byte-level steps, so the search stops at the first that
        // needs it. The test must agree with the `use_regex` branch in `split`, which uses the
        // pattern without checking it.
        if (std::holds_alternative<ByteLevelStep>(step) && std::get<ByteLevelStep>(step).use_regex) {
            pre.byte_level_words_ = TRY(Regex::compile(byte_level_pattern));
            break;
        }
    }
    return pre;
}

std::vector<std::string> PreTokenizer::split(std::string_view text) const {
    std::vector<std::string> words;
    if (!text.empty()) words.emplace_back(text);
    for (const Step& step : steps_) {
        std::vector<std::string> next;
        for (const std::string& word : words) {
            if (const auto* split = std::get_if<SplitStep>(&step)) {
                for (std::string_view piece : apply_split(*split, word)) next.emplace_back(piece);
                continue;
            }
            const auto& byte_level = std::get<ByteLevelStep>(step);
            // The space is added to every word that reaches this step, not just the first. `front`
            // needs a non-empty word, which holds because empty text makes no word and both kinds
            // of step drop empty pieces.
            std::string prefixed = (byte_level.add_prefix_space && word.front() != ' ') ? " " + word : word;
            if (!byte_level.use_regex) {
                append_byte_chars(prefixed, next);
                continue;
            }
            // The pattern must see the text before the bytes are mapped, since it looks for real
            // spaces. With both options on, "Hi you" becomes " Hi you", is cut into " Hi" and "
            // you", and each leading space then turns into U+0120.
            auto matches = byte_level_words_.find_all(prefixed);
            for (std::string_view piece : cut(prefixed, matches, SplitBehavior::isolated, false)) {
                // The pieces are views into `prefixed`, which ends with this iteration, so they
                // are turned into strings of their own here.
                append_byte_chars(piece, next);
            }
        }
        words = std::move(next);
    }
    return words;
}

}  // namespace cedar
