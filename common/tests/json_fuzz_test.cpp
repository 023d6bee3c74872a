// Random and mutated inputs for the reader: it must never crash, must agree with an
// independent reader on what is JSON, and whatever it accepts must write and read back
// to the same value.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common/json.h"

namespace cedar {
namespace {

// Valid documents to start from: a few edits leave most of the structure intact, so the mutated
// text gets deep into the reader instead of failing at its first byte.
const char* const kSeeds[] = {
    R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"edit_image","arguments":{"path":"/tmp/a.png","max_size":1024}}})",
    R"([{"kind":"crop","ratioW":16,"ratioH":9,"anchor":"topLeft"},["trim",12],{"kind":"background","flatten":null}])",
    R"({"e":"edit_run","d":1234.5,"s":"0123456789abcdef","t":9000})",
    R"({"gpu":"off","tier":"int4","analytics":false,"checkUpdates":null})",
    R"([0,-0,1e2,-1.5E-7,18446744073709551615,-9223372036854775808,"\u00e9\ud83d\ude00\n",true,false,null,{},[]])",
    "{\n  \"nested\": [[[[{\"a\":[1,2,{\"b\":\"caf\xC3\xA9\"}]}]]]]\n}",
};

// How deep arrays and objects nest, ignoring brackets inside strings; the independent
// reader has no depth limit.
size_t nesting(const std::string& text) {
    size_t depth = 0, deepest = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            // Steps over the escaped character, so that `\"` does not end the string.
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // Counts the bracket just opened, so `[[]]` gives 2.
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            // Reached only above zero: a stray closing bracket would otherwise wrap the unsigned
            // depth to a huge value.
            --depth;
        }
    }
    return deepest;
}

// Cases where this reader is stricter than the independent one by design: a leading
// byte-order mark, nesting beyond 127 levels, and numbers beyond the double range.
bool differs_by_design(const std::string& text, const Result<Json>& ours) {
    return text.starts_with("\xEF\xBB\xBF") || nesting(text) > 127 ||
           (!ours && ours.error().message().starts_with("number out of range"));
}

std::string mutate(std::string text, std::mt19937& rng) {
    static const std::string kPieces[] = {"[", "]", "{", "}", ",", ":", "\"", "\\", "\\u", "\\ud800",
                                          "0", "-", ".", "e", "1e400", "null", "tru", " ", "\n", "\x01",
                                          "\xFF", "\xC3", "\xE2\x82", "\xEF\xBB\xBF"};
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < edits; ++i) {
        // The position may equal the size, meaning the end of the text: insert then appends, while
        // erase and resize change nothing. Overwriting a byte is the one edit that needs a bounds
        // test.
        size_t at = text.empty() ? 0 : rng() % (text.size() + 1);
        switch (rng() % 4) {
            case 0:
                if (at < text.size()) text[at] = static_cast<char>(rng() % 256);
                break;
            case 1: text.insert(at, kPieces[rng() % std::size(kPieces)]); break;
            // Removes up to 8 bytes; erase stops at the end of the text.
            case 2: text.erase(at, 1 + rng() % 8); break;
            default: text.resize(at); break;
        }
    }
    return text;
}

// The ASSERT macros need a void function and return from this one alone, so the loops that call it
// test HasFatalFailure to stop at the first bad input.
void check(const std::string& text) {
    auto ours = parse_json(text);
    bool theirs = nlohmann::json::accept(text);
    if (!differs_by_design(text, ours)) {
        ASSERT_EQ(ours.has_value(), theirs) << testing::PrintToString(text);
    }
    if (!ours) {
        // A refusal has to carry its position, whatever the fault was.
        ASSERT_NE(ours.error().message().find(" at line "), std::string::npos);
        return;
    }
    auto back = parse_json(write_json(*ours));
    ASSERT_TRUE(back.has_value()) << write_json(*ours);
    ASSERT_EQ(*back, *ours);
    // The texts are compared as well because equal numbers may still differ in form: 0.0 equals
    // -0.0.
    ASSERT_EQ(write_json(*back), write_json(*ours));
}

TEST(JsonFuzz, MutatedDocumentsNeverCrashAndAgree) {
    // A fixed seed gives the same inputs on each run, so a failure can be repeated.
    std::mt19937 rng(20261216);
    for (int round = 0; round < 20000; ++round) {
        std::string text = mutate(kSeeds[round % std::size(kSeeds)], rng);
        check(text);
        if (HasFatalFailure()) return;
    }
}

TEST(JsonFuzz, RandomBytesNeverCrash) {
    std::mt19937 rng(7);
    // The letters are those of true, false and null, so that literals and near misses turn up; the
    // last four are a control byte and bytes outside ASCII.
    const std::string alphabet = "[]{}\",:0123456789-+.eEtrufalsn \t\r\n\\u\x01\x80\xC3\xFF";
    for (int round = 0; round < 20000; ++round) {
        // Lengths run from 0 to 39, so the empty text is tried too.
        std::string text(rng() % 40, ' ');
        for (char& c : text) c = alphabet[rng() % alphabet.size()];
        check(text);
        if (HasFatalFailure()) return;
    }
}

TEST(JsonFuzz, DeepAndLongInputsFailCleanly) {
    // The text of quotes fails early rather than by depth: after `[""` comes another quote where a
    // comma or `]` is due.
    for (const std::string& text : {std::string(100'000, '['), std::string(100'000, '{'),
                                    std::string(100'000, ']'), "[" + std::string(100'000, '"'),
                                    std::string(50'000, '[') + std::string(50'000, ']')}) {
        auto result = parse_json(text);
        EXPECT_FALSE(result.has_value());
    }
    std::string nested_objects;
    for (int i = 0; i < 100'000; ++i) nested_objects += "{\"a\":[";
    // Each 6-byte piece opens two levels, so level 128 is the `[` that ends piece 64, at column 64
    // * 6 = 384.
    EXPECT_EQ(parse_json(nested_objects).error().message(), "recursion limit exceeded at line 1 column 384");
}

}  // namespace
}  // namespace cedar
