// vistrel effect with the glass: a magnifier sprite sent as every frame's data (--data) over a background
// draws ffmpeg's crop and neighbour scale of the region; data that is not a sprite draws nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/glass_sprite_writer.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

// Raw ARGB from ffmpeg's standard output: four bytes a pixel, alpha first, rows packed with no
// padding. An empty graph leaves out -vf, so the picture comes back as it is.
std::vector<uint8_t> Argb(const std::string& png, const std::string& graph = "") {
    const ToolRun r = RunCommand("ffmpeg -v error -i " + ShellQuoted(png) + (graph.empty() ? "" : " -vf " + ShellQuoted(graph)) +
                                 " -f rawvideo -pix_fmt argb -");
    // A failed run is recorded but does not stop the caller, which must check the size before it
    // indexes the bytes.
    EXPECT_EQ(r.status, 0) << png;
    return std::vector<uint8_t>(r.out.begin(), r.out.end());
}

TEST(GlassTool, DataFileMagnifiesTheBackground) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    const std::string bg = dir.Join("bg.png"), sprite = dir.Join("sprite.gls"), junk = dir.Join("junk.gls"),
                      out = dir.Join("out"), none = dir.Join("none");
    ASSERT_EQ(RunCommand("ffmpeg -v error -f lavfi -i testsrc=size=48x32:rate=1 -frames:v 1 " + ShellQuoted(bg)).status, 0);
    ASSERT_EQ(RunCommand("mkdir -p " + ShellQuoted(out) + " " + ShellQuoted(none)).status, 0);
    // The 12 x 8 region at (5, 3) drawn twice its size at the top-left.
    GlassSpriteWriter s(42);
    // Halving i and j gives each sampled place a 2 x 2 block: columns 0 and 1 both sample 5, and
    // column 23 samples 5 + 11 = 16, the region's last. Coordinates are in 256ths of a pixel.
    for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 24; ++i)
            s.Move(static_cast<int16_t>(i), static_cast<int16_t>(j)).Colour(0, 0, 0).Sample((5 + i / 2) * 256, (3 + j / 2) * 256, 255);
    const std::vector<uint8_t> bytes = s.Bytes();
    ASSERT_TRUE(WriteBinaryFile(sprite, bytes));
    // The first 40 bytes of the good sprite, so the data starts correctly and then breaks off.
    ASSERT_TRUE(WriteBinaryFile(junk, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 40)));
    const ToolRun r = RunVistrel("effect vgls --data " + ShellQuoted(sprite) + " --background " + ShellQuoted(bg) +
                                 " --frames 2 --png " + ShellQuoted(out));
    ASSERT_EQ(r.status, 0) << r.out;
    // The second frame is the one read, so the sprite has to work when the same data is sent
    // again.
    const std::vector<uint8_t> picture = Argb(bg), got = Argb(out + "/frame_0002.png"),
                               region = Argb(bg, "crop=12:8:5:3,scale=24:16:flags=neighbor");
    // Both sizes must hold before the loop below takes pointers into these buffers.
    ASSERT_EQ(got.size(), picture.size());
    ASSERT_EQ(region.size(), 24u * 16 * 4);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x) {
            // The top-left 24 x 16 is looked up in the region with a row of 24, the rest in the
            // background with a row of 48. Pixel (3, 2) there must show background pixel (6, 4).
            const uint8_t* want = x < 24 && y < 16 ? region.data() + 4 * (y * 24 + x) : picture.data() + 4 * (y * 48 + x);
            // The + 1 steps over alpha, so red, green and blue are compared.
            ASSERT_EQ(std::memcmp(got.data() + 4 * (y * 48 + x) + 1, want + 1, 3), 0) << x << "," << y;
        }
    // A cut sprite: drawn as nothing, the background stays.
    ASSERT_EQ(RunVistrel("effect vgls --data " + ShellQuoted(junk) + " --background " + ShellQuoted(bg) + " --frames 1 --png " +
                         ShellQuoted(none))
                  .status,
              0);
    const std::vector<uint8_t> kept = Argb(none + "/frame_0001.png");
    ASSERT_EQ(kept.size(), picture.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        // Every fourth byte is alpha and is left out here too.
        if (i % 4 != 0) {
            ASSERT_EQ(kept[i], picture[i]) << i;
        }
    }
}

}  // namespace
