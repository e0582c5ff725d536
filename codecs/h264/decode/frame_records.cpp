#include "codecs/h264/decode/frame_records.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "codecs/h264/decode/macroblock.h"
#include "codecs/h264/decode/memory.h"
#include "host/core/status.h"

namespace h264 {

namespace {

constexpr uint32_t kLargestSide = 8192;  // as the pixel description's

// An array of count elements of size bytes, or null (sizes checked in 64 bits).
void* NewArray(uint64_t count, uint64_t size, bool clear) {
    const uint64_t bytes = count * size;
    if (count == 0 || bytes > 0x7FFFFFFF) return nullptr;
    return clear ? jvtNewPtrClear(static_cast<UInt32>(bytes)) : jvtNewPtr(static_cast<UInt32>(bytes));
}

}  // namespace

// ---- Visual activity and flatness ------------------------------------------------------

int VisualActivity::Initialize(uint32_t rowCount, uint32_t columnCount, int mode) {
    Cleanup();
    if (rowCount > kLargestSide / 16 || columnCount > kLargestSide / 16) return 1;
    rows = static_cast<uint16_t>(rowCount);
    columns = static_cast<uint16_t>(columnCount);
    const uint64_t n = static_cast<uint64_t>(rowCount) * columnCount;
    count = static_cast<uint32_t>(n);
    averageTexture = 0;
    totalTexture = 0;
    averageMean = reserved = 0;
    spatialComplexity = motionHint = maskingStrength = 0;
    scaleFactor = 1.0f;
    option = 0;
    if (mode != 0) return 0;
    texture = static_cast<uint32_t*>(NewArray(n, sizeof(uint32_t), true));
    mean = static_cast<uint8_t*>(NewArray(n, 1, true));
    activity = static_cast<uint16_t*>(NewArray(n, sizeof(uint16_t), true));
    variances8x8 = static_cast<uint32_t*>(NewArray(n * 4, sizeof(uint32_t), true));
    means8x8 = static_cast<uint8_t*>(NewArray(n * 4, 1, true));
    if (!texture || !mean || !activity || !variances8x8 || !means8x8) {
        Cleanup();
        return 1;
    }
    return 0;
}

void VisualActivity::Cleanup() {
    jvtDisposePTR(texture);
    jvtDisposePTR(mean);
    jvtDisposePTR(activity);
    jvtDisposePTR(variances8x8);
    jvtDisposePTR(means8x8);
    texture = nullptr;
    mean = nullptr;
    activity = nullptr;
    variances8x8 = nullptr;
    means8x8 = nullptr;
}

int FlatnessAnalysis::Initialize(uint32_t rowCount, uint32_t columnCount) {
    Cleanup();
    rows = rowCount;
    columns = columnCount;
    for (int i = 0; i < 512; ++i) {
        const int d = i - 128 < 0 ? 128 - i : i - 128;
        costTable[i] = d == 0 ? 0 : d <= 3 ? 1 : d <= 6 ? 3 : 64;
    }
    const bool fits = rowCount <= kLargestSide / 16 && columnCount <= kLargestSide / 16;
    const uint64_t n = static_cast<uint64_t>(rowCount) * columnCount;
    if (fits) {
        blockCosts = static_cast<uint32_t*>(NewArray(n * 4, sizeof(uint32_t), true));
        flatFlags = static_cast<uint8_t*>(NewArray(n, 1, true));
    }
    const int failed = (blockCosts == nullptr) + (flatFlags == nullptr);
    if (failed != 0) Cleanup();
    return failed;
}

void FlatnessAnalysis::Cleanup() {
    jvtDisposePTR(blockCosts);
    jvtDisposePTR(flatFlags);
    blockCosts = nullptr;
    flatFlags = nullptr;
}

// ---- Decode complexity -----------------------------------------------------------------

void DecodeComplexityInfo::IntraStats::Reset() {
    std::memset(this, 0, sizeof *this);
}

void DecodeComplexityInfo::IntraStats::Add(const IntraStats& o) {
    uint32_t* d = &bits;
    const uint32_t* s = &o.bits;
    for (size_t i = 0; i < sizeof(IntraStats) / sizeof(uint32_t); ++i)
        d[i] += s[i];
}

void DecodeComplexityInfo::InterStats::Reset() {
    std::memset(this, 0, sizeof *this);
    mvMin = {32767, 32767};
    mvMax = {-32768, -32768};
}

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

void DecodeComplexityInfo::AccumulateMbComplexity(const MacroBlock* mb, uint32_t bits) {
    const MacroBlockHeader* h = mb->header;
    if (h == nullptr) return;
    lumaSamples += 256;
    qpSum += h->qp;
    const uint32_t coded8x8 = static_cast<uint32_t>(__builtin_popcount(h->lumaCoded & 15u));
    const uint32_t chroma = std::min<uint32_t>(h->chromaCoded, 2);
    if (h->mbClass == kMbClassI || h->mbClass == kMbClassSI) {
        intra.bits += bits;
        intra.codedLumaMbs += h->lumaCoded != 0 ? 1 : 0;
        intra.codedChromaMbs += h->chromaCoded != 0 ? 1 : 0;
        ++intra.coded8x8Hist[coded8x8];
        ++intra.chromaCbpHist[chroma];
        if (h->mbTypeInClass == 0)
            ++intra.intra4x4ClassHist[h->transformSize8x8 ? 1 : 0];
        else if (h->mbTypeInClass <= 24)
            ++intra.intra16x16ModeHist[(h->mbTypeInClass - 1) % 4];
        else
            ++intra.intra4x4ClassHist[2];
        return;
    }
    ++inter.mbCount;
    inter.bits += bits;
    inter.codedLumaMbs += h->lumaCoded != 0 ? 1 : 0;
    inter.codedChromaMbs += h->chromaCoded != 0 ? 1 : 0;
    ++inter.coded8x8Hist[coded8x8];
    ++inter.chromaCbpHist[chroma];
    const MbPredInfo* p = mb->predInfo;
    const unsigned parts = p != nullptr ? std::min<unsigned>(p->interParts.numParts, 16) : 0;
    if (h->mbClass == kMbClassPSkip || h->mbClass == kMbClassBSkip) {
        ++inter.pskipInterpCount[parts > 1 ? 1 : 0];
        return;
    }
    for (unsigned i = 0; i < parts; ++i) {
        const BiPartSrcDescriptor& d = p->interParts.parts[i];
        const int kind =
            (d.mvL0[0] & 3) != 0 ? ((d.mvL0[1] & 3) != 0 ? 3 : 1) : ((d.mvL0[1] & 3) != 0 ? 2 : 0);
        ++inter.partInterpCount[std::min(parts, 4u) - 1][kind];
        inter.mvMin.horizontal = std::min(inter.mvMin.horizontal, d.mvL0[0]);
        inter.mvMin.vertical = std::min(inter.mvMin.vertical, d.mvL0[1]);
        inter.mvMax.horizontal = std::max(inter.mvMax.horizontal, d.mvL0[0]);
        inter.mvMax.vertical = std::max(inter.mvMax.vertical, d.mvL0[1]);
    }
}

uint32_t DecodeComplexityInfo::CalculateFrameDecodeTimeInUsec(uint32_t sliceType) const {
    // A cost per kind of work, in nanoseconds, summed.
    const uint64_t intraMbs = lumaSamples / 256 >= inter.mbCount ? lumaSamples / 256 - inter.mbCount : 0;
    uint64_t ns = static_cast<uint64_t>(intraMbs) * 900 + static_cast<uint64_t>(inter.mbCount) * 700;
    ns += static_cast<uint64_t>(frameBits) * (sliceType % 5 == 2 ? 6 : 8);
    ns += static_cast<uint64_t>(inter.codedLumaMbs + intra.codedLumaMbs) * 150;
    return static_cast<uint32_t>(std::min<uint64_t>(ns / 1000, 0xFFFFFFFFu));
}

void DecodeComplexityOptions::Reset() {
    enabled = restrictionLevel = 0;
    targetComplexity = 0xFFFFFFFF;
    work = 0.0;
    restrictA = restrictB = restrictC = restrictD = restrictE = interpolationLimit = 0;
    factorA = factorB = 1.0f;
}

// ---- Frame types -----------------------------------------------------------------------

namespace {

struct KindTraits {
    uint8_t sliceType, idr, reference, baseLayer, layerClass;
};

// By picture kind 0 .. 18.
constexpr KindTraits kKinds[19] = {
    {2, 1, 1, 1, 0}, {2, 1, 1, 1, 0}, {2, 0, 1, 1, 0}, {2, 0, 0, 1, 0}, {0, 0, 1, 1, 0},
    {0, 0, 1, 0, 1}, {0, 0, 0, 1, 0}, {0, 0, 0, 0, 1}, {1, 0, 1, 1, 0}, {1, 0, 1, 0, 1},
    {1, 0, 0, 1, 0}, {1, 0, 0, 0, 1}, {1, 0, 1, 0, 2}, {1, 0, 0, 0, 2}, {1, 0, 1, 0, 4},
    {1, 0, 0, 0, 4}, {2, 0, 1, 1, 0}, {2, 0, 0, 1, 0}, {2, 1, 1, 1, 0},
};
constexpr KindTraits kOtherKind = {0, 0, 0, 0, 0};

const KindTraits& TraitsOf(FrameTypeType kind) {
    return kind >= 0 && kind <= 18 ? kKinds[kind] : kOtherKind;
}

}  // namespace

void FrameTypeRecord::PopulateFrameTypeRecord(FrameTypeType type, uint32_t count, uint32_t levels) {
    const KindTraits& t = TraitsOf(type);
    sliceType = t.sliceType;
    idrFlag = idrFlag2 = t.idr;
    referenceFlag = t.reference;
    marking[0] = 0;
    marking[2] = 0xFF;
    marking[3] = 0;
    baseLayerFlag = t.baseLayer;
    kind = type == 1 ? 0 : type;
    const uint32_t c = std::min<uint32_t>(count % 256, 15);
    const uint32_t l = std::min<uint32_t>(levels % 256, 15);
    packedCounts = static_cast<uint8_t>(l << 4 | c);
    kind16or17 = type == 16 || type == 17;
}

uint8_t FrameTypeLayerClass(FrameTypeType kind) {
    return TraitsOf(kind).layerClass;
}

}  // namespace h264
