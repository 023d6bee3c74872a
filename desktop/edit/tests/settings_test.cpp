// settings.json written and read back, and the two settings commands.

#include <fstream>

#include "desktop/edit/edit_commands.h"
#include "desktop/edit/tests/edit_test_support.h"
#include "desktop/settings.h"
#include "platform/tests/saved_env.h"
#include "platform/tests/temp_dir.h"

namespace cedar {
namespace {

using namespace cedar::testing;
namespace fs = std::filesystem;

std::string file_text(const fs::path& path) {
    // Binary mode keeps the bytes as they lie on disk, which the byte-for-byte comparison needs.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

Settings with(std::optional<std::string> gpu, std::optional<std::string> tier, std::optional<bool> analytics,
              std::optional<bool> check_updates) {
    return Settings{.gpu = gpu, .tier = tier, .analytics = analytics, .checkUpdates = check_updates};
}

// Runs the settings commands against a temporary configuration folder. No worker is started, so
// the jobs that the commands send stay in registered.jobs, where reloads() can count them.
class SettingsFile : public ::testing::Test {
protected:
    SettingsFile() : env({"XDG_CONFIG_HOME", "HOME"}) { ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1); }

    // Gives "null" for success and "rejected: " with the message for a failure.
    std::string set(const Json& next) {
        return answer_text(set_settings(Json{{"new", next}}, recorded.app));
    }
    // The record the program holds in memory, which can differ from the file after a failed save.
    std::string held() { return write_json(get_settings(Json::object(), recorded.app).value()); }
    // Empties the queue as it counts, so each call reports the reloads since the one before; other
    // jobs are taken out uncounted.
    size_t reloads() {
        size_t count = 0;
        while (auto job = registered.jobs->try_recv()) count += std::holds_alternative<EditJob::Reload>(job->value);
        return count;
    }

    SavedEnv env;
    TempDir home;
    fs::path file = home.path() / "com.cedarlume.edit" / "settings.json";
    RecordedApp recorded;
    RegisteredState registered{recorded.app};
};

TEST_F(SettingsFile, TheWrittenFormByteForByte) {
    struct Case {
        Settings settings;
        std::string text;
    } cases[] = {
        {{}, "{\n  \"gpu\": null,\n  \"tier\": null,\n  \"analytics\": null,\n  \"checkUpdates\": null\n}"},
        {with("a\"b\tc\x01\xC3\xA9", "int4", false, true),
         "{\n  \"gpu\": \"a\\\"b\\tc\\u0001\xC3\xA9\",\n  \"tier\": \"int4\",\n  \"analytics\": false,\n"
         "  \"checkUpdates\": true\n}"},
    };
    // Both cases go to the same file, so the second save also shows that an existing file is
    // replaced whole. Quotes, tabs and control characters are escaped, while the two UTF-8 bytes
    // C3 A9 are written as they are.
    for (const Case& c : cases) {
        EXPECT_EQ(save_settings(recorded.app, c.settings), Result<void>());
        EXPECT_EQ(file_text(file), c.text);
        EXPECT_EQ(load_settings(home.path() / "com.cedarlume.edit"), c.settings) << "reads back unchanged";
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1)
        << "no temporary file is left";
}

TEST_F(SettingsFile, ReadingNeverCreatesTheFile) {
    EXPECT_EQ(load_settings(home.path() / "com.cedarlume.edit"), Settings{});
    EXPECT_FALSE(fs::exists(file.parent_path()));
    EXPECT_EQ(held(), R"({"gpu":null,"tier":null,"analytics":null,"checkUpdates":null})");
}

TEST_F(SettingsFile, WithoutARoamingFolderNothingIsSaved) {
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    ::unsetenv("HOME");
    // A relative XDG_CONFIG_HOME is not accepted, and without HOME there is no ~/.config to fall
    // back on.
    EXPECT_EQ(settings_path(recorded.app), std::nullopt);
    EXPECT_EQ(set(Json{{"analytics", false}}), "rejected: cannot resolve the app config directory");
}

TEST_F(SettingsFile, OnlyAChangedGpuOrTierReloads) {
    struct Step {
        Json next;
        size_t reloads;
    } steps[] = {
        {Json{{"analytics", false}}, 0},
        {Json{{"analytics", false}, {"checkUpdates", false}, {"other", Json::array({1})}}, 0},
        {Json{{"analytics", false}, {"tier", "fp16"}}, 1},  // absent and a text always differ
        {Json{{"analytics", false}, {"tier", "fp16"}, {"gpu", "off"}}, 1},
        {Json{{"analytics", false}, {"tier", "fp16"}, {"gpu", "off"}}, 0},
        {Json{{"tier", "FP16"}, {"gpu", "off"}}, 1},
    };
    // The steps build on each other: each is compared with the record the one before it left. A
    // call replaces the whole record, so the last step, which omits analytics, sets it back to
    // null.
    for (const Step& step : steps) {
        EXPECT_EQ(set(step.next), "null");
        // The comparison is on the text, so "fp16" to "FP16" counts as a change and reloads.
        EXPECT_EQ(reloads(), step.reloads) << step.next;
        // Unknown keys such as "other" are not kept, because the expected value passes through the
        // same reader.
        EXPECT_EQ(held(), write_json(settings_json(read_settings_value(step.next).value())));
        EXPECT_EQ(load_settings(file.parent_path()), read_settings_value(step.next).value());
    }
    // One message for each of the six steps; an absent analytics setting counts as enabled, hence
    // the last.
    EXPECT_EQ(registered.analytics_messages(),
              (std::vector<std::string>{"disabled", "disabled", "disabled", "disabled", "disabled", "enabled"}))
        << "switched on every call";
}

TEST_F(SettingsFile, AFailedSaveKeepsTheRecordAndSendsNoReload) {
    EXPECT_EQ(set(Json{{"tier", "int8"}}), "null");
    // This call and the next discard the job and the message of the first save, so that the checks
    // below see the second one alone.
    reloads();
    registered.analytics_messages();
    fs::remove(file);
    fs::create_directory(file);  // a folder where the file belongs
    // Error 21 is EISDIR: a file cannot replace a folder.
    EXPECT_EQ(set(Json{{"tier", "int4"}, {"analytics", false}}), "rejected: Is a directory (os error 21)");
    EXPECT_EQ(held(), R"({"gpu":null,"tier":"int8","analytics":null,"checkUpdates":null})");
    EXPECT_EQ(reloads(), 0u);
    EXPECT_EQ(registered.analytics_messages(), std::vector<std::string>{"disabled"}) << "analytics follows all the same";
}

}  // namespace
}  // namespace cedar
