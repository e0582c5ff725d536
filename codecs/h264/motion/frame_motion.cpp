/*
 * Allocates and resets the two kinds of per-macroblock motion arrays a picture carries and reduces
 * them to picture figures: SAD totals and averages, vector spread and percentages of macroblock
 * kinds. Both Initialize methods round the size up to whole macroblocks and first release what the
 * record already holds, so a record has to be zeroed or initialised before that call. The
 * statistics walk the arrays without any locking, so the analysis that fills them must have
 * finished. CleanUp also zeroes the dimensions, which turns the later statistics loops into empty
 * ones.
 */
#include "codecs/h264/motion/frame_motion.h"

#include <cmath>

#include "codecs/h264/decode/memory.h"
#include "host/core/status.h"

namespace h264 {

namespace {

constexpr uint32_t kLargestSide = 8192;  // as the pixel description's

// 0 when a side is outside 1 .. the largest.
bool Sizes(uint32_t width, uint32_t height, uint32_t* mbWidth, uint32_t* mbHeight) {
    // The limit bounds the picture to 512 x 512 = 262144 macroblocks, so the products of the two
    // counts stay well inside 32 bits. Sides round up: 1080 lines give (1080 + 15) / 16 = 68 rows.
    // On failure the outputs stay unwritten.
    if (width == 0 || height == 0 || width > kLargestSide || height > kLargestSide) return false;
    *mbWidth = (width + 15) / 16;
    *mbHeight = (height + 15) / 16;
    return true;
}

// Rounds to nearest: 2 of 3 gives (200 + 1) / 3 = 67. An empty picture gives 0 instead of dividing
// by zero.
uint32_t Percent(uint32_t count, uint32_t n) {
    return n == 0 ? 0 : (count * 100 + n / 2) / n;
}

}  // namespace

// The all-ones costs lose against any real cost, and the mode none keeps the record out of the SAD
// statistics.
void MoEstMotion16x16::Reset() {
    refIdx[0] = refIdx[1] = moest::kMoEstRefIdxNone;
    mv[0] = mv[1] = {moest::kMvNone, moest::kMvNone};
    mode = kMoEstModeNone;
    costs[0] = costs[1] = costs[2] = kMaxMoEstPredCost;
}

void MbAnalysis::UpdateModeDecision(uint32_t mbClass, uint32_t mbType, RdCost first, RdCost second) {
    rdCostFirst = first;
    rdCostSecond = second;
    // Classes 0 and 1 are intra and 2 to 5 inter. Classes 4 and 5 set isInter as well as
    // isSkipped, so a reader must test the skip flag first.
    const bool intra = mbClass <= 1;
    isIntra = intra;
    isIntra16x16 = mbClass == 0 && mbType != 0 && mbType != 25;
    isIntraNxN = mbClass == 0 && mbType == 0;
    isInter = mbClass >= 2 && mbClass <= 5;
    const bool pClass = mbClass == 2 || mbClass == 4, bClass = mbClass == 3 || mbClass == 5;
    hasSubPartitions = (pClass && (mbType == 3 || mbType == 4)) || (bClass && mbType == 22);
    isSkipped = mbClass == 4 || mbClass == 5;
    // The B types follow the standard's mb_type table, where 1, 4 and 5 predict from list 0 alone
    // and 2, 6 and 7 from list 1 alone. Type 3, for example, sets both flags, and so does type 22
    // whatever its sub-macroblocks use.
    usesList0 = pClass || (bClass && mbType != 2 && mbType != 6 && mbType != 7);
    usesList1 = bClass && mbType != 1 && mbType != 4 && mbType != 5;
}

int FrameMotionAnalysis::Initialize(uint32_t width, uint32_t height) {
    CleanUp();
    uint32_t w, h;
    if (!Sizes(width, height, &w, &h)) return kErrParam;
    const uint32_t n = w * h;
    motion16x16 = static_cast<MoEstMotion16x16*>(jvtNewPtr(n * static_cast<uint32_t>(sizeof(MoEstMotion16x16))));
    // The second array is requested only once the first exists; if either is missing, CleanUp
    // releases the other, so a failure leaves no half-built record.
    mbAnalysis = motion16x16 != nullptr
                     ? static_cast<MbAnalysis*>(jvtNewPtr(n * static_cast<uint32_t>(sizeof(MbAnalysis))))
                     : nullptr;
    if (motion16x16 == nullptr || mbAnalysis == nullptr) {
        CleanUp();
        return kErrMemFull;
    }
    mbWidth = w;
    mbHeight = h;
    numMbs = n;
    for (uint32_t i = 0; i < n; ++i)
        motion16x16[i].Reset();
    vectorSpreadL0 = 0;
    // All ones marks these figures as not computed yet, as distinct from a real sum of 0.
    frameSad = 0xFFFFFFFFu;
    avgMbSad = 0xFFFF;
    avgMbSadForTypes = 0xFFFF;
    halfDensity = 0;
    return 0;
}

void FrameMotionAnalysis::CleanUp() {
    jvtDisposePTR(motion16x16);
    jvtDisposePTR(mbAnalysis);
    motion16x16 = nullptr;
    mbAnalysis = nullptr;
    mbWidth = mbHeight = numMbs = 0;
}

void FrameMotionAnalysis::GetMotion16x16(uint32_t mb, uint8_t* refIdx, moest::MotionVectors* mv, MoEstPredCost* costs,
                                         uint8_t* mode) const {
    const MoEstMotion16x16& r = motion16x16[mb];
    for (int l = 0; l < 2; ++l) {
        refIdx[l] = r.refIdx[l];
        mv[l] = r.mv[l];
    }
    for (int k = 0; k < 3; ++k)
        costs[k] = r.costs[k];
    *mode = r.mode;
}

namespace {

void Neighbours(MoEstMotion16x16* records, uint32_t width, int64_t mb, int64_t step, uint32_t first, uint32_t end,
                uint32_t mbX, uint32_t mbY, MoEstMotion16x16** abcd) {
    // Signed 64-bit positions let the places above the first row go negative and fail the range
    // test instead of wrapping to large indices.
    const int64_t w = width;
    const int64_t at[4] = {mb - step, mb - step * w, mb - step * w + step, mb - step * w - step};
    for (int k = 0; k < 4; ++k)
        abcd[k] = at[k] >= first && at[k] < end ? &records[at[k]] : nullptr;
    // The edges at the neighbours' distance: a neighbour two columns away is not taken from
    // the row before or after.
    const uint32_t d = static_cast<uint32_t>(step);
    // The range test alone would accept wrapped positions: with width 10, macroblock 20 is in
    // column 0 and its left position 19 is the end of the row above.
    if (mbX < d) abcd[0] = abcd[3] = nullptr;
    if (mbY < d) abcd[1] = abcd[2] = abcd[3] = nullptr;
    if (mbX + d >= width) abcd[2] = nullptr;
}

}  // namespace

void FrameMotionAnalysis::GetMotion16x16ABCDPtr(uint32_t mb, uint32_t first, uint32_t end, uint32_t mbX, uint32_t mbY,
                                                MoEstMotion16x16** abcd) {
    Neighbours(motion16x16, mbWidth, mb, 1, first, end, mbX, mbY, abcd);
}

void FrameMotionAnalysis::GetMotion16x16ABCDPtr_New(uint32_t mb, uint32_t first, uint32_t end, uint32_t mbX,
                                                    uint32_t mbY, MoEstMotion16x16** abcd) {
    // At distance 2 a macroblock in an even row and column gets neighbours in even rows and
    // columns, the ones ComputeFrameAndAvgMbSad_New visits at half density.
    Neighbours(motion16x16, mbWidth, mb, 2, first, end, mbX, mbY, abcd);
}

int FrameMotionAnalysis::GetMBMode(uint32_t mb) const {
    const MbAnalysis& a = mbAnalysis[mb];
    // Skip comes first because skipped macroblocks also carry isInter.
    if (a.isSkipped) return 3;
    if (a.isInter) return 2;
    if (a.isIntra) return 1;
    return 0;
}

void FrameMotionAnalysis::ComputeFrameAndAvgMbSad() {
    ComputeFrameAndAvgMbSad_New(1);
}

void FrameMotionAnalysis::ComputeFrameAndAvgMbSad_New(int fullDensity) {
    const uint32_t step = fullDensity ? 1 : 2;
    uint32_t sum = 0, count = 0;
    for (uint32_t y = 0; y < mbHeight; y += step)
        for (uint32_t x = 0; x < mbWidth; x += step) {
            const MoEstMotion16x16& r = motion16x16[y * mbWidth + x];
            // Modes 4 to 6 map to costs[0] to costs[2], so this test also guards the index below.
            // Macroblocks without a chosen mode enter neither the sum nor the count.
            if (r.mode < kMoEstModeL0 || r.mode > kMoEstModeBi) continue;
            sum += r.costs[r.mode - kMoEstModeL0].sad;
            ++count;
        }
    frameSad = sum;
    // Rounded to nearest: SADs of 100 and 201 give (301 + 1) / 2 = 151. The average of 16-bit
    // values fits 16 bits again.
    avgMbSad = static_cast<uint16_t>(count == 0 ? 0 : (sum + count / 2) / count);
}

void FrameMotionAnalysis::ComputeFrameVectorSpreadList0() {
    // Sums in 64 bits: squares of large vectors over a 1080p picture pass 2^31.
    const int64_t n = numMbs;
    if (n == 0) {
        vectorSpreadL0 = 0;
        return;
    }
    int64_t sx = 0, sy = 0, sxx = 0, syy = 0;
    for (uint32_t i = 0; i < numMbs; ++i) {
        const int64_t x = motion16x16[i].mv[0].x, y = motion16x16[i].mv[0].y;
        sx += x;
        sy += y;
        sxx += x * x;
        syy += y * y;
    }
    // The spread is the square root of the x and y variances added together. Two macroblocks with
    // x of 0 and 8 and y of 0 have mean 4 and mean square 32, so variance 16 and spread 4.
    const int64_t mx = (sx + n / 2) / n, my = (sy + n / 2) / n;
    int64_t variance = (sxx / n - mx * mx) + (syy / n - my * my);
    // For x values 0 and 1 the mean square truncates to 0 while the mean rounds to 1, giving -1;
    // without the clamp the square root would be taken of a negative number.
    if (variance < 0) variance = 0;  // the rounded means can overshoot
    vectorSpreadL0 = static_cast<uint32_t>(std::sqrt(static_cast<float>(variance)));
}

uint32_t FrameMotionAnalysis::GetPercentSkippedMbsInFrame() const {
    uint32_t c = 0;
    for (uint32_t i = 0; i < numMbs; ++i)
        c += mbAnalysis[i].isSkipped != 0;
    return Percent(c, numMbs);
}

uint32_t FrameMotionAnalysis::GetPercentIntraMbsInFrame() const {
    uint32_t c = 0;
    for (uint32_t i = 0; i < numMbs; ++i)
        c += mbAnalysis[i].isIntra != 0;
    return Percent(c, numMbs);
}

uint32_t FrameMotionAnalysis::GetPercentL0DependentMbsInFrame() const {
    uint32_t c = 0;
    for (uint32_t i = 0; i < numMbs; ++i)
        c += mbAnalysis[i].usesList0 != 0;
    return Percent(c, numMbs);
}

// A macroblock predicted from both lists counts here and in the list 0 figure, so the two
// percentages can add up to more than 100.
uint32_t FrameMotionAnalysis::GetPercentL1DependentMbsInFrame() const {
    uint32_t c = 0;
    for (uint32_t i = 0; i < numMbs; ++i)
        c += mbAnalysis[i].usesList1 != 0;
    return Percent(c, numMbs);
}

int FrameMotionInfo::Initialize(uint32_t width, uint32_t height) {
    CleanUp();
    uint32_t w, h;
    if (!Sizes(width, height, &w, &h)) return kErrParam;
    // The size is formed in 64 bits and checked before the narrowing cast, so a large picture is
    // refused rather than given too small an array.
    const uint64_t bytes = static_cast<uint64_t>(w) * h * sizeof(moest::MoEstMbMotionInfo);
    if (bytes > 0x7FFFFFFF) return kErrMemFull;
    mbMotion = static_cast<moest::MoEstMbMotionInfo*>(jvtNewPtr(static_cast<uint32_t>(bytes)));
    if (mbMotion == nullptr) return kErrMemFull;
    mbWidth = w;
    mbHeight = h;
    maxRefIdxL0 = maxRefIdxL1 = 0;
    avgMbSad = 0xFFFFFFFFu;
    // Comes after the array and dimensions are set, since it walks them, and avgMbSad is set
    // separately above because this call keeps it.
    ResetAnalyzed();
    return 0;
}

void FrameMotionInfo::CleanUp() {
    jvtDisposePTR(mbMotion);
    mbMotion = nullptr;
    mbWidth = mbHeight = 0;
}

void FrameMotionInfo::ResetAnalyzed() {
    // With analyzed at 0, MoEstAnalyzeMotionMb searches a macroblock itself; otherwise it starts
    // from the stored record.
    analyzed = 0;
    frameSad = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < mbWidth * mbHeight; ++i)
        moest::MoEstInitMbMotionInfo(&mbMotion[i]);
}

void FrameMotionInfo::ComputeFrameAndAvgMbSad() {
    // Without a finished analysis both figures keep their previous values.
    if (analyzed == 0) return;
    const uint32_t n = mbWidth * mbHeight;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < n; ++i)
        sum += static_cast<uint32_t>(mbMotion[i].sad);
    frameSad = sum;
    avgMbSad = n == 0 ? 0 : (sum + n / 2) / n;
}

}  // namespace h264
