// The precompressor on small synthetic sequences: static content with noise, and two such
// scenes joined at a known frame. Frames come out in display order with the decided types;
// a cut is flagged by both detectors exactly where it is (and ffmpeg's scdet filter, run on
// the same pictures, finds it there too), starts an IDR picture in scene-cut insertion
// mode, and static content gives no key frame beyond the IDR interval. The pipeline's depth
// changes the latency, not the decisions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/encoder/analysis/precompressor.h"
#include "codecs/h264/encoder/compressor/compressor.h"
#include "codecs/h264/encoder/compressor/pipeline.h"
#include "codecs/h264/encoder/params.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using namespace h264;

constexpr int kWidth = 64, kHeight = 48;

JVTLibCompParams Params() {
    JVTLibCompParams p;
    JVTLibCompParametersDefault(&p);
    p.width = kWidth;
    p.height = kHeight;
    p.codedHeight = kHeight;
    p.profileLevel.profileIdc = 100;
    p.profileLevel.levelIdc = 30;
    p.frameRate = 25.0f;
    p.numBPictures = p.numBFrames = 0;
    p.numHierarchyLevels = 0;
    p.variableFramePattern = 0;
    p.fieldCoding = 0;
    p.lookAheadFrames = 4;
    p.historyFrames = 0;
    p.precompPipeDepth = 2;
    p.motionSceneDetection = 0;
    p.temporalMasking = 0;
    p.sceneCutIdrInsertion = 1;
    p.idrFramePeriod = 8;
    p.iFramePeriod = 1000;
    p.diffusionMode = 0;
    p.diffusionIterations = 0;
    p.skipPreAnalysis = 0;
    p.flatnessAnalysis = 0;
    p.sliceCount = 1;
    return p;
}

// A scene: random 2x2 blocks (high texture) that stay put, with fresh noise each frame.
void Draw(uint8_t* luma, int stride, uint32_t scene, uint32_t frame) {
    std::mt19937 pattern(scene), noise(1000 + frame);
    std::vector<uint8_t> blocks(static_cast<size_t>(kWidth / 2) * (kHeight / 2));
    for (uint8_t& b : blocks) b = static_cast<uint8_t>(16 + pattern() % 224);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            luma[static_cast<ptrdiff_t>(y) * stride + x] = static_cast<uint8_t>(
                blocks[static_cast<size_t>(y / 2) * (kWidth / 2) + x / 2] + static_cast<int>(noise() % 5) - 2);
}

struct Released {
    uint32_t frameNumber;
    uint32_t call;  // the call that released it
    uint8_t sliceType, idr, reference;
    uint32_t sceneCut;
    std::vector<uint8_t> luma;  // as released
};

struct Sequence {
    std::vector<Released> released;
    std::vector<uint32_t> sceneCuts;  // frame numbers flagged
    std::vector<std::vector<uint8_t>> lumas;
};

// Pushes `frames` frames (scene by cutAt: 1 before it, 2 from it on) and drains.
Sequence Encode(JVTLibCompParams p, int frames, int cutAt, int anchorAt = -1) {
    Sequence r;
    InstanceCompStruct* c = nullptr;
    EXPECT_EQ(CompNew(&p, &c, 3), 0);
    Precompressor* pre = nullptr;
    Frame* first = CompGetFreeFrame(c);
    EXPECT_EQ(PrecompNew(3, &p, &pre, c->pool, &first->pixels), 0);
    const uint32_t w = p.numBPictures + 1u;
    std::vector<Frame*> out(w);
    uint32_t call = 0;
    auto take = [&](uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            Frame* f = out[i];
            r.released.push_back({f->frameNumber, call, f->sliceType, f->idrFlag, f->referenceFlag, f->sceneCut,
                                  std::vector<uint8_t>(f->pixels.lumaOrigin,
                                                       f->pixels.lumaOrigin + f->pixels.lumaStride * kHeight)});
            if (f->sceneCut) r.sceneCuts.push_back(f->frameNumber);
        }
    };
    for (int i = 0; i < frames; ++i, ++call) {
        Frame* f = i == 0 ? first : CompGetFreeFrame(c);
        EXPECT_NE(f, nullptr);
        Draw(f->pixels.lumaOrigin, f->pixels.lumaStride, i < cutAt ? 1 : 2, static_cast<uint32_t>(i));
        std::memset(f->pixels.chromaOrigin, 128, static_cast<size_t>(f->pixels.chromaStride) * (kHeight / 2));
        r.lumas.emplace_back(f->pixels.lumaOrigin, f->pixels.lumaOrigin + f->pixels.lumaStride * kHeight);
        f->frameNumber = static_cast<uint32_t>(i);
        f->displayIndex = static_cast<uint32_t>(i);
        f->frameRate = p.frameRate;
        f->anchorRequest = i == anchorAt ? 1 : 0;
        uint32_t n = 0;
        EXPECT_EQ(pre->PrecompressFrame(nullptr, &p, f, out.data(), w, &n), 0);
        take(n);
    }
    for (int guard = 0; pre->HeldCount() > 0 && guard < 100; ++guard, ++call) {
        uint32_t n = 0;
        pre->PrecompressFrame(nullptr, &p, nullptr, out.data(), w, &n);
        take(n);
    }
    EXPECT_EQ(pre->HeldCount(), 0u);
    PrecompDispose(pre);
    CompDispose(c);
    return r;
}

std::string Types(const Sequence& r) {
    std::string s;
    for (const Released& f : r.released) s += f.idr ? "IDR " : f.sliceType == 2 ? "I " : f.sliceType == 0 ? "P " : "B ";
    return s;
}

TEST(Precompressor, ACutIsFoundWhereItIsAndStartsAnIdrPicture) {
    for (int motion = 0; motion < 2; ++motion) {
        JVTLibCompParams p = Params();
        p.motionSceneDetection = static_cast<uint8_t>(motion);
        const Sequence r = Encode(p, 16, 11);
        ASSERT_EQ(r.released.size(), 16u) << motion;
        for (size_t i = 0; i < r.released.size(); ++i) EXPECT_EQ(r.released[i].frameNumber, i);
        // Frame 0 is a cut by the fallback (no predecessor), frame 11 by the detector.
        EXPECT_EQ(r.sceneCuts, (std::vector<uint32_t>{0, 11})) << motion;
        EXPECT_EQ(Types(r), "IDR P P P P P P P IDR P P IDR P P P P ") << motion;
    }
}

TEST(Precompressor, StaticContentGivesNoKeyFramesBeyondTheInterval) {
    const Sequence r = Encode(Params(), 20, 1000);
    EXPECT_EQ(r.sceneCuts, (std::vector<uint32_t>{0}));
    EXPECT_EQ(Types(r), "IDR P P P P P P P IDR P P P P P P P IDR P P P ");
}

// B pictures leave with the anchor they wait for, in display order; at the end of the
// stream the waiting B pictures without a later reference become P pictures.
TEST(Precompressor, BPicturesLeaveWithTheirAnchor) {
    JVTLibCompParams p = Params();
    p.numBPictures = p.numBFrames = 2;
    p.idrFramePeriod = 1000;
    const Sequence r = Encode(p, 8, 1000);
    ASSERT_EQ(r.released.size(), 8u);
    for (size_t i = 0; i < r.released.size(); ++i) EXPECT_EQ(r.released[i].frameNumber, i);
    EXPECT_EQ(Types(r), "IDR B B P B B P P ");
    EXPECT_EQ(r.released[1].call, r.released[3].call);  // released together with their P
    EXPECT_EQ(r.released[6].reference, 1);
    EXPECT_EQ(r.released[7].reference, 0);  // the last B picture, without a later reference: kind 6
}

// A frame asking to be an anchor closes the group: a B picture before it that still waits
// for more later references than there are becomes a reference P picture.
TEST(Precompressor, AnAnchorRequestClosesTheGroup) {
    JVTLibCompParams p = Params();
    p.numBPictures = p.numBFrames = 7;
    p.numHierarchyLevels = 4;
    p.idrFramePeriod = 1000;
    const Sequence plain = Encode(p, 12, 1000);
    ASSERT_EQ(plain.released.size(), 12u);
    EXPECT_EQ(Types(plain).substr(0, 20), "IDR B B B B B B B P ");
    const Sequence r = Encode(p, 12, 1000, 5);
    ASSERT_EQ(r.released.size(), 12u);
    for (size_t i = 0; i < r.released.size(); ++i) EXPECT_EQ(r.released[i].frameNumber, i);
    EXPECT_EQ(Types(r).substr(0, 16), "IDR B B B P P B ") << Types(r);
    EXPECT_EQ(r.released[4].reference, 1);  // was the layer-2 B picture waiting for two references
    EXPECT_EQ(r.released[5].reference, 1);
}

// More look-ahead than the detector's list: the list stays at 20 frames and the cut is found.
TEST(Precompressor, ALookAheadAbove20) {
    JVTLibCompParams p = Params();
    p.lookAheadFrames = 25;
    p.idrFramePeriod = 1000;
    const Sequence r = Encode(p, 34, 28);
    ASSERT_EQ(r.released.size(), 34u);
    EXPECT_EQ(r.sceneCuts, (std::vector<uint32_t>{0, 28}));
    EXPECT_EQ(r.released[0].call, 1u + 25u);  // depth 2: one call in the pipe, then the look-ahead
}

// The variable pattern decides at the newest frame from the motion against the last
// reference: every frame still leaves, in display order, with at most four B pictures in a
// row, and the cut ends a B run with a P picture (the variable pattern places IDR pictures
// by cycle and request only).
TEST(Precompressor, VariablePatternReleasesEveryFrame) {
    JVTLibCompParams p = Params();
    p.variableFramePattern = 1;
    p.motionSceneDetection = 1;
    p.numBPictures = p.numBFrames = 4;
    p.idrFramePeriod = 1000;
    const Sequence r = Encode(p, 14, 9);
    ASSERT_EQ(r.released.size(), 14u);
    int run = 0;
    for (size_t i = 0; i < r.released.size(); ++i) {
        EXPECT_EQ(r.released[i].frameNumber, i);
        run = r.released[i].sliceType == 1 ? run + 1 : 0;
        EXPECT_LE(run, 4);
    }
    EXPECT_EQ(r.released[0].idr, 1);
    EXPECT_EQ(r.released[9].sliceType, 0) << Types(r);
    EXPECT_EQ(r.released[9].reference, 1) << Types(r);
}

// The pipeline's depth moves the releases by its latency (D - 1 calls, plus the look-ahead)
// and changes no decision; with depth 1 both stages run on the calling thread.
TEST(Precompressor, PipelineDepthChangesTheLatencyOnly) {
    std::string types;
    for (uint8_t depth : {1, 2, 4}) {
        JVTLibCompParams p = Params();
        p.precompPipeDepth = depth;
        p.lookAheadFrames = 3;
        const Sequence r = Encode(p, 12, 7);
        ASSERT_EQ(r.released.size(), 12u);
        EXPECT_EQ(r.released[0].call, depth - 1u + 3u) << int(depth);
        if (types.empty()) types = Types(r);
        EXPECT_EQ(Types(r), types) << int(depth);
        EXPECT_EQ(r.sceneCuts, (std::vector<uint32_t>{0, 7})) << int(depth);
    }
    // A look-ahead below 2 leaves every flag to the fallback.
    JVTLibCompParams p = Params();
    p.lookAheadFrames = 1;
    EXPECT_EQ(Encode(p, 10, 5).sceneCuts, (std::vector<uint32_t>{0}));
    p.lookAheadFrames = 0;
    const Sequence none = Encode(p, 6, 3);
    EXPECT_EQ(none.released.size(), 6u);
    EXPECT_EQ(none.sceneCuts, (std::vector<uint32_t>{0}));
}

// The pre-filter runs in the pipeline's batches on the pool: every frame leaves filtered as
// the filter itself filters it.
TEST(Precompressor, PrefilteredFramesEqualTheFilter) {
    JVTLibCompParams p = Params();
    p.precompPipeDepth = 3;
    p.diffusionMode = 1;
    p.diffusionIterations = 2;
    p.diffusionKappa = 300;
    const Sequence r = Encode(p, 7, 4);
    ASSERT_EQ(r.released.size(), 7u);
    DiffusionFilter f;
    const int stride = static_cast<int>(r.lumas[0].size() / kHeight);
    ASSERT_EQ(f.Allocate(stride, kHeight), 0);
    const uint16_t list[] = {300, 300, 0};
    for (size_t i = 0; i < r.released.size(); ++i) {
        std::vector<uint8_t> expect = r.lumas[i];
        f.diffusion_main_(expect.data(), kWidth, kHeight, stride, 1, list);
        EXPECT_EQ(r.released[i].luma, expect) << i;
        EXPECT_NE(r.released[i].luma, r.lumas[i]) << i;
    }
}

// ffmpeg's scene-change score of the same pictures peaks at the same frame.
TEST(Precompressor, FfmpegsSceneDetectionAgrees) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const Sequence r = Encode(Params(), 16, 11);
    std::vector<uint8_t> yuv;
    for (const auto& luma : r.lumas) {
        for (int y = 0; y < kHeight; ++y) {
            const size_t stride = luma.size() / kHeight;
            yuv.insert(yuv.end(), luma.begin() + static_cast<ptrdiff_t>(y * stride),
                       luma.begin() + static_cast<ptrdiff_t>(y * stride + kWidth));
        }
        yuv.insert(yuv.end(), static_cast<size_t>(kWidth * kHeight / 2), 128);
    }
    ScopedTempDir dir;
    const std::string in = dir.Join("clip.yuv");
    ASSERT_TRUE(WriteBinaryFile(in, yuv));
    const ToolRun run = RunCommand("ffmpeg -hide_banner -nostdin -f rawvideo -pix_fmt yuv420p -s 64x48 -r 25 -i " +
                                   ShellQuoted(in) + " -vf scdet=threshold=10 -f null - 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
    std::vector<double> times;
    for (size_t at = run.out.find("lavfi.scd.time: "); at != std::string::npos;
         at = run.out.find("lavfi.scd.time: ", at + 1))
        times.push_back(std::atof(run.out.c_str() + at + 16));
    ASSERT_EQ(times.size(), 1u) << run.out;
    EXPECT_NEAR(times[0], 11 / 25.0, 1e-6);
}

}  // namespace
