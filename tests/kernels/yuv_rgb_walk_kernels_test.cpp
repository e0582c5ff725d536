// The unscaled-width ARGB walk of the YUV converters: each vector variant against the plain one, byte for
// byte, on random samples and dither, with restart limits that stop a run inside the row, over random
// tables, pin tables shaped as the scaling codec's and the scaling codec's own (see Tables).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "codecs/base/transfer/scaling_tables.h"
#include "codecs/base/transfer/yuv_rgb_kernels.h"
#include "codecs/base/transfer/yuv_rgb_walk.h"
#include "tests/support/kernel_check.h"

namespace {

// Buffers: 0 the source (luma, or a packed row), 1 Cb, 2 Cr (planar only), 3 the pin table, 4 the four
// chroma tables, 5 dither, 6 which tables; outputs: 0 the pixels, 1 the walk's report (groups run, offsets,
// dither and output moved). The source buffers hold exactly the samples of `count` groups, so that the
// sanitizer build sees a load past them.
constexpr size_t kPinSize = 2560, kPinZero = 1024;  // as the scaling codec lays its pin table out
constexpr size_t kChromaEntries = 560, kChromaZero = 24 + 128;

// A pin table shaped as the scaling codec's: `below` up to index `first`, then `width` random entries,
// then `above`, indices relative to the pointer the walk gets (24 before index 0).
void ShapePin(uint8_t* pinAtWalk, std::mt19937& rng, int first, int width, uint8_t below, uint8_t above) {
    for (int i = -static_cast<int>(kPinZero) + 24; i < static_cast<int>(kPinSize - kPinZero) + 24; ++i)
        pinAtWalk[i] = i < first ? below : i < first + width ? static_cast<uint8_t>(rng()) : above;
}

// Which tables a case takes, by turns: random ones (which no arithmetic fits), ones shaped as the scaling codec's pin table (a run, a ramp, a run), and the scaling codec's own
// for a random matrix, range, saturation and tint at a gamma ratio of one, which the arithmetic walks read
// as multiply-adds.
enum class Tables : uint8_t { kRandom, kShaped, kScalingCodec };
constexpr size_t kTimedGroups = 960;  // a 1080p row
constexpr size_t kFoldedDither = 16;  // folded dither's bytes

// Where a family's samples lie: planar, or packed as '2vuy' (Cb Y0 Cr Y1) or 'yuvs' (Y0 Cb Y1 Cr).
enum class Source { kPlanar, kCbFirst, kLumaFirst };

KernelCheck<YUVWalkKernels> WalkCheck(const char* name, YUVWalkProc YUVWalkKernels::*proc, int lumaStep,
                                      Source source, bool signedChroma = false) {
    KernelCheck<YUVWalkKernels> c;
    c.name = name;
    c.make = [lumaStep, source](std::mt19937& rng, size_t count, size_t misalign) {
        // `count` groups of two pixels.
        KernelData d;
        d.count = count;
        const bool packed = source != Source::kPlanar;
        // (A packed row of no groups still has a pair, so that its pointers are not made from null.)
        d.in.emplace_back(packed ? std::max<size_t>(count, 1) * 4 : count * 2 * lumaStep, misalign);
        d.in.emplace_back(packed ? 0 : count, misalign);
        d.in.emplace_back(packed ? 0 : count, misalign + 1);
        d.in.emplace_back(kPinSize, 0);
        d.in.emplace_back(4 * kChromaEntries * 2, 0);
        // The timed run (a 1080p row) takes the scaling codec's tables.
        const auto tables = count == kTimedGroups ? Tables::kScalingCodec : static_cast<Tables>(rng() % 3);
        // With those, by turns, dither of 24 throughout (as for 32-bit destinations), which the walks take
        // folded: as the converters hand it over, the limit is then as far on as the row's groups reach
        // and the dither bytes end long before it (a walk that reads them reads past their buffer).
        const bool folded = tables == Tables::kScalingCodec && (rng() & 1);
        d.in.emplace_back(folded ? kFoldedDither : count * 2 + 16, misalign);
        for (KernelBuffer& b : d.in)
            b.Fill(rng);
        d.in.emplace_back(2, 0);
        d.in[6].data()[0] = static_cast<uint8_t>(tables);
        d.in[6].data()[1] = folded;
        auto* chroma = reinterpret_cast<int16_t*>(d.in[4].data());
        if (tables == Tables::kScalingCodec) {
            const Fixed saturations[] = {0x10000, 0x10000, 0x8000, 0x18000};
            const Fixed tints[] = {0, 0, 0x2000, -0x4000};
            const int k = static_cast<int>(rng() % 4);
            // Laid out as the scaling codec's: each table from its entry for chroma -128 - 24, 24 entries
            // before the walk's pointer at unsigned chroma 0.
            std::memset(chroma, 0, 4 * kChromaEntries * 2);
            const bool bt709 = rng() & 1;
            S_FillInCbCrToRGBTables_3216(chroma + kChromaZero - 24, chroma + kChromaEntries + kChromaZero - 24,
                                         chroma + 2 * kChromaEntries + kChromaZero - 24,
                                         chroma + 3 * kChromaEntries + kChromaZero - 24, saturations[k], tints[k],
                                         0, bt709);
            std::memset(d.in[3].data(), 0, kPinSize);
            // The gamma ratio of a gamma request for equal levels, and the one without a request.
            const Fixed gamma = (rng() & 1) ? 0x10000 : 0xFFFF;
            const bool videoRange = rng() & 1;
            S_FillInPinTableRGB_3216(d.in[3].data() + kPinZero, gamma, false, videoRange, false, 0);
            // Dither about 24, or 24 throughout.
            for (size_t i = 0; i < d.in[5].size(); ++i)
                d.in[5].data()[i] = static_cast<uint8_t>(folded ? 24 : 24 - 8 + rng() % 17);
        } else {
            // Contributions within +-300 and dither within 0..48 keep every pin index inside the table.
            for (size_t i = 0; i < 4 * kChromaEntries; ++i)
                chroma[i] = static_cast<int16_t>(static_cast<int>(rng() % 601) - 300);
            for (size_t i = 0; i < d.in[5].size(); ++i)
                d.in[5].data()[i] = static_cast<uint8_t>(rng() % 49);
            // A ramp from a random start, 140 to 254 entries wide.
            if (tables == Tables::kShaped)
                ShapePin(d.in[3].data() + kPinZero - 24, rng, static_cast<int>(rng() % 60), 140 + rng() % 115,
                         static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()));
        }
        d.out.emplace_back(count * 8, misalign);
        d.out.emplace_back(64, 0);
        d.out[0].Fill(rng);
        std::memset(d.out[1].data(), 0, 64);
        return d;
    };
    c.run = [proc, source, signedChroma](const YUVWalkKernels& t, KernelData& d) {
        const auto tables = static_cast<Tables>(d.in[6].data()[0]);
        const auto* chroma = reinterpret_cast<const int16_t*>(d.in[4].data());
        // Signed chroma reads its tables from a pointer moved half their range on.
        const size_t zero = kChromaZero + (signedChroma ? 128 : 0);
        // A limit some way into the dither, so that some runs stop before their groups are done; folded
        // dither's as far on as every group reaches.
        const bool folded = d.in[6].data()[1] != 0;
        const size_t limitAt = folded ? d.count * 2 : d.count * 2 * 3 / 4 + 5;
        uint8_t* src = d.in[0].data();
        const uint8_t* luma = source == Source::kCbFirst ? src + 1 : src;
        const uint8_t* cb = source == Source::kPlanar ? d.in[1].data() : source == Source::kCbFirst ? src : src + 1;
        const uint8_t* cr = source == Source::kPlanar ? d.in[2].data() : cb + 2;
        YUVWalkRecord w{d.in[3].data() + kPinZero - 24,
                        chroma + zero,
                        chroma + kChromaEntries + zero,
                        chroma + 2 * kChromaEntries + zero,
                        chroma + 3 * kChromaEntries + zero,
                        luma,
                        cb,
                        cr,
                        0,
                        0,
                        d.in[5].data(),
                        d.in[5].data() + limitAt,
                        d.out[0].data(),
                        nullptr};
        YUVWalkArithmetic arithmetic;
        // (Fitted over the dither bytes there are, as the converters fit over their table.)
        const bool fitted = YUVWalkFit(w.pin, w.cbToBlue, w.cbToGreen, w.crToRed, w.crToGreen, signedChroma,
                                       w.dither, folded ? w.dither + d.in[5].size() : w.limit, &arithmetic);
        // The scaling codec's tables at a gamma ratio of one are arithmetic, random ones are not.
        EXPECT_EQ(fitted, tables == Tables::kScalingCodec);
        if (fitted) {
            EXPECT_EQ(arithmetic.ditherFolded, folded);
        }
        if (fitted) w.arithmetic = &arithmetic;
        const int32_t ran = (t.*proc)(&w, static_cast<int32_t>(d.count));
        const int64_t report[5] = {ran, w.lumaAt, w.chromaAt, w.dither - d.in[5].data(),
                                   w.out - d.out[0].data()};
        std::memcpy(d.out[1].data(), report, sizeof report);
    };
    c.timingCount = kTimedGroups;
    return c;
}

TEST(YUVWalkKernels, EveryVariantMatchesThePlainOne) {
    const std::vector<KernelCheck<YUVWalkKernels>> checks = {
        WalkCheck("4:1:0", &YUVWalkKernels::k410, 2, Source::kPlanar),
        WalkCheck("4:2:0", &YUVWalkKernels::k420, 1, Source::kPlanar),
        WalkCheck("4:2:2 unsigned, 2vuy", &YUVWalkKernels::k422Unsigned, 2, Source::kCbFirst),
        WalkCheck("4:2:2 unsigned, yuvs", &YUVWalkKernels::k422Unsigned, 2, Source::kLumaFirst),
        WalkCheck("4:2:2 signed", &YUVWalkKernels::k422Signed, 2, Source::kLumaFirst, true),
    };
    CheckKernelFamily<YUVWalkKernels>(YUVWalkFamily(), checks);
}

}  // namespace

namespace {

// `size` bytes that end where an unreadable page begins, so that a read past them faults.
class GuardedBuffer {
  public:
    explicit GuardedBuffer(size_t size) : size_(size) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        span_ = (size + page - 1) / page * page + page;
        void* p = mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return;
        base_ = static_cast<uint8_t*>(p);
        mprotect(base_ + span_ - page, page, PROT_NONE);
        data_ = base_ + span_ - page - size;
    }
    ~GuardedBuffer() {
        if (base_ != nullptr) munmap(base_, span_);
    }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;
    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

  private:
    size_t size_, span_ = 0;
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
};

// The colour settings of a pass's tables: the matrix and the source range the scaling codec builds them for.
struct Colour {
    const char* name;
    bool bt709, videoRange;
    Fixed gamma;
};

// One unscaled-width ARGB pass over a random frame of a family at the given size, with the scaling codec's
// tables, every plane and the destination ending at an unreadable page; run with a variant of the walk.
class FramePass {
  public:
    // The pass starts `ditherStart` bytes into the dither table.
    FramePass(int family, bool cbFirst, int width, int height, const Colour& colour, bool flatDither,
              std::mt19937& rng, size_t ditherStart = 0)
        : family_(family) {
        const bool packed = family >= 2;
        const int pairs = (width + 1) / 2, chromaRows = packed ? height : (height + 1) / 2;
        const int lumaRowBytes = packed ? 4 * pairs : family == 0 ? 2 * width : width;
        luma_ = std::make_unique<GuardedBuffer>(static_cast<size_t>(lumaRowBytes) * height);
        if (!packed) {
            cb_ = std::make_unique<GuardedBuffer>(static_cast<size_t>(pairs) * chromaRows);
            cr_ = std::make_unique<GuardedBuffer>(static_cast<size_t>(pairs) * chromaRows);
        }
        for (GuardedBuffer* b : {luma_.get(), cb_.get(), cr_.get()})
            if (b != nullptr)
                for (size_t i = 0; i < b->size(); ++i)
                    b->data()[i] = static_cast<uint8_t>(rng());
        if (family == 0)  // 4:1:0 luma words hold 0..255
            for (size_t i = 0; i < luma_->size(); i += 2)
                luma_->data()[i] = 0;
        dst_ = std::make_unique<GuardedBuffer>(static_cast<size_t>(width) * 4 * height);
        dither_.resize(kScalingDitherTableSize);
        for (auto& d : dither_)
            d = static_cast<uint8_t>(flatDither ? 24 : 24 - 8 + rng() % 17);
        ScalingTableDescription c;
        c.saturation = 0x10000;
        c.bt709 = colour.bt709;
        chroma_ = ScalingCodecLockSharedHandle(kScalingChromaToRGBTables, c);
        ScalingTableDescription p;
        p.gamma = colour.gamma;
        p.videoRange = colour.videoRange;
        pin_ = ScalingCodecLockSharedHandle(kScalingPinTable, p);
        for (int y = 0; y < height; ++y)
            rows_.push_back({static_cast<uint16_t>(y), static_cast<uint16_t>(y)});
        const int step = family == 1 ? 1 : 2;
        for (int x = 0; x < width; ++x)
            columns_.push_back({static_cast<uint16_t>(step * x), static_cast<uint16_t>(step * x)});
        uint8_t* src = luma_->data();
        r_ = ScalingBlitRecord{};
        if (packed) {
            r_.y1 = cbFirst ? src + 1 : src;
            r_.cb1 = cbFirst ? src : src + 1;
            r_.cr1 = r_.cb1 + 2;
            r_.srcChromaRowBytes = lumaRowBytes;
        } else {
            r_.y1 = src;
            r_.cb1 = cb_->data();
            r_.cr1 = cr_->data();
            r_.srcChromaRowBytes = pairs;
        }
        r_.y2 = r_.y1;
        r_.cb2 = r_.cb1;
        r_.cr2 = r_.cr1;
        r_.srcLumaRowBytes = lumaRowBytes;
        r_.dst = dst_->data();
        r_.rowCount = height;
        r_.columnCount = width;
        r_.dstRowBytes = 4 * width;
        r_.rowIndex = rows_.data();
        r_.columnsA = r_.columnsB = columns_.data();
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
    ~FramePass() {
        ScalingCodecReleaseSharedHandle(chroma_);
        ScalingCodecReleaseSharedHandle(pin_);
    }

    // Whether the vector walks read these tables as arithmetic (else they take the plain steps).
    bool Arithmetic() const {
        const ptrdiff_t move = family_ == 3 ? 128 : 0;  // signed chroma reads its tables moved half on
        YUVWalkArithmetic a;
        return YUVWalkFit(r_.table1, r_.cbToBlue + move, r_.cbToGreen + move, r_.crToRed + move,
                          r_.crToGreen + move, family_ == 3, dither_.data(), dither_.data() + dither_.size() - 6, &a);
    }

    std::vector<uint8_t> Run(const KernelVariant<YUVWalkKernels>& walk) {
        std::memset(dst_->data(), 0x5A, dst_->size());
        ScalingBlitRecord r = r_;
        YUVToRGB32BitColorARGB_W1xWith(walk, family_, &r);
        return {dst_->data(), dst_->data() + dst_->size()};
    }

  private:
    int family_;
    std::unique_ptr<GuardedBuffer> luma_, cb_, cr_, dst_;
    std::vector<uint8_t> dither_;
    ScalingSharedTable* chroma_ = nullptr;
    ScalingSharedTable* pin_ = nullptr;
    std::vector<ScalingIndexPair> rows_, columns_;
    ScalingBlitRecord r_{};
};

}  // namespace

// Whole unscaled-width passes into ARGB, each vector walk against the plain one, byte for byte: random
// frames of every width from 1 to 67 at odd heights, for every source family and the matrices and ranges
// the scaling codec builds tables for, each plane and the destination ending at an unreadable page (a read
// or write past a frame faults). ARGB rows of an odd width start every other row 4 bytes off a multiple
// of 8, where the converter's lone first pixel makes the walked pairs begin on an odd pixel.
TEST(YUVWalkKernels, WholeFramesOfEveryWidthMatchThePlainWalk) {
    const std::span<const KernelVariant<YUVWalkKernels>> variants = YUVWalkFamily().variants();
    struct Source {
        const char* name;
        int family;
        bool cbFirst;
    } sources[] = {{"4:1:0", 0, true},  {"4:2:0", 1, true}, {"2vuy", 2, true},
                   {"yuvs", 2, false},  {"yuvu", 3, false}, {"yuvu laid out as 2vuy", 3, true}};
    const Colour colours[] = {{"BT.601 video range", false, true, 0xFFFF},
                              {"BT.709 video range", true, true, 0x10000},
                              {"BT.601 full range", false, false, 0x10000},
                              {"BT.709 full range", true, false, 0xFFFF}};
    std::mt19937 rng(103);
    for (const Source& source : sources) {
        for (int width = 1; width <= 67; ++width) {
            const int height = 1 + 2 * (width % 4);  // 1, 3, 5 and 7 rows by turns
            const Colour& colour = colours[width % 4];
            FramePass pass(source.family, source.cbFirst, width, height, colour, (width & 4) == 0, rng);
            ASSERT_TRUE(pass.Arithmetic()) << colour.name;
            const std::vector<uint8_t> expected = pass.Run(variants[0]);
            for (const KernelVariant<YUVWalkKernels>& v : variants.subspan(1)) {
                if (!KernelVariantRunsHere("YUV to ARGB walk", v)) continue;
                ASSERT_EQ(pass.Run(v), expected)
                    << source.name << ", " << colour.name << ", " << width << " x " << height << ": " << v.name;
            }
        }
    }
}

// Dither of 24 throughout is folded: the converter hands the walk the whole row, with a limit as far on as
// the row's groups reach, past the dither table's end when the pass starts near it (as a frame's rows do
// after the dither has moved on). No variant may read the dither then (the table is a heap block of its
// own size, so the sanitizer build sees a read past it), and each still gives the plain walk's bytes,
// across the row that restarts the dither.
TEST(YUVWalkKernels, FoldedDitherIsNotReadPastItsTable) {
    const std::span<const KernelVariant<YUVWalkKernels>> variants = YUVWalkFamily().variants();
    struct Source {
        const char* name;
        int family;
        bool cbFirst;
    } sources[] = {{"4:1:0", 0, true}, {"4:2:0", 1, true}, {"2vuy", 2, true}, {"yuvs", 2, false}, {"yuvu", 3, false}};
    const Colour colour{"BT.709 video range", true, true, 0x10000};
    std::mt19937 rng(216);
    for (const Source& source : sources) {
        for (const int width : {720, 1281}) {
            FramePass pass(source.family, source.cbFirst, width, 3, colour, true, rng,
                           kScalingDitherTableSize - 100);
            ASSERT_TRUE(pass.Arithmetic());
            const std::vector<uint8_t> expected = pass.Run(variants[0]);
            for (const KernelVariant<YUVWalkKernels>& v : variants.subspan(1)) {
                if (!KernelVariantRunsHere("YUV to ARGB walk", v)) continue;
                ASSERT_EQ(pass.Run(v), expected) << source.name << ", " << width << " wide: " << v.name;
            }
        }
    }
}

// The families this file checks against their plain variants (held to the registry of families).
namespace {
const KernelFamilyCovered kCovered[] = {KernelFamilyCovered(YUVWalkFamily())};
}  // namespace
