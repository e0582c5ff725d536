// The H.263 picture encoder: every picture it writes read back by our decoder equals its own
// reconstruction bit for bit; the reconstruction's distance to the source; the key-frame,
// scene-change, skip, temporal-reference and intra-cycle rules; the caller's buffer bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "tests/codecs/image/h26x/h263/h263_encode_fixture.h"
#include "tests/support/requirements.h"
#include "tests/support/sample_difference.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using namespace h263enc;

// Runs the encoder and the decoder side by side over a pan. Both predict from their own last
// picture, so the smallest mismatch would grow from frame to frame; the test therefore asks for
// equal planes after each picture instead of a small difference at the end.
TEST(H263Encoder, PicturesDecodeToTheReconstruction) {
    struct Case {
        const char* name;
        Picture pic;
        int32_t w, h;
        uint32_t flags;
        CodecQ quality;
    };
    const Case cases[] = {
        {"QCIF offline", kQCIF, 176, 144, 0, 512},
        {"QCIF live", kQCIF, 176, 144, kH263LiveSource, 512},
        {"CIF offline", kCIF, 352, 288, 0, 512},
        {"sub-QCIF coarse", kSubQCIF, 128, 96, 0, 100},
        {"160x120 in QCIF", kQCIF, 160, 120, 0, 700},
        {"QCIF fine", kQCIF, 176, 144, 0, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Encoder e(c.pic);
        Decoder d(c.pic);
        double least = 99;
        for (int32_t k = 0; k < 8; ++k) {
            // The scene moves three samples across and one down per picture, so the pictures after
            // the first have motion to predict.
            const std::vector<uint8_t> src = SceneYUVS(c.w, c.h, 3 * k, k);
            const Encoder::Result r = e.Code(src, c.w, c.h, c.quality, 512, nullptr, c.flags);
            ASSERT_EQ(r.status, kErrNone) << k;
            ASSERT_GT(r.size, 0);
            // The decoder's frame numbers start at 1 while the encoder's start at 0. Only r.size
            // bytes are passed on, as the output vector is sized for the worst case.
            ASSERT_EQ(d.Decode(e.out.data(), r.size, k + 1), kErrNone) << k;
            // The planes cover the coded picture, not just the image, so for 160 x 120 the area
            // outside the image has to match too.
            ASSERT_EQ(d.Planes(), e.Reconstruction()) << "picture " << k;
            const std::vector<uint8_t> rec = e.Reconstruction(), source = e.Source();
            // Luma comes first in the planes, so a length of w * h limits the measure to it.
            least = std::min(least, SamplePSNR(rec.data(), source.data(), static_cast<size_t>(c.pic.w * c.pic.h)));
        }
        std::printf("[h263 encode] %s: least luma PSNR to the source %.2f dB\n", c.name, least);
        // The 32 dB bound applies to two of the six cases, QCIF and CIF offline at quality 512.
        // The other cases have to decode exactly, but their distance to the source is just
        // printed.
        if (c.quality == 512 && c.w == c.pic.w && c.flags == 0) {
            EXPECT_GE(least, 32.0);
        }
    }
}

// The picture header's TR and picture type.
int32_t TemporalReference(const std::vector<uint8_t>& p) {
    // The 22 bits of the start code end six bits into byte 2, so the eight bits of TR are the low
    // two of byte 2 and the high six of byte 3. For 200 these are 3 and 8: 3 * 64 + 8.
    return ((p[2] & 3) << 6) | (p[3] >> 2);
}
int32_t PictureCodingType(const std::vector<uint8_t>& p) {  // PTYPE bit 9: 0 INTRA, 1 INTER
    // PTYPE starts at bit 30, after the start code and TR, so its ninth bit is bit 38 of the
    // picture, the second lowest of byte 4.
    return (p[4] >> 1) & 1;
}

TEST(H263Encoder, KeyFrames) {
    const std::vector<uint8_t> still = SceneYUVS(176, 144, 0, 0);
    {
        SCOPED_TRACE("frame 0 is an INTRA picture, a later key frame an INTER picture of intra macroblocks");
        Encoder e;
        // The returned temporal quality tells what was coded: 0 means a key frame, even though 512
        // was asked for here.
        Encoder::Result r = e.Code(still, 176, 144, 512, 512);
        EXPECT_EQ(r.temporal, 0);
        EXPECT_EQ(r.similarity, 0);
        EXPECT_EQ(PictureCodingType(e.out), 0);
        r = e.Code(SceneYUVS(176, 144, 1, 0), 176, 144, 512, 512);
        EXPECT_EQ(r.temporal, kH263DifferenceQuality);
        EXPECT_EQ(r.similarity, kH263PredictedSimilarity);
        // Asking for temporal quality 0 forces a key frame. The image is the first one again, so
        // the request and not a scene change is what the test relies on.
        r = e.Code(still, 176, 144, 512, 0);
        EXPECT_EQ(r.temporal, 0);
        EXPECT_EQ(r.similarity, 0);
        EXPECT_EQ(PictureCodingType(e.out), 1);
        // The motion records have a border of one entry around the picture, so macroblock (0, 0)
        // is at [1][1]. QCIF has 9 rows of 11 macroblocks, and all 99 have to be intra.
        for (int32_t row = 0; row < 9; ++row)
            for (int32_t c = 0; c < 11; ++c) EXPECT_EQ(e.ig()->motion->records[0][row + 1][c + 1].mode, kH263Intra);
    }
    // Codes the same still image repeatedly with a new encoder and returns the numbers of the
    // frames that came out as key frames. A still image keeps scene changes out, so keys after
    // frame 0 come from the rate record or the temporal quality.
    const auto keys = [&](const DataRateParams* rate, CodecQ temporal, int32_t frames) {
        Encoder e;
        std::vector<int32_t> out;
        for (int32_t k = 0; k < frames; ++k) {
            const Encoder::Result r = e.Code(still, 176, 144, 512, temporal, rate);
            EXPECT_EQ(r.status, kErrNone);
            if (r.temporal == 0) out.push_back(k);
        }
        return out;
    };
    DataRateParams none{};
    none.dataRate = 0;
    none.keyFrameRate = 5;
    none.frameDuration = 40;
    // The key-frame rate of 5 has no effect while the data rate is 0: frames 5 and 10 are not key
    // frames, and temporal quality 1, unlike 0, doesn't ask for one.
    EXPECT_EQ(keys(&none, 1, 12), std::vector<int32_t>{0}) << "data rate 0, temporal quality 1";
    DataRateParams every10{};
    every10.dataRate = 1000;
    every10.keyFrameRate = 10;
    every10.frameDuration = 10000;  // a picture's budget far above what a still picture takes
    EXPECT_EQ(keys(&every10, 512, 31), (std::vector<int32_t>{0, 10, 20, 30})) << "data rate 1000, key-frame rate 10";
    DataRateParams noneForced = every10;
    // Copies the previous record, so the data rate stays at 1000 and the key-frame rate is the one
    // thing that differs from the run with keys every ten frames.
    noneForced.keyFrameRate = 0;
    EXPECT_EQ(keys(&noneForced, 512, 12), std::vector<int32_t>{0}) << "a key-frame rate of 0 forces none";
    EXPECT_EQ(keys(nullptr, 0, 3), (std::vector<int32_t>{0, 1, 2})) << "temporal quality 0";
}

TEST(H263Encoder, SceneChanges) {
    EXPECT_TRUE(H263SceneChange(99, 33));  // 3,300 > 3,267
    // One macroblock fewer gives 3,200, which is below 3,267. The comparison is strict, so zero of
    // zero macroblocks is no scene change either.
    EXPECT_FALSE(H263SceneChange(99, 32));
    EXPECT_FALSE(H263SceneChange(0, 0));
    // A cut to an unrelated picture makes a key frame of the next one.
    Encoder e;
    std::vector<uint8_t> other(2 * 176 * 144);
    // Takes bits 24 to 31 of a multiplicative hash of the index. The bytes look like noise but are
    // the same in each run, and nothing in the panned scene predicts them.
    for (size_t i = 0; i < other.size(); ++i) other[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
    e.Code(SceneYUVS(176, 144, 0, 0), 176, 144);
    // A pan of two samples has to stay a predicted picture, which shows that the key frame below
    // comes from the cut and not from motion alone.
    EXPECT_EQ(e.Code(SceneYUVS(176, 144, 2, 0), 176, 144).temporal, kH263DifferenceQuality);
    EXPECT_EQ(e.Code(other, 176, 144).temporal, 0);
}

TEST(H263Encoder, ImageSmallerThanThePicture) {
    // 160 x 120 in QCIF: columns 0-9 and rows 0-7 are coded; the rest of an INTER picture keeps
    // the reference's samples.
    Encoder e;
    e.Code(SceneYUVS(160, 120, 0, 0), 160, 120);
    const std::vector<uint8_t> before = e.Reconstruction();
    // The image is rounded up to whole macroblocks: 160 / 16 is 10 columns, and 120 / 16 is 7.5,
    // so 8 rows or 128 lines are coded.
    EXPECT_EQ(e.ig()->sundry->codedColumnEnd, 10);
    EXPECT_EQ(e.ig()->sundry->codedRowEnd, 8);
    e.Code(SceneYUVS(160, 120, 5, 3), 160, 120);
    const std::vector<uint8_t> after = e.Reconstruction();
    int32_t changedInside = 0;
    for (int32_t y = 0; y < 144; ++y)
        for (int32_t x = 0; x < 176; ++x) {
            const size_t i = static_cast<size_t>(y * 176 + x);
            if (x >= 160 || y >= 128)
                ASSERT_EQ(after[i], before[i]) << x << "," << y;
            else
                changedInside += after[i] != before[i];
        }
    // Guards against an empty pass: if the second picture had changed nothing, the comparison
    // outside the image would hold as well. The coded area has 20,480 luma samples.
    EXPECT_GT(changedInside, 1000);
}

TEST(H263Encoder, TemporalReferenceIn33msSteps) {
    Encoder e;
    DataRateParams rate{};
    rate.frameDuration = 40;
    std::vector<int32_t> tr;
    for (int32_t k = 0; k < 6; ++k) {
        e.Code(SceneYUVS(176, 144, k, 0), 176, 144, 512, 512, &rate);
        tr.push_back(TemporalReference(e.out));
    }
    // Time left over from a step is carried on. After the first picture the sums are 40, 47, 54,
    // 61 and 68 ms, giving 1, 1, 1, 1 and 2 steps of 33 ms, so the sixth picture jumps from 4 to
    // 6.
    EXPECT_EQ(tr, (std::vector<int32_t>{0, 1, 2, 3, 4, 6}));
    // Five intervals of 40 ms are 200 ms, which is six steps of 33 ms and 2 ms left over.
    EXPECT_EQ(e.ig()->trRemainder, 2);
    // Without a frame duration each coded picture is one step on.
    Encoder plain;
    tr.clear();
    for (int32_t k = 0; k < 5; ++k) {
        plain.Code(SceneYUVS(176, 144, k, 0), 176, 144);
        tr.push_back(TemporalReference(plain.out));
    }
    EXPECT_EQ(tr, (std::vector<int32_t>{0, 1, 2, 3, 4}));
}

TEST(H263Encoder, BufferControlSkipsAPictureAsAllMacroblocksSkipped) {
    // A live source with a data rate: a key frame right after a key frame in the start-up phase is
    // replaced by a picture of skipped macroblocks, with the previous picture's TR.
    Encoder e;
    Decoder d;
    DataRateParams rate{};
    rate.dataRate = 20000;
    rate.frameDuration = 100;
    const std::vector<uint8_t> src = SceneYUVS(176, 144, 0, 0);
    // The first picture is a real key frame; its TR and its reconstruction are kept as what the
    // skipped picture must repeat.
    Encoder::Result r = e.Code(src, 176, 144, 512, 512, &rate, kH263LiveSource);
    ASSERT_EQ(r.status, kErrNone);
    ASSERT_EQ(d.Decode(e.out.data(), r.size, 1), kErrNone);
    const int32_t tr = TemporalReference(e.out);
    const std::vector<uint8_t> first = e.Reconstruction();
    // Temporal quality 0 asks for a key frame, and the source has moved by four samples, so a
    // picture that was really coded would differ from the first.
    r = e.Code(SceneYUVS(176, 144, 4, 0), 176, 144, 512, 0, &rate, kH263LiveSource);
    ASSERT_EQ(r.status, kErrNone);
    EXPECT_EQ(r.similarity, kH263SkippedSimilarity);
    // The total is 149 bits, rounded up to 19 bytes.
    EXPECT_EQ(r.size, 19);  // 50 header bits and 99 COD bits
    EXPECT_EQ(TemporalReference(e.out), tr);
    std::string bits;
    // Bits are read from the highest of each byte down. Bit 50 is in byte 6 at shift 5, the first
    // position after the header, and a COD bit of 1 marks a macroblock without data.
    for (int32_t i = 50; i < 149; ++i) bits += (e.out[static_cast<size_t>(i / 8)] >> (7 - i % 8)) & 1 ? '1' : '0';
    EXPECT_EQ(bits, std::string(99, '1'));
    ASSERT_EQ(d.Decode(e.out.data(), r.size, 2), kErrNone);
    // Decoder and encoder both have to be left with the first picture, otherwise the next
    // predicted picture would start from different references.
    EXPECT_EQ(d.Planes(), first);
    EXPECT_EQ(e.Reconstruction(), first);
}

TEST(H263Encoder, IntraCyclePhases) {
    Encoder e(kQCIF, 1);
    e.Code(SceneYUVS(176, 144, 0, 0), 176, 144);
    const MotionState* me = e.ig()->motion;
    // 132 is the value the fixture passes to InitInstanceGlobals, and the counters below have to
    // stay under it.
    EXPECT_EQ(me->refreshPeriod, 132);
    std::set<int32_t> phases;
    for (int32_t r = 0; r < 9; ++r)
        for (int32_t c = 0; c < 11; ++c) {
            EXPECT_GE(me->refreshCounters[r][c], 0);
            EXPECT_LT(me->refreshCounters[r][c], 132);
            phases.insert(me->refreshCounters[r][c]);
        }
    // The 99 macroblocks must start at many different phases, so that their refreshes spread over
    // the period instead of falling on the same picture.
    EXPECT_GT(phases.size(), 40u);
    // The same picture gives the same phases (the generator is the instance's, seeded from the picture).
    Encoder again(kQCIF, 1);
    again.Code(SceneYUVS(176, 144, 0, 0), 176, 144);
    // Compares the whole counter array of two separate instances, so the phases can't depend on
    // anything outside the instance and its picture.
    EXPECT_EQ(std::memcmp(again.ig()->motion->refreshCounters, me->refreshCounters, sizeof me->refreshCounters), 0);
    // With intra cycling, later pictures carry refreshed intra macroblocks and still decode.
    Decoder d;
    // Nothing has been coded with e since its first picture, so its output still holds that
    // picture. The result was not kept, so the size is taken from the stream.
    ASSERT_EQ(d.Decode(e.out.data(), H263CodedBytes(e.ig()->stream), 1), kErrNone);
    for (int32_t k = 1; k < 6; ++k) {
        const Encoder::Result r = e.Code(SceneYUVS(176, 144, 2 * k, 0), 176, 144);
        ASSERT_EQ(r.status, kErrNone);
        EXPECT_EQ(r.temporal, kH263DifferenceQuality);
        ASSERT_EQ(d.Decode(e.out.data(), r.size, k + 1), kErrNone);
        // A refreshed macroblock must be rebuilt alike on both sides, or the pictures predicted
        // from it would drift apart.
        ASSERT_EQ(d.Planes(), e.Reconstruction());
    }
}

TEST(H263Encoder, RefusedSources) {
    Encoder e;
    std::vector<uint8_t> rgb(176 * 144 * 4, 100);
    std::vector<uint8_t> out(H263WorstPictureBytes(99));
    const CodecQ spatial = 512;
    CodecQ temporal = 512;
    int32_t size = -1;
    Fixed similarity = 0;
    // This test calls the compressor directly, so it has to set the frame number that Code would
    // otherwise set.
    e.ig()->sundry->frameNumber = 0;
    // An RGB source of 8 bits a pixel is refused with its own error, and the size, set to -1
    // beforehand, has to come back as 0.
    EXPECT_EQ(H263CMPR_Compress(&e.g, rgb.data(), 176, 144, 176, &spatial, &temporal, kH263SourceRGB, 8, out.data(),
                                static_cast<int32_t>(out.size()), 0, nullptr, &size, &similarity, nullptr),
              kErrCodecNothingToBlit);
    EXPECT_EQ(size, 0);
    // 177 is one column wider than the QCIF picture of this instance, so the format is accepted
    // but the dimensions are not.
    EXPECT_EQ(H263CMPR_Compress(&e.g, rgb.data(), 177, 144, 4 * 177, &spatial, &temporal, kH263SourceRGB, 32,
                                out.data(), static_cast<int32_t>(out.size()), 0, nullptr, &size, &similarity, nullptr),
              kErrCodecBadData);
    // The same instance then codes a 32-bit RGB frame of the right size, so the two refusals must
    // not leave it unusable.
    EXPECT_EQ(H263CMPR_Compress(&e.g, rgb.data(), 176, 144, 4 * 176, &spatial, &temporal, kH263SourceRGB, 32,
                                out.data(), static_cast<int32_t>(out.size()), 0, nullptr, &size, &similarity, nullptr),
              kErrNone);
    EXPECT_GT(size, 0);
}

TEST(H263Encoder, ABufferOneByteShortIsRefused) {
    const std::vector<uint8_t> src = SceneYUVS(176, 144, 0, 0);
    Encoder sizer;
    // A first run with ample room finds the exact size n. The runs below use the same source,
    // quality and frame number, so they need the same number of bytes.
    const int32_t n = sizer.Code(src, 176, 144, 900).size;
    ASSERT_GT(n, 1000);
    for (int32_t room : {n - 1, n}) {
        Encoder e;
        // A block of exactly `room` bytes: a write past it is an error under the address sanitizer.
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[static_cast<size_t>(room)]);
        const CodecQ spatial = 900;
        CodecQ temporal = 512;
        int32_t size = -1;
        Fixed similarity = 0;
        e.ig()->sundry->frameNumber = 0;
        const VYStatus status = H263CMPR_Compress(&e.g, src.data(), 176, 144, 2 * 176, &spatial, &temporal,
                                                  kH263SourceYUVS, 16, buffer.get(), room, 0, nullptr, &size,
                                                  &similarity, nullptr);
        if (room < n) {
            // With n - 1 bytes the call has to fail as a whole and report size 0, not a cut
            // picture.
            EXPECT_EQ(status, kErrCodecAborted);
            EXPECT_EQ(size, 0);
        } else {
            EXPECT_EQ(status, kErrNone);
            EXPECT_EQ(size, n);
            // With exactly n bytes the output must match the roomy run byte for byte, so a tight
            // bound doesn't change how the picture is coded.
            EXPECT_EQ(std::memcmp(buffer.get(), sizer.out.data(), static_cast<size_t>(n)), 0);
        }
    }
}

// The sizes of `frames` pictures of a panning scene at the rate.
std::vector<int32_t> RatedSizes(const DataRateParams& rate, uint32_t flags, int32_t frames, CodecQ quality,
                                Encoder* e) {
    std::vector<int32_t> sizes;
    for (int32_t k = 0; k < frames; ++k) {
        // The noise seed is k + 1 because 0 would turn the grain off. Fresh grain in each frame
        // can't be predicted, so the pictures keep costing bits and the rate control has something
        // to hold back.
        const Encoder::Result r = e->Code(SceneYUVS(176, 144, 2 * k, k / 3, static_cast<uint32_t>(k + 1)), 176, 144, quality, 512, &rate, flags);
        EXPECT_EQ(r.status, kErrNone);
        sizes.push_back(r.size);
    }
    return sizes;
}

TEST(H263Encoder, ReleaseOnlyRateControlsHoldTheDataRate) {
    struct Case {
        const char* name;
        uint32_t flags;
        int32_t rate;
        CodecQ quality;
        double tolerance;
    };
    // 'yoyo' never goes below the quality's quantiser: the rate is reached where the quality allows it.
    for (const Case& c : {Case{"'tmn ', live", kH263LiveSource, 20000, 512, 0.10},
                          Case{"'yoyo', offline", 0, 20000, 1000, 0.15}, Case{"'yoyo', offline, 6000", 0, 6000, 900, 0.15}}) {
        Encoder e;
        DataRateParams rate{};
        rate.dataRate = c.rate;
        // At 100 ms a picture, the 300 pictures last 30 seconds, which is the divisor below. A
        // rate of 20,000 then leaves 2,000 bytes a picture on average.
        rate.frameDuration = 100;
        const std::vector<int32_t> sizes = RatedSizes(rate, c.flags, 300, c.quality, &e);
        double bytes = 0;
        for (int32_t s : sizes) bytes += s;
        const double perSecond = bytes / 30.0;
        std::printf("[h263 encode] %s: %.0f bytes a second over 30 s (asked %d)\n", c.name, perSecond, c.rate);
        // The tolerance is a share of the rate: 0.10 of 20,000 allows 18,000 to 22,000 bytes a
        // second.
        EXPECT_NEAR(perSecond, c.rate, c.rate * c.tolerance) << c.name;
    }
}

TEST(H263Encoder, WithoutARateTheQuantiserFollowsQuality) {
    // Starts above 31, the highest H.263 quantiser, so the first quality passes the comparison.
    // After that the quantiser may stay or fall as the quality rises, but not grow.
    int32_t last = 99;
    for (CodecQ quality : {0, 256, 512, 768, 1023}) {
        Encoder e;
        e.Code(SceneYUVS(176, 144, 0, 0), 176, 144, quality);
        e.Code(SceneYUVS(176, 144, 2, 0), 176, 144, quality);
        // Read after the second picture, so the value belongs to the picture that follows the
        // opening INTRA one.
        const int32_t pquant = e.ig()->picture->quant;
        EXPECT_EQ(pquant, H263QualityQuant(quality, false)) << quality;
        EXPECT_LE(pquant, last);
        last = pquant;
    }
}

// ffmpeg's frames of a lavfi source as raw rows.
std::vector<uint8_t> FfmpegRows(const std::string& source, const char* format) {
    // The source string goes into the shell command as it stands, which is why the crop
    // expressions in the cases carry their own quotes. The raw frames come back on standard
    // output.
    const ToolRun r = RunCommand("ffmpeg -v error -nostdin -f lavfi -i " + source + " -f rawvideo -pix_fmt " + format + " -");
    EXPECT_EQ(r.status, 0) << source;
    return {r.out.begin(), r.out.end()};
}

TEST(H263Encoder, ReleaseOnlyStreamsDecodeInFfmpegAsTheyWereRebuilt) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    struct Case {
        const char* name;
        Picture pic;
        const char* source;
        uint32_t flags;
        bool longVectors;  // the pan's vectors pass +-16 half samples (unrestricted vectors)
    };
    const Case cases[] = {
        {"CIF offline, a crop panning 11 samples a picture", kCIF,
         "testsrc2=s=704x576:rate=25,crop=352:288:'n*11':'n*3' -frames:v 30", 0, true},
        {"QCIF live", kQCIF, "testsrc2=s=176x144:rate=25 -frames:v 30", kH263LiveSource, false},
        {"sub-QCIF offline at quality 200", kSubQCIF, "testsrc2=s=128x96:rate=25 -frames:v 30", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> yuyv = FfmpegRows(c.source, "yuyv422");
        const size_t frameBytes = static_cast<size_t>(2 * c.pic.w * c.pic.h);
        // Has to hold before the loop slices the rows, since the last slice ends at 30 *
        // frameBytes. The yuyv422 byte order is the one the fixture writes for 'yuvs', so the rows
        // need no conversion.
        ASSERT_EQ(yuyv.size(), 30 * frameBytes);
        Encoder e(c.pic);
        std::vector<uint8_t> stream, rebuilt;
        int32_t longest = 0;
        double toSource = 99;
        for (int32_t k = 0; k < 30; ++k) {
            const std::vector<uint8_t> src(yuyv.begin() + static_cast<ptrdiff_t>(k * frameBytes),
                                           yuyv.begin() + static_cast<ptrdiff_t>((k + 1) * frameBytes));
            const Encoder::Result r = e.Code(src, c.pic.w, c.pic.h, c.pic.w == 128 ? 200 : 512, 512, nullptr, c.flags);
            ASSERT_EQ(r.status, kErrNone) << k;
            // Only the coded bytes are appended: the rest of the output vector is zero filling up
            // to the worst case and would end up between the pictures.
            stream.insert(stream.end(), e.out.begin(), e.out.begin() + r.size);
            const std::vector<uint8_t> rec = e.Reconstruction(), source = e.Source();
            rebuilt.insert(rebuilt.end(), rec.begin(), rec.end());
            toSource = std::min(toSource, SamplePSNR(rec.data(), source.data(), static_cast<size_t>(c.pic.w * c.pic.h)));
            for (int32_t row = 0; row < c.pic.h / 16; ++row)
                for (int32_t col = 0; col < c.pic.w / 16; ++col) {
                    const MotionRecord& m = e.ig()->motion->records[0][row + 1][col + 1];
                    // Vectors are in half samples and are counted for inter macroblocks only. The
                    // crop's pan of 11 samples is 22 half samples, well past the 16 that the
                    // long-vector case has to exceed.
                    if (m.mode == kH263Inter) longest = std::max({longest, std::abs(m.mvx), std::abs(m.mvy)});
                }
        }
        ScopedTempDir dir;
        const std::string path = dir.Join("ours.h263");
        WriteBinaryFile(path, stream);
        // Strict error detection makes ffmpeg stop at a damaged picture, and its warnings go to a
        // file that must stay empty, so a stream that merely decodes with complaints fails too.
        const ToolRun decoded = RunCommand("ffmpeg -v warning -nostdin -err_detect explode -f h263 -i " +
                                           ShellQuoted(path) + " -f rawvideo -pix_fmt yuv420p - 2>" +
                                           ShellQuoted(dir.Join("messages")));
        ASSERT_EQ(decoded.status, 0);
        EXPECT_EQ(ReadBinaryFile(dir.Join("messages")).size(), 0u);
        // The lengths must agree before the loop below walks both buffers with the same offsets.
        ASSERT_EQ(decoded.out.size(), rebuilt.size());
        // A frame is luma plus two quarter-size chroma planes: for QCIF 25,344 luma bytes of
        // 38,016. The chroma measure takes both planes together as the remainder.
        const size_t frame = rebuilt.size() / 30, luma = static_cast<size_t>(c.pic.w * c.pic.h);
        double leastLuma = 99, leastChroma = 99;
        for (size_t k = 0; k < 30; ++k) {
            const auto* a = reinterpret_cast<const uint8_t*>(decoded.out.data()) + k * frame;
            const uint8_t* b = rebuilt.data() + k * frame;
            leastLuma = std::min(leastLuma, SamplePSNR(a, b, luma));
            leastChroma = std::min(leastChroma, SamplePSNR(a + luma, b + luma, frame - luma));
        }
        std::printf("[h263 encode] %s: ffmpeg's pictures to our reconstruction: luma %.2f dB, chroma %.2f dB; "
                    "reconstruction to the source %.2f dB; %zu bytes; longest vector %d half samples\n",
                    c.name, leastLuma, leastChroma, toSource, stream.size(), longest);
        // The bound is 40 dB and not equality, because H.263 decoders may round their inverse
        // transforms differently and the small errors add up over predicted pictures.
        EXPECT_GE(leastLuma, 40.0);
        EXPECT_GE(leastChroma, 40.0);
        if (c.longVectors) {
            EXPECT_GT(longest, 16);
        }
        // The sub-QCIF case is coded at quality 200, so it isn't held to the 32 dB distance to the
        // source.
        if (c.pic.w != 128) {
            EXPECT_GE(toSource, 32.0);
        }
    }
}

}  // namespace
