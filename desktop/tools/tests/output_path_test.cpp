/*
 * Checks how an output name is derived, claimed and filled, from the pure text helpers up to files
 * on disk. The disk tests go through claim_output_path, which leaves an empty file under the
 * chosen name, or through write_new_output, which claims a name and then puts the encoded picture
 * on it. Because the numbering of candidates depends on what already lies in the folder, these
 * tests set up a temporary folder of their own and compare full paths. The last ones cover two
 * writers after one name and a write that fails.
 */
#include "desktop/tools/output_path.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "engine/image/image.h"
#include "platform/tests/temp_dir.h"

namespace cedar {
namespace {

using cedar::testing::TempDir;

OutputSpec spec(std::string suffix, OutputFormat format = OutputFormat::png) {
    OutputSpec output;
    output.suffix = std::move(suffix);
    output.format = format;
    return output;
}

// A file that cannot be opened reads as empty text, so comparing the result with "mine" catches a
// removed file as well as an overwritten one.
std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The four numbers are the single pixel's RGBA bytes, which match the 1 x 1 size; the failed-write
// test passes an image without pixels instead.
RgbaImage one_pixel() { return RgbaImage{1, 1, {10, 20, 30, 255}}; }

TEST(OutputPath, ExtensionsFollowTheFormatAlone) {
    EXPECT_EQ(output_extension(OutputFormat::png), "png");
    EXPECT_EQ(output_extension(OutputFormat::jpeg), "jpg");
    EXPECT_EQ(output_extension(OutputFormat::webp), "webp");
    EXPECT_EQ(output_extension(OutputFormat::svg), "svg");
}

TEST(OutputPath, StemsDropOnlyTheLastExtension) {
    // A leading dot does not start an extension, so ".hidden" stays whole, while in "..x" the last
    // dot is the second one and "." is left. Paths ending in "/" or ".." name no file and fall
    // back to "image".
    const std::pair<std::string, std::string> cases[] = {
        {"/a/photo.png", "photo"},   {"photo.", "photo"},     {"/a/archive.tar.gz", "archive.tar"},
        {"/a/README", "README"},     {"/a/.hidden", ".hidden"}, {"..x", "."},
        {"", "image"},               {"/", "image"},          {"/a/..", "image"},
        {"/a/b/", "image"},
    };
    for (const auto& [source, stem] : cases) EXPECT_EQ(output_stem(source), stem) << source;
}

TEST(OutputPath, TheSourceIsComparedWithoutCaseOrSeparatorKind) {
    EXPECT_TRUE(names_source("/Pics/Photo.PNG", "/pics/photo.png"));
    EXPECT_TRUE(names_source("C:\\Pics\\photo.png", "c:/pics/PHOTO.png"));
    // The candidate is a prefix of the other text, so a comparison that stopped at the shorter
    // length would wrongly match.
    EXPECT_FALSE(names_source("/pics/photo.png", "/pics/photo.pn"));
    // In UTF-8 the small letter is the bytes C3 B6 and the capital C3 96; ASCII lower-casing
    // leaves both as they are, so the texts stay different.
    EXPECT_FALSE(names_source("/pics/phöto.png", "/pics/PHÖTO.png")) << "only ASCII letters fold";
}

// Each case: the source's name in the folder, what already lies there, the options, and
// the name the output gets.
TEST(OutputPath, TheFirstFreeCandidateIsTaken) {
    // An empty suffix makes the first candidate the source's own name, so numbering starts at
    // "-2". "Photo.PNG" gives the candidate "Photo.png", free on a case-sensitive disk but still
    // skipped as a spelling of the source. A folder occupies a name just as a file does, and a
    // suffix holding "/" moves the output into folders that must be created first.
    struct Case {
        std::string source;
        std::vector<std::string> files;
        std::vector<std::string> folders;
        OutputSpec output;
        std::string expected;
    } cases[] = {
        {"photo.png", {"photo.png"}, {}, spec("-edited"), "photo-edited.png"},
        {"photo.png", {"photo.png"}, {}, spec(""), "photo-2.png"},
        {"photo.png", {"photo.png", "photo-2.png"}, {}, spec(""), "photo-3.png"},
        {"photo.png", {"photo.png", "photo-edited.png"}, {}, spec("-edited"), "photo-edited-2.png"},
        {"photo.png", {"photo.png"}, {"photo-edited.png"}, spec("-edited"), "photo-edited-2.png"},
        {"Photo.PNG", {"Photo.PNG"}, {}, spec(""), "Photo-2.png"},
        {"photo.jpeg", {"photo.jpeg"}, {}, spec("", OutputFormat::jpeg), "photo.jpg"},
        {"photo.", {"photo."}, {}, spec("-e", OutputFormat::webp), "photo-e.webp"},
        {"README", {"README"}, {}, spec("-e", OutputFormat::svg), "README-e.svg"},
        {".hidden", {".hidden"}, {}, spec(""), ".hidden.png"},
        {"photo.png", {"photo.png"}, {}, spec("/sub/x"), "photo/sub/x.png"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        for (const auto& name : c.files) std::ofstream(dir / name) << "mine";
        for (const auto& name : c.folders) std::filesystem::create_directory(dir / name);
        auto claimed = claim_output_path((dir / c.source).string(), c.output);
        ASSERT_TRUE(claimed) << c.source << ": " << claimed.error().to_string();
        EXPECT_EQ(*claimed, dir / c.expected) << c.source;
        // The claim creates a file, so the earlier ones are read again to show that none was
        // truncated on the way.
        for (const auto& name : c.files) EXPECT_EQ(contents(dir / name), "mine") << name;
    }
}

TEST(OutputPath, DestFolderIsCreatedAndUsedAsGiven) {
    TempDir dir;
    OutputSpec output = spec("-edited");
    output.dest = dir / "out" / "deeper";
    // The source does not exist here: a claim needs its path as text, not the file.
    auto claimed = claim_output_path((dir / "photo.png").string(), output);
    ASSERT_TRUE(claimed);
    EXPECT_EQ(*claimed, dir / "out" / "deeper" / "photo-edited.png");

    // A regular file standing where a parent folder is needed makes the folder creation fail,
    // before a candidate name is tried.
    std::ofstream(dir / "blocker") << "x";
    output.dest = dir / "blocker" / "out";
    auto refused = claim_output_path((dir / "photo.png").string(), output);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(), "create " + (dir / "blocker" / "out").string() + ": Not a directory (os error 20)")
        << "the step named once, then the system's text";
}

TEST(OutputPath, ADanglingLinkIsNotReplaced) {
    TempDir dir;
    // A check that follows the link would report the name as free, because the target is absent;
    // exclusive creation fails on the link itself and moves on to "-2".
    std::filesystem::create_symlink(dir / "nowhere", dir / "photo-edited.png");
    auto claimed = claim_output_path((dir / "photo.png").string(), spec("-edited"));
    ASSERT_TRUE(claimed);
    EXPECT_EQ(*claimed, dir / "photo-edited-2.png");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "photo-edited.png"));
}

// Two runs that both found "photo-edited.png" free before either wrote it: the name goes
// to exactly one of them, and neither write replaces the other's file.
TEST(OutputPath, ANameTakenBetweenLookAndWriteIsNeverReplaced) {
    TempDir dir;
    const std::string source = (dir / "photo.png").string();
    // This claim stays empty and stands for a run that has chosen its name but not yet written.
    auto first = claim_output_path(source, spec("-edited"));
    ASSERT_TRUE(first);
    auto second = write_new_output(one_pixel(), source, spec("-edited"));
    ASSERT_TRUE(second);
    EXPECT_EQ(*first, dir / "photo-edited.png");
    EXPECT_EQ(*second, dir / "photo-edited-2.png");
    EXPECT_EQ(std::filesystem::file_size(*first), 0u) << "the first run's claim is untouched";

    // The vector gets its full size before the threads start, so the references they hold stay
    // valid and each thread writes its own slot without a lock.
    std::vector<std::filesystem::path> names(8);
    std::vector<std::thread> runs;
    for (auto& name : names) {
        runs.emplace_back([&] { name = write_new_output(one_pixel(), source, spec("-race")).value(); });
    }
    for (auto& run : runs) run.join();
    // A set drops duplicates, so equal sizes mean that the eight runs got eight different names.
    EXPECT_EQ(std::set(names.begin(), names.end()).size(), names.size());
    for (const auto& name : names) {
        // Loading each file back shows that a finished picture replaced the empty claim.
        auto written = load_image(name, false);
        EXPECT_TRUE(written && written->width == 1) << name;
    }
}

TEST(OutputPath, AFailedWriteGivesItsNameBack) {
    TempDir dir;
    // An image without pixels cannot be encoded, so the write fails; the empty folder afterwards
    // shows that neither the claim nor a temporary file stays behind.
    auto refused = write_new_output(RgbaImage{}, (dir / "photo.png").string(), spec("-edited"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "write PNG");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace cedar
