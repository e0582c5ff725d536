// `vistrel decode` on a movie whose video track is of codec type 'text': its frames go through the
// text decompressor, the road a hostile file takes to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/datahandler_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "host/text/fonts.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_decompressor_input.h"
#include "tests/support/tool_run.h"

namespace {

using vistrel::test::TextFrameSpec;

// A movie file of one video track of one 'text' frame: the frame in an 'mdat' atom, then the movie atom.
std::string WriteTextVideoMovie(const ScopedTempDir& dir, const TextFrameSpec& spec) {
    EXPECT_EQ(VistrelInitialize(), kErrNone);
    const std::vector<uint8_t> frame = vistrel::test::TextFrameBytes(spec);
    const std::string path = dir.Join("text_video.mov");
    Movie movie = NewMovie(0);
    SetMovieTimeScale(movie, 600);
    Track track = NewMovieTrack(movie, spec.box.right, spec.box.bottom, 0);
    Handle ref = nullptr;
    EXPECT_EQ(VYNewFileURLDataRef(path.c_str(), &ref), kErrNone);
    Media media = NewTrackMedia(track, FourCC("vide"), 600, ref, kURLDataRefType);
    DisposeHandle(ref);
    const std::vector<uint8_t> descBytes = vistrel::test::TextFrameDescription(spec, frame.size());
    Handle desc = NewHandle(static_cast<Size>(descBytes.size()));
    std::copy(descBytes.begin(), descBytes.end(), *desc);
    EXPECT_EQ(AddMediaSampleReference(media, 8, static_cast<uint32_t>(frame.size()), 600, desc, 1, 0, nullptr),
              kErrNone);
    DisposeHandle(desc);
    EXPECT_EQ(InsertMediaIntoTrack(track, 0, 0, 600, 0x10000), kErrNone);
    Handle moov = NewHandle(0);
    EXPECT_EQ(PutMovieIntoHandle(movie, moov), kErrNone);
    std::string bytes(8, '\0');
    StoreBE32(bytes.data(), static_cast<uint32_t>(8 + frame.size()));
    StoreBE32(bytes.data() + 4, FourCC("mdat"));
    bytes.append(frame.begin(), frame.end());
    bytes.append(*moov, *moov + GetHandleSize(moov));
    EXPECT_TRUE(WriteFileBytes(path, bytes));
    DisposeHandle(moov);
    DisposeMovie(movie);
    return path;
}

TEST(TextDecompressorTool, DecodeDrawsATextVideoTrackAndRefusesAHostileFrame) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built beside the tests");
    ScopedTempDir dir;
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    GYFontID font = 0;
    ASSERT_EQ(GYUFONDtoFontID(kVYSansSerifFont, 0, &font), kErrNone);
    TextFrameSpec spec;
    spec.box = vistrel::test::PixelBox(0, 0, 80, 24);
    spec.text = u"IIII";
    spec.runs = {vistrel::test::WholeRun(spec.text, font, 18)};
    spec.backAlpha = 0xFFFF;
    spec.back = RGBColor{0, 0, 0xFFFF};  // blue
    const std::string movie = WriteTextVideoMovie(dir, spec);
    const std::string out = dir.Join("frame.argb");
    const ToolRun run = RunVistrel("decode " + ShellQuoted(movie) + " --frame 1 --out " + ShellQuoted(out), true);
    ASSERT_EQ(run.status, 0) << run.out;
    const std::vector<uint8_t> pixels = ReadBinaryFile(out);
    ASSERT_EQ(pixels.size(), 80u * 24 * 4);
    // The far corner is the blue box; the first stem is black ink.
    const uint8_t* corner = pixels.data() + 4 * (23 * 80 + 79);
    EXPECT_EQ(corner[0], 0xFF);
    EXPECT_EQ(corner[1], 0x00);
    EXPECT_EQ(corner[3], 0xFF);
    size_t ink = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) ink += pixels[i + 1] < 32 && pixels[i + 3] < 32;
    EXPECT_GT(ink, 40u);

    // A run past the text: the frame is refused, the command fails and says why.
    spec.runs[0].end = 9;
    const std::string hostile = WriteTextVideoMovie(dir, spec);
    const ToolRun bad = RunVistrel("decode " + ShellQuoted(hostile) + " --frame 1 --out " + ShellQuoted(out), true);
    EXPECT_EQ(bad.status, 1) << bad.out;
    EXPECT_NE(bad.out.find("-50"), std::string::npos) << bad.out;
}

}  // namespace
