// The unscaled-width YUV-to-RGB converters drawing a pass in bands of rows on the transfer pool: every
// family and depth, every walk variant this processor runs, odd widths and heights, destination rows
// that start off a multiple of 8 on every other row (so rows split into single pixels and groups
// differently), dither that restarts inside the first rows and dither folded to one byte, on several
// thread counts, odd rows through the other column table: the bytes are the one-thread bytes, and the
// pass was in fact cut into bands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <span>
#include <thread>
#include <vector>

#include "codecs/base/transfer/scaling_tables.h"
#include "codecs/base/transfer/transfer_bands.h"
#include "codecs/base/transfer/yuv_rgb_kernels.h"
#include "codecs/common/cpu_features.h"

namespace {

// The band setting for a scope, put back after.
class BandThreads {
  public:
    BandThreads(unsigned threads, uint32_t minBandPixels)
        : before_(YUVTransferSetBandThreads(threads, minBandPixels)) {}
    ~BandThreads() { YUVTransferSetBandThreads(before_); }

  private:
    unsigned before_;
};

enum Family { k410, k420, k422, k422Signed };

// One unscaled-width pass over a random frame of the family, with the scaling codec's video-range
// BT.601 tables, into a destination whose rows are `rowBytes` apart.
class Pass {
  public:
    Pass(Family family, int width, int height, int bytesPerPixel, int rowBytes, bool flatDither,
         size_t ditherStart, std::mt19937& rng)
        : family_(family) {
        const bool packed = family >= k422;
        const int pairs = (width + 1) / 2, chromaRows = packed ? height : (height + 1) / 2;
        const int lumaRowBytes = packed ? 4 * pairs : family == k410 ? 2 * width : width;
        // Room past the last row: the walk of an odd row (table B, one pixel on) reads one pixel more.
        constexpr size_t kSlack = 16;
        luma_.resize(static_cast<size_t>(lumaRowBytes) * height + kSlack);
        for (auto& b : luma_)
            b = static_cast<uint8_t>(rng());
        if (family == k410)  // 4:1:0 luma words hold 0..255
            for (size_t i = 0; i < luma_.size(); i += 2)
                luma_[i] = 0;
        if (!packed) {
            cb_.resize(static_cast<size_t>(pairs) * chromaRows + kSlack);
            cr_.resize(cb_.size());
            for (auto* plane : {&cb_, &cr_})
                for (auto& b : *plane)
                    b = static_cast<uint8_t>(rng());
        }
        dst_.resize(static_cast<size_t>(rowBytes) * height + 16);
        dither_.resize(kScalingDitherTableSize);
        for (auto& d : dither_)
            d = static_cast<uint8_t>(flatDither ? 24 : 16 + rng() % 17);
        ScalingTableDescription c;
        c.saturation = 0x10000;
        c.precision = 0;
        chroma_ = ScalingCodecLockSharedHandle(kScalingChromaToRGBTables, c);
        ScalingTableDescription p;
        p.gamma = 0x10000;
        p.videoRange = 1;
        p.sixteenBit = bytesPerPixel == 2;
        pin_ = ScalingCodecLockSharedHandle(kScalingPinTable, p);
        for (int y = 0; y < height; ++y)
            rows_.push_back({static_cast<uint16_t>(y), static_cast<uint16_t>(y)});
        const int step = family == k420 ? 1 : 2;
        // Odd rows read the columns of table B, here each one pixel on (the last kept), so a band that
        // takes the wrong table for its first row draws other bytes.
        for (int x = 0; x < width; ++x) {
            const auto on = static_cast<uint16_t>(step * std::min(x + 1, width - 1));
            columns_.push_back({static_cast<uint16_t>(step * x), static_cast<uint16_t>(step * x)});
            columnsB_.push_back({on, on});
        }
        if (packed) {
            r_.y1 = luma_.data() + 1;
            r_.cb1 = luma_.data();
            r_.cr1 = luma_.data() + 2;
            r_.srcChromaRowBytes = lumaRowBytes;
        } else {
            r_.y1 = luma_.data();
            r_.cb1 = cb_.data();
            r_.cr1 = cr_.data();
            r_.srcChromaRowBytes = pairs;
        }
        r_.y2 = r_.y1;
        r_.cb2 = r_.cb1;
        r_.cr2 = r_.cr1;
        r_.srcLumaRowBytes = lumaRowBytes;
        r_.dst = dst_.data() + 4;  // rows start 4 bytes off a multiple of 8 (of the vector's start)
        r_.rowCount = height;
        r_.columnCount = width;
        r_.dstRowBytes = rowBytes;
        r_.rowIndex = rows_.data();
        r_.columnsA = columns_.data();
        r_.columnsB = columnsB_.data();
        const uint8_t* t = reinterpret_cast<const uint8_t*>(*chroma_->data) + kChromaTableIndexZero;
        r_.cbToBlue = reinterpret_cast<const int16_t*>(t);
        r_.cbToGreen = reinterpret_cast<const int16_t*>(t + kChromaTableStride);
        r_.crToRed = reinterpret_cast<const int16_t*>(t + 2 * kChromaTableStride);
        r_.crToGreen = reinterpret_cast<const int16_t*>(t + 3 * kChromaTableStride);
        r_.table1 = reinterpret_cast<const uint8_t*>(*pin_->data) + kPinTableIndexZero - 24;
        r_.ditherTable = dither_.data();
        r_.ditherStart = dither_.data() + ditherStart;
        r_.ditherTableSize = kScalingDitherTableSize;
        r_.rowStep = 1;
    }
    ~Pass() {
        ScalingCodecReleaseSharedHandle(chroma_);
        ScalingCodecReleaseSharedHandle(pin_);
    }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    std::vector<uint8_t> Run(ScalingBlitterProcPtr kernel) {
        std::memset(dst_.data(), 0x5A, dst_.size());
        ScalingBlitRecord r = r_;
        kernel(&r);
        return dst_;
    }
    std::vector<uint8_t> Run(const KernelVariant<YUVWalkKernels>& walk) {
        std::memset(dst_.data(), 0x5A, dst_.size());
        ScalingBlitRecord r = r_;
        YUVToRGB32BitColorARGB_W1xWith(walk, family_, &r);
        return dst_;
    }

  private:
    Family family_;
    std::vector<uint8_t> luma_, cb_, cr_, dst_, dither_;
    ScalingSharedTable* chroma_ = nullptr;
    ScalingSharedTable* pin_ = nullptr;
    std::vector<ScalingIndexPair> rows_, columns_, columnsB_;
    ScalingBlitRecord r_{};
};

struct Kernel {
    const char* name;
    Family family;
    int bytes;
    ScalingBlitterProcPtr proc;
};
constexpr Kernel kKernels[] = {
    {"4:1:0 ARGB", k410, 4, SorensonYUV9ToRGB32BitColorARGB_W1x},
    {"4:2:0 ARGB", k420, 4, YUV420ToRGB32BitColorARGB_W1x},
    {"2vuy ARGB", k422, 4, YUV422_UC_ToRGB32BitColorARGB_W1x},
    {"yuvu ARGB", k422Signed, 4, YUV422_SC_ToRGB32BitColorARGB_W1x},
    {"4:1:0 16-bit", k410, 2, SorensonYUV9ToRGB16BitColorBE555_W1x},
    {"4:2:0 16-bit", k420, 2, YUV420ToRGB16BitColorBE555_W1x},
    {"2vuy 16-bit", k422, 2, YUV422_UC_ToRGB16BitColorBE555_W1x},
    {"yuvu 16-bit", k422Signed, 2, YUV422_SC_ToRGB16BitColorBE555_W1x},
};

struct Shape {
    int width, height;
    int rowPad;  // bytes past the packed row: 4 (ARGB) or 2 (16-bit) make every other row start off by that
};
constexpr Shape kShapes[] = {{1, 9, 0}, {7, 64, 4}, {33, 3, 2}, {257, 41, 4}, {1281, 19, 0}};

// The variants of the ARGB walk this processor runs.
std::vector<const KernelVariant<YUVWalkKernels>*> RunnableWalks() {
    std::vector<const KernelVariant<YUVWalkKernels>*> walks;
    for (const KernelVariant<YUVWalkKernels>& v : YUVWalkFamily().variants())
        if ((v.needs & CodecKernelFeatures()) == v.needs) walks.push_back(&v);
    return walks;
}

}  // namespace

TEST(YuvRgbBands, EveryConverterInBandsGivesTheOneThreadBytes) {
    std::mt19937 rng(220);
    // Noisy dither starting 300 bytes before the restart limit (a restart in the first rows, and one
    // every row or two after), and dither that is one byte throughout (the walks fold it).
    struct Dither {
        const char* name;
        bool flat;
        size_t start;
    } dithers[] = {{"noisy", false, kScalingDitherTableSize - 300}, {"noisy from 0", false, 0},
                   {"flat", true, 1000}};
    const unsigned threadCounts[] = {2, 3, 4, 15};
    for (const Kernel& k : kKernels) {
        for (const Shape& s : kShapes) {
            for (const Dither& d : dithers) {
                SCOPED_TRACE(testing::Message() << k.name << " " << s.width << "x" << s.height << " pad "
                                                << s.rowPad << " " << d.name);
                const int rowBytes = s.width * k.bytes + s.rowPad;
                Pass pass(k.family, s.width, s.height, k.bytes, rowBytes, d.flat, d.start, rng);
                std::vector<uint8_t> one;
                {
                    BandThreads alone(1, 1);
                    one = pass.Run(k.proc);
                }
                for (unsigned threads : threadCounts) {
                    BandThreads banded(threads, 1);  // as many bands as rows, at most 64
                    const uint64_t before = YUVTransferBandedPasses();
                    ASSERT_EQ(pass.Run(k.proc), one) << threads << " threads";
                    EXPECT_EQ(YUVTransferBandedPasses() - before, s.height > 1 ? 1u : 0u) << threads;
                }
                if (k.bytes != 4) continue;
                // Every walk this processor runs, in bands, against the one-thread plain bytes.
                for (const KernelVariant<YUVWalkKernels>* walk : RunnableWalks()) {
                    BandThreads banded(4, 1);
                    ASSERT_EQ(pass.Run(*walk), one) << walk->name;
                }
            }
        }
    }
}

TEST(YuvRgbBands, LargePassesAreCutAndSmallOnesAreNot) {
    // The default band size: a 1080p '2vuy' pass is cut, a 160 x 120 one (19,200 pixels) is not, and
    // on one thread nothing is.
    BandThreads four(4, kYUVTransferMinBandPixels);
    EXPECT_GT(YUVTransferBandCount(1080, 1920), 4);
    EXPECT_LE(YUVTransferBandCount(1080, 1920), static_cast<int32_t>(kYUVTransferMaxBands));
    EXPECT_EQ(YUVTransferBandCount(120, 160), 1);
    EXPECT_EQ(YUVTransferBandCount(1, 1 << 20), 1) << "one row";
    {
        BandThreads alone(1, kYUVTransferMinBandPixels);
        EXPECT_EQ(YUVTransferBandCount(1080, 1920), 1);
    }
    std::mt19937 rng(1080);
    Pass pass(k422, 1920, 1080, 4, 1920 * 4, false, 17, rng);
    std::vector<uint8_t> one;
    {
        BandThreads alone(1, kYUVTransferMinBandPixels);
        one = pass.Run(YUV422_UC_ToRGB32BitColorARGB_W1x);
    }
    const uint64_t before = YUVTransferBandedPasses();
    EXPECT_EQ(pass.Run(YUV422_UC_ToRGB32BitColorARGB_W1x), one);
    EXPECT_EQ(YUVTransferBandedPasses() - before, 1u);
}

TEST(YuvRgbBands, PassesFromSeveralThreadsAtOnceShareThePool) {
    // Six threads each hand the pool passes of their own at once: each gets its one-thread bytes.
    constexpr int kCallers = 6;
    std::vector<std::unique_ptr<Pass>> passes;
    std::vector<ScalingBlitterProcPtr> kernels;
    std::vector<std::vector<uint8_t>> want(kCallers);
    std::mt19937 rng(6);
    for (int c = 0; c < kCallers; ++c) {
        const bool planar = c % 2 != 0;
        const int width = 301 + 2 * c;
        passes.push_back(
            std::make_unique<Pass>(planar ? k420 : k422, width, 97, 4, width * 4 + 4, false, 4000, rng));
        kernels.push_back(planar ? YUV420ToRGB32BitColorARGB_W1x : YUV422_UC_ToRGB32BitColorARGB_W1x);
        BandThreads alone(1, 1);
        want[c] = passes[c]->Run(kernels[c]);
    }
    std::vector<std::vector<uint8_t>> got(kCallers);
    {
        BandThreads banded(4, 1);
        std::vector<std::thread> callers;
        for (int c = 0; c < kCallers; ++c)
            callers.emplace_back([&, c] {
                for (int round = 0; round < 3; ++round)
                    got[c] = passes[c]->Run(kernels[c]);
            });
        for (std::thread& t : callers)
            t.join();
    }
    for (int c = 0; c < kCallers; ++c)
        EXPECT_EQ(got[c], want[c]) << "caller " << c;
}
