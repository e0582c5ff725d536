// The decode-complexity statistics of a slice or picture (DecodeComplexityInfo in
// decode/frame_records.h) and the decode time they give through the fixed cost tables.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "codecs/h264/decode/frame_records.h"
#include "codecs/h264/decode/macroblock.h"
#include "codecs/h264/motion/motion_costs.h"

namespace h264 {

namespace {

// Costs in units of 1/100 us. The I-picture tables serve pictures of slice type 2, 4, 7, 9.
constexpr uint32_t kCostIntra16x16U32Ary[4] = {1800, 1800, 1830, 2150};
constexpr uint32_t kCostIntra16x16_Iframe_U32Ary[4] = {1870, 1870, 1818, 2025};
// The index is the number of coded 8x8 luma blocks, 0 to 4. The price is flat from 1 to 4, so one
// coded block costs as much as four.
constexpr uint32_t kCostCodedLumaIntra_n8x8_U32Ary[5] = {0, 500, 500, 500, 500};
constexpr uint32_t kCostCodedLumaIntra_n8x8_Iframe_U32Ary[5] = {0, 523, 523, 523, 523};
// The index is the macroblock's chromaCoded value, 0 to 2, with entry 0 free.
constexpr uint32_t kCostCodedChromaIntra_DCAC_U32Ary[3] = {0, 200, 350};
constexpr uint32_t kCostCodedChromaIntra_DCAC_Iframe_U32Ary[3] = {0, 50, 333};
constexpr uint32_t kCostCodedLumaInter_n8x8_U32Ary[5] = {0, 700, 700, 700, 700};
constexpr uint32_t kCostCodedChromaInter_DCAC_U32Ary[3] = {0, 200, 350};
constexpr uint32_t kCostPSkippedSubPelU32Ary[4] = {1300, 1500, 1900, 1900};
// Rows follow the kShape values below and columns the category from categorizeInterpOffset, so
// both orders must stay in step with partInterpCount.
constexpr uint32_t kCostInterSubPelU32AryAry[4][4] = {
    {1625, 1921, 2242, 2242},  // 16x16
    {1612, 1909, 2133, 2133},  // 16x8
    {1760, 2084, 2328, 2328},  // 8x16
    {2800, 3316, 3704, 3704},  // 8x8
};
constexpr uint32_t kCostBitIntra = 9;
constexpr uint32_t kCostBitInter = 10;
constexpr uint32_t kCostBitHeader = 10;
constexpr float kCostBitsFrame_Iframe_F = 7.3f;

constexpr uint64_t kOne = uint64_t{1} << 23;                // fixed point of the time conversion
constexpr double kIframeHeaderBitScaled = 61236840.0;      // 7.3f x 2^23
constexpr uint64_t kNonIframeScale = 8808038;              // 1.05 x 2^23, truncated
constexpr int kLargeVerticalMv = 27;                       // whole samples

enum : uint32_t { kShape16x16 = 0, kShape16x8 = 1, kShape8x16 = 2, kShape8x8 = 3 };

bool IsIntraSliceType(uint8_t sliceType) {
    const unsigned t = sliceType % 5u;
    return t == 2 || t == 4;
}

// The partition shape of an inter macroblock by its mb_type (B_Direct_16x16 and B_Skip as
// 8x8, which they are under direct 8x8 inference; without it they have more than four
// partitions and are not counted).
uint32_t ShapeOf(const MacroBlockHeader& h) {
    // P types 0, 1 and 2 already equal the shape values. B types 1 to 3 are 16x16, then even types
    // from 4 to 20 are 16x8 and odd ones from 5 to 21 are 8x16.
    const uint32_t t = h.mbTypeInClass;
    if (h.mbClass == kMbClassP) return t >= 3 ? kShape8x8 : t;
    if (h.mbClass == kMbClassB) {
        if (t == 0 || t >= 22) return kShape8x8;
        if (t <= 3) return kShape16x16;
        return t % 2 == 0 ? kShape16x8 : kShape8x16;
    }
    return kShape8x8;  // B_Skip
}

// Books one motion vector of one partition, so a bi-predicted partition comes here twice and adds
// its area once per vector that is long enough.
void Count(uint32_t* row, uint32_t* areaSum, DecodeComplexityInfo::MotionVectors* mvMin,
           DecodeComplexityInfo::MotionVectors* mvMax, const int16_t mv[2], uint32_t area) {
    // The low two bits are the quarter-sample fraction, for negative vectors too: -5 is -2 whole
    // samples plus 3/4.
    ++row[moest::categorizeInterpOffset(mv[0] & 3, mv[1] & 3)];
    // The shift rounds down, so a vertical component of 109 gives 27 and stays within the bound,
    // while -109 gives -28 and counts as large.
    const int whole = mv[1] >> 2;
    if (whole < -kLargeVerticalMv || whole > kLargeVerticalMv) *areaSum += area;
    mvMin->horizontal = std::min(mvMin->horizontal, mv[0]);
    mvMin->vertical = std::min(mvMin->vertical, mv[1]);
    mvMax->horizontal = std::max(mvMax->horizontal, mv[0]);
    mvMax->vertical = std::max(mvMax->vertical, mv[1]);
}

uint32_t Popcount4(uint32_t v) {
    return static_cast<uint32_t>(__builtin_popcount(v & 15u));
}

}  // namespace

// Sorts the macroblock's vectors into one row of counters and returns that row, or null when
// nothing was counted because the header, the prediction info or a usable partition count is
// lacking.
uint32_t* AnalyzeInterParts(const MacroBlock* mb, uint32_t matrix[4][4], uint32_t* pskipCounts, uint32_t* areaSum,
                            DecodeComplexityInfo::MotionVectors* mvMin, DecodeComplexityInfo::MotionVectors* mvMax) {
    const MacroBlockHeader* h = mb->header;
    const MbPredInfo* p = mb->predInfo;
    if (h == nullptr || p == nullptr) return nullptr;
    const uint32_t parts = p->interParts.numParts;
    if (parts > 4) return nullptr;
    // P_Skip has a row of its own because it is priced by a separate table. B_Skip shares the 8x8
    // row of the matrix.
    uint32_t* row = h->mbClass == kMbClassPSkip ? pskipCounts : matrix[ShapeOf(*h)];
    // The decoded partitions (vectors and final prediction modes, direct ones resolved) are
    // the context's; a record without them falls back on the prediction info's.
    const BiPartSrcDescriptor* d =
        mb->ctx != nullptr && mb->ctx->parts != nullptr ? mb->ctx->parts : p->interParts.parts;
    // The layout comes from the prediction info even when the vectors come from the context. An
    // out-of-range layout is read as 16x16, which keeps the table index valid.
    const uint16_t layout = p->interParts.parts[0].layout;
    const Map4x4ToPartIdx::Entry& map =
        Map4x4ToPartIdx::mapPossibilities[layout < kLayoutCount ? layout : kLayout16x16];
    for (uint32_t i = 0; i < parts; ++i) {
        const uint16_t size = map.sizeOfPart[i];
        // The two bytes hold the two sides of the partition: 0x1008 gives 16 * 8 = 128 samples.
        const uint32_t area = static_cast<uint32_t>(size >> 8) * (size & 0xFFu);
        const uint8_t mode = d[i].predMode;
        if (mode == kPredL0 || mode == kPredBi) Count(row, areaSum, mvMin, mvMax, d[i].mvL0, area);
        if (mode == kPredL1 || mode == kPredBi) Count(row, areaSum, mvMin, mvMax, d[i].mvL1, area);
    }
    return row;
}

void DecodeComplexityInfo::IntraStats::Reset() {
    std::memset(this, 0, sizeof *this);
}

// Adds the struct as a flat array of 32-bit counters. This holds as long as bits is the first
// member and the struct consists of uint32_t members without padding; a member of another type
// would be summed wrongly.
void DecodeComplexityInfo::IntraStats::Add(const IntraStats& o) {
    uint32_t* d = &bits;
    const uint32_t* s = &o.bits;
    for (size_t i = 0; i < sizeof(IntraStats) / sizeof(uint32_t); ++i)
        d[i] += s[i];
}

uint32_t DecodeComplexityInfo::IntraStats::CalculateComplexity(uint8_t sliceType) const {
    const bool iPicture = IsIntraSliceType(sliceType);
    const uint32_t* modeCost = iPicture ? kCostIntra16x16_Iframe_U32Ary : kCostIntra16x16U32Ary;
    const uint32_t* lumaCost = iPicture ? kCostCodedLumaIntra_n8x8_Iframe_U32Ary : kCostCodedLumaIntra_n8x8_U32Ary;
    const uint32_t* chromaCost =
        iPicture ? kCostCodedChromaIntra_DCAC_Iframe_U32Ary : kCostCodedChromaIntra_DCAC_U32Ary;
    uint32_t c = 0;
    for (int m = 0; m < 4; ++m)
        c += intra16x16ModeHist[m] * modeCost[m];
    for (int n = 1; n <= 4; ++n)
        c += coded8x8Hist[n] * lumaCost[n];
    for (int k = 1; k <= 2; ++k)
        c += chromaCbpHist[k] * chromaCost[k];
    if (iPicture)
        c += static_cast<uint32_t>(static_cast<double>(static_cast<float>(bits) * kCostBitsFrame_Iframe_F) + 0.5);
    else
        c += bits * kCostBitIntra;
    return c;
}

void DecodeComplexityInfo::InterStats::Reset() {
    std::memset(this, 0, sizeof *this);
    // The bounds start inverted, so the first vector replaces both, and adding statistics without
    // vectors leaves the other side's bounds as they were.
    mvMin = {32767, 32767};
    mvMax = {-32768, -32768};
}

// Sums the counters that lie before mvMin as a flat array, then merges the vector bounds by
// minimum and maximum. New uint32_t counters belong between mbCount, which must stay first, and
// mvMin.
void DecodeComplexityInfo::InterStats::Add(const InterStats& o) {
    uint32_t* d = &mbCount;
    const uint32_t* s = &o.mbCount;
    for (size_t i = 0; i < offsetof(InterStats, mvMin) / sizeof(uint32_t); ++i)
        d[i] += s[i];
    mvMin.horizontal = std::min(mvMin.horizontal, o.mvMin.horizontal);
    mvMin.vertical = std::min(mvMin.vertical, o.mvMin.vertical);
    mvMax.horizontal = std::max(mvMax.horizontal, o.mvMax.horizontal);
    mvMax.vertical = std::max(mvMax.vertical, o.mvMax.vertical);
}

// Independent of the slice type. One P 16x16 macroblock of category 0 with one coded 8x8 block and
// 100 bits costs 1625 + 700 + 1000 = 3325, or 33.25 us before the scaling.
uint32_t DecodeComplexityInfo::InterStats::CalculateComplexity() const {
    uint32_t c = 0;
    for (int s = 0; s < 4; ++s)
        for (int k = 0; k < 4; ++k)
            c += partInterpCount[s][k] * kCostInterSubPelU32AryAry[s][k];
    for (int k = 0; k < 4; ++k)
        c += pskipInterpCount[k] * kCostPSkippedSubPelU32Ary[k];
    for (int n = 1; n <= 4; ++n)
        c += coded8x8Hist[n] * kCostCodedLumaInter_n8x8_U32Ary[n];
    for (int k = 1; k <= 2; ++k)
        c += chromaCbpHist[k] * kCostCodedChromaInter_DCAC_U32Ary[k];
    return c + bits * kCostBitInter;
}

void DecodeComplexityInfo::Reset() {
    lumaSamples = headerBits = frameBits = qpSum = 0;
    intra.Reset();
    inter.Reset();
}

void DecodeComplexityInfo::Add(const DecodeComplexityInfo* other) {
    lumaSamples += other->lumaSamples;
    headerBits += other->headerBits;
    frameBits += other->frameBits;
    qpSum += other->qpSum;
    intra.Add(other->intra);
    inter.Add(other->inter);
}

void DecodeComplexityInfo::accumulateComplexityForIntraMB(const MacroBlock* mb) {
    const MacroBlockHeader* h = mb->header;
    if (h == nullptr) return;
    if (h->mbClass != kMbClassI || h->mbTypeInClass != 0) {
        const uint32_t t = h->mbTypeInClass;
        // Intra_16x16 types 1 to 24 cycle through the four prediction modes, so type 14 gives 13 %
        // 4 = 1. What else lands here, such as I_PCM or an SI macroblock, is booked under mode 0.
        const uint32_t mode = h->mbClass == kMbClassI && t >= 1 && t <= 24 ? (t - 1) % 4 : 0;
        ++intra.intra16x16ModeHist[mode];
        return;
    }
    if (mb->ctx == nullptr) return;
    for (int b = 0; b < 16; ++b) {
        // Modes 0 and 1 form the first class, 2 to 4 the second and 5 to 8 the third; larger
        // values are left out.
        const uint32_t m = mb->ctx->intraPredModes[b] & 15u;
        if (m < 2)
            ++intra.intra4x4ClassHist[0];
        else if (m < 5)
            ++intra.intra4x4ClassHist[1];
        else if (m < 9)
            ++intra.intra4x4ClassHist[2];
    }
}

void DecodeComplexityInfo::accumulateComplexityForInterMB(const MacroBlock* mb) {
    AnalyzeInterParts(mb, inter.partInterpCount, inter.pskipInterpCount, &inter.largeVerticalMvArea, &inter.mvMin,
                      &inter.mvMax);
    // Counted even when AnalyzeInterParts refused the macroblock, so mbCount can exceed what the
    // partition rows account for.
    ++inter.mbCount;
}

void DecodeComplexityInfo::AccumulateMbComplexity(const MacroBlock* mb, uint32_t bits) {
    const MacroBlockHeader* h = mb->header;
    // Without a header nothing is added, not even the bits.
    if (h == nullptr) return;
    // Relies on the order of the class values: those above kMbClassSI are inter.
    const bool isInter = h->mbClass > kMbClassSI;
    // The pointers select the intra or inter counters once, so that the residual bookkeeping below
    // serves both.
    uint32_t *codedLuma, *codedChroma, *hist8x8, *histChroma;
    if (isInter) {
        accumulateComplexityForInterMB(mb);
        inter.bits += bits;
        codedLuma = &inter.codedLumaMbs;
        codedChroma = &inter.codedChromaMbs;
        hist8x8 = inter.coded8x8Hist;
        histChroma = inter.chromaCbpHist;
    } else {
        accumulateComplexityForIntraMB(mb);
        intra.bits += bits;
        codedLuma = &intra.codedLumaMbs;
        codedChroma = &intra.codedChromaMbs;
        hist8x8 = intra.coded8x8Hist;
        histChroma = intra.chromaCbpHist;
    }
    // Skipped macroblocks carry no residual, so they go to bin 0 without a look at the coded
    // flags.
    if (h->mbClass == kMbClassPSkip || h->mbClass == kMbClassBSkip) {
        ++hist8x8[0];
        ++histChroma[0];
    } else {
        if (h->lumaCoded != 0) {
            ++*codedLuma;
            ++hist8x8[Popcount4(h->lumaCoded)];
        } else {
            ++hist8x8[0];
        }
        if (h->chromaCoded != 0) {
            ++*codedChroma;
            // A value of 3 or more still counts as coded chroma but has no bin, which keeps the
            // index inside the histogram.
            if (h->chromaCoded < 3) ++histChroma[h->chromaCoded];
        } else {
            ++histChroma[0];
        }
    }
    // One macroblock is 16x16 luma samples, so qpSum divided by lumaSamples / 256 is the mean QP.
    lumaSamples += 256;
    qpSum += h->qp;
}

// Adds the intra and inter costs and the header bits and converts to whole microseconds. For a P
// picture with a total of 19000 and 100 header bits: (19000 + 1000) * 1.05 / 100 = 210.
uint32_t DecodeComplexityInfo::CalculateFrameDecodeTimeInUsec(uint8_t sliceType) const {
    const uint64_t total = uint64_t{intra.CalculateComplexity(sliceType)} + inter.CalculateComplexity();
    uint64_t v;
    if (IsIntraSliceType(sliceType))
        v = static_cast<uint64_t>(static_cast<double>(total) * static_cast<double>(kOne) +
                                  static_cast<double>(headerBits) * kIframeHeaderBitScaled);
    else
        v = (total + uint64_t{kCostBitHeader} * headerBits) * kNonIframeScale;
    // Dividing by 100 turns 1/100 us into microseconds, and adding half of the fixed-point unit
    // before the shift rounds to nearest.
    return static_cast<uint32_t>((v / 100 + (kOne >> 1)) >> 23);
}

}  // namespace h264
