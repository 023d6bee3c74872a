// Our tokenizer on small hand-written definitions: each feature of the format, and
// definitions it must refuse with a clear error.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/json.h"
#include "engine/edit/tokenizer.h"
#include "engine/edit/tokenizer/normalizer.h"

namespace cedar {
namespace {

// Characters a, -, b and a few merged tokens; no byte-level mapping, so ids are easy to read.
Json small_definition() {
    // Merges appear both as a string and as a pair, and their position is their rank. With no
    // normalizer or pre-tokenizer, the text reaches the merges whole. Each call returns a new
    // object, so a test can edit its copy freely.
    return Json::parse(R"({
      "added_tokens": [],
      "normalizer": null,
      "pre_tokenizer": null,
      "model": {"type": "BPE", "unk_token": null,
                "vocab": {"a": 0, "-": 1, "b": 2, "a-": 3, "-b": 4, "a-b": 5, "--": 6, " ": 7, "<x>": 8, "ab": 9},
                "merges": ["a -", ["-", "b"], "a- b", "- -", "a b"]}
    })");
}

// Goes through the written JSON text, so parsing is exercised as well. EXPECT is used because
// ASSERT cannot return from a function with a result; after a failure the list is empty.
std::vector<uint32_t> encode(const Json& definition, std::string_view text) {
    auto tokenizer = Tokenizer::parse(write_json(definition));
    EXPECT_TRUE(tokenizer) << tokenizer.error().to_string();
    if (!tokenizer) return {};
    auto ids = tokenizer->encode(text);
    EXPECT_TRUE(ids);
    return ids ? *ids : std::vector<uint32_t>{};
}

// The pattern is a literal hyphen. With invert set, the stretches between hyphens count as the
// matches instead.
Json with_split(const char* behavior, bool invert) {
    Json definition = small_definition();
    definition["pre_tokenizer"] = {{"type", "Split"}, {"pattern", {{"String", "-"}}},
                                   {"behavior", behavior}, {"invert", invert}};
    return definition;
}

TEST(Tokenizer, MergesInTextAndPairFormAreRankedInFileOrder) {
    EXPECT_EQ(encode(small_definition(), "a-b"), (std::vector<uint32_t>{5}));  // "a -" first, then "a- b"
    EXPECT_EQ(encode(small_definition(), "ab"), (std::vector<uint32_t>{9}));
    // "a -" has rank 0 and is applied first, then "- b" with rank 1. "- -" has rank 3 and comes
    // too late, as both hyphens are taken by then.
    EXPECT_EQ(encode(small_definition(), "a--b"), (std::vector<uint32_t>{3, 4}));
}

TEST(Tokenizer, SplitBehaviours) {
    struct Case {
        const char* behavior;
        bool invert;
        const char* text;
        std::vector<uint32_t> ids;
    };
    // Merges cannot cross a split, so the ids reveal the pieces. Removed turns a-b into a and b,
    // giving 0 and 2 rather than the 9 of "ab". MergedWithPrevious gives "a-" and b,
    // MergedWithNext gives a and "-b", and Contiguous keeps the two hyphens together as token 6.
    const Case cases[] = {
        {"Isolated", false, "a-b", {0, 1, 2}},
        {"Isolated", false, "a--b", {0, 1, 1, 2}},
        {"Removed", false, "a-b", {0, 2}},
        {"Removed", true, "a-b", {1}},
        {"MergedWithPrevious", false, "a-b", {3, 2}},
        {"MergedWithNext", false, "a-b", {0, 4}},
        {"Contiguous", false, "a--b", {0, 6, 2}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encode(with_split(c.behavior, c.invert), c.text), c.ids) << c.behavior << " " << c.invert;
    }
}

TEST(Tokenizer, AddedTokensStripAndSingleWord) {
    Json definition = small_definition();
    definition["added_tokens"] = Json::parse(R"([
      {"id": 8, "content": "<x>", "lstrip": true, "rstrip": true, "normalized": false, "special": true},
      {"id": 9, "content": "ab", "single_word": true, "normalized": false, "special": false}])");
    // Here the split is on spaces and invert is left out, which must behave like false.
    definition["pre_tokenizer"] = {{"type", "Split"}, {"pattern", {{"String", " "}}}, {"behavior", "Isolated"}};
    EXPECT_EQ(encode(definition, "a  <x>  b"), (std::vector<uint32_t>{0, 8, 2}));  // spaces go with <x>
    EXPECT_EQ(encode(definition, "a ab b"), (std::vector<uint32_t>{0, 7, 9, 7, 2}));
    // The second a merges with b through "a b", which yields the same id 9 from the vocabulary.
    EXPECT_EQ(encode(definition, "aab"), (std::vector<uint32_t>{0, 9}));  // inside a word: not the added token
}

TEST(Tokenizer, CharactersOutsideTheVocabularyAreDroppedOrUnknown) {
    Json definition = small_definition();
    EXPECT_EQ(encode(definition, "azb"), (std::vector<uint32_t>{9}));  // z dropped, then a b merge
    definition["model"]["unk_token"] = "-";
    definition["model"]["fuse_unk"] = true;
    // The unknown token takes part in merges like a typed hyphen, so a, -, b becomes 5. Two
    // separate unknowns would give a--b and thus 3 and 4.
    EXPECT_EQ(encode(definition, "azzb"), (std::vector<uint32_t>{5}));  // one fused unknown between a and b
}

TEST(Tokenizer, TruncationAndPaddingOnlyWhenDeclared) {
    Json definition = small_definition();
    // Three letters and two spaces, none of which merge.
    EXPECT_EQ(encode(definition, "a a a").size(), 5u);
    definition["truncation"] = {{"max_length", 2}, {"direction", "Left"}, {"strategy", "LongestFirst"}, {"stride", 0}};
    // The full ids are 2, 7, 2, 7, 0; cutting on the left keeps the last two.
    EXPECT_EQ(encode(definition, "b b a"), (std::vector<uint32_t>{7, 0}));  // the front is cut
    // A null entry must count as not declared, otherwise the padded results below would be cut to
    // two ids.
    definition["truncation"] = nullptr;
    definition["padding"] = {{"strategy", {{"Fixed", 4}}}, {"direction", "Right"}, {"pad_to_multiple_of", nullptr},
                             {"pad_id", 7}, {"pad_type_id", 0}, {"pad_token", " "}};
    EXPECT_EQ(encode(definition, "b"), (std::vector<uint32_t>{2, 7, 7, 7}));
    definition["padding"]["strategy"] = "BatchLongest";
    definition["padding"]["pad_to_multiple_of"] = 3;
    definition["padding"]["direction"] = "Left";
    // With one text the longest length is its own, 2, which is rounded up to a multiple of 3, so
    // one pad goes in front.
    EXPECT_EQ(encode(definition, "bb"), (std::vector<uint32_t>{7, 2, 2}));
}

TEST(Tokenizer, TextThatIsNotUtf8IsAnError) {
    auto tokenizer = Tokenizer::parse(write_json(small_definition()));
    ASSERT_TRUE(tokenizer);
    // The byte 0xFF cannot occur in UTF-8, and it must lead to an error rather than to a dropped
    // or unknown character.
    EXPECT_FALSE(tokenizer->encode("a\xff"));
}

TEST(Tokenizer, BadDefinitionsAreRefusedWithAClearError) {
    // Changes one place in an otherwise valid definition, so the refusal can only come from that
    // change. The pointer may also name a key that is not there yet, as with the subword prefix.
    auto edited = [](const char* pointer, Json value) {
        Json definition = small_definition();
        definition[Json::json_pointer(pointer)] = std::move(value);
        return write_json(definition);
    };
    struct Case {
        std::string text;
        std::string message;  // the outermost message, or "" when only the failure matters
    };
    // The outermost message names the part of the definition that was refused. The merge cases
    // cover a symbol outside the vocabulary and a line with three symbols instead of two; the last
    // case is an added token without an id.
    const Case cases[] = {
        {"", ""},
        {write_json(small_definition()) + " x", ""},
        {"[]", "a tokenizer definition must be a JSON object"},
        {R"({"normalizer": null})", "model"},
        {edited("/normalizer", {{"type", "Lowercase"}}), "normalizer"},
        {edited("/pre_tokenizer", {{"type", "Whitespace"}}), "pre-tokenizer"},
        {edited("/pre_tokenizer", {{"type", "Split"}, {"pattern", {{"Regex", "(unclosed"}}}, {"behavior", "Isolated"}}),
         "pre-tokenizer"},
        {edited("/model/type", "WordPiece"), "model"},
        {edited("/model/merges/0", "a z"), "model"},
        {edited("/model/merges/0", "a - b"), "model"},
        {edited("/model/vocab/a", -1), "model"},
        {edited("/model/continuing_subword_prefix", "##"), "model"},
        {edited("/added_tokens", Json::parse(R"([{"content": "<x>"}])")), "added token"},
    };
    for (const Case& c : cases) {
        auto tokenizer = Tokenizer::parse(c.text);
        ASSERT_FALSE(tokenizer) << c.text;
        if (!c.message.empty()) {
            EXPECT_EQ(tokenizer.error().message(), c.message) << tokenizer.error().to_string();
        }
    }
    auto unknown = Tokenizer::parse(edited("/normalizer", {{"type", "Lowercase"}}));
    // The last link of the chain is the innermost cause, which carries the detail that the outer
    // message "normalizer" leaves out.
    EXPECT_EQ(unknown.error().chain().back(), "unknown normalizer type `Lowercase`");
}

std::string repeated(std::string_view piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

Normalizer nfc() { return *Normalizer::parse(*parse_json(R"({"type":"NFC"})")); }

TEST(Normalizer, NfcReordersMarksAndComposes) {
    const char* acute = "\u0301";      // above, class 230
    const char* grave_below = "\u0316";  // below, class 220
    // Marks are sorted by class before composing, and marks of equal class keep their order. In
    // the second case the acute typed first moves behind the grave below, yet still joins the a
    // because the lower class does not block it. The fourth case must come back unchanged.
    struct Case {
        std::string text, composed;
    } cases[] = {
        {"e\u0301", "\u00e9"},
        {std::string("a") + acute + grave_below, std::string("\u00e1") + grave_below},
        {"\u1100\u1161\u11a8", "\uac01"},              // Hangul jamo join across starters
        {"\u00e9\u0301x\u0316\u0301", "\u00e9\u0301x\u0316\u0301"},
        {"A\u030a\u0323 \u212b", "\u1ea0\u030a \u00c5"},  // singleton, then class order
        {"\u0f73\u0f71", "\u0f71\u0f71\u0f72"},         // decomposes to marks only
    };
    for (const auto& c : cases) EXPECT_EQ(nfc().apply(c.text), c.composed) << c.text;
}

TEST(Normalizer, LongRunsOfMarksTakeLinearTime) {
    // Marks of two classes in the wrong order: a pairwise reordering takes minutes here.
    const size_t n = 20'000;
    // Sorting has to move each of the 20,000 lower marks past 20,000 upper ones, which is 400
    // million swaps when done pair by pair. The final b is a starter and ends the run.
    std::string text = "a" + repeated("\u0301", n) + repeated("\u0316", n) + "b";
    auto start = std::chrono::steady_clock::now();
    std::string composed = nfc().apply(text);
    // Time is taken before the comparison, so only building the normalizer and applying it count.
    auto took = std::chrono::steady_clock::now() - start;
    // One acute is absorbed into the first letter, hence n - 1 of them remain.
    EXPECT_EQ(composed, "\u00e1" + repeated("\u0316", n) + repeated("\u0301", n - 1) + "b");
    EXPECT_LT(took, std::chrono::seconds(2));
}

}  // namespace
}  // namespace cedar
