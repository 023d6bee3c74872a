/*
 * Exercises the registration of the MCP server on real files in a temporary tree. The fixture lays
 * out a program folder and an empty Claude folder and passes their paths in directly, so its tests
 * never read the environment; the last test alone sets variables and asks for the real locations.
 * Tests call add, remove and info in turn on one configuration file and compare its bytes after
 * each step, since a later step starts from what an earlier one left on disk.
 */
#include "desktop/mcp_setup/mcp_commands.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "desktop/mcp_setup/claude_config.h"
#include "platform/app_dirs.h"
#include "platform/tests/bounded_call.h"
#include "platform/tests/fifo.h"
#include "platform/tests/saved_env.h"
#include "platform/tests/temp_dir.h"

namespace cedar {
namespace {

using testing::TempDir;

// A missing file reads as empty text here, so a test that cares about the difference has to ask
// the file system.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Truncates what was there. The stream is a temporary, so the bytes are flushed and the file
// closed before the call returns.
void write_text(const std::filesystem::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
}

// A folder that refuses new entries, also to root (which ignores permission bits): then
// through the immutable attribute, where the file system has one.
class ReadOnlyFolder {
public:
    // The mode is changed before the attribute is set, because an immutable folder refuses chmod
    // even from root.
    explicit ReadOnlyFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
        ::chmod(folder_.c_str(), 0555);
        if (::geteuid() == 0) immutable_ = set_immutable(true);
    }
    // Undone in the reverse order: while the attribute is on, the chmod below would fail and the
    // folder would stay read-only.
    ~ReadOnlyFolder() {
        if (immutable_) set_immutable(false);
        ::chmod(folder_.c_str(), 0755);
    }
    // Finds out by trying, since either way of locking may have had no effect on this file system.
    // Any failed open counts as a refusal; a probe that does get created is removed again.
    bool refuses_new_files() const {
        auto probe = folder_ / "probe";
        int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) return true;
        ::close(fd);
        ::unlink(probe.c_str());
        return false;
    }

private:
    // Reads the attributes, changes the one bit and writes them all back, so the folder's other
    // attributes survive. False when the file system does not support the request or the process
    // may not make it.
    bool set_immutable(bool on) const {
        int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }

    std::filesystem::path folder_;
    // True only if the constructor did set the attribute, so the destructor does not try to clear
    // one it never set.
    bool immutable_ = false;
};

// Members are initialised in the order they are declared, each path from those above it, and the
// constructor's body then creates the folders. No configuration file exists at first: a test that
// needs one writes it.
class ClaudeRegistration : public ::testing::Test {
protected:
    ClaudeRegistration() {
        std::filesystem::create_directories(program_folder);
        std::filesystem::create_directories(claude);
        write_text(program_folder / "quillbridge", "#!/bin/sh\n");
    }

    std::string info() { return write_json(mcp_info_at(at)); }
    // Folds the result into one string, "ok" or the error's message, so a single comparison checks
    // both the outcome and the wording.
    std::string add() {
        auto done = add_to_claude(at);
        return done ? "ok" : done.error().message();
    }
    std::string remove() {
        auto done = remove_from_claude(at);
        return done ? "ok" : done.error().message();
    }
    std::string config_text() const { return file_text(config); }

    TempDir root;
    std::filesystem::path program_folder = root.path() / "opt" / "Cedarlume Edit";
    std::filesystem::path claude = root.path() / "config" / "Claude";
    std::filesystem::path config = claude / "claude_desktop_config.json";
    McpLocations at{program_folder / "quillbridge", config};
    std::string exe_text = (program_folder / "quillbridge").string();
};

TEST_F(ClaudeRegistration, TheSnippetIsTheWholeConfigOfANewFile) {
    std::string snippet = "{\n  \"mcpServers\": {\n    \"cedarlume-edit\": {\n      \"command\": \"" + exe_text +
                          "\"\n    }\n  }\n}";
    EXPECT_EQ(config_snippet(program_folder / "quillbridge"), snippet);
    EXPECT_EQ(config_snippet("/a \"b\"\\c/quillbridge"),
              "{\n  \"mcpServers\": {\n    \"cedarlume-edit\": {\n"
              "      \"command\": \"/a \\\"b\\\"\\\\c/quillbridge\"\n    }\n  }\n}");
    // A lone 0xff is never valid UTF-8 and JSON text must be, so the snippet carries the
    // replacement character's three bytes, ef bf bd, in its place.
    EXPECT_NE(config_snippet("/x\xff/quillbridge").find("\"/x\xef\xbf\xbd/quillbridge\""), std::string::npos)
        << "bad bytes as U+FFFD";

    EXPECT_EQ(info(), write_json(OrderedJson{{"exe", exe_text},
                                             {"claudeInstalled", true},
                                             {"claudeConfigured", false},
                                             {"snippet", snippet}}));
    EXPECT_EQ(add(), "ok");
    EXPECT_EQ(config_text(), snippet);
    EXPECT_EQ(info(), write_json(OrderedJson{{"exe", exe_text},
                                             {"claudeInstalled", true},
                                             {"claudeConfigured", true},
                                             {"snippet", snippet}}));
    // Zero bytes are not a JSON document either, yet they are accepted and treated like a missing
    // file.
    write_text(config, "");
    EXPECT_EQ(add(), "ok") << "an empty file holds nothing to keep";
    EXPECT_EQ(config_text(), snippet);
}

TEST_F(ClaudeRegistration, AnExistingConfigKeepsEveryOtherMemberWithKeysSortedAndNumbersAsWritten) {
    write_text(config, R"({"zeta": 1.50, "mcpServers": {"other": {"command": "x", "args": ["-v"], "timeout": 123456789012345678901234567890, "retries": [1e2, -0, 2E-3]},
        "cedarlume-edit": {"command": "old", "env": {"A": "1"}}}, "alpha": {"b": "\u00e9", "a": null}})");
    EXPECT_EQ(add(), "ok");
    EXPECT_EQ(config_text(), "{\n"
                             "  \"alpha\": {\n"
                             "    \"a\": null,\n"
                             "    \"b\": \"\xc3\xa9\"\n"
                             "  },\n"
                             "  \"mcpServers\": {\n"
                             "    \"cedarlume-edit\": {\n"
                             "      \"command\": \"" + exe_text + "\"\n"
                             "    },\n"
                             "    \"other\": {\n"
                             "      \"args\": [\n"
                             "        \"-v\"\n"
                             "      ],\n"
                             "      \"command\": \"x\",\n"
                             "      \"retries\": [\n"
                             "        1e2,\n"
                             "        -0,\n"
                             "        2E-3\n"
                             "      ],\n"
                             "      \"timeout\": 123456789012345678901234567890\n"
                             "    }\n"
                             "  },\n"
                             "  \"zeta\": 1.50\n"
                             "}");
    EXPECT_EQ(remove(), "ok");
    EXPECT_EQ(config_text().find("cedarlume-edit"), std::string::npos);
    EXPECT_NE(config_text().find("\"other\""), std::string::npos);
    EXPECT_EQ(write_json(mcp_info_at(at)["claudeConfigured"]), "false");
}

TEST_F(ClaudeRegistration, RefusedFilesAreLeftByteForByte) {
    const std::string not_an_object = "claude_desktop_config.json is not a JSON object; not touching it";
    const std::string servers_not_an_object = "the mcpServers entry in claude_desktop_config.json is not an object";
    // The first six texts either do not parse as strict JSON (trailing comma, byte order mark, bad
    // UTF-8, a second document) or parse to something other than an object, and share one message.
    // In the last three the root is fine but mcpServers is null, an array or a string; null is not
    // treated as absent.
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {"[1, 2]", not_an_object},
        {"\"text\"", not_an_object},
        {"{\"a\": 1,}", not_an_object},
        {"\xef\xbb\xbf{}", not_an_object},
        {"{\"a\": \"\xff\"}", not_an_object},
        {"{} {}", not_an_object},
        {"{\"mcpServers\": null}", servers_not_an_object},
        {"{\"mcpServers\": [{\"cedarlume-edit\": 1}]}", servers_not_an_object},
        {"{\"mcpServers\": \"cedarlume-edit\"}", servers_not_an_object},
    };
    for (const Case& test : cases) {
        write_text(config, test.text);
        EXPECT_EQ(add(), test.error) << test.text;
        // Removal succeeds where adding is refused: no entry can be found in such a file, so there
        // is nothing to take out and nothing is written.
        EXPECT_EQ(remove(), "ok") << test.text;
        EXPECT_EQ(config_text(), test.text);
        EXPECT_EQ(write_json(mcp_info_at(at)["claudeConfigured"]), "false") << test.text;
    }
}

// Claude's configuration as a FIFO: the window's thread answers at once and the FIFO stays.
TEST_F(ClaudeRegistration, AFifoInPlaceOfTheConfigIsLeftAlone) {
    testing::Fifo fifo(config);
    // The lambda works on its own copy of the locations and returns strings, so it shares nothing
    // with the fixture.
    McpLocations where = at;
    auto answers = testing::bounded_call([where] {
        auto added = add_to_claude(where);
        return std::pair(added ? std::string("ok") : added.error().message(),
                         write_json(mcp_info_at(where)["claudeConfigured"]));
    });
    // Has to be an ASSERT, as the lines below dereference the answer.
    ASSERT_TRUE(answers) << "the configuration's reader waits on the FIFO";
    EXPECT_EQ(answers->first, "claude_desktop_config.json is not a JSON object; not touching it");
    EXPECT_EQ(answers->second, "false");
    EXPECT_TRUE(fifo.still_a_fifo());
}

TEST_F(ClaudeRegistration, RemovalWritesOnlyWhenTheEntryIsThere) {
    // The missing and extra blanks are deliberate: any rewrite would lay the text out afresh and
    // show up in the comparison.
    const std::string foreign = "{\"mcpServers\":{\"other\":{}},   \"n\": 1e2}";
    write_text(config, foreign);
    EXPECT_EQ(remove(), "ok");
    EXPECT_EQ(config_text(), foreign) << "no write: the file keeps its own layout";
    write_text(config, R"({"mcpServers": {"cedarlume-edit": {"command": "/elsewhere/other-program"}}})");
    EXPECT_EQ(write_json(mcp_info_at(at)["claudeConfigured"]), "true") << "the entry's value is not examined";
    EXPECT_EQ(remove(), "ok");
    // Taking out the last entry leaves an empty mcpServers object behind; the member itself is not
    // dropped.
    EXPECT_EQ(config_text(), "{\n  \"mcpServers\": {}\n}");
    std::filesystem::remove(config);
    EXPECT_EQ(remove(), "ok");
    EXPECT_FALSE(std::filesystem::exists(config));
}

TEST_F(ClaudeRegistration, MissingPiecesInTheOrderTheyAreChecked) {
    const std::string missing_program = "quillbridge was not found next to the app. Reinstalling fixes this.";
    std::filesystem::remove(program_folder / "quillbridge");
    // From here on the program's path exists but is a folder, which must not pass for the program.
    std::filesystem::create_directory(program_folder / "quillbridge");
    EXPECT_EQ(server_program_in(program_folder), std::nullopt) << "a folder is not the program";
    McpLocations nothing{std::nullopt, std::nullopt};
    EXPECT_EQ(add_to_claude(nothing).error().message(), missing_program);
    // The program is missing here as well, but removal does not need it and complains only about
    // the configuration.
    EXPECT_EQ(remove_from_claude(nothing).error().message(), "cannot resolve $XDG_CONFIG_HOME or ~/.config");
    EXPECT_EQ(write_json(mcp_info_at(nothing)),
              R"({"exe":null,"claudeInstalled":false,"claudeConfigured":false,"snippet":null})");

    // With the program given, adding gets as far as the second check.
    McpLocations no_config{at.server, std::nullopt};
    EXPECT_EQ(add_to_claude(no_config).error().message(), "cannot resolve $XDG_CONFIG_HOME or ~/.config");
    EXPECT_EQ(write_json(mcp_info_at(no_config)["claudeInstalled"]), "false");

    // The third check is the folder that would hold the configuration. It is reached although
    // at.server now names a folder, because adding goes by whether the path is set.
    std::filesystem::remove_all(claude);
    EXPECT_EQ(add(), "Claude Desktop does not seem to be installed (no Claude folder in " +
                         (root.path() / "config").string() +
                         "). Install it from https://claude.ai/download, or use the config snippet with another MCP "
                         "client.");
    // Something of the right name is not enough; it must be a folder.
    write_text(claude, "a file where the folder should be");
    EXPECT_TRUE(add().starts_with("Claude Desktop does not seem to be installed"));
    EXPECT_EQ(write_json(mcp_info_at(at)["claudeInstalled"]), "false");
}

TEST_F(ClaudeRegistration, TheRewriteKeepsModeAndLinksAndNeverCutsTheFileShort) {
    std::filesystem::path real = root.path() / "dotfiles" / "claude.json";
    std::filesystem::create_directories(real.parent_path());
    write_text(real, R"({"keep": true})");
    ::chmod(real.c_str(), 0640);
    // A relative target counts from the link's own folder: from config/Claude, two steps up is the
    // root, then dotfiles. Resolving it against the working directory would miss the file.
    std::filesystem::create_symlink("../../dotfiles/claude.json", config);
    EXPECT_EQ(add(), "ok");
    EXPECT_TRUE(std::filesystem::is_symlink(config)) << "the link stays a link";
    EXPECT_NE(file_text(real).find("\"keep\": true"), std::string::npos);
    EXPECT_NE(file_text(real).find("cedarlume-edit"), std::string::npos);
    struct stat info {};
    ::stat(real.c_str(), &info);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // Counted in the target's folder, since the temporary file is made beside the link's target
    // and not beside the link.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(real.parent_path()), {}), 1)
        << "no temporary file is left";

    std::string before = file_text(real);
    // The file itself stays writable, as only its folder is locked. Writing in place would
    // therefore succeed; the expected failure shows that the rewrite goes through a new file.
    ReadOnlyFolder locked(real.parent_path());
    if (!locked.refuses_new_files()) GTEST_SKIP() << "cannot make a folder read-only here";
    std::string error = remove();
    // Error 13 comes from the permission bits, error 1 from the immutable attribute when running
    // as root.
    EXPECT_TRUE(error == "Permission denied (os error 13)" || error == "Operation not permitted (os error 1)") << error;
    EXPECT_EQ(file_text(real), before);
}

TEST(McpLocations, FollowTheRoamingBaseAndTheRunningProgram) {
    testing::SavedEnv env{"XDG_CONFIG_HOME", "HOME"};
    ::setenv("XDG_CONFIG_HOME", "/home/u/cfg", 1);
    EXPECT_EQ(mcp_locations().config, std::filesystem::path("/home/u/cfg/Claude/claude_desktop_config.json"));
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    ::setenv("HOME", "/home/u", 1);
    // A relative XDG_CONFIG_HOME is ignored, as the XDG specification asks, and ~/.config is used.
    EXPECT_EQ(mcp_locations().config, std::filesystem::path("/home/u/.config/Claude/claude_desktop_config.json"));
    ::unsetenv("HOME");
    // The relative value is still set, so without HOME no base is left.
    EXPECT_EQ(mcp_locations().config, std::nullopt);
    EXPECT_EQ(mcp_locations().server, server_program_in(*program_dir()));
}

}  // namespace
}  // namespace cedar
