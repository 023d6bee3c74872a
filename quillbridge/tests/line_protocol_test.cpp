// Raw lines in, whole reply lines out, byte for byte, through the real loop in a test server
// whose tools echo what reached them.
#include <gtest/gtest.h>

#include <string>

#include "engine/image/image.h"
#include "platform/tests/temp_dir.h"
#include "quillbridge/tests/run_program.h"

namespace cedar::testing {
namespace {

// `id` and `result` are JSON texts pasted in as they are, so a string id must bring its own
// quotes. Keys stand in alphabetical order because replies are compared byte for byte.
std::string result_line(const std::string& id, const std::string& result) {
    return R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":)" + result + "}\n";
}

// The message is not escaped here; a caller whose text contains quotes must pass it already
// escaped.
std::string error_line(const std::string& id, int code, const std::string& message) {
    return R"({"error":{"code":)" + std::to_string(code) + R"(,"message":")" + message + R"("},"id":)" + id +
           R"(,"jsonrpc":"2.0"})" + "\n";
}

// The line feed is left to the caller, so that rows can end the line with a carriage return as
// well, or with nothing.
std::string ping_line(const std::string& id) { return R"({"id":)" + id + R"(,"method":"ping"})"; }

// `extra_params` is either empty or starts with a comma, because it follows the name member
// directly.
std::string echo_call(const std::string& id, const std::string& extra_params) {
    return R"({"id":)" + id + R"(,"method":"tools/call","params":{"name":"echo")" + extra_params + "}}";
}

// The tool's text is itself JSON carried inside a JSON string, so its quotes arrive with
// backslashes and must be given that way.
std::string echo_result(const std::string& id, const std::string& escaped_text, bool is_error = false) {
    return result_line(id, R"({"content":[{"text":")" + escaped_text + R"(","type":"text"}],"isError":)" +
                               (is_error ? "true" : "false") + "}");
}

// %V marks the place of the version, the one part of this reply that depends on the request.
const std::string kInitializeResult =
    R"({"capabilities":{"tools":{"listChanged":false}},"instructions":"Test server.","protocolVersion":"%V","serverInfo":{"name":"echo-server","version":"1.2.3"}})";

std::string initialize_result(const std::string& version) {
    std::string text = kInitializeResult;
    text.replace(text.find("%V"), 2, version);
    return text;
}

// `input` is everything the program reads from standard input, and `expected` everything it may
// write to standard output.
struct LineCase {
    const char* name;
    std::string input;
    std::string expected;
};

// Failures then show the row's name and not its bytes, which for the depth rows could run to a
// hundred thousand.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class EchoServerLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(EchoServerLines, AnswersExactly) {
    const LineCase& c = GetParam();
    // Each row starts a new process, so the echo tool's call counter begins at 1 every time. An
    // exit code of 0 is required even of rows that end in an error reply or at invalid input.
    ProgramRun run = run_program(ECHO_SERVER_PATH, c.input);
    EXPECT_EQ(run.out, c.expected);
    EXPECT_EQ(run.exit_code, 0) << run.err;
}

const std::string kPing2 = ping_line("2") + "\n";
const std::string kPong2 = result_line("2", "{}");

// Silence alone could also mean that the server had stopped. The ping added here must still be
// answered, which shows that the earlier lines were skipped and the loop went on.
std::string then_ping2(std::string lines) { return lines + kPing2; }

INSTANTIATE_TEST_SUITE_P(Ids, EchoServerLines, ::testing::Values(
    LineCase{"unsigned", ping_line("1") + "\n", result_line("1", "{}")},
    LineCase{"negative", ping_line("-7") + "\n", result_line("-7", "{}")},
    LineCase{"u64_max", ping_line("18446744073709551615") + "\n", result_line("18446744073709551615", "{}")},
    LineCase{"i64_min", ping_line("-9223372036854775808") + "\n", result_line("-9223372036854775808", "{}")},
    LineCase{"exponent_becomes_double", ping_line("1e2") + "\n", result_line("100.0", "{}")},
    LineCase{"fraction_stays_double", ping_line("1.0") + "\n", result_line("1.0", "{}")},
    LineCase{"small_double", ping_line("2.5e-3") + "\n", result_line("0.0025", "{}")},
    LineCase{"string", ping_line(R"("abc")") + "\n", result_line(R"("abc")", "{}")},
    LineCase{"empty_string", ping_line(R"("")") + "\n", result_line(R"("")", "{}")},
    LineCase{"string_escapes", ping_line(R"("\u00e9\n\t\"\\\/\u0001\u001F\u2028\b\f\r\u007f")") + "\n",
             result_line("\"\xC3\xA9\\n\\t\\\"\\\\/\\u0001\\u001f\xE2\x80\xA8\\b\\f\\r\x7F\"", "{}")},
    LineCase{"nul_in_string", ping_line(R"("a\u0000b")") + "\n", result_line(R"("a\u0000b")", "{}")},
    LineCase{"true", ping_line("true") + "\n", result_line("true", "{}")},
    LineCase{"false", ping_line("false") + "\n", result_line("false", "{}")},
    LineCase{"array", ping_line(R"([1,"a",null,{"z":1,"a":2}])") + "\n",
             result_line(R"([1,"a",null,{"a":2,"z":1}])", "{}")},
    LineCase{"object_in_key_order", ping_line(R"({ "b" : 1, "a" : [] })") + "\n", result_line(R"({"a":[],"b":1})", "{}")},
    LineCase{"empty_object", ping_line("{}") + "\n", result_line("{}", "{}")},
    LineCase{"jsonrpc_not_checked", R"({"jsonrpc":"1.0","id":3,"method":"ping"})" "\n", result_line("3", "{}")}));

// Params of the wrong shape never fail an initialize request; they only bring back the default
// version. Method names are compared exactly, so "Ping" is unknown, and a missing or non-string
// method is reported with an empty name. The last row shows that requests are answered whether or
// not initialize has come first.
INSTANTIATE_TEST_SUITE_P(Methods, EchoServerLines, ::testing::Values(
    LineCase{"initialize_without_params", R"({"id":1,"method":"initialize"})" "\n",
             result_line("1", initialize_result("2025-06-18"))},
    LineCase{"initialize_params_null", R"({"id":1,"method":"initialize","params":null})" "\n",
             result_line("1", initialize_result("2025-06-18"))},
    LineCase{"initialize_echoes_version", R"({"id":1,"method":"initialize","params":{"protocolVersion":"1999-01-01"}})" "\n",
             result_line("1", initialize_result("1999-01-01"))},
    LineCase{"initialize_version_number", R"({"id":1,"method":"initialize","params":{"protocolVersion":20250618}})" "\n",
             result_line("1", initialize_result("2025-06-18"))},
    LineCase{"initialize_params_array", R"({"id":1,"method":"initialize","params":["2024-11-05"]})" "\n",
             result_line("1", initialize_result("2025-06-18"))},
    LineCase{"tools_list", R"({"id":1,"method":"tools/list"})" "\n",
             result_line("1", R"({"tools":[{"description":"Echoes its arguments.","inputSchema":{"type":"object"},"name":"echo"},{"description":"Fails with its arguments.","inputSchema":{},"name":"fail"}]})")},
    LineCase{"prompts_list", R"({"id":1,"method":"prompts/list"})" "\n", result_line("1", R"({"prompts":[]})")},
    LineCase{"resources_list", R"({"id":1,"method":"resources/list"})" "\n", result_line("1", R"({"resources":[]})")},
    LineCase{"only_an_id", R"({"id":1})" "\n", error_line("1", -32601, "method not found: ")},
    LineCase{"method_not_a_string", R"({"id":1,"method":7})" "\n", error_line("1", -32601, "method not found: ")},
    LineCase{"Ping", R"({"id":1,"method":"Ping"})" "\n", error_line("1", -32601, "method not found: Ping")},
    LineCase{"PING", R"({"id":"x","method":"PING"})" "\n", error_line(R"("x")", -32601, "method not found: PING")},
    LineCase{"unknown_method_text_escaped", R"({"id":1,"method":"a\"b"})" "\n",
             error_line("1", -32601, R"(method not found: a\"b)")},
    LineCase{"answers_before_and_after_initialize",
             kPing2 + R"({"id":1,"method":"initialize"})" "\n" + kPing2,
             kPong2 + result_line("1", initialize_result("2025-06-18")) + kPong2}));

// A name that is not listed gives a JSON-RPC error, whereas a listed tool that fails gives a
// result with isError true. The call number inside the echoed text shows how often the handler
// ran: after a call without an id, or with a null one, the next call is still number 1, so the
// silent request never reached the tool.
INSTANTIATE_TEST_SUITE_P(ToolCalls, EchoServerLines, ::testing::Values(
    LineCase{"without_params", R"({"id":1,"method":"tools/call"})" "\n", error_line("1", -32602, "unknown tool: ")},
    LineCase{"params_not_object", R"({"id":1,"method":"tools/call","params":["echo"]})" "\n",
             error_line("1", -32602, "unknown tool: ")},
    LineCase{"name_not_string", R"({"id":1,"method":"tools/call","params":{"name":1}})" "\n",
             error_line("1", -32602, "unknown tool: ")},
    LineCase{"unknown_tool", R"({"id":[2],"method":"tools/call","params":{"name":"nope"}})" "\n",
             error_line("[2]", -32602, "unknown tool: nope")},
    LineCase{"name_case_sensitive", R"({"id":1,"method":"tools/call","params":{"name":"Echo"}})" "\n",
             error_line("1", -32602, "unknown tool: Echo")},
    LineCase{"arguments_missing_become_empty_object", echo_call("1", "") + "\n",
             echo_result("1", R"({\"arguments\":{},\"call\":1,\"name\":\"echo\"})")},
    LineCase{"arguments_null_stay_null", echo_call("1", R"(,"arguments":null)") + "\n",
             echo_result("1", R"({\"arguments\":null,\"call\":1,\"name\":\"echo\"})")},
    LineCase{"arguments_of_any_type", echo_call("1", R"(,"arguments":[1,"x"])") + "\n",
             echo_result("1", R"({\"arguments\":[1,\"x\"],\"call\":1,\"name\":\"echo\"})")},
    LineCase{"error_outcome_is_a_result", R"({"id":1,"method":"tools/call","params":{"name":"fail","arguments":{"k":2}}})" "\n",
             echo_result("1", R"({\"arguments\":{\"k\":2},\"call\":1,\"name\":\"fail\"})", true)},
    LineCase{"handler_state_lasts", echo_call("1", "") + "\n" + echo_call("2", "") + "\n",
             echo_result("1", R"({\"arguments\":{},\"call\":1,\"name\":\"echo\"})") +
                 echo_result("2", R"({\"arguments\":{},\"call\":2,\"name\":\"echo\"})")},
    LineCase{"notification_runs_no_tool", R"({"method":"tools/call","params":{"name":"echo"}})" "\n" + echo_call("5", "") + "\n",
             echo_result("5", R"({\"arguments\":{},\"call\":1,\"name\":\"echo\"})")},
    LineCase{"null_id_runs_no_tool", R"({"id":null,"method":"tools/call","params":{"name":"echo"}})" "\n" + echo_call("5", "") + "\n",
             echo_result("5", R"({\"arguments\":{},\"call\":1,\"name\":\"echo\"})")}));

// In all but the last row the pong is the whole output. The line "\r\n" counts as empty because
// the reader removes the carriage return, and the batch gets no reply although its elements carry
// ids. The multi-byte sequences are white space outside ASCII, which a test for spaces and tabs
// alone would pass on to the parser and turn into an error reply.
INSTANTIATE_TEST_SUITE_P(Ignored, EchoServerLines, ::testing::Values(
    LineCase{"notification", then_ping2(R"({"method":"ping"})" "\n"), kPong2},
    LineCase{"null_id", then_ping2(R"({"id":null,"method":"ping"})" "\n"), kPong2},
    LineCase{"batch", then_ping2(R"([{"id":1,"method":"ping"},{"id":3,"method":"ping"}])" "\n"), kPong2},
    LineCase{"bare_values", then_ping2("\"text\"\n42\ntrue\nnull\n[]\n"), kPong2},
    LineCase{"empty_and_blank_lines", then_ping2("\n   \n\t\n\r\n"), kPong2},
    LineCase{"unicode_white_space", then_ping2("\xC2\xA0\n\xE3\x80\x80\xE2\x80\xA8\n\x0B\x0C\xC2\x85\n"), kPong2},
    LineCase{"empty_input", "", ""}));

// The reader takes away the line feed and one carriage return; in the third row a space and
// another carriage return remain, which JSON accepts as white space. The last three rows hold
// bytes that are not valid UTF-8. They end the input without an error reply, so the ping that
// follows them is never answered.
INSTANTIATE_TEST_SUITE_P(Lines, EchoServerLines, ::testing::Values(
    LineCase{"crlf", ping_line("1") + "\r\n" + ping_line("2") + "\r\n", result_line("1", "{}") + kPong2},
    LineCase{"last_line_without_feed", ping_line("1") + "\n" + ping_line("2"), result_line("1", "{}") + kPong2},
    LineCase{"surrounding_json_white_space", " \t" + ping_line("1") + " \r\r\n", result_line("1", "{}")},
    LineCase{"invalid_utf8_ends_input", ping_line("1") + "\n\xFF\n" + kPing2, result_line("1", "{}")},
    LineCase{"invalid_utf8_in_string_ends_input", "{\"id\":\"\xC3\x28\",\"method\":\"ping\"}\n" + kPing2, ""},
    LineCase{"encoded_surrogate_ends_input", "{\"id\":\"\xED\xA0\x80\"}\n" + kPing2, ""}));

// The id is null because a text that does not parse yields none. Columns count from 1: in `{} x`
// the stray letter is the fourth character, and in `{1:2}` the bad key is the second. Input that
// ends too early is reported at the last character read, so a lone brace gives column 1.
INSTANTIATE_TEST_SUITE_P(ParseErrors, EchoServerLines, ::testing::Values(
    LineCase{"trailing_word", "{} x\n" + kPing2,
             error_line("null", -32700, "parse error: trailing characters at line 1 column 4") + kPong2},
    LineCase{"lone_brace", "{\n", error_line("null", -32700, "parse error: EOF while parsing an object at line 1 column 1")},
    LineCase{"not_a_value", "x\n", error_line("null", -32700, "parse error: expected value at line 1 column 1")},
    LineCase{"zero_width_space_is_not_blank", "\xE2\x80\x8B\n",
             error_line("null", -32700, "parse error: expected value at line 1 column 1")},
    LineCase{"key_not_a_string", "{1:2}\n", error_line("null", -32700, "parse error: key must be a string at line 1 column 2")},
    LineCase{"invalid_escape", "\"\\q\"\n", error_line("null", -32700, "parse error: invalid escape at line 1 column 3")}));

// For example, nested(2) is `[[]]`: the innermost array is empty.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The request object is a level of its own, so an id nested 126 deep makes 127 levels, which is
// still answered. At 128 the parser refuses at the bracket that goes too deep, hence column 128. A
// hundred thousand brackets stop at that same column, so the length of hostile nesting makes no
// difference to the answer.
INSTANTIATE_TEST_SUITE_P(Depth, EchoServerLines, ::testing::Values(
    LineCase{"depth_127_answered", R"({"id":)" + nested(126) + R"(,"method":"ping"})" "\n", result_line(nested(126), "{}")},
    LineCase{"depth_128_refused", nested(128) + "\n" + kPing2,
             error_line("null", -32700, "parse error: recursion limit exceeded at line 1 column 128") + kPong2},
    LineCase{"hundred_thousand_brackets", std::string(100'000, '[') + "\n" + kPing2,
             error_line("null", -32700, "parse error: recursion limit exceeded at line 1 column 128") + kPong2}));

TEST(EchoServer, LineLongerThanAnyReadIsOneLine) {
    // Three million characters are meant to exceed what a single read delivers, so the reader has
    // to join many pieces before it finds the line feed.
    std::string id = "\"" + std::string(3'000'000, 'q') + "\"";
    ProgramRun run = run_program(ECHO_SERVER_PATH, ping_line(id) + "\n" + kPing2);
    // Comparing inside EXPECT_TRUE keeps a failure from printing both huge strings.
    EXPECT_TRUE(run.out == result_line(id, "{}") + kPong2);
}

TEST(EchoServer, StrayPrintsGoToStandardErrorNotTheProtocol) {
    // The tool prints through printf, through iostream and with a bare write to descriptor 1
    // before it answers. The exact comparison shows that none of it mixes with the reply.
    ProgramRun run = run_program(ECHO_SERVER_PATH, echo_call("1", "") + "\n");
    EXPECT_EQ(run.out, echo_result("1", R"({\"arguments\":{},\"call\":1,\"name\":\"echo\"})"));
    // Searching for each text, and not comparing the whole, leaves room for other output on
    // standard error.
    EXPECT_NE(run.err.find("printf noise\n"), std::string::npos);
    EXPECT_NE(run.err.find("iostream noise\n"), std::string::npos);
    EXPECT_NE(run.err.find("raw noise\n"), std::string::npos);
}

TEST(EchoServer, KeepsReadingWhenNobodyReadsTheReplies) {
    std::string input;
    // Many calls are sent so that the loop has to survive one failed reply after another, not just
    // the first.
    for (int i = 0; i < 200; ++i) input += echo_call(std::to_string(i), "") + "\n";
    RunOptions options;
    options.stdout_closed = true;
    ProgramRun run = run_program(ECHO_SERVER_PATH, input, options);
    // A clean exit needs two things to hold: SIGPIPE is ignored, so a failed write does not kill
    // the process, and the writer gives up on the line without ending the loop.
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err.find("\"call\""), std::string::npos);
}

TEST(EchoServer, EndsQuietlyWithoutStandardInput) {
    RunOptions options;
    // The first read then has nothing to read from; the reader yields no line, run_server returns
    // and the program ends normally.
    options.stdin_missing = true;
    ProgramRun run = run_program(ECHO_SERVER_PATH, "", options);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.exit_code, 0);
}

// The real program's own texts, with a model folder that does not exist.
class QuillbridgeLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(QuillbridgeLines, AnswersExactly) {
    const LineCase& c = GetParam();
    TempDir dir;
    RunOptions options;
    // The folder is never created, and the variable takes precedence over an installed copy, so
    // the load fails in the same way on a machine that has the models.
    options.env = {"EDIT_MODEL_DIR=" + (dir / "absent").string()};
    ProgramRun run = run_program(QUILLBRIDGE_PATH, c.input, options);
    EXPECT_EQ(run.out, c.expected);
    EXPECT_EQ(run.exit_code, 0) << run.err;
}

// Unlike echo_call this includes the line feed, and the id is fixed at 1, which edit_outcome
// relies on.
std::string edit_call(const std::string& arguments) {
    return R"({"id":1,"method":"tools/call","params":{"name":"edit_image","arguments":)" + arguments + "}}\n";
}

// isError is always true here, since no edit can succeed in this table without models.
std::string edit_outcome(const std::string& text) {
    return result_line("1", R"({"content":[{"text":")" + text + R"(","type":"text"}],"isError":true})");
}

// Initialize and tools/list are answered although the models are absent, because the engine is
// loaded only when an edit needs it. Argument errors come before the load failure, and a picture
// that may not exist is not mentioned when the load fails. The tools_list row needs the raw string
// delimiter `j`, because the description texts contain a closing parenthesis followed by a quote,
// which would end a plain raw string. The last row repeats a call after an invalid byte and
// expects one reply only.
INSTANTIATE_TEST_SUITE_P(Program, QuillbridgeLines, ::testing::Values(
    LineCase{"initialize", R"({"id":0,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})" "\n",
             result_line("0", R"({"capabilities":{"tools":{"listChanged":false}},"instructions":"Offline instruction-based image editing. Call edit_image with an input image path and a text instruction.","protocolVersion":"2024-11-05","serverInfo":{"name":"cedarlume-edit","version":"0.1.0"}})")},
    LineCase{"tools_list", R"({"id":"t","method":"tools/list"})" "\n",
             result_line(R"("t")", R"j({"tools":[{"description":"Edit an image following a natural-language instruction (e.g. 'change the background to a snowy forest'). Runs fully offline.","inputSchema":{"properties":{"instruction":{"description":"What to change","type":"string"},"max_size":{"description":"Cap the output long edge (default: source resolution)","type":"integer"},"output_path":{"description":"Where to save the result (default: <path>_edited.png)","type":"string"},"path":{"description":"Path to the input image","type":"string"}},"required":["path","instruction"],"type":"object"},"name":"edit_image"}]})j")},
    LineCase{"arguments_missing", R"({"id":1,"method":"tools/call","params":{"name":"edit_image"}})" "\n",
             edit_outcome("missing 'path'")},
    LineCase{"arguments_null", edit_call("null"), edit_outcome("missing 'path'")},
    LineCase{"no_instruction", edit_call(R"({"path":"a.png"})"), edit_outcome("missing 'instruction'")},
    LineCase{"max_size_beyond_32_bits", edit_call(R"({"path":"a.png","instruction":"x","max_size":4294967296})"),
             edit_outcome("invalid 'max_size': 4294967296 is larger than 4294967295")},
    LineCase{"load_failure", edit_call(R"({"path":"a.png","instruction":"x"})"),
             edit_outcome("engine load failed: load rt_aux")},
    LineCase{"other_tool", R"({"id":1,"method":"tools/call","params":{"name":"edit"}})" "\n",
             error_line("1", -32602, "unknown tool: edit")},
    LineCase{"ends_at_invalid_utf8", edit_call("null") + "\xC0\n" + edit_call("null"), edit_outcome("missing 'path'")}));

// A whole edit through the real program: one exact reply line, whatever the engine and
// ONNX Runtime print on the way, and the next request still answered.
TEST(Quillbridge, EditReplyIsTheOnlyOutput) {
    TempDir dir;
    std::filesystem::copy(EDIT_TEST_MODEL_DIR, dir / "models", std::filesystem::copy_options::recursive);
    std::string photo = (dir / "photo.png").string();
    // A plain grey picture is enough, since the test looks at the reply and not at the edited
    // pixels.
    ASSERT_TRUE(save_image_by_extension(photo, RgbImage{40, 24, std::vector<uint8_t>(40 * 24 * 3, 90)}));
    RunOptions options;
    options.env = {"EDIT_MODEL_DIR=" + (dir / "models").string()};
    // The ping travels in the same input, so its pong shows that the loop resumed after the edit.
    ProgramRun run = run_program(QUILLBRIDGE_PATH, edit_call(R"({"path":")" + photo + R"(","instruction":"x"})") + kPing2, options);
    // The comparison is exact, so a single stray byte from a library on standard output would fail
    // it.
    EXPECT_EQ(run.out, result_line("1", R"({"content":[{"text":"Edited image saved to )" + photo +
                                            R"(_edited.png","type":"text"}],"isError":false})") + kPong2);
    EXPECT_EQ(run.exit_code, 0) << run.err;
}

}  // namespace
}  // namespace cedar::testing
