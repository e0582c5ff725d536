// The DV decompressor through the image compression manager and driven by hand: the engine's fixtures
// drawn through decompression sequences into every destination format equal the engine driven alone,
// field and quarter sizes against ffmpeg, deinterlaced output against the engine's filter of the full
// frame, then the component's edge cases as tables (Preflight's sizes, formats and levels, the
// acknowledgement, the intermediate buffer, EndBand's advance, short frames, the information calls),
// destinations off their alignment and the buffer conversions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "codecs/image/dv/dv_kernels.h"
#include "host/core/endian.h"
#include "host/settings/settings.h"
#include "tests/codecs/image/dv/dv_component_support.h"

namespace {

using dvtest::DirectDecoder;
using dvtest::Engine;
using dvtest::SystemCase;

// The four destination formats in the order Preflight lists them in wantedDestinationPixelTypes,
// where a zero ends the list. Tests that walk this table cover direct decoding; another format
// takes the intermediate buffer instead.
constexpr OSType kFormats[] = {kDV2vuyFormat, kDVyuvsFormat, kDVv408Format, kDVr408Format};

// One kernel family. ppcf is the value the component finds through VYSetGestalt, vector is the
// flag handed to the engine driven alone. The two must describe the same family, or the
// byte-for-byte comparisons would set one family's output against the other's.
struct Family {
    const char* name;
    SInt32 ppcf;
    bool vector;
};
constexpr Family kFamilies[] = {{"scalar", 0, false}, {"vector", 0x10, true}};

// Settings made with VYSetGestalt are host-wide, so TearDown resets them after each test, also
// when an ASSERT has ended the test early. Without that, a clock or ppcf value chosen by one test
// would steer the kernels and levels of the next.
class DVDecompressorTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(kErrNone, VistrelInitialize()); }
    void TearDown() override { VYResetHostSettings(); }
};

size_t FrameBytes(const SystemCase& s) { return DVSystemForSubtype(s.subtype).frameBytes; }

// Reads from the made fixtures, so the tests that call it put DV_REQUIRE_FIXTURES first. The
// stream may hold several frames; a caller wanting one frame cuts it to FrameBytes.
std::vector<UInt8> Bars(const SystemCase& s) { return dvtest::ReadBytes(dvtest::MadeFixtures() + "/bars_" + s.name + ".dv"); }

std::string FormatName(OSType f) { return FourCCString(f); }

// ---- Through the image compression manager ------------------------------------------------------

TEST_F(DVDecompressorTest, SequencesDrawEveryFormatAsTheEngineAlone) {
    DV_REQUIRE_FIXTURES();
    for (const Family& fam : kFamilies) {
        // Set before the decoder is opened, so that the sequence below runs with the family that
        // the golden engine is told to use.
        VYSetGestalt(FourCC("ppcf"), fam.ppcf);
        for (const SystemCase& s : dvtest::kSystems) {
            // The plain kernels on one system of each line count.
            if (!fam.vector && s.subtype != FourCC("dvc ") && s.subtype != FourCC("dv5p")) continue;
            const std::vector<UInt8> stream = Bars(s);
            for (OSType format : kFormats) {
                SCOPED_TRACE(std::string(s.name) + " " + fam.name + " " + FormatName(format));
                // Accuracy 1023 asks for full size, hence a destination of 720 by the system's
                // whole height.
                const auto run = dvtest::SequenceDecode(s.subtype, s.height, stream, FrameBytes(s), format, 1023, 720,
                                                        s.height);
                ASSERT_EQ(run.status, kErrNone);
                const auto golden = Engine(s.subtype, format, 1023, false, fam.vector).DecodeAll(stream);
                // The counts must agree before the loop, which indexes both lists by the golden
                // one's size.
                ASSERT_EQ(run.pictures.size(), golden.size());
                for (size_t i = 0; i < golden.size(); ++i) EXPECT_TRUE(run.pictures[i] == golden[i]) << "frame " << i;
            }
        }
    }
}

// Accuracy 512 on a machine fast enough (clock x processors over the threshold) decodes three passes at
// quarter size, on a slow one the one-pass low quality: each equal to the engine at that level, and
// near ffmpeg's -lowres 1 (the two halve differently; the figures are printed).
TEST_F(DVDecompressorTest, QuarterSizeSequencesFollowTheMachineAndNearFfmpegLowres) {
    DV_REQUIRE_FIXTURES();
    // A simulated machine speed and what should follow from it: clock goes into the 'pclk'
    // setting, flags is the engine's setting for the same level, and bound is the lowest luma PSNR
    // in dB accepted for a frame.
    struct Machine {
        SInt32 clock;
        UInt8 flags;
        double bound;
    };
    // Both rows request accuracy 512, so the clock alone moves the result: 2000000000 gives the
    // kDVFastQS decode with a bound of 25 dB, 1000 gives the low quality one with a bound of 18
    // dB.
    for (const Machine& m : {Machine{2000000000, kDVFastQS, 25.0}, Machine{1000, 0, 18.0}}) {
        VYSetGestalt(FourCC("pclk"), m.clock);
        for (const SystemCase& s : dvtest::kSystems) {
            const std::vector<UInt8> stream = Bars(s);
            const std::vector<UInt8> ref = dvtest::ReadBytes(dvtest::MadeFixtures() + "/" + s.name + ".bars.lowres.yuv");
            // Quarter size halves both dimensions: a 720x480 frame is drawn into 360x240.
            const auto run = dvtest::SequenceDecode(s.subtype, s.height, stream, FrameBytes(s), kDV2vuyFormat, 512, 360,
                                                    s.height / 2);
            ASSERT_EQ(run.status, kErrNone) << s.name;
            // This test leaves ppcf alone, so the family is asked of the host and the golden
            // engine follows whatever the sequence used.
            const bool vector = (DVVectorFlag() & kDVVector) != 0;
            const auto golden = Engine(s.subtype, kDV2vuyFormat, 512, false, vector, 0x10000, m.flags).DecodeAll(stream);
            ASSERT_EQ(run.pictures.size(), golden.size());
            // Keeps the worst frame rather than an average, so one poor frame cannot hide behind
            // good ones.
            double lowest = 99;
            for (size_t i = 0; i < golden.size(); ++i) {
                EXPECT_TRUE(run.pictures[i] == golden[i]) << s.name << " frame " << i;
                // Equality with the engine above is exact. This second comparison is independent
                // of the engine and therefore needs a tolerance: two decoders that halve
                // differently cannot match byte for byte.
                const auto ours = dvtest::FromTwoVuy(run.pictures[i], 360, s.height / 2, s.sampling, true);
                const auto theirs = dvtest::ReadPlanar(ref, static_cast<int>(i), 360, s.height / 2, s.sampling);
                lowest = std::min(lowest, dvtest::PSNR(ours.y, theirs.y));
            }
            EXPECT_GE(lowest, m.bound) << s.name;
            std::printf("[ psnr ] %-5s %s luma against -lowres 1: lowest %.2f dB\n", s.name,
                        m.flags ? "QS   " : "QS_LQ", lowest);
        }
    }
}

// Accuracy 768 with the single-field request decodes one field at half height (equal to the engine's
// field-size decode), near ffmpeg's first field of the frame; without the request it is full size.
TEST_F(DVDecompressorTest, SingleFieldSequencesNearFfmpegsField) {
    DV_REQUIRE_FIXTURES();
    const ScopedTempDir tmp;
    for (const SystemCase& s : dvtest::kSystems) {
        const std::vector<UInt8> stream = Bars(s);
        // ffmpeg must write the planes in the system's own sampling, because ReadPlanar below uses
        // s.sampling to work out where each plane and each frame starts. A different pixel format
        // would shift every frame after the first.
        const char* pixfmt = s.sampling == DVSampling::k411 ? "yuv411p" : s.sampling == DVSampling::k420 ? "yuv420p" : "yuv422p";
        const std::string raw = tmp.path() + "/" + s.name + ".field.yuv";
        // The field filter keeps the top field's lines, so a 480-line frame leaves 240 lines, the
        // height read back below. The exit status is asserted before the raw output is used as a
        // reference.
        ASSERT_EQ(RunCommand("ffmpeg -v error -nostdin -threads 1 -i " +
                             ShellQuoted(dvtest::MadeFixtures() + "/bars_" + s.name + ".dv") +
                             " -vf field=top -f rawvideo -pix_fmt " + pixfmt + " " + ShellQuoted(raw))
                      .status,
                  0);
        const std::vector<UInt8> ref = dvtest::ReadBytes(raw);
        // Half height comes from two things together, accuracy 768 and kDSequenceSingleField. The
        // width stays 720, unlike quarter size.
        const auto run = dvtest::SequenceDecode(s.subtype, s.height, stream, FrameBytes(s), kDV2vuyFormat, 768, 720,
                                                s.height / 2, kDSequenceSingleField);
        ASSERT_EQ(run.status, kErrNone) << s.name;
        const bool vector = (DVVectorFlag() & kDVVector) != 0;
        // The true argument is the engine's counterpart of the single-field request; with false it
        // would decode the full frame and the sizes would differ.
        const auto golden = Engine(s.subtype, kDV2vuyFormat, 768, true, vector).DecodeAll(stream);
        ASSERT_EQ(run.pictures.size(), golden.size());
        double lowest = 99;
        for (size_t i = 0; i < golden.size(); ++i) {
            EXPECT_TRUE(run.pictures[i] == golden[i]) << s.name << " frame " << i;
            // Only the y planes are compared, so the chroma can be unpacked as 4:2:2 here although
            // ffmpeg's planes below have the system's sampling.
            const auto ours = dvtest::FromTwoVuy(run.pictures[i], 720, s.height / 2, DVSampling::k422);
            const auto theirs = dvtest::ReadPlanar(ref, static_cast<int>(i), 720, s.height / 2, s.sampling);
            lowest = std::min(lowest, dvtest::PSNR(ours.y, theirs.y));
        }
        EXPECT_GE(lowest, 25.0) << s.name;
        std::printf("[ psnr ] %-5s HS luma against ffmpeg's first field: lowest %.2f dB\n", s.name, lowest);
    }
}

// The deinterlace request is acknowledged at full size only; the picture is the engine's filter of the
// full frame in that format.
TEST_F(DVDecompressorTest, DeinterlacedSequencesAreTheEnginesFilterOfTheFullFrame) {
    DV_REQUIRE_FIXTURES();
    const bool vector = (DVVectorFlag() & kDVVector) != 0;
    for (const SystemCase& s : {dvtest::kSystems[0], dvtest::kSystems[4]}) {
        const std::vector<UInt8> stream = Bars(s);
        for (OSType format : kFormats) {
            SCOPED_TRACE(std::string(s.name) + " " + FormatName(format));
            const auto run = dvtest::SequenceDecode(s.subtype, s.height, stream, FrameBytes(s), format, 1023, 720,
                                                    s.height, kDSequenceDeinterlace);
            ASSERT_EQ(run.status, kErrNone);
            // The acknowledgement is checked apart from the picture: it is how the caller learns
            // that the fields have already been filtered.
            EXPECT_EQ(run.deinterlaced, 1);
            // Not const, because the full frames decoded here are filtered in place below to
            // become the expected pictures.
            auto golden = Engine(s.subtype, format, 1023, false, vector).DecodeAll(stream);
            ASSERT_EQ(run.pictures.size(), golden.size());
            for (size_t i = 0; i < golden.size(); ++i) {
                // The row bytes follow the format: 1440 for '2vuy' at two bytes a pixel. The
                // filter gets the same vector flag as the decode, so both steps use one family.
                DVDeinterlace(format, vector, s.height, 720, golden[i].data(), 720 * dvtest::BytesPerPixel(format));
                EXPECT_TRUE(run.pictures[i] == golden[i]) << "frame " << i;
            }
        }
    }
    // Not at quarter size.
    const SystemCase& s = dvtest::kSystems[0];
    // A request that cannot be honoured is no error: the sequence still decodes with kErrNone, and
    // the zero acknowledgement says that no filter ran.
    const auto quarter = dvtest::SequenceDecode(s.subtype, s.height, Bars(s), FrameBytes(s), kDV2vuyFormat, 512, 360,
                                                s.height / 2, kDSequenceDeinterlace);
    EXPECT_EQ(quarter.status, kErrNone);
    EXPECT_EQ(quarter.deinterlaced, 0);
}

// A sample shorter than the system's frame is refused, never read past its end.
TEST_F(DVDecompressorTest, ShortFramesAreRefused) {
    for (const SystemCase& s : dvtest::kSystems) {
        // The memory is a full frame long in both checks below; only the size that is passed on is
        // short. The refusal must therefore come from comparing that size with the system's frame
        // size, not from the contents.
        std::vector<UInt8> stream(FrameBytes(s), 0);
        const auto run = dvtest::SequenceDecode(s.subtype, s.height, stream, FrameBytes(s), kDV2vuyFormat, 1023, 720,
                                                s.height, 0, FrameBytes(s) - 80);
        EXPECT_EQ(run.status, kErrCodecBadData) << s.name;
        // The same rule with the component driven by hand, at its tightest: one byte less than a
        // frame, for example 119999 of 120000 for 'dvc ', is already refused.
        DirectDecoder d(s.subtype);
        ASSERT_EQ(kErrNone, d.Preflight(1023));
        std::vector<UInt8> pic(720 * 2 * static_cast<size_t>(s.height));
        EXPECT_EQ(kErrCodecBadData, d.Frame(stream.data(), static_cast<int32_t>(FrameBytes(s) - 1), kDV2vuyFormat,
                                            pic.data(), 1440, 720, s.height))
            << s.name;
    }
}

// ---- Preflight -----------------------------------------------------------------------------------

TEST_F(DVDecompressorTest, PreflightTakesOnlyTheSystemsOwnSizeAndDepths) {
    // An image description's size and depth for one subtype, and the status Preflight should give.
    // A mismatch is answered with kErrCodecNothingToBlit, so the table holds wrong line counts, a
    // wrong width and a wrong depth beside the accepted ones.
    struct Case {
        OSType subtype;
        int width, height, depth;
        VYStatus expected;
    };
    const Case cases[] = {
        {FourCC("dvc "), 720, 480, 24, kErrNone},  {FourCC("dvc "), 720, 480, 16, kErrNone},
        {FourCC("dvc "), 720, 576, 24, kErrCodecNothingToBlit}, {FourCC("dvc "), 720, 480, 32, kErrCodecNothingToBlit},
        {FourCC("dvc "), 704, 480, 24, kErrCodecNothingToBlit}, {FourCC("dvcp"), 720, 480, 24, kErrCodecNothingToBlit},
        {FourCC("dvcp"), 720, 576, 24, kErrNone},  {FourCC("dvpp"), 720, 576, 16, kErrNone},
        {FourCC("dv5n"), 720, 480, 24, kErrNone},  {FourCC("dv5p"), 720, 576, 24, kErrNone},
        {FourCC("dv5p"), 720, 480, 24, kErrCodecNothingToBlit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FourCCString(c.subtype) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) + "x" +
                     std::to_string(c.depth));
        DirectDecoder d(c.subtype);
        // Mind the argument order: height, depth, then width.
        EXPECT_EQ(c.expected, d.Preflight(1023, false, false, c.height, c.depth, c.width));
        if (c.expected != kErrNone) {
            // A refused Preflight leaves the format list unset. The loop goes on to the next case
            // here because the checks below dereference that list.
            EXPECT_EQ(d.Params().wantedDestinationPixelTypes, nullptr);
            continue;
        }
        EXPECT_EQ(d.Caps().flags, 0x00832001);
        // Minimum and increment both equal the picture height, so a band is a whole frame and the
        // decoder is not called for part of one.
        EXPECT_EQ(d.Caps().bandMin, c.height);
        EXPECT_EQ(d.Caps().bandInc, c.height);
        EXPECT_EQ(d.Caps().wantedPixelSize, 0);
        ASSERT_NE(d.Params().wantedDestinationPixelTypes, nullptr);
        // The field is a handle, hence the extra dereference. Five entries are read: the four
        // formats and the zero that ends them.
        const OSType* f = *d.Params().wantedDestinationPixelTypes;
        EXPECT_EQ(std::vector<OSType>(f, f + 5),
                  (std::vector<OSType>{kDV2vuyFormat, kDVyuvsFormat, kDVv408Format, kDVr408Format, 0}));
    }
}

// The level, the requested buffer and the acknowledgement by accuracy and requests ('dvc ', 525/60, on a
// fast machine). Accuracies 513 .. 767 decode full size and ask for a full-size buffer; a full-size
// buffer is asked as none.
TEST_F(DVDecompressorTest, AccuracyAndRequestsChooseLevelBufferAndAcknowledgement) {
    // The clock matters for the rows at accuracy 512, which expect kQS; on a slow machine that
    // accuracy gives the low quality level. Accuracy 256 expects kQS_LQ even with this clock.
    VYSetGestalt(FourCC("pclk"), 2000000000);
    // One combination of accuracy and requests with its outcome. For example 768 with the
    // single-field request gives a 720x240 buffer and kHS, while 767 with the same request falls
    // back to full size, so 768 is the lowest accuracy in the table that honours it.
    struct Case {
        CodecQ accuracy;
        bool single, deinterlace;
        int width, height;  // requested buffer (0: none)
        DVDecodeLevel level;
        bool acknowledged;
    };
    const Case cases[] = {
        {1023, false, false, 0, 0, DVDecodeLevel::kFS, false},   {1023, false, true, 0, 0, DVDecodeLevel::kFS, true},
        {768, true, false, 720, 240, DVDecodeLevel::kHS, false}, {768, false, false, 0, 0, DVDecodeLevel::kFS, false},
        {768, true, true, 720, 240, DVDecodeLevel::kHS, false},  {767, true, false, 0, 0, DVDecodeLevel::kFS, false},
        {600, false, true, 0, 0, DVDecodeLevel::kFS, true},      {513, false, false, 0, 0, DVDecodeLevel::kFS, false},
        {512, false, false, 360, 240, DVDecodeLevel::kQS, false}, {512, false, true, 360, 240, DVDecodeLevel::kQS, false},
        {256, true, false, 360, 240, DVDecodeLevel::kQS_LQ, false},
    };
    const std::vector<UInt8> frame = dvtest::ReadBytes(dvtest::kFixtureDir + "/flat_dvc.dv");
    for (const Case& c : cases) {
        SCOPED_TRACE("accuracy " + std::to_string(c.accuracy) + (c.single ? " single" : "") +
                     (c.deinterlace ? " deinterlace" : ""));
        DirectDecoder d(FourCC("dvc "));
        ASSERT_EQ(kErrNone, d.Preflight(c.accuracy, c.single, c.deinterlace));
        // Buffer and acknowledgement are answers of Preflight itself, so they are read before any
        // frame is decoded.
        EXPECT_EQ(d.Params().requestedBufferWidth, c.width);
        EXPECT_EQ(d.Params().requestedBufferHeight, c.height);
        EXPECT_EQ(d.Params().deinterlaceAcknowledged != 0, c.acknowledged);
        std::vector<UInt8> pic(720 * 2 * 480, 0);
        // Kernels are chosen when a frame is decoded, not in Preflight, so one frame has to run
        // before IDCTProc can be checked. The destination is full size in every case, which is
        // room enough for the smaller levels too.
        ASSERT_EQ(kErrNone, d.Frame(frame.data(), static_cast<int32_t>(frame.size()), kDV2vuyFormat, pic.data(), 1440,
                                    720, 480));
        const DVCDecoGlobals& g = d.Record()->deco;
        EXPECT_EQ(DVLevelFor(&g), c.level);
        // Checks that the kernel installed is the one for this level and for the family in
        // codecModes, so that the level and the procedure cannot drift apart.
        EXPECT_EQ(g.IDCTProc, DVIDCTKernel(c.level, (g.codecModes & kDVVector) != 0));
    }
}

// A later Preflight that moves the level (quarter size to full size) re-chooses the kernels at the next
// frame even when it carries no condition bits, so the kernels never write past what the buffer holds.
TEST_F(DVDecompressorTest, ALevelChangeRechoosesTheKernelsWithoutConditionBits) {
    const std::vector<UInt8> frame = dvtest::ReadBytes(dvtest::kFixtureDir + "/flat_dvc.dv");
    DirectDecoder d(FourCC("dvc "));
    ASSERT_EQ(kErrNone, d.Preflight(256));
    // Holds exactly a quarter-size picture: 360 pixels of two bytes make 720 bytes a row, times
    // 240 rows.
    std::vector<UInt8> quarter(720 * 240, 0);
    ASSERT_EQ(kErrNone, d.Frame(frame.data(), 120000, kDV2vuyFormat, quarter.data(), 720, 360, 240));
    // Changes the accuracy in the parameters already in use and calls the component's Preflight
    // directly on the same instance. A new DirectDecoder would choose its kernels afresh and prove
    // nothing about the change.
    d.Params().accuracy = 1023;
    ASSERT_EQ(kErrNone, ImageCodecPreflight(d.Instance(), &d.Params()));
    std::vector<UInt8> full(1440 * 480, 0);
    ASSERT_EQ(kErrNone, d.Frame(frame.data(), 120000, kDV2vuyFormat, full.data(), 1440, 720, 480));
    EXPECT_EQ(DVLevelFor(&d.Record()->deco), DVDecodeLevel::kFS);
    const bool vector = (d.Record()->deco.codecModes & kDVVector) != 0;
    // The level alone could be right while an old kernel still ran, so the whole picture is
    // compared with a full-size decode by the engine.
    EXPECT_TRUE(full == Engine(FourCC("dvc "), kDV2vuyFormat, 1023, false, vector).DecodeAll(frame)[0]);
}

// ---- Band calls --------------------------------------------------------------------------------

// A destination outside the four formats ('b32a') is decoded as '2vuy' into the intermediate buffer and
// copied byte for byte; only the decoded picture's bytes of each row are written.
TEST_F(DVDecompressorTest, OtherFormatsGoThroughTheIntermediateBuffer) {
    for (const SystemCase& s : {dvtest::kSystems[0], dvtest::kSystems[1]}) {
        const std::vector<UInt8> frame = dvtest::ReadBytes(dvtest::kFixtureDir + "/flat_" + s.name + ".dv");
        DirectDecoder d(s.subtype);
        ASSERT_EQ(kErrNone, d.Preflight(1023));
        // Rows are 2912 bytes long, room for 720 pixels of four bytes plus 32 of padding, but a
        // decoded '2vuy' row fills just the first 1440. The remainder shows whether the copy
        // writes too much.
        const ptrdiff_t rowBytes = 720 * 4 + 32;
        // Four rows more than the picture and a 0xEE fill, so that writes past the row or below
        // the last line can be seen.
        std::vector<UInt8> pic(static_cast<size_t>(rowBytes) * (s.height + 4), 0xEE);
        ASSERT_EQ(kErrNone, d.Frame(frame.data(), static_cast<int32_t>(frame.size()), FourCC("b32a"), pic.data(),
                                    rowBytes, 720, s.height + 4));
        EXPECT_TRUE(d.Record()->deco.bNeedIntermediateOffscreen);
        EXPECT_NE(d.Record()->localBuffer, nullptr);
        // The intermediate buffer has to start on a 128-byte boundary, which also meets the
        // 16-byte alignment the vector kernels want.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(d.Record()->localBuffer) % 128, 0u);
        const bool vector = (d.Record()->deco.codecModes & kDVVector) != 0;
        const auto golden = Engine(s.subtype, kDV2vuyFormat, 1023, false, vector).DecodeAll(frame);
        ASSERT_EQ(golden.size(), 1u);
        for (int y = 0; y < s.height + 4; ++y) {
            const UInt8* row = pic.data() + y * rowBytes;
            if (y < s.height) {
                ASSERT_EQ(0, std::memcmp(row, golden[0].data() + y * 1440, 1440)) << s.name << " row " << y;
            }
            // Within the picture the untouched part starts after the 1440 decoded bytes; in the
            // four rows below it the whole row must still be 0xEE.
            const size_t from = y < s.height ? 1440 : 0;
            EXPECT_TRUE(std::all_of(row + from, row + rowBytes, [](UInt8 b) { return b == 0xEE; }))
                << s.name << " row " << y;
        }
    }
}

// EndBand moves the compressed-data pointer on by one frame of the system, whatever the data.
TEST_F(DVDecompressorTest, EndBandAdvancesByOneFrame) {
    for (const SystemCase& s : dvtest::kSystems) {
        // Two frames of zeros, and both are declared as the data size. The pointer must move by
        // one frame, 120000 bytes for 'dvc ', and not to the end of the data.
        std::vector<UInt8> two(2 * FrameBytes(s), 0);
        DirectDecoder d(s.subtype);
        ASSERT_EQ(kErrNone, d.Preflight(1023));
        std::vector<UInt8> pic(1440 * static_cast<size_t>(s.height));
        // Handed to Frame so that the band's fields can be examined after the call has returned.
        BaseCodecBandRecord band{};
        ASSERT_EQ(kErrNone, d.Frame(two.data(), static_cast<int32_t>(two.size()), kDV2vuyFormat, pic.data(), 1440, 720,
                                    s.height, &band));
        EXPECT_EQ(reinterpret_cast<UInt8*>(band.codecData), two.data() + FrameBytes(s)) << s.name;
        EXPECT_EQ(band.frameType, kCodecFrameTypeKey);
    }
}

// The data-loading procedure: a buffer smaller than the frame and a failing procedure both stop the frame.
TEST_F(DVDecompressorTest, DataLoadingFailuresAbortTheFrame) {
    struct Load {
        static VYStatus Fail(Ptr*, int32_t, RefConType) { return -1; }
        // Reports success and stores the number of bytes the decoder asked for in the integer that
        // refCon points to; the test checks that number when the frame decodes.
        static VYStatus Fine(Ptr*, int32_t need, RefConType refCon) {
            *reinterpret_cast<int32_t*>(refCon) = need;
            return kErrNone;
        }
    };
    const std::vector<UInt8> frame = dvtest::ReadBytes(dvtest::kFixtureDir + "/flat_dvc.dv");
    std::vector<UInt8> pic(1440 * 480);
    struct Case {
        ICMDataProcPtr proc;
        int32_t bufferSize;
        VYStatus expected;
    };
    // The second row has a procedure that succeeds, so its failure comes from the buffer being one
    // byte short of the 120000-byte frame. The first has room enough and fails through the
    // procedure alone.
    for (const Case& c : {Case{Load::Fail, 120000, kErrCodecAborted}, Case{Load::Fine, 119999, kErrCodecAborted},
                          Case{Load::Fine, 120000, kErrNone}}) {
        DirectDecoder d(FourCC("dvc "));
        ASSERT_EQ(kErrNone, d.Preflight(1023));
        int32_t asked = 0;
        // Installed after Preflight and before Frame, on the parameters both of them use. The
        // refCon points to a variable that is fresh for each case, so no count carries over.
        d.Params().dataProcRecord = {c.proc, reinterpret_cast<RefConType>(&asked)};
        EXPECT_EQ(c.expected, d.Frame(frame.data(), c.bufferSize, kDV2vuyFormat, pic.data(), 1440, 720, 480));
        if (c.expected == kErrNone) {
            EXPECT_EQ(asked, 120000);
        }
    }
}

// These calls need an open instance but neither a Preflight nor a frame, except where the final
// Initialize call fills in capabilities.
TEST_F(DVDecompressorTest, InformationCalls) {
    for (const SystemCase& s : dvtest::kSystems) {
        DirectDecoder d(s.subtype);
        int32_t size = 0;
        EXPECT_EQ(kErrNone, ImageCodecGetCompressedImageSize(d.Instance(), nullptr, nullptr, 0, nullptr, &size));
        EXPECT_EQ(static_cast<size_t>(size), FrameBytes(s)) << s.name;
        EXPECT_EQ(kErrParam, ImageCodecGetCompressedImageSize(d.Instance(), nullptr, nullptr, 0, nullptr, nullptr));
        for (const SystemCase& other : dvtest::kSystems) {
            ImageDescriptionHandle desc = dvtest::Description(other.subtype, other.height);
            // Starts as neither true nor false. If the call left it alone, 2 would count as true
            // and the pairs of different subtypes would fail.
            Boolean same = 2;
            EXPECT_EQ(kErrNone, ImageCodecIsImageDescriptionEquivalent(d.Instance(), desc, &same));
            // Equivalence goes by subtype alone: two systems with the same line count are still
            // different, since their compressed frames are not interchangeable.
            EXPECT_EQ(same != 0, other.subtype == s.subtype) << s.name << " " << other.name;
            DisposeHandle(reinterpret_cast<Handle>(desc));
        }
        CodecInfo info{};
        EXPECT_EQ(kErrNone, ImageCodecGetCodecInfo(d.Instance(), &info));
        // Fields of CodecInfo are kept as big-endian bytes, so the vendor is read by offset with
        // LoadBE32 and not as a native integer.
        EXPECT_EQ(LoadBE32(info.bytes + kCodecInfoVendor), kVistrelManufacturer);
        EXPECT_EQ(kErrParam, ImageCodecGetCodecInfo(d.Instance(), nullptr));
    }
    DirectDecoder d(FourCC("dvc "));
    // Gamma levels in 16.16 fixed point. The stored exponent is source divided by destination,
    // held between 0.25 and 4: 1.0 / 8.0 = 0.125 is stored as 0.25 (0x4000), 2.2 / 1.0 stays 2.2
    // (0x23333), and 8.0 / 1.0 = 8.0 is stored as 4.0 (0x40000).
    struct Gamma {
        Fixed source, destination, stored;
    };
    for (const Gamma& c : {Gamma{0x10000, 0x80000, 0x4000}, Gamma{0x23333, 0x10000, 0x23333},
                           Gamma{0x80000, 0x10000, 0x40000}}) {
        int32_t canMatch = 0;
        EXPECT_EQ(kErrNone, ImageCodecRequestGammaLevel(d.Instance(), c.source, c.destination, &canMatch));
        // The answer is yes even for the two rows whose exponent was limited, so a caller cannot
        // tell from canMatch that the exact ratio was not reached.
        EXPECT_EQ(canMatch, 1);
        EXPECT_EQ(d.Record()->deco.fxGammaExponent, c.stored);
    }
    Fixed source = 0;
    EXPECT_EQ(kErrNone, ImageCodecGetSourceDataGammaLevel(d.Instance(), &source));
    // Still 2.2 after the last request named 8.0 as its source: a requested level does not change
    // what the decoder reports for its data.
    EXPECT_EQ(source, 0x00023333);
    int32_t chunk = 0, alignment = 0;
    EXPECT_EQ(kErrNone, ImageCodecGetPreferredChunkSizeAndAlignment(d.Instance(), nullptr, 0, 0, &chunk, &alignment));
    EXPECT_EQ(chunk, 0x100000);
    EXPECT_EQ(alignment, 512);
    EXPECT_EQ(CallComponentVersion(d.Instance()), static_cast<VYStatus>(kDVCDecompressorVersion));
    BaseCodecCapabilities caps{};
    EXPECT_EQ(kErrNone, ImageCodecInitialize(d.Instance(), &caps));
    EXPECT_EQ(caps.frameStorageSize, 12);
    EXPECT_EQ(caps.drawsIntoPoolBuffers, 1);
}

// ---- Destinations off their alignment ----------------------------------------------------------

// Offsets 1 to 15 and row bytes off a multiple of 16 (vector kernels through scratch memory), and plain
// kernels writing to memory behind the expansion bus (8-byte moves), give the aligned output.
TEST_F(DVDecompressorTest, MisalignedDestinationsEqualTheAlignedOutput) {
    DV_REQUIRE_FIXTURES();
    // On the calling thread alone: the many instances here need no workers.
    static const DVTaskServices kOneProcessor{[]() -> ItemCount { return 1; }, MPCreateTask};
    // Task services are global and TearDown does not touch them, so the guard below puts the
    // default back however the test is left. Otherwise later tests would also run without workers.
    DVSetTaskServices(&kOneProcessor);
    struct Restore {
        ~Restore() { DVSetTaskServices(nullptr); }
    } restore;
    struct Level {
        CodecQ accuracy;
        bool single;
    };
    for (const Family& fam : kFamilies) {
        VYSetGestalt(FourCC("ppcf"), fam.ppcf);
        for (const SystemCase& s : {dvtest::kSystems[0], dvtest::kSystems[1], dvtest::kSystems[3]}) {
            std::vector<UInt8> frame = Bars(s);
            // Keeps the first frame alone; one is enough, since each decode below is compared with
            // another decode of the same bytes.
            frame.resize(FrameBytes(s));
            for (OSType format : {kDV2vuyFormat, kDVr408Format}) {
                for (const Level& level : {Level{1023, false}, Level{768, true}, Level{512, false}}) {
                    // The picture size has to match the level: 512 halves both dimensions, 768
                    // with a single field halves the height, and 1023 keeps 720 by the full
                    // height.
                    const int width = level.accuracy <= 512 ? 360 : 720;
                    const int height = level.accuracy <= 512 || level.single ? s.height / 2 : s.height;
                    // Row bytes without padding. For both formats and both widths this is a
                    // multiple of 16, for example 360 * 2 = 720 = 45 * 16, which makes it the
                    // aligned case.
                    const ptrdiff_t packed = static_cast<ptrdiff_t>(width) * dvtest::BytesPerPixel(format);
                    // Decodes the frame with a new instance into memory at a chosen misalignment
                    // and row length, and returns the picture with its padding removed, so that
                    // results with different row bytes can be compared directly.
                    auto decode = [&](size_t offset, ptrdiff_t rowBytes, bool bus) {
                        DirectDecoder d(s.subtype);
                        EXPECT_EQ(kErrNone, d.Preflight(level.accuracy, level.single));
                        // Must follow Preflight and precede Frame, where the kernels are chosen.
                        // It makes ordinary memory count as memory behind the bus.
                        d.Record()->deco.isPCIBuffer = bus;
                        // The 64 spare bytes cover up to 31 for rounding the base up plus an
                        // offset of up to 15, 46 in all.
                        std::vector<UInt8> mem(static_cast<size_t>(rowBytes) * height + 64, 0x5A);
                        // Rounds up to a multiple of 32 before adding the offset, so the offset is
                        // the exact misalignment: an address ending in 0x10 becomes one ending in
                        // 0x20, and offset 4 then gives 0x24. Without the rounding the allocator
                        // would decide what is tested.
                        UInt8* base = reinterpret_cast<UInt8*>(
                            (reinterpret_cast<uintptr_t>(mem.data()) + 31) & ~uintptr_t{31}) + offset;
                        EXPECT_EQ(kErrNone, d.Frame(frame.data(), static_cast<int32_t>(frame.size()), format, base,
                                                    rowBytes, width, height));
                        // Confirms that the bus setting really led to 8-byte moves; equal pictures
                        // alone would not show which path had run.
                        if (bus) {
                            EXPECT_TRUE(d.Record()->deco.bUse64BitWrites);
                        }
                        std::vector<UInt8> out;
                        for (int y = 0; y < height; ++y)
                            out.insert(out.end(), base + y * rowBytes, base + y * rowBytes + packed);
                        return out;
                    };
                    SCOPED_TRACE(std::string(s.name) + " " + fam.name + " " + FormatName(format) + " accuracy " +
                                 std::to_string(level.accuracy));
                    // The reference for all the variations of this format and level, decoded by
                    // the same family without the bus setting.
                    const auto aligned = decode(0, packed, false);
                    if (fam.vector) {
                        // Every offset at full size in '2vuy', a spread of them elsewhere.
                        const bool every = level.accuracy == 1023 && format == kDV2vuyFormat;
                        for (size_t offset = 1; offset < 16; ++offset)
                            if (every || offset == 1 || offset == 4 || offset == 8 || offset == 15) {
                                EXPECT_TRUE(decode(offset, packed, false) == aligned) << "offset " << offset;
                            }
                        // The base is aligned here but the rows are not: with 4 extra bytes the
                        // second row starts 4 past a 16-byte boundary, the third 8 past, so the
                        // alignment changes from row to row.
                        for (ptrdiff_t extra : {4, 8, 12})
                            EXPECT_TRUE(decode(0, packed + extra, false) == aligned) << "row bytes +" << extra;
                    } else {
                        // Row bytes of packed + 8 remain a multiple of 8, so every row keeps the
                        // first one's position: on an 8-byte boundary for offset 0, and 4 bytes
                        // past one for offset 4.
                        for (size_t offset : {0, 4})
                            EXPECT_TRUE(decode(offset, packed + 8, true) == aligned) << "bus, offset " << offset;
                    }
                }
            }
        }
    }
}

// ---- Buffer copies -----------------------------------------------------------------------------

TEST(DVBufferCopies, ConversionsFromTwoVuy) {
    // One '2vuy' unit, two pixels sharing their chroma: Cb 0x80, Y 0x10, Cr 0x80, Y 0xEB. The luma
    // values are video black and white.
    const UInt8 unit[4] = {0x80, 0x10, 0x80, 0xEB};
    UInt8 out[8];
    CopyBuffer_2vuy_to_r408(unit, out, 1, 4, 4, 8);
    // Each pixel becomes alpha, Y, Cb, Cr, with luma moved down by 0x10: 0x10 becomes 0x00 and
    // 0xEB becomes 0xDB. Four source bytes make eight.
    EXPECT_EQ(std::vector<UInt8>(out, out + 8), (std::vector<UInt8>{0xFF, 0x00, 0x80, 0x80, 0xFF, 0xDB, 0x80, 0x80}));
    CopyBuffer_2vuy_to_v408(unit, out, 1, 4, 4, 8);
    // Each pixel becomes Cb, Y, Cr, alpha. Luma is unchanged, and opaque alpha is 0xEB here, not
    // 0xFF as in 'r408'.
    EXPECT_EQ(std::vector<UInt8>(out, out + 8), (std::vector<UInt8>{0x80, 0x10, 0x80, 0xEB, 0x80, 0xEB, 0x80, 0xEB}));
    // The vector forms equal the plain ones on every byte value, over rows with a tail of units.
    using Copy = void (*)(const UInt8*, UInt8*, int, ptrdiff_t, ptrdiff_t, ptrdiff_t);
    struct Pair {
        Copy plain, vector;
    };
    // The last two pairs are straight copies in wider moves, with the byte-sized copy loop
    // CopyBuffer4 as their reference.
    for (const Pair& p : {Pair{CopyBuffer_2vuy_to_r408, vec_CopyBuffer_2vuy_to_r408},
                          Pair{CopyBuffer_2vuy_to_v408, vec_CopyBuffer_2vuy_to_v408},
                          Pair{CopyBuffer4, vec_CopyBuffer16}, Pair{CopyBuffer4, CopyBuffer8}}) {
        const bool converts = p.plain != CopyBuffer4;
        const int rows = 3;
        // The byte count is that of the source row. A conversion doubles it to 2080, which the
        // destination row of 2128 bytes holds with 48 to spare; source rows have 16 bytes of
        // padding that must not be copied.
        const ptrdiff_t bytes = 1040, srcRow = 1056, dstRow = 2 * 1056 + 16;
        std::vector<UInt8> src(static_cast<size_t>(srcRow) * rows);
        // As 7 is odd, any 256 indices from a multiple of 256 take every byte value once; adding i
        // / 256 shifts the pattern so that successive blocks differ and a misplaced block would be
        // noticed.
        for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<UInt8>(i * 7 + i / 256);
        // Both destinations begin with the same fill, so the comparison below covers the padding
        // between rows as well as the converted bytes.
        std::vector<UInt8> a(static_cast<size_t>(dstRow) * rows, 0x33), b = a;
        p.plain(src.data(), a.data(), rows, converts ? bytes : 1040, srcRow, dstRow);
        p.vector(src.data(), b.data(), rows, converts ? bytes : 1040, srcRow, dstRow);
        EXPECT_TRUE(a == b);
        EXPECT_EQ(a[static_cast<size_t>(converts ? 2 * bytes : bytes)], 0x33);  // nothing past the row
    }
}

}  // namespace
