#include "common/utf8.h"

#include <gtest/gtest.h>

using namespace cedar;

TEST(Utf8, ValidatesAndReplacesMaximalInvalidSubparts) {
    struct Case {
        std::string input;
        bool valid;
        std::string lossy;
    };
    const std::string r = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"", true, ""},
        {"plain", true, "plain"},
        {"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80", true, "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80"},
        {"a\xFF" "b", false, "a" + r + "b"},
        {"\xC0\xAF", false, r + r},                    // overlong lead bytes are single errors
        {"\xED\xA0\x80", false, r + r + r},            // surrogate
        {"\xF0\x9F\x98", false, r},                    // truncated 4-byte sequence is one error
        {"\xE4\xB8" "x", false, r + "x"},
        {"\xF4\x90\x80\x80", false, r + r + r + r},    // beyond U+10FFFF
        {"\x80", false, r},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.input), c.valid) << c.input;
        EXPECT_EQ(lossy_utf8(c.input), c.lossy) << c.input;
    }
}

TEST(Utf8, PathWithBadBytesBecomesText) {
    std::filesystem::path path(std::string("/tmp/a\xFFz.png"));
    EXPECT_EQ(path_to_text(path), "/tmp/a\xEF\xBF\xBDz.png");
}

TEST(TrimWhiteSpace, TrimsUnicodeSpaceOnlyAtTheEnds) {
    EXPECT_EQ(trim_white_space(" \t a b \n"), "a b");
    EXPECT_EQ(trim_white_space("\xe2\x80\x83x\xe2\x80\xa8"), "x");  // em space, line separator
    EXPECT_EQ(trim_white_space("   "), "");
    EXPECT_EQ(trim_white_space("\xc3\xa9"), "\xc3\xa9");
    EXPECT_EQ(trim_white_space("x\x80"), "x\x80");  // a stray continuation byte is not space
    EXPECT_EQ(trim_white_space("\xc2\x20x"), "\xc2\x20x");  // no no-break space: the pair is not UTF-8
}
