// The codebook decompressor against ffmpeg's decodes of the committed 'cvid' movies
// (tests/data/codecs/codebook/make_fixtures.sh), frame by frame through decompression sequences.
// Indexed and grey movies involve no colour arithmetic and match exactly (tests/ref/codebook). The colour
// movies are compared with ffmpeg's rgb24 frames: red and blue exactly, green exactly or one above, since
// ffmpeg halves U + 2V toward zero where this codec's arithmetic halves it downward; 16-bit and doubled
// frames against those pixels put through the codec's own rules; half-size and packed-YUV frames by PSNR.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "tests/support/anim_fixtures.h"
#include "tests/support/golden_frames.h"
#include "tests/support/graphics_frames.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

using vistrel::test::Bytes;
using vistrel::test::ReadVideoSamples;
using vistrel::test::VideoSamples;

// Decodes movies with the codec and holds the pixels against ffmpeg's in three ways: stored
// references for exact formats, a per-pixel rule for 32-bit and 16-bit colour, and a noise
// threshold where the two calculate differently. DrawMovie is the shared path: it lays a world
// over plain memory, runs the samples through one sequence in order and hands back rows without
// their padding. FfmpegFrames returns one unbroken stream that the tests cut by frame size, so
// both sides must agree on width, height and bytes per pixel.
std::string Fixture(const std::string& name) {
    return TestDataPath("/codecs/codebook/", name);
}

// Half size divides with integer division, so an odd side loses its last column or row: 61 by 45
// becomes 30 by 22.
enum class Scale { kNormal, kDouble, kHalf };

// Anything not listed counts as two bytes, which covers 16-bit colour and the packed YUV codes. A
// format of another depth needs its own case, because the row size and the packing in DrawMovie
// both rest on this number.
int BytesPerPixel(OSType format) {
    return format == 8 || format == 40 ? 1 : format == 32 ? 4 : 2;
}

// Every frame in turn through one sequence into a world of `format` (40: 8-bit grey, 8: the description's
// own colour table), drawn with dithered copy for the 8-bit formats; each frame's packed rows.
std::vector<Bytes> DrawMovie(const VideoSamples& movie, OSType format, Scale scale, VYStatus* status) {
    std::vector<Bytes> out;
    // From here each setup step runs only while err is still kErrNone, and the teardown at the end
    // runs either way. The first failure is therefore the one reported through status.
    VYStatus err = VistrelInitialize();
    const int bpp = BytesPerPixel(format);
    const int w = scale == Scale::kDouble ? 2 * movie.width : scale == Scale::kHalf ? movie.width / 2 : movie.width;
    const int h = scale == Scale::kDouble ? 2 * movie.height : scale == Scale::kHalf ? movie.height / 2 : movie.height;
    // Rows are rounded up to 16 bytes: 61 pixels of 4 bytes take 244, and (244 + 15) & ~15 gives
    // 256, leaving 12 bytes of padding.
    const int32_t rowBytes = (w * bpp + 15) & ~15;
    // The world draws straight into this memory, which keeps its content from one sample to the
    // next. It must outlive the world.
    Bytes pixels(static_cast<size_t>(rowBytes) * h, 0);
    Handle desc = NewHandle(static_cast<Size>(movie.description.size()));
    std::memcpy(*desc, movie.description.data(), movie.description.size());
    CTabHandle table = nullptr;
    if (err == kErrNone && format == 8) err = GetImageDescriptionCTable(desc, &table);
    // 40 stands for a request of this helper, not a depth: the world below is made 8 bits deep and
    // takes its greys from this table.
    if (err == kErrNone && format == 40) table = GetCTable(40);
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
    if (err == kErrNone)
        err = VYNewGWorldFromPtr(&world, format == 40 ? 8 : format, &bounds, table, nullptr, 0,
                                 reinterpret_cast<Ptr>(pixels.data()), rowBytes);
    MatrixRecord m;
    SetIdentityMatrix(&m);
    if (scale != Scale::kNormal) {
        // Fixed is 16.16, so 0x20000 is 2.0 and 0x8000 is 0.5. Scaling about (0, 0) keeps the
        // picture at the top left corner of the world.
        const Fixed k = scale == Scale::kDouble ? 0x20000 : 0x8000;
        ScaleMatrix(&m, k, k, 0, 0);
    }
    const int16_t mode = format == 8 || format == 40 ? kDitherCopyMode : kSrcCopyMode;
    ImageSequence seq = 0;
    if (err == kErrNone)
        err = DecompressSequenceBegin(&seq, desc, world, nullptr, nullptr, &m, mode, nullptr, 0, kCodecNormalQuality,
                                      AnyCodec());
    // The samples must go through in file order, because a difference frame builds on what the
    // earlier ones left. The loop stops at the first error, so the result can hold fewer frames
    // than the movie; callers check the status.
    for (size_t i = 0; err == kErrNone && i < movie.samples.size(); ++i) {
        // The frame call takes a mutable pointer, so it gets a copy and the caller's movie stays
        // const.
        Bytes data = movie.samples[i];
        err = DecompressSequenceFrameS(seq, reinterpret_cast<Ptr>(data.data()), static_cast<int32_t>(data.size()), 0,
                                       nullptr, nullptr);
        if (err != kErrNone) break;
        Bytes packed;
        for (int y = 0; y < h; ++y) {
            // Steps by the padded row size but copies only the pixels, so a 61-pixel row of 32-bit
            // colour gives 244 of its 256 bytes. ffmpeg's raw frames have no padding either.
            const auto* row = pixels.data() + static_cast<ptrdiff_t>(y) * rowBytes;
            packed.insert(packed.end(), row, row + static_cast<ptrdiff_t>(w) * bpp);
        }
        out.push_back(std::move(packed));
    }
    // The sequence goes before the world it draws into, and the world before its colour table and
    // pixel memory. The tests for zero and null cover a setup that stopped early.
    if (seq != 0) CDSequenceEnd(seq);
    if (world != nullptr) DisposeGWorld(world);
    if (table != nullptr) DisposeCTable(table);
    DisposeHandle(desc);
    if (status != nullptr) *status = err;
    return out;
}

// ffmpeg's frames of a file in a pixel format, one after another.
Bytes FfmpegFrames(const std::string& path, const std::string& pixfmt) {
    // Passthrough timing keeps ffmpeg from repeating or dropping frames to fit a rate, so frame f
    // starts at f times the frame size.
    const ToolRun run = RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(path) +
                                   " -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt " + pixfmt + " -");
    // A fatal assertion cannot be used in a function that returns a value, so a failed run is
    // recorded here and the caller goes on with whatever bytes arrived.
    EXPECT_EQ(run.status, 0) << path;
    return Bytes(run.out.begin(), run.out.end());
}

// ---- Exact: indexed and grey movies ----

VYStatus DecodeExactCase(const GoldenCase& c, const FrameSink& sink) {
    // Chooses the drawing format from the case's pixel format: pal8 draws as 8, gray as 40 and
    // argb as 32; other names give kErrParam. A movie without samples is an error, since otherwise
    // it would hand the sink nothing and still report success.
    const VideoSamples movie = ReadVideoSamples(c.FixturePath());
    if (movie.samples.empty()) return kErrCodecBadData;
    const bool indexed = c.pixelFormat == "pal8", grey = c.pixelFormat == "gray";
    if (!indexed && !grey && c.pixelFormat != "argb") return kErrParam;
    VYStatus status = kErrNone;
    const std::vector<Bytes> frames = DrawMovie(movie, indexed ? 8 : grey ? 40 : 32, Scale::kNormal, &status);
    const Bytes palette = vistrel::test::PaletteOfDescription(movie.description);
    // Taken by value because the frame is changed before it is handed on: indexed frames get the
    // palette appended, so a wrong palette fails the case even when the indexes agree, and grey
    // index 55 becomes level 200.
    for (Bytes f : frames) {
        if (indexed) f.insert(f.end(), palette.begin(), palette.end());
        if (grey)
            for (uint8_t& b : f)
                b = static_cast<uint8_t>(255 - b);  // the grey index counts from white
        // A sink that returns false ends the walk early; the status returned is still that of the
        // drawing.
        if (!sink(f.data(), f.size())) break;
    }
    return status;
}

TEST(CodebookGolden, IndexedAndGreyMoviesMatchFfmpegExactly) {
    CheckGoldenFamily("codebook", DecodeExactCase);
}

// Runs the regeneration script into a temporary directory and compares its .md5 files byte for
// byte with the committed ones, so a reference that no longer follows from its fixture and the
// script is noticed.
TEST(CodebookGolden, ReferencesAreWhatTheRegenerationCommandMakes) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    // The single quotes open in one argument and close in the next, which keeps the temporary path
    // one shell word.
    const std::string cmd = TestDataPath("/../../scripts/regen_refs.sh codebook --out '", dir.path(), "' >/dev/null");
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::vector<GoldenCase> cases;
    std::string error;
    ASSERT_TRUE(ReadGoldenCaseTable(GoldenRefRoot() + "/codebook/cases.txt", "codebook", &cases, &error)) << error;
    for (const GoldenCase& c : cases)
        EXPECT_EQ(ReadFileBytes(dir.Join(c.name + ".md5")), ReadFileBytes(c.ReferencePath())) << c.name;
}

// ---- Colour movies against ffmpeg's rgb24 ----

struct Rgb {
    int r, g, b;
};
// Expects rows without padding, three bytes to a pixel: in a 64-wide frame, pixel (2, 1) starts at
// byte (64 + 2) * 3 = 198.
Rgb At(const Bytes& rgb, int w, int x, int y) {
    const uint8_t* p = rgb.data() + (static_cast<size_t>(y) * w + x) * 3;
    return {p[0], p[1], p[2]};
}
// A 5-5-5 pixel of (r, g, b): truncated, or biased up after clamping to 251.
uint32_t Pack555(Rgb c, bool biased) {
    // A level of 100 gives 12 truncated and (100 + 4) >> 3 = 13 biased. The clamp matters at the
    // top: 255 becomes 251 + 4 = 255 and gives 31, where 259 >> 3 would be 32 and spill into the
    // neighbouring channel.
    auto f = [&](int x) { return biased ? (std::min(x, 251) + 4) >> 3 : x >> 3; };
    return static_cast<uint32_t>(f(c.r) << 10 | f(c.g) << 5 | f(c.b));
}

// The closeness test further down repeats the first three names and leaves out the last.
const char* const kColourMovies[] = {"testsrc2_64x48.mov", "strips3_64x48.mov", "edge_61x45.mov", "strips_48x24.mov"};

TEST(CodebookAgainstFfmpeg, ArgbAndSixteenBitAtEachScale) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    for (const char* name : kColourMovies) {
        SCOPED_TRACE(name);
        const VideoSamples movie = ReadVideoSamples(Fixture(name));
        ASSERT_FALSE(movie.samples.empty());
        const int w = movie.width, h = movie.height;
        const Bytes ff = FfmpegFrames(Fixture(name), "rgb24");
        const size_t frameBytes = static_cast<size_t>(w) * h * 3;
        // The exact size proves that ffmpeg gave one frame for each sample, which the slicing by
        // frame index below depends on.
        ASSERT_EQ(ff.size(), frameBytes * movie.samples.size());
        for (OSType format : {OSType{32}, OSType{16}})
            for (Scale scale : {Scale::kNormal, Scale::kDouble}) {
                SCOPED_TRACE(testing::Message() << "format " << format << " doubled " << (scale == Scale::kDouble));
                VYStatus status = kErrNone;
                const std::vector<Bytes> ours = DrawMovie(movie, format, scale, &status);
                ASSERT_EQ(status, kErrNone);
                ASSERT_EQ(ours.size(), movie.samples.size());
                // Dividing the drawn position by k finds its source pixel, so a doubled frame must
                // repeat pixels without blending: columns 0 and 1 both compare with source column
                // 0.
                const int k = scale == Scale::kDouble ? 2 : 1;
                for (size_t f = 0; f < ours.size(); ++f) {
                    const Bytes frame(ff.begin() + static_cast<ptrdiff_t>(f * frameBytes),
                                      ff.begin() + static_cast<ptrdiff_t>((f + 1) * frameBytes));
                    // Both loops watch this count, so a broken frame reports five pixels and the
                    // test moves on to the next frame.
                    int bad = 0;
                    for (int y = 0; y < h * k && bad < 5; ++y)
                        for (int x = 0; x < w * k && bad < 5; ++x) {
                            const Rgb c = At(frame, w, x / k, y / k);
                            const Rgb up{c.r, c.g + 1, c.b};
                            bool ok;
                            if (format == 32) {
                                const uint8_t* p = ours[f].data() + (static_cast<size_t>(y) * w * k + x) * 4;
                                ok = p[0] == 0xFF && p[1] == c.r && p[3] == c.b && (p[2] == c.g || p[2] == c.g + 1);
                            } else {
                                const uint8_t* p = ours[f].data() + (static_cast<size_t>(y) * w * k + x) * 2;
                                // The high byte comes first in memory. Pack555 leaves bit 15
                                // clear, so the comparison requires that of the drawn pixel too.
                                const uint32_t v = static_cast<uint32_t>(p[0] << 8 | p[1]);
                                // The rounding alternates like a chessboard in drawn coordinates:
                                // a red of 100 is 12 at (0, 0) and 13 at (1, 0). In a doubled
                                // frame the four copies of one source pixel therefore differ.
                                const bool biased = (x + y) % 2 != 0;
                                ok = v == Pack555(c, biased) || v == Pack555(up, biased);
                            }
                            if (!ok) {
                                ++bad;
                                ADD_FAILURE() << "frame " << f << " pixel " << x << "," << y;
                            }
                        }
                }
            }
    }
}

// Peak signal-to-noise ratio in decibels over bytes; b must be at least as long as a. Identical
// input would divide by zero and returns 99 instead, as does an empty a. The limit of 35 used
// below corresponds to a mean squared error of about 20.6, or some 4.5 levels.
double Psnr(const Bytes& a, const Bytes& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    if (sum == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / sum);
}

// ffmpeg's own movies only: the written ones have entries of extreme chroma, whose pictures ffmpeg's
// conversion of clamped RGB and the codec's tables of the entries' own YUV tell apart by design.
TEST(CodebookAgainstFfmpeg, HalfSizeAndPackedYUVAreClose) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    for (const char* name : {"testsrc2_64x48.mov", "strips3_64x48.mov", "edge_61x45.mov"}) {
        SCOPED_TRACE(name);
        const VideoSamples movie = ReadVideoSamples(Fixture(name));
        const int w = movie.width, h = movie.height;
        VYStatus status = kErrNone;
        // Half size: against the means of ffmpeg's 2x2 squares.
        const Bytes ff = FfmpegFrames(Fixture(name), "rgb24");
        const std::vector<Bytes> half = DrawMovie(movie, 32, Scale::kHalf, &status);
        ASSERT_EQ(status, kErrNone);
        ASSERT_EQ(half.size(), movie.samples.size());
        const size_t frameBytes = static_cast<size_t>(w) * h * 3;
        for (size_t f = 0; f < half.size(); ++f) {
            Bytes ours, theirs;
            // Halving rounds down as in DrawMovie, so for an odd side ffmpeg's last column or row
            // takes no part.
            for (int y = 0; y < h / 2; ++y)
                for (int x = 0; x < w / 2; ++x) {
                    const uint8_t* p = half[f].data() + (static_cast<size_t>(y) * (w / 2) + x) * 4;
                    // Skips the leading alpha byte so that both sides hold red, green and blue in
                    // the same order.
                    ours.insert(ours.end(), p + 1, p + 4);
                    for (int ch = 0; ch < 3; ++ch) {
                        int sum = 0;
                        // k walks the square, with k / 2 as the row and k % 2 as the column; the
                        // mean is then cut to a whole number.
                        for (int k = 0; k < 4; ++k)
                            sum += ff[f * frameBytes + (static_cast<size_t>(2 * y + k / 2) * w + 2 * x + k % 2) * 3 + ch];
                        theirs.push_back(static_cast<uint8_t>(sum / 4));
                    }
                }
            EXPECT_GT(Psnr(ours, theirs), 35.0) << "frame " << f;
        }
        // 'yuvs' against ffmpeg's own video-range BT.601 conversion ('yuyv422'); '2vuy' and 'yuvu' carry
        // the same picture.
        if (w % 2 != 0) continue;
        // In these layouts two neighbouring pixels share one U and one V, so the movie of odd
        // width has been passed over by now.
        const Bytes yuyv = FfmpegFrames(Fixture(name), "yuyv422");
        const std::vector<Bytes> yuvs = DrawMovie(movie, FourCC("yuvs"), Scale::kNormal, &status);
        ASSERT_EQ(status, kErrNone);
        const std::vector<Bytes> uyvy = DrawMovie(movie, FourCC("2vuy"), Scale::kNormal, &status);
        ASSERT_EQ(status, kErrNone);
        const std::vector<Bytes> yuvu = DrawMovie(movie, FourCC("yuvu"), Scale::kNormal, &status);
        ASSERT_EQ(status, kErrNone);
        const size_t yuvBytes = static_cast<size_t>(w) * h * 2;
        ASSERT_EQ(yuyv.size(), yuvBytes * yuvs.size());
        for (size_t f = 0; f < yuvs.size(); ++f) {
            const Bytes theirs(yuyv.begin() + static_cast<ptrdiff_t>(f * yuvBytes),
                               yuyv.begin() + static_cast<ptrdiff_t>((f + 1) * yuvBytes));
            EXPECT_GT(Psnr(yuvs[f], theirs), 35.0) << "frame " << f;
            // Each step covers one luma byte and one chroma byte. '2vuy' holds the pair swapped,
            // and 'yuvu' keeps the order but stores chroma as signed: a neutral 0x80 becomes 0x80
            // ^ 0x80 = 0.
            for (size_t i = 0; i < yuvBytes; i += 2) {
                ASSERT_EQ(uyvy[f][i], yuvs[f][i + 1]) << f << " " << i;
                ASSERT_EQ(uyvy[f][i + 1], yuvs[f][i]) << f << " " << i;
                ASSERT_EQ(yuvu[f][i], yuvs[f][i]) << f << " " << i;
                ASSERT_EQ(yuvu[f][i + 1], yuvs[f][i + 1] ^ 0x80) << f << " " << i;
            }
        }
    }
}

}  // namespace
