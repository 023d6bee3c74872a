/*
 * Checks that path_from_text keeps ordinary and empty text unchanged and refuses a NUL wherever it
 * stands.
 */
#include "platform/path_text.h"

#include <gtest/gtest.h>

#include <string>

namespace cedar {
namespace {

using namespace std::string_literals;

TEST(PathFromText, KeepsTheTextAndRefusesANul) {
    for (std::string text : {"a.png"s, "/tmp/é x/b.webp"s, ""s}) EXPECT_EQ(path_from_text(text)->native(), text);
    // The s suffix keeps the full length; a plain literal would end at its NUL.
    for (std::string text : {"newfile.txt\0.png"s, "\0"s, "a\0"s}) {
        auto path = path_from_text(text);
        ASSERT_FALSE(path) << text.size();
        EXPECT_EQ(path.error().message(), "the path contains a NUL character");
    }
}

}  // namespace
}  // namespace cedar
