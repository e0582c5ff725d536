// `vistrel decode` and `vistrel encode` on the animation formats, run as a program: FLI and FLC files split
// after their 128-byte header and drawn frame after frame, RPZA and Microsoft Video 1 movies drawn frames 1
// to N in turn, each frame against ffmpeg's (tests/data/anim/make_fixtures.sh); 8-bit destinations; and an
// RPZA movie written by `vistrel encode --codec rpza` that ffmpeg reads as we do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/endian.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

// Runs the tool as a separate process and compares the raw pixels it writes with ffmpeg's, taking
// the ffmpeg side either from stored reference files or from a live ffmpeg run. The ffmpeg data
// holds a movie's frames back to back, while the tool writes one requested frame, so Slice cuts
// the matching frame out before the comparison. 16-bit pixels go through Masked on both sides
// first. Outputs land in a temporary directory under names that later runs reuse, so each run's
// status is asserted before its file is read.
const std::string kDir = std::string(VISTREL_TEST_DATA "/anim/");

// Frame numbers start at 1, like the tool's --frame: with 2304-byte frames, n = 2 gives bytes 2304
// up to 4608. Data too short to hold frame n gives an empty vector instead of reading past the
// end.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& all, size_t frameBytes, int n) {
    if (all.size() < frameBytes * n) return {};
    return std::vector<uint8_t>(all.begin() + static_cast<ptrdiff_t>(frameBytes * (n - 1)),
                                all.begin() + static_cast<ptrdiff_t>(frameBytes * n));
}

// 555 pixels without their top bit.
std::vector<uint8_t> Masked(std::vector<uint8_t> v) {
    // The pixels are big-endian, so the byte at each even offset is the high one and holds the
    // unused bit 15; 0xFF 0xFF becomes 0x7F 0xFF.
    for (size_t i = 0; i < v.size(); i += 2)
        v[i] &= 0x7F;
    return v;
}

TEST(DecodeAnimTool, FramesAsFfmpegDecodesThem) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ScopedTempDir tmp;
    // bpp counts bytes in a pixel, not bits, and must agree with depth: "32" goes with 4 and "16"
    // with 2.
    const struct {
        const char* file;
        const char* reference;
        const char* depth;
        int width, height, bpp, frames;
    } cases[] = {
        {"flc.flc", "flc.argb", "32", 64, 9, 4, 7},
        {"fli.fli", "fli.argb", "32", 212, 6, 4, 4},
        {"rpza.mov", "rpza.rgb555be", "16", 36, 22, 2, 6},
        {"msvc.mov", "msvc.rgb555be", "16", 32, 24, 2, 6},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> ffmpeg = ReadBinaryFile(kDir + c.reference);
        const size_t frameBytes = static_cast<size_t>(c.width) * c.height * c.bpp;
        // Pins the frame count as well as the size: flc.argb must be 64 * 9 * 4 * 7 = 16128 bytes.
        // It also ensures that Slice has data for the last frame.
        ASSERT_EQ(frameBytes * c.frames, ffmpeg.size()) << c.reference;
        // The second frame (drawn on the first) and the last.
        for (int n : {2, c.frames}) {
            SCOPED_TRACE(std::string(c.file) + " frame " + std::to_string(n));
            const std::string ours = tmp.Join("ours");
            const ToolRun run =
                RunVistrel("decode " + ShellQuoted(kDir + c.file) + " --frame " + std::to_string(n) +
                           " --depth " + c.depth + " --out " + ShellQuoted(ours));
            ASSERT_EQ(0, run.status) << run.out;
            EXPECT_EQ(std::to_string(c.width) + " " + std::to_string(c.height) + "\n", run.out);
            std::vector<uint8_t> got = ReadBinaryFile(ours), want = Slice(ffmpeg, frameBytes, n);
            // Bit 15 carries no colour in 5-5-5, so a difference there alone must not fail the
            // comparison. The 4-byte ARGB frames are compared whole, alpha included.
            if (c.bpp == 2) {
                got = Masked(got);
                want = Masked(want);
            }
            EXPECT_TRUE(got == want) << "pixels differ from ffmpeg's";
        }
    }
    // 8-bit destinations: one index a pixel.
    for (const char* file : {"rpza.mov", "flc.flc"}) {
        SCOPED_TRACE(file);
        const std::string ours = tmp.Join("eight");
        const ToolRun run =
            RunVistrel("decode " + ShellQuoted(kDir + file) + " --depth 8 --out " + ShellQuoted(ours));
        ASSERT_EQ(0, run.status) << run.out;
        const bool flc = std::string(file) == "flc.flc";
        // Only the size is checked here, not the indices: 576 bytes for the FLC file and 792 for
        // the RPZA one, which is a single frame without row padding.
        EXPECT_EQ(ReadBinaryFile(ours).size(), flc ? 64u * 9 : 36u * 22);
    }
    // fli.fli has 4 frames, so 5 is the first number past its end.
    const ToolRun past = RunVistrel(
        "decode " + ShellQuoted(kDir + "fli.fli") + " --frame 5 --out " + ShellQuoted(tmp.Join("x")), true);
    EXPECT_EQ(1, past.status);
    EXPECT_NE(std::string::npos, past.out.find("no frame 5")) << past.out;
}

// Both decoders read the same encoded movie and are compared with each other, not with msvc.mov,
// so loss in the encoding does not matter.
TEST(DecodeAnimTool, EncodedRpzaMoviesReadBackInFfmpegAsTheyDecode) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir tmp;
    const std::string movie = tmp.Join("ours.mov"), theirs = tmp.Join("theirs.rgb555be");
    const ToolRun enc = RunVistrel("encode " + ShellQuoted(kDir + "msvc.mov") + " " + ShellQuoted(movie) +
                                   " --codec rpza --quality 1024");
    ASSERT_EQ(0, enc.status) << enc.out;
    ASSERT_EQ(0, RunCommand("ffmpeg -hide_banner -loglevel error -nostdin -y -i " + ShellQuoted(movie) +
                            " -f rawvideo -pix_fmt rgb555be " + ShellQuoted(theirs))
                     .status);
    const std::vector<uint8_t> ffmpeg = ReadBinaryFile(theirs);
    // The encoded movie keeps the 32 x 24 size and 6 frames of msvc.mov: 1536 bytes a frame, 9216
    // in all.
    const size_t frameBytes = 32 * 24 * 2;
    ASSERT_EQ(ffmpeg.size(), 6 * frameBytes);
    for (int n : {1, 6}) {
        SCOPED_TRACE(n);
        const std::string ours = tmp.Join("frame");
        const ToolRun run = RunVistrel("decode " + ShellQuoted(movie) + " --frame " + std::to_string(n) +
                                       " --depth 16 --out " + ShellQuoted(ours));
        ASSERT_EQ(0, run.status) << run.out;
        EXPECT_TRUE(Masked(ReadBinaryFile(ours)) == Masked(Slice(ffmpeg, frameBytes, n)));
    }
}

}  // namespace
