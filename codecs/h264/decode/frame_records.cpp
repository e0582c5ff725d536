/*
 * Sets up the per-frame side records: it sizes and allocates the analysis arrays, resets the
 * decode-complexity options and fills the frame-type record from a fixed table. Both Initialize
 * methods first run their own Cleanup, so a record can be set up again for another size, but its
 * pointers must already be null or own arrays on the first call. They keep either the full set of
 * arrays or none. The frame-type functions share one lookup, which also accepts kinds outside the
 * table.
 */
#include "codecs/h264/decode/frame_records.h"

#include <algorithm>

#include "codecs/h264/decode/memory.h"
#include "host/core/status.h"

namespace h264 {

namespace {

constexpr uint32_t kLargestSide = 8192;  // as the pixel description's

// An array of count elements of size bytes, or null (sizes checked in 64 bits).
void* NewArray(uint64_t count, uint64_t size, bool clear) {
    const uint64_t bytes = count * size;
    // A zero count gives null just as a failed allocation does, so an Initialize that makes arrays
    // reports failure for a picture without macroblocks.
    if (count == 0 || bytes > 0x7FFFFFFF) return nullptr;
    return clear ? jvtNewPtrClear(static_cast<UInt32>(bytes)) : jvtNewPtr(static_cast<UInt32>(bytes));
}

}  // namespace

// ---- Visual activity and flatness ------------------------------------------------------

int VisualActivity::Initialize(uint32_t rowCount, uint32_t columnCount, int mode) {
    Cleanup();
    // The limit is 8192 / 16 = 512 macroblocks a side, which also keeps the narrowing to 16 bits
    // below lossless.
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
    // The array pointers are already null here from Cleanup, so a record with statistics only can
    // be cleaned up like a full one.
    if (mode != 0) return 0;
    texture = static_cast<uint32_t*>(NewArray(n, sizeof(uint32_t), true));
    mean = static_cast<uint8_t*>(NewArray(n, 1, true));
    activity = static_cast<uint16_t*>(NewArray(n, sizeof(uint16_t), true));
    variances8x8 = static_cast<uint32_t*>(NewArray(n * 4, sizeof(uint32_t), true));
    means8x8 = static_cast<uint8_t*>(NewArray(n * 4, 1, true));
    // One missing array releases the others too, so testing a single pointer tells whether the
    // per-macroblock data exists.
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
    const bool fits = rowCount <= kLargestSide / 16 && columnCount <= kLargestSide / 16;
    // An oversized picture is recorded as 0 x 0; no array is then made and the result is 2.
    rows = static_cast<uint16_t>(fits ? rowCount : 0);
    columns = static_cast<uint16_t>(fits ? columnCount : 0);
    count = static_cast<uint32_t>(rows) * columns;
    for (int i = 0; i < 512; ++i) {
        // Index 128 is difference 0 and costs 0; 125 to 131 cost 1, 122 to 124 and 132 to 134 cost
        // 3, and the rest 64. The table thus takes differences from -128 to 383.
        const int d = i - 128 < 0 ? 128 - i : i - 128;
        costTable[i] = d == 0 ? 0 : d <= 3 ? 1 : d <= 6 ? 3 : 64;
    }
    const uint64_t n = count;
    if (fits) {
        blockCosts = static_cast<uint32_t*>(NewArray(n * 4, sizeof(uint32_t), true));
        flatFlags = static_cast<uint8_t*>(NewArray(n, 1, true));
    }
    // Counted before Cleanup, which nulls both pointers and would hide which one failed.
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

// ---- Decode-complexity options -----------------------------------------------------------------

void DecodeComplexityOptions::Reset() {
    enabled = restrictionLevel = 0;
    targetComplexity = 0xFFFFFFFF;
    work = 0.0;
    restrictA = restrictB = restrictC = restrictD = restrictE = interpolationLimit = 0;
    factorA = factorB = 1.0f;
}

// ---- Frame types -----------------------------------------------------------------------

namespace {

// In the table below layerClass is nonzero exactly where baseLayer is 0: kind 5, {0, 0, 1, 0, 1},
// is a P reference picture of layer class 1.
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
// Gives an unknown kind P type, no reference use and layer class 0, although its base-layer flag
// is 0 as well.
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
    // Kinds 0 and 1 have identical table rows, so folding them together leaves the fields set
    // above consistent with the stored kind.
    kind = type == 1 ? 0 : type;
    // Only the low byte is clamped, so 260 counts as 4. With count 3 and levels 20 the packed byte
    // is 15 << 4 | 3 = 0xF3.
    const uint32_t c = std::min<uint32_t>(count % 256, 15);
    const uint32_t l = std::min<uint32_t>(levels % 256, 15);
    packedCounts = static_cast<uint8_t>(l << 4 | c);
    kind16or17 = type == 16 || type == 17;
}

uint8_t FrameTypeLayerClass(FrameTypeType kind) {
    return TraitsOf(kind).layerClass;
}

}  // namespace h264
