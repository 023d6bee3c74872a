/*
 * Checks how the page's JSON becomes typed dialog options or an error message, and how a typed
 * save path gains an extension from the filters.
 */
#include "desktop/webview/plugins/dialog.h"

#include <gtest/gtest.h>

namespace cedar::webview {
namespace {

TEST(DialogOptions, ReadsThePagesOptions) {
    auto options = read_dialog_options(parse_json(R"({"multiple":true,"filters":[{"name":"Images",
        "extensions":["png","jpg"]}],"title":"Add","unknown":1})").value());
    // The unknown key is skipped rather than refused, and directory, which the page left out,
    // reads as false.
    ASSERT_TRUE(options);
    EXPECT_TRUE(options->multiple);
    EXPECT_FALSE(options->directory);
    EXPECT_EQ(options->title, "Add");
    ASSERT_EQ(options->filters.size(), 1u);
    EXPECT_EQ(options->filters[0].extensions, (std::vector<std::string>{"png", "jpg"}));
    EXPECT_EQ(read_dialog_options(parse_json(R"({"directory":"yes"})").value()).error().message(),
              "invalid type: string \"yes\", expected a boolean");
    EXPECT_EQ(read_dialog_options(parse_json(R"({"filters":[{"name":"x"}]})").value()).error().message(),
              "missing field `extensions`");
}

// A dot in a folder name does not count as an extension, so /out/v1.2/result still becomes
// /out/v1.2/result.png. The pattern * names no extension and adds nothing, as does an empty filter
// list.
TEST(DialogOptions, SaveAddsTheFirstFiltersExtensionOnlyWhenNoneWasTyped) {
    std::vector<FileFilter> png{{"PNG", {"png"}}, {"JPEG", {"jpg"}}};
    struct Case {
        std::string typed;
        std::vector<FileFilter> filters;
        std::string saved;
    } cases[] = {
        {"/out/result", png, "/out/result.png"},
        {"/out/result.jpg", png, "/out/result.jpg"},
        {"/out/result.PNG", png, "/out/result.PNG"},
        {"/out/v1.2/result", png, "/out/v1.2/result.png"},
        {"/out/result", {}, "/out/result"},
        {"/out/result", {{"All", {"*"}}}, "/out/result"},
    };
    for (const Case& c : cases) EXPECT_EQ(with_default_extension(c.typed, c.filters), c.saved) << c.typed;
}

}  // namespace
}  // namespace cedar::webview
