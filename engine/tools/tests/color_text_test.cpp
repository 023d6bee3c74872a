/*
 * Holds parse_color_text to the colours it reads and to the wording of its refusals. Both tests
 * walk a table of texts: outer spaces, a doubled # and letter case make no difference, six digits
 * mean alpha 255, and eight carry their own alpha.
 */
#include <gtest/gtest.h>

#include "engine/tools/color_text.h"

namespace cedar {
namespace {

struct ColorCase {
    const char* text;
    Color expected;
};

TEST(ParseColorText, AcceptsTheColourForms) {
    const ColorCase cases[] = {
        {"#FF8000", {255, 128, 0, 255}},
        {" ##ff800080 ", {255, 128, 0, 128}},
        {"ffffff", {255, 255, 255, 255}},
        {"  #0a0B0c  ", {10, 11, 12, 255}},
        {"#ff000080", {255, 0, 0, 128}},
        {"\xe3\x80\x80#000000\xc2\xa0", {0, 0, 0, 255}},  // ideographic and no-break spaces
    };
    for (const ColorCase& c : cases) {
        Result<Color> color = parse_color_text(c.text);
        ASSERT_TRUE(color.has_value()) << c.text;
        EXPECT_EQ(*color, c.expected) << c.text;
    }
}

struct ColorErrorCase {
    const char* text;
    const char* message;
};

// A text of the wrong length gets the hint in brackets, while six bytes with a bad digit do not.
// Length counts bytes: 0, the two bytes of the accented letter and 000 make six.
TEST(ParseColorText, RefusesWithTheTextAsReceived) {
    const ColorErrorCase cases[] = {
        {"#fff", "bad colour #fff (use #rrggbb)"},
        {"", "bad colour  (use #rrggbb)"},
        {"#", "bad colour # (use #rrggbb)"},
        {"# 000000", "bad colour # 000000 (use #rrggbb)"},
        {"#12345g", "bad colour #12345g"},
        {" #12345g ", "bad colour  #12345g "},
        {"#0\xc3\xa9" "000", "bad colour #0\xc3\xa9" "000"},  // a pair boundary inside a character
    };
    for (const ColorErrorCase& c : cases) {
        Result<Color> color = parse_color_text(c.text);
        ASSERT_FALSE(color.has_value()) << c.text;
        EXPECT_EQ(color.error().to_string(), c.message);
    }
}

}  // namespace
}  // namespace cedar
