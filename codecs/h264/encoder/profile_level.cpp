// Profile and level determination and the options' validation against them.
#include "codecs/h264/encoder/profile_level.h"

#include <type_traits>

namespace h264 {

// Row 13 (level 4.2) keeps the encoder's own MaxMBPS and MaxFS (491520, 8192), below the
// standard's 522240 and 8704.
const H264LevelLimits kH264Levels[kH264LevelCount] = {
    {10, 0, 1485, 99, 64, 175, 0},
    {11, 1, 1485, 99, 128, 350, 0},
    {11, 0, 3000, 396, 192, 500, 0},
    {12, 0, 6000, 396, 384, 1000, 0},
    {13, 0, 11880, 396, 768, 2000, 0},
    {20, 0, 11880, 396, 2000, 2000, 0},
    {21, 0, 19800, 792, 4000, 4000, 0},
    {22, 0, 20250, 1620, 4000, 4000, 0},
    {30, 0, 40500, 1620, 10000, 10000, 22},
    {31, 0, 108000, 3600, 14000, 14000, 60},
    {32, 0, 216000, 5120, 20000, 20000, 60},
    {40, 0, 245760, 8192, 20000, 25000, 60},
    {41, 0, 245760, 8192, 50000, 62500, 24},
    {42, 0, 491520, 8192, 50000, 62500, 24},
    {50, 0, 589824, 22080, 135000, 135000, 24},
    {51, 0, 983040, 36864, 240000, 240000, 24},
    {52, 0, 2073600, 36864, 240000, 240000, 24},
    {60, 0, 4177920, 139264, 240000, 240000, 24},
    {61, 0, 8355840, 139264, 480000, 480000, 24},
    {62, 0, 16711680, 139264, 800000, 800000, 24},
};

namespace {

constexpr int kErrParam = -50;
// The QP raise in the level choice is held to this row, so row + raise cannot run past the table.
constexpr int kLastRow = kH264LevelCount - 1;
// Row 8 is level 3, the first row with a slice rate. Starting the slice test there keeps it from
// dividing by the zeros of the rows below.
constexpr int kLevel3Row = 8;

// Level_idc 11 matches two rows, level 1b and level 1.1; either one makes it known, and
// constraint_set3 tells them apart later.
bool KnownLevel(uint8_t levelIdc) {
    for (const H264LevelLimits& row : kH264Levels)
        if (row.levelIdc == levelIdc) return true;
    return false;
}

// A non-negative double truncated, at most limit.
int64_t Truncated(double v, int64_t limit) {
    // Written as a negated test so that a NaN gives 0 as well.
    if (!(v > 0)) return 0;
    // Compared before the cast, so a double too large for int64_t is never converted.
    if (v >= static_cast<double>(limit)) return limit;
    return static_cast<int64_t>(v);
}

// Rounds up to whole macroblocks: 1080 samples give 1095 / 16 = 68. Zero or negative sizes give 0.
int64_t PaddedMbs(int16_t samples) { return samples > 0 ? (int64_t{samples} + 15) / 16 : 0; }

}  // namespace

// Takes the first table row that holds every figure of the stream, then moves it up for low
// constant QPs and for the caller's minimum level. ValidateEncOptionsBasedOnProfileAndLevel
// expects the profile, level and flags written here.
int JVTLibCompDetermineProfileAndLevel(JVTLibCompParams* p, JVTLibCompProfileLevel* pl) {
    if (!p || !pl) return kErrParam;
    // A minimum of 0 means that the caller sets none.
    if (pl->minLevelIdc != 0 && !KnownLevel(pl->minLevelIdc)) return kErrParam;

    uint8_t set0 = 0, set1 = 0, set2 = 0;
    // Request 66 sets all three flags, so the validation applies the restrictions of all three
    // profiles to it. A request without a case here, such as 100, sets no flag and becomes the
    // profile as it stands.
    switch (p->profileRequest) {
        case 66: set0 = set1 = set2 = 1; break;
        case 77: set1 = 1; break;
        case 88: set1 = set2 = 1; break;
        default: break;
    }
    pl->constraintSet0Flag = set0;
    pl->constraintSet1Flag = set1;
    pl->constraintSet2Flag = set2;
    pl->constraintSet3Flag = 0;
    pl->profileIdc = set0 ? 66 : set1 ? 77 : set2 ? 88 : p->profileRequest;

    const int64_t rate = p->maxBitRate ? p->maxBitRate : p->bitRate;
    // The cap of 2^40 lies far above the largest MaxCPB (800,000,000 bits), so a capped size still
    // fails every row.
    const int64_t buffer = Truncated(static_cast<double>(rate) * p->bufferDuration, INT64_C(1) << 40);
    const int64_t frameMbs = PaddedMbs(p->width) * PaddedMbs(p->height);
    const double pictureRate = p->peakFrameRate > 0 ? p->peakFrameRate : p->frameRate > 0 ? p->frameRate : 30.0;
    // For 1920x1080 at 30 pictures per second this is 120 * 68 = 8160 macroblocks and 244800 per
    // second, which first fits at level 4.
    const int64_t mbRate = Truncated(pictureRate * static_cast<double>(frameMbs) + 0.5, INT64_C(1) << 40);
    const bool sliceRateTest = pl->profileIdc == 77 || pl->profileIdc == 100;

    int row = -1;
    // The rows run from the lowest level to the highest, level 1b before 1.1, so the first row
    // that passes is the lowest level and the search can stop there.
    for (int r = 0; r < kH264LevelCount; ++r) {
        const H264LevelLimits& l = kH264Levels[r];
        if (rate > int64_t{l.maxBr} * 1000 || buffer > int64_t{l.maxCpb} * 1000 || frameMbs > l.maxFs ||
            mbRate > l.maxMbps)
            continue;
        if (sliceRateTest && r >= kLevel3Row) {
            // The most slices a picture may have at this row. Level 3 at 30 pictures per second
            // gives 40500 / (30 * 22) = 61.4, so 61 slices pass and 62 move on to the next row.
            const int64_t slices = Truncated(l.maxMbps / (pictureRate * l.sliceRate), INT64_C(1) << 40);
            if (p->sliceCount > slices) continue;
        }
        row = r;
        break;
    }
    // A stream no level holds is not written under a level it breaks.
    if (row < 0) return kErrParam;

    // Constant-QP coding of low QPs takes more bits than the size suggests.
    if (rate == 0 && p->multipassPasses == 0 && kH264Levels[row].levelIdc < 41) {
        const uint8_t qp = p->pictureQp[0];
        const int raise = qp <= 7 ? 4 : qp <= 14 ? 3 : qp <= 18 ? 2 : qp <= 23 ? 1 : 0;
        if (raise) {
            const int raised = row + raise < kLastRow ? row + raise : kLastRow;
            // Two neighbouring rows can share one MaxBR, and then the raise would add no room for
            // bits. Level 2.1 with QP 20 is raised by one to 2.2, which has the same 4000, so
            // level 3 is taken instead.
            const bool sameRate = kH264Levels[raised].maxBr == kH264Levels[row].maxBr;
            row = sameRate && raised < kLastRow ? raised + 1 : raised;
        }
    }

    pl->levelIdc = kH264Levels[row].levelIdc;
    // Row 1 is level 1b, which is written as level_idc 11 with constraint_set3 set.
    pl->constraintSet3Flag = row == 1 ? 1 : 0;
    if (pl->levelIdc < pl->minLevelIdc) {
        pl->levelIdc = pl->minLevelIdc;
        pl->constraintSet3Flag = pl->minLevelConstraintSet3;
    }
    // Levels 1b and 1.1 share level_idc 11, so the comparison above cannot see that 1b is below a
    // minimum of 1.1. Clearing the flag turns 1b into 1.1.
    if (pl->levelIdc == 11 && pl->minLevelIdc == 11 && !pl->minLevelConstraintSet3 && pl->constraintSet3Flag)
        pl->constraintSet3Flag = 0;

    for (const H264LevelLimits& l : kH264Levels) {
        if (l.levelIdc != pl->levelIdc) continue;
        // For level_idc 11 the flag picks the row: 350,000 bits for 1b, 500,000 for 1.1. The flag
        // must therefore be final before this loop.
        if (l.levelIdc == 11 && l.constraintSet3 != (pl->constraintSet3Flag ? 1 : 0)) continue;
        pl->cpbSizeBits = l.maxCpb * 1000;
        break;
    }
    if (p->fieldCoding && pl->levelIdc < 30) pl->levelIdc = 30;
    return 0;
}

// Later rules read what earlier ones wrote, so their order matters: the sub-8x8 flags decide
// whether maxSubMbRectSize is touched, and the direct-mode rule comes last because two blocks
// before it can turn direct8x8Inference on.
int ValidateEncOptionsBasedOnProfileAndLevel(const JVTLibCompProfileLevel* pl, JVTLibCompParams* p,
                                             uint8_t* changedOut) {
    if (!pl || !p) return kErrParam;
    bool changed = false;
    auto set = [&changed](auto& field, auto value) {
        using T = std::remove_reference_t<decltype(field)>;
        // Compared after conversion to the field's own type, so changed reports only a difference
        // in what is stored.
        if (field != static_cast<T>(value)) {
            field = static_cast<T>(value);
            changed = true;
        }
    };
    const uint8_t level = pl->levelIdc;
    // These classes overlap. Profile 66 with all three constraint flags is in each of them and
    // gets the rules of all three.
    const bool baseline = pl->profileIdc == 66 || pl->constraintSet0Flag;
    const bool mainClass = pl->profileIdc == 77 || pl->constraintSet1Flag || pl->profileIdc == 100;
    const bool extended = pl->profileIdc == 88 || pl->constraintSet2Flag;

    if (level != 0) {
        // Zero stands for a limit not yet chosen, and a caller's own value is kept. Level 4 gives
        // 511.
        if (p->maxVerticalMv == 0) {
            const bool level1 = level == 10 || (level == 11 && pl->constraintSet3Flag);
            set(p->maxVerticalMv, level1 ? 63 : level <= 20 ? 127 : level <= 30 ? 255 : 511);
        }
        // The sum is formed in 64 bits so that it cannot wrap. With a limit of 127 and a
        // meWindowParam of 16, a larger range comes down to 111; a meWindowParam at or past the
        // limit leaves 0.
        if (uint64_t{p->precompSearchRange} + p->meWindowParam > p->maxVerticalMv)
            set(p->precompSearchRange, p->maxVerticalMv > p->meWindowParam ? p->maxVerticalMv - p->meWindowParam : 0);
        if (level > 30) set(p->pNoSub8x8, 1);
        if (level >= 30) set(p->bNoSub8x8, 1);
    }
    if (baseline) {
        set(p->cabac, 0);
        set(p->numBFrames, 0);
        set(p->numBPictures, 0);
        // The size limit is set only while P or B pictures may still split below 8x8; with both
        // flags on there is nothing for it to restrict.
        if (level <= 30 && p->maxSubMbRectSize != 576 && !(p->pNoSub8x8 && p->bNoSub8x8)) set(p->maxSubMbRectSize, 576);
    }
    if (mainClass && level != 0) {
        if (level > 30) set(p->bNoSub8x8, 1);
        if (level > 29) set(p->direct8x8Inference, 1);
        if (pl->profileIdc != 100) set(p->transform8x8, 0);
    }
    // Monochrome pictures and the 8x8 transform are High profile's alone.
    if (pl->profileIdc != 100) {
        set(p->monochrome, 0);
        set(p->transform8x8, 0);
    }
    if (extended) {
        set(p->direct8x8Inference, 1);
        set(p->cabac, 0);
        if (level <= 30 && p->maxSubMbRectSize != 576 && !(p->pNoSub8x8 && p->bNoSub8x8)) set(p->maxSubMbRectSize, 576);
        if (level > 30) set(p->bNoSub8x8, 1);
    }
    if (p->direct8x8Inference) {
        set(p->bNoSub8x8, 1);
        // Temporal direct prediction takes its motion from the co-located picture, so P pictures
        // give up their sub-8x8 partitions too. Spatial direct leaves them as they are.
        if (!p->directSpatial && p->pNoSub8x8 == 0) set(p->pNoSub8x8, 1);
    }
    if (changedOut) *changedOut = changed ? 1 : 0;
    return 0;
}

}  // namespace h264
