/*
 * Picks the routine that copies a rectangle of pixels and prepares the band record that routine
 * works from. GetRectCopyProc turns the two depths, the transfer mode, the matrix type and the
 * remap and mask flags into a table index in most cases, and a null entry means the combination is
 * refused. Only once a routine is found does it write the fixed-point stepping for scaled copies
 * and move the addresses to the rectangles' corners, so a refused request leaves the record
 * untouched. A separate name table maps a routine back to its name.
 */
#include "codecs/base/raw/rect_copy_select.h"

#include <cmath>
#include <limits>

#include "codecs/base/raw/aarim.h"
#include "codecs/base/raw/rect_copy.h"

namespace raw {

// Rows follow the source class (8C 0, 555S 1, 24RGB 2, 32ARGB 3); columns are plain, mask, scale,
// and scale with mask, which is null and so refused. A scaled 24RGB source gives (2 * 2 + 1) * 2 +
// 0 = 10, Copy24RGB32ARGBScale.
const std::array<RawCopyProc, 16> copyTo32Proc = {
    Copy8C32ARGB,     Copy8C32ARGBClip,     Copy8C32ARGBScale,     nullptr,  //
    Copy555S32ARGB,   Copy555S32ARGBClip,   Copy555S32ARGBScale,   nullptr,  //
    Copy24RGB32ARGB,  Copy24RGB32ARGBClip,  Copy24RGB32ARGBScale,  nullptr,  //
    Copy32ARGB32ARGB, Copy32ARGB32ARGBClip, Copy32ARGB32ARGBScale, nullptr,
};

// The 8C and 555S dither rows repeat the undithered routines, so the dither bit can go into the
// index without a test of the source.
const std::array<RawCopyProc, 32> copyTo16Proc = {
    Copy8C555S,       Copy8C555SClip,       Copy8C555SScale,       nullptr,  // 8C
    Copy8C555S,       Copy8C555SClip,       Copy8C555SScale,       nullptr,  // 8C, dither
    Copy555S555S,     Copy555S555SClip,     Copy555S555SScale,     nullptr,  // 555S
    Copy555S555S,     Copy555S555SClip,     Copy555S555SScale,     nullptr,  // 555S, dither
    Copy24RGB555S,    Copy24RGB555SClip,    Copy24RGB555SScale,    nullptr,  // 24RGB
    Dither24RGB555S,  Dither24RGB555SClip,  Dither24RGB555SScale,  nullptr,  // 24RGB, dither
    Copy32ARGB555S,   Copy32ARGB555SClip,   Copy32ARGB555SScale,   nullptr,  // 32ARGB
    Dither32ARGB555S, Dither32ARGB555SClip, Dither32ARGB555SScale, nullptr,  // 32ARGB, dither
};

// There is no 8C row, hence the 8 taken off the index: dithered and scaled 24RGB gives ((2 * 2 +
// 1) * 2 + 1) * 2 - 8 = 14.
const std::array<RawCopyProc, 24> copyTo8Proc = {
    Copy555S8C,     Copy555S8CClip,     Copy555S8CScale,     nullptr,  //
    Dither555S8C,   Dither555S8CClip,   Dither555S8CScale,   nullptr,  //
    Copy24RGB8C,    Copy24RGB8CClip,    Copy24RGB8CScale,    nullptr,  //
    Dither24RGB8C,  Dither24RGB8CClip,  Dither24RGB8CScale,  nullptr,  //
    Copy32ARGB8C,   Copy32ARGB8CClip,   Copy32ARGB8CScale,   nullptr,  //
    Dither32ARGB8C, Dither32ARGB8CClip, Dither32ARGB8CScale, nullptr,
};

const std::array<RawCopyProc, 3> copyTo8GProc = {Copy555S8G, Copy24RGB8G, Copy32ARGB8G};

const std::array<RawCopyProc, 8> copy8To8Proc = {
    Copy8C8C,  Copy8C8CClip,  Copy8C8CScale,  nullptr,  //
    Remap8C8C, Remap8C8CClip, Remap8C8CScale, nullptr,
};

const std::array<RawCopyProc, 4> doubleTo32Proc = {Copy8C32ARGBDoubleInterp, Copy555S32ARGBDoubleInterp,
                                                   Copy24RGB32ARGBDoubleInterp, Copy32ARGB32ARGBDoubleInterp};

const std::array<RawCopyProc, 8> doubleTo16Proc = {
    Copy8C555SDouble,           Copy8C555SDouble,
    Copy555S555SDoubleInterp,   Copy555S555SDoubleInterp,
    Copy24RGB555SDoubleInterp,  Dither24RGB555SDoubleInterp,
    Copy32ARGB555SDoubleInterp, Dither32ARGB555SDoubleInterp,
};

const std::array<RawCopyProc, 6> doubleTo8Proc = {Copy555S8CDouble,   Dither555S8CDouble,
                                                  Copy24RGB8CDouble,  Dither24RGB8CDouble,
                                                  Copy32ARGB8CDouble, Dither32ARGB8CDouble};

// For example, pre-black alpha to 8C has m = 3 and e = 0, so 3 * 4 + 0 - 3 = 9.
const std::array<RawCopyProc, 20> alpha32proc = {
    // e = -1 (8G), 0 (8C), 1 (555S), 2 (32ARGB); row m = 1 .. 5 (index m * 4 + e - 3)
    nullptr,
    nullptr,
    nullptr,
    Transparent32ARGB32ARGB,  // 36
    StraightAlpha32ARGB8G,
    StraightAlpha32ARGB8C,
    StraightAlpha32ARGB555S,
    StraightAlpha32ARGB32ARGB,  // 256
    nullptr,
    PreBlackAlpha32ARGB8C,
    PreBlackAlpha32ARGB555S,
    PreBlackAlpha32ARGB32ARGB,  // 258
    nullptr,
    PreWhiteAlpha32ARGB8C,
    PreWhiteAlpha32ARGB555S,
    PreWhiteAlpha32ARGB32ARGB,  // 257
    nullptr,
    nullptr,
    nullptr,
    StraightAlphaBlend32ARGB32ARGB,  // 260
};

namespace {

// Returns the row m of alpha32proc. The caller must reject 0 before indexing, as row 0 would give
// indices -4 to -1.
int AlphaModeIndex(int32_t baseMode) {
    switch (baseMode) {
        case kRawModeTransparent:
            return 1;
        case kRawModeStraightAlpha:
            return 2;
        case kRawModePreBlackAlpha:
            return 3;
        case kRawModePreWhiteAlpha:
            return 4;
        case kRawModeStraightAlphaBlend:
            return 5;
        default:
            return 0;
    }
}

// Destination column of alpha32proc: 8G -1, 8C 0, 555S 1, 32ARGB 2; 24RGB has none.
int AlphaColumn(uint32_t dstDepth) {
    switch (dstDepth) {
        case kDepth8G:
            return -1;
        case kDepth8C:
            return 0;
        case kDepth555S:
            return 1;
        case kDepth32ARGB:
            return 2;
        default:
            // Must differ from the valid -1. Used as a column it would read the last entry of the
            // row before (m = 2 gives 3), so the caller tests for it first.
            return -2;
    }
}

// Truncates toward zero and saturates at the int32_t limits, because converting an out-of-range
// double to an integer is undefined.
Fixed TruncToFixed(double v) {
    // Only NaN compares unequal to itself.
    if (!(v == v)) return 0;
    v = std::trunc(v);
    if (v >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (v <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<Fixed>(v);
}

}  // namespace

RawCopyProc GetRectCopyProc(RawBandRecord* record, int16_t mode, int16_t matrixType, bool remap, bool mask) {
    const int s = RawDepthClass(record->srcDepth);
    const int d = RawDepthClass(record->dstDepth);
    if (s == kNoDepthClass || d == kNoDepthClass) return nullptr;
    const int S = RawDepthBytes(record->srcDepth);
    const int D = RawDepthBytes(record->dstDepth);
    // Indexed and grey bytes mean different things, so a copy between 8C and 8G needs the remap
    // table.
    if (S == 1 && D == 1 && s != d && !remap) return nullptr;

    // The dither flag is split off so that the rest can be compared with the plain mode numbers;
    // the alpha branch then ignores it.
    const int32_t baseMode = mode & ~kRawModeDither;
    const int q = (mode & kRawModeDither) != 0 ? 1 : 0;
    RawCopyProc proc = nullptr;
    bool scaled = false;

    // A source narrower than 32 bits with a mode above 255 does not enter this branch: it is
    // copied as if the mode were plain copy.
    const bool alphaBranch =
        baseMode != 0 && (record->srcDepth == kDepth32ARGB || (S < 4 && baseMode <= 255));
    if (alphaBranch) {
        // The alpha routines have no masked or scaled forms.
        if (mask || matrixType > kTranslateMatrixType) return nullptr;
        const int m = AlphaModeIndex(baseMode);
        if (m == 0) return nullptr;
        if (record->srcDepth == kDepth555S) {
            if (m != 1 || record->dstDepth != kDepth555S) return nullptr;
            proc = Transparent555S555S;
        } else if (record->srcDepth == kDepth32ARGB) {
            const int e = AlphaColumn(record->dstDepth);
            if (e == -2) return nullptr;
            proc = alpha32proc[m * 4 + e - 3];
        } else {
            return nullptr;
        }
        if (proc == nullptr) return nullptr;
    } else {
        if (matrixType > kScaleTranslateMatrixType) return nullptr;
        // Translation alone leaves z at 0, since the rectangles already carry the offset.
        const int z = (matrixType == kScaleMatrixType || matrixType == kScaleTranslateMatrixType) ? 1 : 0;
        const int sc = s < 0 ? 0 : s;  // an 8G source reads as 8C through the remap table
        const int c = mask ? 1 : 0;
        const int r = remap ? 1 : 0;
        // Exactly 2.0 in 16.16 on both axes selects the dedicated doubling routines, which get no
        // stepping fields. A masked request goes to the general tables instead.
        const bool doubling =
            !mask && record->matrix.matrix[0][0] == 0x20000 && record->matrix.matrix[1][1] == 0x20000;
        if (doubling) {
            if (record->dstDepth == kDepth555S) {
                proc = doubleTo16Proc[sc * 2 + q];
            } else if (record->dstDepth == kDepth32ARGB) {
                proc = doubleTo32Proc[sc];
            } else if (D == 1) {
                // An 8G destination shares the 8C doubling routines.
                if (S == 1)
                    proc = remap ? Remap8C8CDouble : Copy8C8CDouble;
                else
                    proc = doubleTo8Proc[sc * 2 + q - 2];
            }
        } else {
            if (record->dstDepth == kDepth555S) {
                proc = copyTo16Proc[((sc * 2 + q) * 2 + z) * 2 + c];
            } else if (record->dstDepth == kDepth32ARGB) {
                proc = copyTo32Proc[(sc * 2 + z) * 2 + c];
            } else if (D == 1) {
                // The 8G table covers only unscaled, unmasked copies and has no dither forms;
                // other copies to 8G from wider sources use the 8C routines.
                if (S == 1)
                    proc = copy8To8Proc[(r * 2 + z) * 2 + c];
                else if (record->dstDepth == kDepth8G && !z && !c)
                    proc = copyTo8GProc[sc - 1];
                else
                    proc = copyTo8Proc[((sc * 2 + q) * 2 + z) * 2 + c - 8];
            }
            scaled = z != 0;
        }
        // Also catches a destination that no table serves, such as 24RGB.
        if (proc == nullptr) return nullptr;
    }

    if (scaled) {
        const int32_t srcW = record->srcRect.right - record->srcRect.left;
        const int32_t srcH = record->srcRect.bottom - record->srcRect.top;
        // Whole pixels become 16.16. The shift is done unsigned because a coordinate may be
        // negative.
        FixedRect box = {static_cast<Fixed>(static_cast<uint32_t>(record->srcRect.left) << 16),
                         static_cast<Fixed>(static_cast<uint32_t>(record->srcRect.top) << 16),
                         static_cast<Fixed>(static_cast<uint32_t>(record->srcRect.right) << 16),
                         static_cast<Fixed>(static_cast<uint32_t>(record->srcRect.bottom) << 16)};
        TransformFixedRect(&record->matrix, &box, nullptr);
        // Rounds the mapped edge to a whole pixel, still in 16.16: 0x00018000 (1.5) becomes
        // 0x00020000 (2.0). The unsigned sum wraps instead of overflowing.
        const double L = static_cast<int32_t>((static_cast<uint32_t>(box.left) + 0x8000u) & 0xFFFF0000u);
        const double T = static_cast<int32_t>((static_cast<uint32_t>(box.top) + 0x8000u) & 0xFFFF0000u);
        double scale[2] = {0, 0}, phase[2] = {0, 0};
        AarimVYMatrixToScaleAndPhase(&record->matrix, srcW, srcH, record->width, record->height, scale,
                                     phase);
        Fixed xStep = 0, xStart = 0, yStep = 0, yStart = 0;
        // A zero scale would divide by zero, and a source one pixel wide has nothing to step
        // through; both keep step and start at 0.
        if (scale[0] != 0 && srcW > 1) {
            // Source distance per destination pixel: a scale of 0.5 gives 131072, two source
            // pixels.
            xStep = TruncToFixed(65536.0 / scale[0]);
            // Maps the destination edge back into the source, then makes it relative to
            // srcRect.left. With scale 2, phase 0, edge 10 and left 5 the start is 10 / 2 - 5 = 0.
            xStart = TruncToFixed((L - phase[0] * 65536.0) / scale[0] - record->srcRect.left * 65536.0);
        }
        if (scale[1] != 0 && srcH > 1) {
            yStep = TruncToFixed(65536.0 / scale[1]);
            yStart = TruncToFixed((T - phase[1] * 65536.0) / scale[1] - record->srcRect.top * 65536.0);
        }
        record->xStep = xStep;
        // Rounding and phase can put the start just before the rectangle; clamping keeps the first
        // sample inside it.
        record->xStart = xStart < 0 ? 0 : xStart;
        record->yStep = yStep;
        record->yStart = yStart < 0 ? 0 : yStart;
    }

    // This adds to srcAddr, so a second call on the same record needs srcAddr reset first; dstAddr
    // is rebuilt from dstBase each time. The intptr_t casts widen before multiplying, so large
    // offsets do not overflow 32 bits.
    record->srcAddr += static_cast<intptr_t>(record->srcRect.top) * record->srcRowBytes +
                       static_cast<intptr_t>(record->srcRect.left) * S;
    // Before the first band the destination has no address yet (each band call gives its own).
    if (record->dstBase != nullptr)
        record->dstAddr = record->dstBase + static_cast<intptr_t>(record->dstRect.top) * record->dstRowBytes +
                          static_cast<intptr_t>(record->dstRect.left) * D;
    return proc;
}

// Pairs each listed routine with its own spelling, so names and pointers cannot drift apart; the
// trailing comma separates the entries.
#define RAW_NAME_ENTRY(name) {#name, name},
const RawCopyProcName kRawCopyProcNames[] = {RAW_COPY_DIRECT_PROCS(RAW_NAME_ENTRY) RAW_COPY_8BIT_PROCS(
    RAW_NAME_ENTRY) RAW_COPY_ALPHA_PROCS(RAW_NAME_ENTRY)};
#undef RAW_NAME_ENTRY
const int kRawCopyProcCount = static_cast<int>(sizeof(kRawCopyProcNames) / sizeof(kRawCopyProcNames[0]));

// Linear search by address. The name is a string literal the caller must not free; a routine not
// in the lists gives null.
const char* RawCopyProcNameOf(RawCopyProc proc) {
    for (const RawCopyProcName& entry : kRawCopyProcNames)
        if (entry.proc == proc) return entry.name;
    return nullptr;
}

}  // namespace raw
