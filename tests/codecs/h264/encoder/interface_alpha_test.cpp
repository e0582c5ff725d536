// Alpha pictures through the encoder interface: a colour encoder and an alpha encoder side by
// side (JVTLibCompEncodeFrameWithAlpha) give access units whose auxiliary slices follow the
// colour ones. ffmpeg decodes the stream's primary pictures without a message, to the
// pictures of the colour units alone; the auxiliary units, made a plain 4:0:0 stream (their
// NAL unit type the colour picture's, the alpha encoder's sets), decode in ffmpeg to the alpha
// plane our decompressor's alpha path gives in 32-bit ARGB, near the source plane.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/h264/encoder/compressor/frame_metadata.h"
#include "codecs/h264/encoder/interface.h"
#include "codecs/h264/encoder/param_set_output.h"
#include "codecs/h264/encoder/params.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "tests/support/h264_component.h"
#include "tests/support/h264_decoder.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using namespace h264;

// Both sizes are whole macroblocks, 4 by 3 of them, so codedHeight can equal the height and the
// decoded planes line up with the source without cropping. A 4:2:0 picture is 64 * 48 * 3 / 2 =
// 4608 bytes, its alpha plane 3072.
constexpr int kWidth = 64, kHeight = 48;

// Base settings for both encoders of a pair. AlphaParams starts from them, so size, QP and IDR
// period agree, and the pair's metadata can be compared field by field.
JVTLibCompParams ColourParams(bool cabac) {
    JVTLibCompParams p;
    JVTLibCompParametersDefault(&p);
    p.width = kWidth;
    p.height = kHeight;
    p.codedHeight = kHeight;
    p.frameRate = 25.0f;
    p.bitRate = 0;
    p.profileRequest = 0;
    p.cabac = cabac ? 1 : 0;
    p.transform8x8 = 0;
    p.sliceCount = 1;
    // A pair with B pictures is refused, as the Refusals test checks, so the pairs that must code
    // have none.
    p.numBPictures = p.numBFrames = 0;
    p.numHierarchyLevels = 0;
    p.fieldCoding = 0;
    p.activeRefCount = 1;
    p.threadCount = 1;
    p.lookAheadFrames = 2;
    p.precompPipeDepth = 1;
    p.variableFramePattern = 0;
    p.sceneCutIdrInsertion = 0;
    p.idrFramePeriod = 3;  // an IDR pair after the first
    // Far longer than the streams coded here, so the IDR period alone decides where a periodic
    // intra picture falls.
    p.iFramePeriod = 1000;
    p.hrdEnable = 0;
    p.pictureQp[1] = p.pictureQp[2] = p.pictureQp[3] = 24;
    return p;
}

JVTLibCompParams AlphaParams(bool cabac) {
    JVTLibCompParams p = ColourParams(cabac);
    p.monochrome = 1;  // 4:0:0 is a High profile's
    p.profileRequest = 100;
    return p;
}

// Two bytes a pixel, chroma first and luma second; even columns carry Cb and odd ones Cr. The
// picture number moves the luma pattern, while the chroma stays the same from picture to picture.
std::vector<uint8_t> Colour2vuy(int n) {
    std::vector<uint8_t> px(static_cast<size_t>(kWidth) * 2 * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* at = &px[(static_cast<size_t>(y) * kWidth + x) * 2];
            // The remainder keeps luma within 40 to 209, so the byte cast never wraps.
            at[1] = static_cast<uint8_t>(40 + (x * 3 + y * 2 + 5 * n) % 170);
            at[0] = static_cast<uint8_t>(x % 2 == 0 ? 100 + (y % 50) : 150 - (x % 40));
        }
    return px;
}

// A disc whose edge is soft, moving, over a transparent field.
std::vector<uint8_t> AlphaPlane(int n) {
    std::vector<uint8_t> a(static_cast<size_t>(kWidth) * kHeight);
    // The centre moves four pixels a picture. For pictures 0 to 4 it runs from 20 to 36, and with
    // an outer radius of 14 the disc stays inside the 64 by 48 field.
    const int cx = 20 + 4 * n, cy = 24;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            // Squared distances avoid a root: opaque inside radius 10, transparent from radius 14
            // on. Between them the value falls from 255 at d2 = 100 to 65 at d2 = 195, so the
            // subtraction stays within a byte.
            a[static_cast<size_t>(y) * kWidth + x] = d2 < 100 ? 255 : d2 < 196 ? static_cast<uint8_t>(255 - (d2 - 100) * 2) : 0;
        }
    return a;
}

// Owns both encoders, so a failed ASSERT or an early return still disposes of them. The pointers
// start null, and a handle that was never created is passed to the dispose call as null.
struct Handles {
    JVTLibCompGlobalsStruct* colour = nullptr;
    JVTLibCompGlobalsStruct* alpha = nullptr;
    ~Handles() {
        JVTLibCompDispose(colour);
        JVTLibCompDispose(alpha);
    }
};

struct PairStream {
    std::vector<uint8_t> combined;     // colour sets with the extension, then each pair's units
    std::vector<uint8_t> colourOnly;   // the colour sets and units
    std::vector<uint8_t> alphaStream;  // the alpha encoder's sets and its units as plain slices
    // Calls that gave bytes, not calls made; the test checks it against the number of pictures put
    // in.
    int pairs = 0;
};

// Gathers an encoder's parameter sets through three fixed regions of one buffer: SPS at 0,
// extension at 1024, PPS at 2048. The sizes go in as the room of each region and come back as the
// bytes written, which are then packed without gaps.
std::vector<uint8_t> Sets(JVTLibCompGlobalsStruct* h, bool extension) {
    std::vector<uint8_t> out(4096);
    uint32_t a = 1024, b = 1024, c = 1024;
    if (extension) {
        EXPECT_EQ(JVTLibCompEncodeSPSandSPSextension(h, 0, &a, out.data(), &b, out.data() + 1024), 0);
    } else {
        EXPECT_EQ(JVTLibCompEncodeSPS(h, 0, &a, out.data()), 0);
        // Makes the middle insert empty; left at 1024, it would put a kilobyte of zeros between
        // the SPS and the PPS.
        b = 0;
    }
    EXPECT_EQ(JVTLibCompEncodePPS(h, 0, &c, out.data() + 2048), 0);
    std::vector<uint8_t> sets(out.begin(), out.begin() + a);
    sets.insert(sets.end(), out.begin() + 1024, out.begin() + 1024 + b);
    sets.insert(sets.end(), out.begin() + 2048, out.begin() + 2048 + c);
    return sets;
}

// Codes n pictures as pairs, then drains the encoders, building three streams from the same output
// so that their decoded pictures can be compared.
PairStream EncodePairs(bool cabac, int n) {
    PairStream s;
    Handles h;
    JVTLibCompParams cp = ColourParams(cabac), ap = AlphaParams(cabac);
    EXPECT_EQ(JVTLibCompNew(static_cast<uint32_t>(n), &cp, &h.colour), 0);
    EXPECT_EQ(JVTLibCompNew(static_cast<uint32_t>(n), &ap, &h.alpha), 0);
    // EXPECT does not end the function, so a failed creation returns here with no pairs, which the
    // caller's check on the count then catches.
    if (h.colour == nullptr || h.alpha == nullptr) return s;
    // The same colour encoder writes its sets twice. The extension, which announces the auxiliary
    // pictures, goes into the combined stream alone, so the colour-only stream stays an ordinary
    // one.
    s.combined = Sets(h.colour, true);
    s.colourOnly = Sets(h.colour, false);
    s.alphaStream = Sets(h.alpha, false);
    std::vector<uint8_t> cb(JVTLibCompGetMaxAccessUnitSize(h.colour)), ab(JVTLibCompGetMaxAccessUnitSize(h.alpha));
    uint32_t pending = 1;
    // The first n calls bring pictures; later ones pass null to flush for as long as pictures are
    // pending. The bound of n + 8 (13 calls for 5 pictures) ends the loop even if pending never
    // reaches zero.
    for (int i = 0; (i < n || pending) && i < n + 8; ++i) {
        std::vector<uint8_t> colour = Colour2vuy(i), alpha = AlphaPlane(i);
        JVTLibCompPixelData c{};
        c.baseAddress = colour.data();
        c.rowBytes = 2 * kWidth;
        c.pixelFormat = kPixelFormat2vuy;
        c.width = kWidth;
        c.height = kHeight;
        c.duration = 1;
        c.timeScale = 25;
        c.displayIndex = static_cast<uint32_t>(i);
        // Copied so that size, timing and display index are the colour picture's; the plane, its
        // one-byte pixels and the format are then replaced.
        JVTLibCompPixelData a = c;
        a.baseAddress = alpha.data();
        a.rowBytes = kWidth;
        a.pixelFormat = 0;
        // Set afresh for each call: the sizes go in as buffer capacity and come back as bytes
        // written, so a value left from the last call would shrink the room.
        uint32_t cs = static_cast<uint32_t>(cb.size()), as = static_cast<uint32_t>(ab.size()), cm = 0, am = 0;
        FrameMetaData cmeta{}, ameta{};
        const int status = JVTLibCompEncodeFrameWithAlpha(h.colour, h.alpha, nullptr, i < n ? &c : nullptr,
                                                          i < n ? &a : nullptr, 0, &cs, &as, cb.data(), ab.data(), &cm,
                                                          &am, &cmeta, &ameta, nullptr, &pending);
        EXPECT_EQ(status, 0) << i;
        if (status != 0) break;
        // Both encoders must give a unit in the same call or neither, or the streams would fall
        // out of step.
        EXPECT_EQ(cs > 0, as > 0) << i;
        // No bytes is not a failure: the pictures may still be held back, and a later call gives
        // them.
        if (cs == 0) continue;
        EXPECT_EQ(cm, 60u);
        EXPECT_EQ(am, 60u);
        // The pair is one picture: its display index, IDR with its colour picture, an I
        // picture and a reference.
        EXPECT_EQ(ameta.U32(FrameMetaData::kDisplayIndex), cmeta.U32(FrameMetaData::kDisplayIndex));
        EXPECT_EQ(ameta.U8(FrameMetaData::kIsIdr), cmeta.U8(FrameMetaData::kIsIdr));
        // H.264 numbers the slice types 0 to 4 and again 5 to 9 for pictures whose slices all
        // share a type, so modulo 5 both 2 and 7 count as I.
        EXPECT_EQ(ameta.U8(FrameMetaData::kSliceType) % 5, 2);
        EXPECT_EQ(ameta.U8(FrameMetaData::kIsReference), 1);
        ++s.pairs;
        s.combined.insert(s.combined.end(), cb.begin(), cb.begin() + cs);
        s.combined.insert(s.combined.end(), ab.begin(), ab.begin() + as);
        s.colourOnly.insert(s.colourOnly.end(), cb.begin(), cb.begin() + cs);
        const H264Sample sample(ab.begin(), ab.begin() + as);
        std::vector<std::vector<uint8_t>> units = SampleUnits(sample);
        for (std::vector<uint8_t>& u : units) {
            EXPECT_EQ(u[0] & 0x1F, 19) << "an auxiliary slice";
            // Keeps the top three bits, which hold the reference value, and replaces the five type
            // bits: 0x73 (type 19) becomes 0x65 in an IDR picture and 0x61 in another. The type
            // must follow the colour picture's IDR flag, because an IDR slice header has an extra
            // field and would be misread under the wrong type.
            u[0] = static_cast<uint8_t>((u[0] & 0xE0) | (cmeta.U8(FrameMetaData::kIsIdr) ? 5 : 1));
        }
        const H264Sample plain = JoinUnits(units);
        s.alphaStream.insert(s.alphaStream.end(), plain.begin(), plain.end());
    }
    return s;
}

// Decodes a stream to raw planar pictures laid end to end. Standard error joins the captured
// output at warning level, so the empty-output check fails on a mere warning, even where ffmpeg
// exits with 0.
std::vector<uint8_t> FfmpegDecode(const ScopedTempDir& dir, const std::string& name, const std::vector<uint8_t>& stream,
                                  const char* pixFmt) {
    const std::string in = dir.Join(name + ".264"), out = dir.Join(name + ".yuv");
    EXPECT_TRUE(WriteBinaryFile(in, stream));
    const ToolRun run = RunCommand("ffmpeg -hide_banner -nostdin -v warning -threads 1 -err_detect explode -i " +
                                   ShellQuoted(in) + " -f rawvideo -pix_fmt " + pixFmt + " -y " + ShellQuoted(out) +
                                   " 2>&1");
    EXPECT_EQ(run.status, 0) << name << ": " << run.out;
    EXPECT_EQ(run.out, "") << name;
    return ReadBinaryFile(out);
}

class EncoderAlphaPairs : public ::testing::TestWithParam<bool> {};

TEST_P(EncoderAlphaPairs, DecodeAsColourAndAlpha) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    constexpr int kPictures = 5;
    const PairStream s = EncodePairs(GetParam(), kPictures);
    // Fatal, since the loops below index the decoded pictures by number.
    ASSERT_EQ(s.pairs, kPictures);
    ScopedTempDir dir;
    // The primary pictures: ffmpeg passes the auxiliary slices over without a word.
    const std::vector<uint8_t> combined = FfmpegDecode(dir, "combined", s.combined, "yuv420p");
    const std::vector<uint8_t> colour = FfmpegDecode(dir, "colour", s.colourOnly, "yuv420p");
    const size_t frameBytes = size_t(kWidth) * kHeight * 3 / 2, alphaBytes = size_t(kWidth) * kHeight;
    ASSERT_EQ(colour.size(), kPictures * frameBytes);
    EXPECT_EQ(combined, colour);
    // The alpha pictures as a plain 4:0:0 stream (ffmpeg gives it as 4:2:0 with grey chroma:
    // its luma planes, as they stand).
    const std::vector<uint8_t> planes = FfmpegDecode(dir, "alpha", s.alphaStream, "yuv420p");
    ASSERT_EQ(planes.size(), kPictures * frameBytes);
    std::vector<uint8_t> alpha;
    // Takes the first 3072 of each 4608 bytes and skips the chroma; for picture 1 that is bytes
    // 4608 to 7679.
    for (int i = 0; i < kPictures; ++i)
        alpha.insert(alpha.end(), planes.begin() + static_cast<ptrdiff_t>(i * frameBytes),
                     planes.begin() + static_cast<ptrdiff_t>(i * frameBytes + alphaBytes));

    // Our decompressor's alpha path: the alpha bytes of ARGB are those pictures.
    const vistrel::test::H264Track track = vistrel::test::TrackFromAnnexB(s.combined, kWidth, kHeight, true);
    ASSERT_EQ(track.samples.size(), size_t(kPictures));
    vistrel::test::DecodedMovie argb;
    ASSERT_EQ(vistrel::test::DecodeSamplesThroughSequence(track.description, track.samples, {}, k32ARGBPixelFormat,
                                                          &argb),
              kErrNone);
    ASSERT_EQ(argb.frames.size(), size_t(kPictures));
    for (int i = 0; i < kPictures; ++i) {
        SCOPED_TRACE(i);
        const std::vector<uint8_t>& got = argb.frames[size_t(i)];
        ASSERT_EQ(got.size(), 4 * alphaBytes);
        const std::vector<uint8_t> source = AlphaPlane(i);
        // Two measures: wrong counts bytes where the two decoders differ, which must be none,
        // while err sums the distance from the source, where coding loss is expected.
        int wrong = 0;
        double err = 0;
        for (size_t p = 0; p < alphaBytes; ++p) {
            // Alpha is the first of the four ARGB bytes, hence 4 * p.
            wrong += got[4 * p] != alpha[size_t(i) * alphaBytes + p];
            err += std::abs(int(alpha[size_t(i) * alphaBytes + p]) - int(source[p]));
        }
        EXPECT_EQ(wrong, 0) << "alpha bytes are the auxiliary picture's luma";
        // An average over the plane, so larger errors along the soft edge are allowed as long as
        // the sum stays below 9216.
        EXPECT_LT(err / alphaBytes, 3.0) << "near the source plane";
    }
}

// The prefix names the suite EntropyModes/EncoderAlphaPairs, which keeps it apart from the plain
// Refusals test below.
INSTANTIATE_TEST_SUITE_P(EntropyModes, EncoderAlphaPairs, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "cabac" : "cavlc"; });

// What a pair or an alpha-only call refuses, before any picture is taken.
TEST(EncoderAlphaPairs, Refusals) {
    struct Case {
        const char* name;
        JVTLibCompParams colour, alpha;
    };
    // Both sides get B pictures, so the settings agree and the refusal cannot come from a
    // mismatch.
    JVTLibCompParams withB = ColourParams(false), withBAlpha = AlphaParams(false);
    withB.numBPictures = withB.numBFrames = 1;
    withBAlpha.numBPictures = withBAlpha.numBFrames = 1;
    const Case cases[] = {
        {"an alpha encoder with chroma", ColourParams(false), ColourParams(false)},
        {"entropy modes differ", ColourParams(false), AlphaParams(true)},
        {"B pictures", withB, withBAlpha},
    };
    std::vector<uint8_t> colour = Colour2vuy(0), alpha = AlphaPlane(0);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Handles h;
        JVTLibCompParams cp = k.colour, ap = k.alpha;
        // Each encoder is valid by itself and must be created; the refusal belongs to the call
        // that pairs them.
        ASSERT_EQ(JVTLibCompNew(1, &cp, &h.colour), 0);
        ASSERT_EQ(JVTLibCompNew(1, &ap, &h.alpha), 0);
        JVTLibCompPixelData c{};
        c.baseAddress = colour.data();
        c.rowBytes = 2 * kWidth;
        c.pixelFormat = kPixelFormat2vuy;
        c.width = kWidth;
        c.height = kHeight;
        JVTLibCompPixelData a = c;
        a.baseAddress = alpha.data();
        a.rowBytes = kWidth;
        std::vector<uint8_t> cb(JVTLibCompGetMaxAccessUnitSize(h.colour)), ab(JVTLibCompGetMaxAccessUnitSize(h.alpha));
        // Nonzero going in, so the zeros checked below show that a refused call writes all three
        // outputs itself.
        uint32_t cs = static_cast<uint32_t>(cb.size()), as = static_cast<uint32_t>(ab.size()), pending = 7;
        EXPECT_EQ(JVTLibCompEncodeFrameWithAlpha(h.colour, h.alpha, nullptr, &c, &a, 0, &cs, &as, cb.data(), ab.data(),
                                                 nullptr, nullptr, nullptr, nullptr, nullptr, &pending),
                  -50);
        EXPECT_EQ(cs, 0u);
        EXPECT_EQ(as, 0u);
        EXPECT_EQ(pending, 0u);
    }
    // An alpha-only picture needs an encoder without chroma; a flush of an empty pair is empty.
    Handles h;
    JVTLibCompParams cp = ColourParams(false), ap = AlphaParams(false);
    ASSERT_EQ(JVTLibCompNew(1, &cp, &h.colour), 0);
    ASSERT_EQ(JVTLibCompNew(1, &ap, &h.alpha), 0);
    JVTLibCompPixelData a{};
    a.baseAddress = alpha.data();
    a.rowBytes = kWidth;
    a.width = kWidth;
    a.height = kHeight;
    std::vector<uint8_t> buffer(JVTLibCompGetMaxAccessUnitSize(h.colour));
    uint32_t size = static_cast<uint32_t>(buffer.size());
    EXPECT_EQ(JVTLibCompEncodeFrame(h.colour, nullptr, &a, 0, &size, buffer.data(), nullptr, nullptr, nullptr, nullptr,
                                    nullptr, 1),
              -50);
    // One byte short of a row. This time the encoder is the monochrome one, so the row length is
    // what gets the picture refused.
    a.rowBytes = kWidth - 1;
    size = static_cast<uint32_t>(buffer.size());
    EXPECT_EQ(JVTLibCompEncodeFrame(h.alpha, nullptr, &a, 0, &size, buffer.data(), nullptr, nullptr, nullptr, nullptr,
                                    nullptr, 1),
              -50);
    std::vector<uint8_t> ab(JVTLibCompGetMaxAccessUnitSize(h.alpha));
    uint32_t cs = static_cast<uint32_t>(buffer.size()), as = static_cast<uint32_t>(ab.size()), pending = 7;
    // Null pictures to encoders that have accepted none: the call succeeds with nothing pending,
    // so a drain loop would stop at once. It also shows that the alpha pictures refused above were
    // not queued.
    EXPECT_EQ(JVTLibCompEncodeFrameWithAlpha(h.colour, h.alpha, nullptr, nullptr, nullptr, 0, &cs, &as, buffer.data(),
                                             ab.data(), nullptr, nullptr, nullptr, nullptr, nullptr, &pending),
              0);
    EXPECT_EQ(cs, 0u);
    EXPECT_EQ(as, 0u);
    EXPECT_EQ(pending, 0u);
}

}  // namespace
