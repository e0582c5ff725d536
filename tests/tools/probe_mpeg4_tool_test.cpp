// `vistrel probe` on ffmpeg's files (tests/data/mpeg4/make_fixtures.sh): each MPEG-4 sound
// description's sample entry with the configuration atom ffmpeg wrote into the MPEG-4 file of the
// same stream, and each 'mp4v' description's visual headers with ffprobe's size and the codes the
// parser reports.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/json_lite.h"
#include "tests/support/mp4_boxes.h"
#include "tests/support/requirements.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

// Runs the tool on named fixtures and checks its JSON for the first track against figures taken
// from other sources. The helper returns that track, or an empty value after recording a failure
// when the tool exits with an error; it uses EXPECT because ASSERT cannot be used in a function
// that returns a value. The sound test measures the configuration atom in a companion MPEG-4 file,
// while the visual test reads the expected size from a stored JSON report. Both tests first
// require the tool to be built.
JsonValue Probe(const std::string& name) {
    const ToolRun run = RunVistrel("probe --json " + ShellQuoted(TestDataPath("/mpeg4/", name)));
    EXPECT_EQ(run.status, 0) << run.out;
    return run.status == 0 ? ParseJson(run.out)["tracks"][0] : JsonValue{};
}

TEST(ProbeMPEG4, SoundDescriptionsShowTheirSampleEntries) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built beside the tests");
    const struct {
        const char* file;
        const char* mpeg4File;
        const char* format;
        const char* atom;
    } cases[] = {{"aac_51.mov", "aac_51.mp4", "mp4a", "esds"},
                 {"alac_24.mov", "alac_24.m4a", "alac", "alac"},
                 {"ac3_stereo.mov", "ac3_stereo.mp4", "ac-3", "dac3"}};
    for (const auto& c : cases) {
        const JsonValue e = Probe(c.file)["mpeg4Entries"][0];
        const std::vector<uint8_t> entry = FirstSampleEntry(ReadBinaryFile(TestDataPath("/mpeg4/", c.mpeg4File)));
        OSType atom = 0;
        // Packs the four characters with the first in the highest byte, so "esds" becomes
        // 0x65736473. The cast keeps a char from being sign-extended into the bytes already
        // gathered.
        for (int i = 0; i < 4; ++i) atom = (atom << 8) | static_cast<uint8_t>(c.atom[i]);
        // Child atoms start at byte 36, after the 8-byte atom header, 8 bytes common to sample
        // entries and 20 bytes of sound fields.
        const size_t size = FindChildAtom(entry, 36, entry.size(), atom).size();
        // Without this check, a missing atom could let the size comparisons below pass on zero.
        ASSERT_GT(size, 0u) << c.file;
        EXPECT_EQ(e["format"].asString(), c.format) << c.file;
        EXPECT_EQ(e["configuration"].asString(), c.atom) << c.file;
        EXPECT_EQ(size_t(e["configurationSize"].asInt()), size) << c.file;
        // The entry is expected to hold its fixed fields and this one atom, with no other child
        // adding to the size.
        EXPECT_EQ(size_t(e["size"].asInt()), 36 + size) << c.file;
        // This is the same for all three files, aac_51 included.
        EXPECT_EQ(e["channels"].asInt(), 2) << c.file;
    }
    EXPECT_FALSE(Probe("pcm_twos.mov").has("mpeg4Entries"));  // linear sound is no MPEG-4 sound
}

TEST(ProbeMPEG4, VisualHeadersShowSizeAndReports) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built beside the tests");
    const struct {
        const char* file;
        int profileLevel;
        int status;
        std::vector<int> reports;
    } cases[] = {{"mp4v_asp.mp4", 0xF3, 0, {}}, {"mp4v_qpel.mp4", 0xF1, -2010, {-20, -3}}};
    for (const auto& c : cases) {
        const JsonValue v = Probe(c.file)["mpeg4Visual"][0];
        const JsonValue stream = ReadJsonFile(TestDataPath("/mpeg4/", c.file, ".json"))["streams"][0];
        EXPECT_EQ(v["width"].asInt(), stream["width"].asInt()) << c.file;
        EXPECT_EQ(v["height"].asInt(), stream["height"].asInt()) << c.file;
        EXPECT_EQ(v["profileLevel"].asInt(), c.profileLevel) << c.file;
        EXPECT_EQ(v["status"].asInt(), c.status) << c.file;
        // The counts must agree before the loop indexes the reports, which are compared in order.
        ASSERT_EQ(v["reports"].size(), c.reports.size()) << c.file;
        for (size_t i = 0; i < c.reports.size(); ++i) EXPECT_EQ(v["reports"][i].asInt(), c.reports[i]) << c.file;
    }
    const ToolRun text = RunVistrel("probe " + ShellQuoted(TestDataPath("/mpeg4/mp4v_qpel.mp4")));
    EXPECT_NE(text.out.find("MPEG-4 visual profile-level 0xf1, 160 x 120"), std::string::npos) << text.out;
}

}  // namespace
