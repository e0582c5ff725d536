// `vistrel decode` on Targa files run as a program: the tool describes each file from its header (size,
// depth, grey levels, colour map) and the Targa decompressor draws it; as ARGB every fixture equals
// ffmpeg's decode of the same file (tests/data/still/targa/make_fixtures.sh): 24- and 32-bit pixels,
// verbatim and run-length, either row order, right to left, colour-mapped and grey images.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

const std::string kDir = std::string(VISTREL_TEST_DATA "/still/targa/");

// ffmpeg's decode of a fixture as ARGB, from its stored reference (argb, gray, or pal8 with the palette
// after the indices).
std::vector<uint8_t> FfmpegArgb(const std::string& name, const std::string& kind) {
    const std::vector<uint8_t> ref = ReadBinaryFile(kDir + name + ".ref");
    if (kind == "argb") return ref;
    std::vector<uint8_t> out;
    const size_t pixels = kind == "gray" ? ref.size() : ref.size() - 1024;
    for (size_t i = 0; i < pixels; ++i) {
        if (kind == "gray") {
            out.insert(out.end(), {0xFF, ref[i], ref[i], ref[i]});
        } else {
            const uint8_t* c = &ref[pixels + 4 * size_t{ref[i]}];  // pal8's palette: native 0xAARRGGBB words
            const uint32_t v = c[0] | c[1] << 8 | c[2] << 16 | static_cast<uint32_t>(c[3]) << 24;
            out.insert(out.end(), {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                                   static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
        }
    }
    return out;
}

TEST(DecodeTargaTool, FilesAsFfmpegDecodesThem) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ScopedTempDir tmp;
    const struct {
        const char* name;
        const char* kind;
    } cases[] = {{"bgr24_rle0", "argb"}, {"bgr24_rle1", "argb"},   {"bgra_rle1", "argb"},
                 {"bottomup", "argb"},   {"bottomup_rle", "argb"}, {"rtl", "argb"},
                 {"cmap24", "argb"},     {"span", "argb"},         {"gray_rle1", "gray"},
                 {"pal8_rle0", "pal8"},  {"pal8_rle1", "pal8"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string ours = tmp.Join("ours");
        const ToolRun run =
            RunVistrel("decode " + ShellQuoted(kDir + c.name + ".tga") + " --out " + ShellQuoted(ours));
        ASSERT_EQ(0, run.status) << run.out;
        EXPECT_EQ("37 21\n", run.out);
        EXPECT_TRUE(ReadBinaryFile(ours) == FfmpegArgb(c.name, c.kind)) << "pixels differ from ffmpeg's";
    }
}

// Grey levels with alpha are described at depth 32 and drawn as the picture they hold (ga.rgba): grey and
// alpha, not two pixels of grey.
TEST(DecodeTargaTool, GreyWithAlphaIsDrawnWithItsAlpha) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ScopedTempDir tmp;
    const std::vector<uint8_t> rgba = ReadBinaryFile(kDir + "ga.rgba");
    std::vector<uint8_t> want;
    for (size_t i = 0; i + 4 <= rgba.size(); i += 4)
        want.insert(want.end(), {rgba[i + 3], rgba[i], rgba[i], rgba[i]});
    for (const char* name : {"ga_bl", "ga_tr_rle"}) {
        SCOPED_TRACE(name);
        const std::string ours = tmp.Join("ours");
        const ToolRun run =
            RunVistrel("decode " + ShellQuoted(kDir + name + ".tga") + " --out " + ShellQuoted(ours));
        ASSERT_EQ(0, run.status) << run.out;
        EXPECT_TRUE(ReadBinaryFile(ours) == want);
    }
}

}  // namespace
