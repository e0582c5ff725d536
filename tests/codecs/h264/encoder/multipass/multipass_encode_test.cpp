// Whole multipass encodes through the encoder interface, run as a caller runs them: each pass
// begun, every picture given and the encoder flushed, each coded picture's units and record
// kept in the frame cache, the pass ended and the next asked for, until the output pass. The
// output pass's stream (pictures coded in it and pictures kept from earlier passes) decodes
// in ffmpeg with -err_detect explode and no message, to our decoder's pictures, and its size
// lands nearer the target than one pass at the starting QP.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/h264/encoder/compressor/frame_metadata.h"
#include "codecs/h264/encoder/interface.h"
#include "codecs/h264/encoder/multipass/pass_calls.h"
#include "codecs/h264/encoder/param_set_output.h"
#include "codecs/h264/encoder/params.h"
#include "tests/support/h264_decoder.h"
#include "tests/support/requirements.h"
#include "tests/support/test_data.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using namespace h264;

constexpr int kWidth = 64, kHeight = 48, kFrames = 16;

JVTLibCompParams Params() {
    JVTLibCompParams p;
    JVTLibCompParametersDefault(&p);
    p.width = kWidth;
    p.height = kHeight;
    p.codedHeight = kHeight;
    p.frameRate = 25.0f;
    p.profileRequest = 0;
    p.cabac = 0;
    p.transform8x8 = 0;
    p.sliceCount = 1;
    p.intraRefreshMode = 0;
    p.numHierarchyLevels = 0;
    p.numBPictures = p.numBFrames = 0;
    p.fieldCoding = 0;
    p.activeRefCount = 1;
    p.scalingMatrix = 0;
    p.hrdEnable = 0;
    p.threadCount = 2;
    p.lookAheadFrames = 2;
    p.precompPipeDepth = 1;
    p.variableFramePattern = 0;
    p.idrFramePeriod = 8;
    p.iFramePeriod = 1000;
    p.sceneCutIdrInsertion = 1;
    p.frameMaskingStrength = 0;
    p.rateControlMode = 0;
    for (auto& q : p.pictureQp) q = 30;
    return p;
}

// A '2vuy' picture: a textured gradient with a moving square and a little noise.
std::vector<uint8_t> Picture(int n) {
    std::vector<uint8_t> px(static_cast<size_t>(kWidth) * 2 * kHeight);
    std::mt19937 rng(31 + static_cast<uint32_t>(n));
    const int sx = (4 + 3 * n) % (kWidth - 16), sy = (2 + 2 * n) % (kHeight - 16);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* at = &px[(static_cast<size_t>(y) * kWidth + x) * 2];
            const bool square = x >= sx && x < sx + 16 && y >= sy && y < sy + 16;
            const int luma = square ? 220 : ((x * 7 + y * 5 + n) % 64) * 2 + ((x / 4 + y / 4) % 2) * 40 + 20;
            at[1] = static_cast<uint8_t>(luma + static_cast<int>(rng() % 9));
            at[0] = static_cast<uint8_t>(x % 2 == 0 ? 100 + (y % 50) : 150 - (x % 40));
        }
    return px;
}

struct Encoder {
    JVTLibCompGlobalsStruct* h = nullptr;
    ~Encoder() { JVTLibCompDispose(h); }
};

struct Pass {
    int32_t type = 0;
    uint64_t bits = 0;      // of every picture of the pass, coded or kept
    int coded = 0, kept = 0;
    std::vector<uint8_t> stream;  // the access units in coding order
    std::vector<uint32_t> unitBits;  // each access unit's
    std::vector<FrameMetaData> meta;
};

// Gives every picture of one pass and flushes; coded pictures are cached by display index,
// kept ones are taken from the cache.
Pass RunPass(JVTLibCompGlobalsStruct* h, int32_t type) {
    Pass pass;
    pass.type = type;
    std::vector<uint8_t> buffer(JVTLibCompGetMaxAccessUnitSize(h));
    uint32_t pending = 1;
    for (int i = 0; i < kFrames || pending; ++i) {
        // A picture the pass keeps is not coded: the caller need not give its pixels.
        std::vector<uint8_t> px = JVTLibCompPictureIsKept(h, static_cast<uint32_t>(i))
                                      ? std::vector<uint8_t>(static_cast<size_t>(kWidth) * 2 * kHeight, 0)
                                      : Picture(i);
        JVTLibCompPixelData d{};
        d.baseAddress = px.data();
        d.rowBytes = 2 * kWidth;
        d.pixelFormat = kPixelFormat2vuy;
        d.width = kWidth;
        d.height = kHeight;
        d.duration = 1;
        d.timeScale = 25;
        d.displayIndex = static_cast<uint32_t>(i);
        JVTLibCompDataRateParams control{};
        control.frameNumber = static_cast<uint32_t>(i);
        control.frameRate = 25.0f;
        uint32_t size = static_cast<uint32_t>(buffer.size()), metaSize = 0, skipped = 0;
        FrameMetaData meta{};
        const int status = JVTLibCompEncodeFrame(h, &control, i < kFrames ? &d : nullptr, 0, &size, buffer.data(),
                                                 &metaSize, &meta, &skipped, &pending, nullptr, 0);
        EXPECT_EQ(status, 0) << "pass " << type << " call " << i;
        if (status != 0 || i > kFrames + 64) break;
        const uint32_t display = meta.U32(FrameMetaData::kDisplayIndex);
        if (skipped) {
            int32_t dataSize = 0, ms = 0;
            std::vector<uint8_t> kept(buffer.size());
            EXPECT_EQ(JVTLibMultipassGetPerFrameCachedData(h, display, &dataSize, kept.data(), &ms, nullptr), 1);
            pass.stream.insert(pass.stream.end(), kept.begin(), kept.begin() + dataSize);
            pass.bits += 8ull * static_cast<uint32_t>(dataSize);
            pass.unitBits.push_back(8u * static_cast<uint32_t>(dataSize));
            pass.meta.push_back(meta);
            ++pass.kept;
        } else if (metaSize == 60) {
            pass.meta.push_back(meta);
            if (size > 0) {
                if (type != kPassSingle) {
                    EXPECT_EQ(JVTLibMultipassCachePerFrameData(h, display, static_cast<int32_t>(size), buffer.data(),
                                                               0, &meta),
                              0);
                }
                pass.stream.insert(pass.stream.end(), buffer.begin(), buffer.begin() + size);
                pass.bits += 8ull * size;
                pass.unitBits.push_back(8u * size);
                ++pass.coded;
            }
        }
    }
    return pass;
}

std::vector<uint8_t> ParameterSets(JVTLibCompGlobalsStruct* h) {
    std::vector<uint8_t> out(8192);
    uint32_t a = 4096, b = 4096;
    EXPECT_EQ(JVTLibCompEncodeSPS(h, 0, &a, out.data()), 0);
    EXPECT_EQ(JVTLibCompEncodePPS(h, 0, &b, out.data() + a), 0);
    out.resize(a + b);
    return out;
}

// One pass at the starting QP: the figure the passes improve on.
uint64_t SinglePassBits(int bPictures) {
    JVTLibCompParams p = Params();
    p.numBPictures = p.numBFrames = static_cast<uint8_t>(bPictures);
    Encoder e;
    EXPECT_EQ(JVTLibCompNew(kFrames, &p, &e.h), 0);
    if (!e.h) return 0;
    return RunPass(e.h, kPassSingle).bits;
}

struct PassCase {
    const char* name;
    int bPictures;
    double bufferSeconds;  // 0: no buffer model
    double peakOverMean;
    int passes = 4;
};

class MultipassEncode : public ::testing::TestWithParam<PassCase> {};

TEST_P(MultipassEncode, LandsNearerTheTargetAndDecodesStrictly) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const PassCase& c = GetParam();
    const uint64_t single = SinglePassBits(c.bPictures);
    ASSERT_GT(single, 0u);
    // A target 40 % below what QP 30 gives.
    const double seconds = kFrames / 25.0;
    const uint32_t rate = static_cast<uint32_t>(0.6 * static_cast<double>(single) / seconds);
    const double target = rate * seconds;

    JVTLibCompParams p = Params();
    p.numBPictures = p.numBFrames = static_cast<uint8_t>(c.bPictures);
    p.bitRate = rate;
    if (c.bufferSeconds > 0) {
        p.bufferDuration = c.bufferSeconds;
        p.maxBitRate = static_cast<uint32_t>(rate * c.peakOverMean);
        p.frameMaskingStrength = 1;  // buffer control needs masking adaptation
    }
    p.multipassPasses = static_cast<int8_t>(c.passes);
    p.cacheCodedFrames = 1;
    p.useSkippedSegments = 1;
    Encoder e;
    ASSERT_EQ(JVTLibCompNew(kFrames, &p, &e.h), 0);
    int32_t type = -1;
    ASSERT_EQ(JVTLibCompGetPassType(e.h, &type), 0);
    ASSERT_EQ(type, kPassAnalysis);
    std::vector<Pass> passes;
    for (int round = 0; round < 16; ++round) {
        ASSERT_EQ(JVTLibCompBeginPass(e.h, 0, type), 0) << type;
        passes.push_back(RunPass(e.h, type));
        ASSERT_EQ(passes.back().meta.size(), static_cast<size_t>(kFrames)) << "pass " << type;
        if (type == kPassOutput) break;
        ASSERT_EQ(JVTLibCompBetweenPass(0, e.h, &type), 0);
    }
    ASSERT_EQ(passes.back().type, kPassOutput);
    // The analysis pass at constant QPs only measures.
    EXPECT_EQ(passes.front().bits, 0u);
    const Pass& last = passes.back();
    const double singleError = 100.0 * (static_cast<double>(single) - target) / target;
    const double lastError = 100.0 * (static_cast<double>(last.bits) - target) / target;
    for (const Pass& pass : passes)
        std::printf("pass %3d: %8llu bits, error %+.1f %% (%d coded, %d kept)\n", pass.type,
                    static_cast<unsigned long long>(pass.bits), 100.0 * (pass.bits - target) / target, pass.coded,
                    pass.kept);
    std::printf("one pass at QP 30: %+.1f %%\n", singleError);
    EXPECT_LT(std::fabs(lastError), std::fabs(singleError));

    // The buffer-control passes code only whole IDR periods again and keep the others.
    if (c.bufferSeconds > 0) {
        EXPECT_GT(last.kept, 0);
        EXPECT_EQ(last.kept % 8, 0);
    }
    // A buffer the controller worked to: the final stream's units through an Annex C leaky
    // bucket written from the standard never run dry.
    if (c.bufferSeconds > 0 && ProgramOnPath("python3")) {
        const uint32_t peak = p.maxBitRate, size = static_cast<uint32_t>(c.bufferSeconds * peak + 0.5);
        std::ostringstream units;
        units << peak << ' ' << size << " 0\n";
        for (uint32_t bits : last.unitBits) units << bits << " 3600\n";
        const ToolRun hrd = RunCommand("printf '%s' " + ShellQuoted(units.str()) + " | python3 " +
                                       ShellQuoted(TestDataPath("/codecs/h264/hrd_check.py")));
        ASSERT_EQ(hrd.status, 0);
        std::istringstream lines(hrd.out);
        int64_t index = 0, removal = 0, initial = 0, final = 0, margin = 0, fewest = 1 << 30;
        while (lines >> index >> removal >> initial >> final >> margin) fewest = std::min(fewest, margin);
        EXPECT_GE(fewest, 0) << hrd.out;
        EXPECT_EQ(index + 1, kFrames);
    }

    std::vector<uint8_t> stream = ParameterSets(e.h);
    stream.insert(stream.end(), last.stream.begin(), last.stream.end());
    ScopedTempDir dir;
    const std::string in = dir.Join("passes.264"), decoded = dir.Join("decoded.yuv");
    ASSERT_TRUE(WriteBinaryFile(in, stream));
    const ToolRun run = RunCommand("ffmpeg -hide_banner -nostdin -v warning -threads 1 -err_detect explode -i " +
                                   ShellQuoted(in) + " -f rawvideo -pix_fmt yuv420p -y " + ShellQuoted(decoded) +
                                   " 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "");
    const std::vector<uint8_t> frames = ReadBinaryFile(decoded);
    const size_t bytes = static_cast<size_t>(kWidth) * kHeight * 3 / 2;
    ASSERT_EQ(frames.size(), bytes * kFrames);
    H264TestDecoder ours;
    ASSERT_EQ(0, ours.DecodeAll(SplitAnnexBIntoPictures(stream)));
    const std::vector<DecodedPicture> pictures = ours.DisplayOrder();
    ASSERT_EQ(pictures.size(), static_cast<size_t>(kFrames));
    for (size_t n = 0; n < pictures.size(); ++n)
        EXPECT_TRUE(std::equal(pictures[n].yuv.begin(), pictures[n].yuv.end(),
                               frames.begin() + static_cast<ptrdiff_t>(n * bytes)))
            << "picture " << n;
}

INSTANTIATE_TEST_SUITE_P(Passes, MultipassEncode,
                         ::testing::Values(PassCase{"bPictures", 2, 0, 0}, PassCase{"buffer", 0, 0.07, 1.0, 8}),
                         [](const ::testing::TestParamInfo<PassCase>& info) { return std::string(info.param.name); });

// A picture kept from an earlier pass is counted from the record the frame cache holds for
// it, or the caller's record of it; a record of another picture, or of one past the
// sequence, is refused and nothing is counted.
TEST(MultipassEncode, KeptPictureRecordsAreChecked) {
    JVTLibCompParams p = Params();
    p.bitRate = 100000;
    p.multipassPasses = 2;
    Encoder e;
    ASSERT_EQ(JVTLibCompNew(kFrames, &p, &e.h), 0);
    auto* mp = static_cast<MultiPassComp*>(e.h->multipass);
    ASSERT_NE(mp, nullptr);
    FrameMetaData meta{};
    meta.SetU32(FrameMetaData::kDisplayIndex, 3);
    EXPECT_EQ(JVTLibCompTakeSkippedPicture(e.h, 4, &meta), kErrParam);
    EXPECT_EQ(JVTLibCompTakeSkippedPicture(e.h, 4, nullptr), kErrParam);
    meta.SetU32(FrameMetaData::kDisplayIndex, kFrames);
    EXPECT_EQ(JVTLibCompTakeSkippedPicture(e.h, kFrames, &meta), kErrParam);
    EXPECT_EQ(mp->stats.framesAdded, 0u);
    // The cache's record replaces a stale one.
    FrameMetaData cached{};
    cached.SetU32(FrameMetaData::kDisplayIndex, 4);
    cached.SetU8(FrameMetaData::kIsReference, 1);
    const uint8_t unit[4] = {0, 0, 0, 1};
    ASSERT_EQ(JVTLibMultipassCachePerFrameData(e.h, 4, 4, unit, 0, &cached), 0);
    meta.SetU32(FrameMetaData::kDisplayIndex, 9);
    EXPECT_EQ(JVTLibCompTakeSkippedPicture(e.h, 4, &meta), 0);
    EXPECT_EQ(meta.U32(FrameMetaData::kDisplayIndex), 4u);
    EXPECT_EQ(meta.S8(FrameMetaData::kQp), 30);  // the pass QP without per-frame records
    EXPECT_EQ(mp->stats.framesAdded, 1u);
    EXPECT_EQ(mp->stats.codingToDisplay[0], 4u);
    // The decode-timing pass without a decode-timing model is refused, and the encoder then
    // refuses pictures rather than coding without its coders.
    ASSERT_EQ(mp->decodeTiming, nullptr);
    EXPECT_EQ(JVTLibCompBeginPass(e.h, 0, kPassDecodeTiming), kErrCodecNothingToBlit);
    std::vector<uint8_t> buffer(1 << 16), px = Picture(0);
    JVTLibCompPixelData d{};
    d.baseAddress = px.data();
    d.rowBytes = 2 * kWidth;
    d.pixelFormat = kPixelFormat2vuy;
    d.width = kWidth;
    d.height = kHeight;
    uint32_t size = static_cast<uint32_t>(buffer.size());
    EXPECT_EQ(JVTLibCompEncodeFrame(e.h, nullptr, &d, 0, &size, buffer.data(), nullptr, nullptr, nullptr, nullptr,
                                    nullptr, 0),
              kErrParam);
}

// Without passes there is no controller: the pass calls answer as for one pass.
TEST(MultipassEncode, OnePassEncoderHasNoPasses) {
    JVTLibCompParams p = Params();
    Encoder e;
    ASSERT_EQ(JVTLibCompNew(kFrames, &p, &e.h), 0);
    EXPECT_EQ(e.h->multipass, nullptr);
    int32_t type = 5;
    EXPECT_EQ(JVTLibCompBetweenPass(0, e.h, &type), 0);
    EXPECT_EQ(type, 5);
    EXPECT_EQ(JVTLibCompBeginPass(e.h, 0, kPassSingle), 0);
    EXPECT_EQ(JVTLibCompBeginPass(e.h, 0, kPassRate), kErrParam);
    uint32_t flag = 7;
    EXPECT_EQ(JVTLibCompSetVYSkipEncodingFlag(e.h, 1), 0);
    EXPECT_EQ(JVTLibCompGetVYSkipEncodingFlag(e.h, &flag), 0);
    EXPECT_EQ(flag, 7u);
    // A frame count of 0 cannot make a controller.
    JVTLibCompParams q = Params();
    q.multipassPasses = 2;
    Encoder none;
    EXPECT_EQ(JVTLibCompNew(0, &q, &none.h), kErrParam);
}

}  // namespace
