// `vistrel probe` on movie media tracks: each sample's child reference and settings, with the
// handler's defaults filled in, for a parent written by our atom writers and read back.
#include <gtest/gtest.h>

#include <string>

#include "host/core/fourcc.h"
#include "tests/support/json_lite.h"
#include "tests/support/movie_media_movies.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using vistrel::test::MovieMediaSample;

// Builds a parent movie of two movie media samples, has the tool print it as JSON and then as
// text, and compares both outputs with what was written. The first sample carries only a URL, so
// whatever else is read from it is a default. The second sets its fields explicitly, so its values
// show that stored settings replace those defaults. The movie must be on disk before either run,
// since the tool gets only its path.
TEST(ProbeMovieMedia, ListsEachSamplesReferenceAndSettings) {
    ScopedTempDir dir;
    MovieMediaSample bare, full;
    bare.URL(1, "child2s.mov");
    full.URL(1, "other.mov").URL(2, "sub/child10s.mov").Long(FourCC("ddri"), 2).Byte(FourCC("slti"), 1)
        .Byte(FourCC("loop"), 2).Long(FourCC("prer"), 20).Clip(FourCC("clpb"), 1200, 600)
        .Region(std::pair{10, 20}, std::pair{100, 200}, FourCC("meet")).Color(1, 2, 3)
        .Text(FourCC("mime"), "video/mp4").Text(FourCC("altt"), "Caf\xE9");
    const std::string path = dir.Join("parent.mov");
    ASSERT_TRUE(vistrel::test::WriteMovieMediaMovie(path, {{bare.Bytes(), 600}, {full.Bytes(), 1200}}));
    const ToolRun run = RunVistrel("probe --json " + ShellQuoted(path));
    ASSERT_EQ(run.status, 0);
    const JsonValue samples = ParseJson(run.out)["tracks"][0]["movieSamples"];
    ASSERT_EQ(samples.size(), 2u);
    const JsonValue& a = samples[0];
    EXPECT_EQ(a["dataRefID"].asInt(), 1);
    EXPECT_EQ(a["dataRefType"].asString(), "url ");
    EXPECT_EQ(a["url"].asString(), "child2s.mov");
    // None of the next values were written: 15 seconds of preroll, "fill", 0xC000 and loop 0 have
    // to come from the defaults.
    EXPECT_EQ(a["prerollSeconds"].asInt(), 15);
    EXPECT_EQ(a["fit"].asString(), "fill");
    EXPECT_EQ(a["background"][0].asInt(), 0xC000);
    EXPECT_EQ(a["loop"].asInt(), 0);
    // A clip start has no default to show, so the key itself is absent rather than zero.
    EXPECT_FALSE(a.has("clipBegin"));
    const JsonValue& b = samples[1];
    EXPECT_EQ(b["sample"].asInt(), 2);
    // The sample holds two references, and the second is the one reported: ID 2 of 2, with its URL
    // and not "other.mov".
    EXPECT_EQ(b["dataRefID"].asInt(), 2);
    EXPECT_EQ(b["dataRefCount"].asInt(), 2);
    EXPECT_EQ(b["url"].asString(), "sub/child10s.mov");
    EXPECT_EQ(b["slaveTime"].asInt(), 1);
    EXPECT_EQ(b["loop"].asInt(), 2);
    EXPECT_EQ(b["prerollSeconds"].asInt(), 20);
    EXPECT_EQ(b["clipBegin"][0].asInt(), 1200);
    EXPECT_EQ(b["clipBegin"][1].asInt(), 600);
    // Index 1 is the second number of each pair, so 20 from {10, 20} and 200 from {100, 200}.
    EXPECT_EQ(b["position"][1].asInt(), 20);
    EXPECT_EQ(b["size"][1].asInt(), 200);
    EXPECT_EQ(b["fit"].asString(), "meet");
    EXPECT_EQ(b["background"][2].asInt(), 3);
    EXPECT_EQ(b["mime"].asString(), "video/mp4");
    // The single byte E9 that was written comes out as the two UTF-8 bytes C3 A9.
    EXPECT_EQ(b["altText"].asString(), "Caf\xC3\xA9");
    const ToolRun text = RunVistrel("probe " + ShellQuoted(path));
    ASSERT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("movie sample 2: reference 2 of 2 'url ' \"sub/child10s.mov\""), std::string::npos)
        << text.out;
}

}  // namespace
