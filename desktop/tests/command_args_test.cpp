/*
 * Feeds JSON argument objects to the typed readers of single commands and checks either the values
 * read or the exact error text. A reader's result holds the record or one error, which names the
 * argument or key and the command. Most cases parse their JSON directly; the last test sends it
 * through webview::parse_call, since repeated keys have to survive the bridge's own parsing to be
 * refused. The tables build their rows first and compare afterwards, so a changed wording shows up
 * as a plain string difference.
 */
#include "desktop/command_args.h"

#include <gtest/gtest.h>

#include "desktop/webview/router.h"

namespace cedar {
namespace {

// The text must be valid JSON: value() is taken unchecked, so a malformed literal is a mistake in
// the test and not a case it covers.
Json args(std::string_view text) { return parse_json(text).value(); }

// The accepted range ends at 4294967295, which is 2^32 - 1; one more, or -1, is an integer of the
// wrong value. A number written with a point or exponent is the wrong type even when whole, so
// 1024.0 is refused and 1e3 is reported as `1000.0`. The last row has two faults and shows that
// the missing `instruction` is reported ahead of the bad `maxSize`.
TEST(CommandArgs, MaxSizeIsAnUnsignedIntegerOrNone) {
    struct Case {
        std::string_view json;
        // Compared in accepted rows alone. An absent key and null both give nullopt, while 0 stays
        // a real value and does not turn into "no limit given".
        std::optional<uint32_t> size;
        // An empty text marks a row that must be accepted.
        std::string_view error;
    } cases[] = {
        {R"({"instruction":"x"})", std::nullopt, ""},
        {R"({"instruction":"x","maxSize":null})", std::nullopt, ""},
        {R"({"instruction":"x","maxSize":0})", 0u, ""},
        {R"({"instruction":"x","maxSize":4294967295})", 4294967295u, ""},
        {R"({"instruction":"x","maxSize":4294967296})", {},
         "invalid args `maxSize` for command `run_edit`: invalid value: integer `4294967296`, expected u32"},
        {R"({"instruction":"x","maxSize":-1})", {},
         "invalid args `maxSize` for command `run_edit`: invalid value: integer `-1`, expected u32"},
        {R"({"instruction":"x","maxSize":1024.5})", {},
         "invalid args `maxSize` for command `run_edit`: invalid type: floating point `1024.5`, expected u32"},
        {R"({"instruction":"x","maxSize":1024.0})", {},
         "invalid args `maxSize` for command `run_edit`: invalid type: floating point `1024.0`, expected u32"},
        {R"({"instruction":"x","maxSize":1e3})", {},
         "invalid args `maxSize` for command `run_edit`: invalid type: floating point `1000.0`, expected u32"},
        {R"({"instruction":"x","maxSize":"1024"})", {},
         "invalid args `maxSize` for command `run_edit`: invalid type: string \"1024\", expected u32"},
        {R"({"instruction":"x","maxSize":true})", {},
         "invalid args `maxSize` for command `run_edit`: invalid type: boolean `true`, expected u32"},
        {R"({"maxSize":-1})", {}, "command run_edit missing required key instruction"},
    };
    for (const Case& c : cases) {
        auto read = read_run_edit_args(args(c.json));
        if (c.error.empty()) {
            // ASSERT leaves the test at the first wrong row, because the next line reads through
            // the result and needs it to hold a record.
            ASSERT_TRUE(read) << c.json << ": " << read.error().message();
            EXPECT_EQ(read->max_size, c.size) << c.json;
        } else {
            ASSERT_FALSE(read) << c.json;
            EXPECT_EQ(read.error().message(), c.error) << c.json;
        }
    }
}

TEST(CommandArgs, ReadInTableOrderByExactKey) {
    // The first bad argument in table order is the one reported.
    EXPECT_EQ(read_run_batch_args(args(R"({"instruction":1})")).error().message(),
              "command run_batch missing required key paths");
    // Two faults again: `maxSize` is -1 and `outDir` is absent. The reader stops at `maxSize`, so
    // that argument comes before `outDir` in the table.
    EXPECT_EQ(read_run_batch_args(args(R"({"paths":["a"],"instruction":"x","maxSize":-1})")).error().message(),
              "invalid args `maxSize` for command `run_batch`: invalid value: integer `-1`, expected u32");
    // Keys match by exact case, so `outdir` is just an unknown key and `outDir` counts as missing.
    EXPECT_EQ(read_run_batch_args(args(R"({"paths":["a"],"instruction":"x","outdir":"/o"})")).error().message(),
              "command run_batch missing required key outDir");
    // The text "true" is not converted to a boolean.
    EXPECT_EQ(read_set_onboarded_args(args(R"({"on":"true"})")).error().message(),
              "invalid args `on` for command `set_onboarded`: invalid type: string \"true\", expected a boolean");
    // Arguments that are an array hold no keys, so the first required key is reported missing;
    // there is no separate error for the wrong container.
    EXPECT_EQ(read_open_image_args(args(R"(["/a.png"])")).error().message(),
              "command open_image missing required key path");
    // A fault inside the record is reported under the argument `new`; the field `analytics` is not
    // named.
    EXPECT_EQ(read_set_settings_args(args(R"({"new":{"analytics":"false"}})")).error().message(),
              "invalid args `new` for command `set_settings`: invalid type: string \"false\", expected a boolean");
    // An empty `paths` list passes the reader, which leaves the unknown kind as the fault to
    // report.
    EXPECT_EQ(read_run_tools_args(args(R"({"paths":[],"ops":[{"kind":"blur"}],"output":{}})")).error().message(),
              "invalid args `ops` for command `run_tools`: unknown variant `blur`, expected one of `straighten`, "
              "`trim`, `crop`, `resize`, `upscale`, `shadow`, `background`, `watermark`, `adjust`, `rotate`");
    // Accepted although `maxSize` is absent and `extra` is unknown: the first is optional and the
    // second is ignored.
    auto batch = read_run_batch_args(args(R"({"paths":["a","b"],"instruction":"x","outDir":"/o","extra":1})"));
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->paths.size(), 2u);
    EXPECT_EQ(batch->out_dir, "/o");
}

TEST(CommandArgs, PathsHoldingANulAreRefused) {
    const std::string nul = "the path contains a NUL character";
    // Generic because each reader returns its own record type. Success becomes the word
    // "accepted", so a row let through by mistake fails as a text mismatch, and error() is never
    // asked of a success.
    auto error = [](const auto& result) { return result ? std::string("accepted") : result.error().message(); };
    // The readers run while this array is being filled; the loop below merely compares the stored
    // texts.
    const struct {
        std::string message, expected;
    } cases[] = {
        {error(read_open_image_args(args(R"({"path":"/a.png\u0000.txt"})"))),
         "invalid args `path` for command `open_image`: " + nul},
        {error(read_save_image_args(args(R"({"dest":"/newfile.txt\u0000.png"})"))),
         "invalid args `dest` for command `save_image`: " + nul},
        {error(read_run_batch_args(args(R"({"paths":["a","b\u0000"],"instruction":"x","outDir":"/o"})"))),
         "invalid args `paths` for command `run_batch`: " + nul},
        {error(read_run_batch_args(args(R"({"paths":["a"],"instruction":"x","outDir":"/o\u0000/p"})"))),
         "invalid args `outDir` for command `run_batch`: " + nul},
        {error(read_run_tools_args(args(R"({"paths":["\u0000"],"ops":[],"output":{}})"))),
         "invalid args `paths` for command `run_tools`: " + nul},
        {error(read_run_tools_args(args(R"({"paths":["a"],"ops":[],"output":{"dest":"/o\u0000.png"}})"))),
         "invalid args `output` for command `run_tools`: " + nul},
        {error(read_preview_tools_args(args(R"({"path":"a\u0000","ops":[]})"))),
         "invalid args `path` for command `preview_tools`: " + nul},
        {error(read_open_folder_args(args(R"({"path":"/tmp\u0000"})"))),
         "invalid args `path` for command `open_folder`: " + nul},
    };
    for (const auto& c : cases) EXPECT_EQ(c.message, c.expected);
    // The same shape without the NUL is accepted, which ties the refusals above to that character
    // and not to the form of the arguments.
    EXPECT_TRUE(read_run_tools_args(args(R"({"paths":["a"],"ops":[],"output":{"dest":"/o.png"}})")));
}

// Values read before a later argument is refused are freed (the sanitizer build's leak
// check fails otherwise); texts longer than a string's inline buffer live on the heap.
TEST(CommandArgs, ARefusedCallFreesWhatItReadBefore) {
    // Goes into `instruction` in the first row and `path` in the second. Both are read before the
    // argument that fails, so a heap string is already held when the reader gives up.
    const std::string long_text(100, 'x');
    const struct {
        std::string message, expected;
    } cases[] = {
        {read_run_edit_args(args(R"({"instruction":")" + long_text + R"(","maxSize":-1})")).error().message(),
         "invalid args `maxSize` for command `run_edit`: invalid value: integer `-1`, expected u32"},
        {read_preview_tools_args(args(R"({"path":"/)" + long_text + R"(.png","ops":[{"kind":"blur"}]})")).error().message(),
         "invalid args `ops` for command `preview_tools`: unknown variant `blur`, expected one of `straighten`, "
         "`trim`, `crop`, `resize`, `upscale`, `shadow`, `background`, `watermark`, `adjust`, `rotate`"},
    };
    // The exact text matters here too: it shows that the later argument caused the refusal, so the
    // long string had been read by then.
    for (const auto& c : cases) EXPECT_EQ(c.message, c.expected);
}

// Through the bridge's own reading of the page's message, as a call arrives.
TEST(CommandArgs, OpsOutputAndSettingsRefuseARepeatedKeyWhereOtherArgumentsTakeTheLast) {
    // Splices the arguments into the message as raw text, so both copies of a repeated key reach
    // the parser. They must therefore be one complete JSON value, and the command name must need
    // no escaping.
    auto call = [](std::string_view command, std::string_view arguments) {
        return webview::parse_call(std::string(R"({"cmd":")") + std::string(command) + R"(","args":)" +
                                   std::string(arguments) + "}")
            .value()
            .args;
    };
    auto error = [](const auto& result) { return result ? std::string("accepted") : result.error().message(); };
    // A repeat is refused at every depth tried here: in a later op of the list, in `output` and in
    // its nested `vector`. Equal values do not excuse it, as `degrees` 90 twice shows. It also
    // wins over a type fault: `analytics` given as 1 and then false is reported as a duplicate,
    // not as a bad boolean. In the first accepted row the unknown kind `x` does no harm, because
    // the later, empty `ops` replaces it before the ops are read.
    const struct {
        std::string message, expected;
    } cases[] = {
        {error(read_run_tools_args(call("run_tools", R"({"paths":[],"ops":[{"kind":"trim","tolerance":1,"tolerance":2}],"output":{}})"))),
         "invalid args `ops` for command `run_tools`: duplicate field `tolerance`"},
        {error(read_run_tools_args(call("run_tools", R"({"paths":[],"ops":[{"kind":"trim"},{"kind":"trim","kind":"crop"}],"output":{}})"))),
         "invalid args `ops` for command `run_tools`: duplicate field `kind`"},
        {error(read_run_tools_args(call("run_tools", R"({"paths":[],"ops":[],"output":{"format":"png","format":"svg"}})"))),
         "invalid args `output` for command `run_tools`: duplicate field `format`"},
        {error(read_run_tools_args(call("run_tools", R"({"paths":[],"ops":[],"output":{"vector":{"mode":"bw","mode":"color"}}})"))),
         "invalid args `output` for command `run_tools`: duplicate field `mode`"},
        {error(read_preview_tools_args(call("preview_tools", R"({"path":"a","ops":[{"kind":"rotate","degrees":90,"degrees":90}]})"))),
         "invalid args `ops` for command `preview_tools`: duplicate field `degrees`"},
        // A settings record refuses its own keys repeated, as settings.json does.
        {error(read_set_settings_args(call("set_settings", R"({"new":{"analytics":1,"analytics":false}})"))),
         "invalid args `new` for command `set_settings`: duplicate field `analytics`"},
        {error(read_set_settings_args(call("set_settings", R"({"new":{"tier":"int8","gpu":null,"tier":"int8"}})"))),
         "invalid args `new` for command `set_settings`: duplicate field `tier`"},
        // ... also behind a repeated key of no record of ours, which is skipped.
        {error(read_set_settings_args(call("set_settings", R"({"new":{"x":1,"x":2,"analytics":true,"analytics":false}})"))),
         "invalid args `new` for command `set_settings`: duplicate field `analytics`"},
        // The arguments themselves, unknown keys of a record and the other commands keep the last value.
        {error(read_run_tools_args(call("run_tools", R"({"paths":[],"ops":[{"kind":"x"}],"ops":[],"output":{}})"))), "accepted"},
        {error(read_set_settings_args(call("set_settings", R"({"new":{"extra":1,"extra":[2]}})"))), "accepted"},
        {error(read_set_settings_args(call("set_settings", R"({"new":{"tier":"a"},"new":{"tier":"b"}})"))), "accepted"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.message, c.expected);
}

}  // namespace
}  // namespace cedar
