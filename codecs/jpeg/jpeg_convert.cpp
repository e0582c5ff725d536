/*
 * Chooses and prepares the routine that turns decoded JPEG blocks into destination pixels.
 * GetConversionRoutine classifies the sampling, has Choose look up a converter, and installs it
 * directly or behind UpsampleThenContinue, which feeds it one 8x8 position of the MCU at a time.
 * It then brings the clamp and gamma tables up to date and may swap in a vector twin. That order
 * matters, because the twin is allowed only when the gamma ratio just stored is 1. The choice and
 * its tables are kept in the instance's globals, and the tables are copied to the caller when it
 * passes its own.
 */
#include "codecs/jpeg/jpeg_convert.h"

#include <cmath>
#include <cstring>

#include "codecs/jpeg/jpeg_converters.h"
#include "codecs/jpeg/jpeg_globals.h"
#include "codecs/jpeg/jpeg_kernels.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"

namespace {

constexpr int Clamp(int v, int lo, int hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// Entry 640 is level 0, and levels count in half steps. Level 0 gives 257 >> 1 = 128, level -256
// gives 0 and level 254 gives 255; levels beyond these are clamped.
constexpr std::array<UInt8, 1280> MakePinUnsigned() {
    std::array<UInt8, 1280> t{};
    for (int i = 0; i < 1280; ++i)
        t[i] = static_cast<UInt8>(Clamp((i - 640 + 257) >> 1, 0, 255));
    return t;
}

// Entry 641 is level 0 here. The level is halved to m and scaled to the video range: m = -128
// gives 16, 0 gives 128 and 127 gives 240.
constexpr std::array<UInt8, 1280> MakePinChroma() {
    std::array<UInt8, 1280> t{};
    for (int i = 0; i < 1280; ++i) {
        const int m = (i - 641 + 1) >> 1;
        t[i] = static_cast<UInt8>(Clamp((m * 28784 + 4225024) >> 15, 0, 255));
    }
    return t;
}

// 32 m num / 32768 (plus 32 m when `plusOne`), to the nearest integer, halves away from 0.
constexpr SInt16 Scaled(int m, int num, bool plusOne) {
    const int p = m * num;  // 32 m num / 32768 == m num / 1024
    // Integer division drops the fraction towards 0, so negative products are rounded by their
    // absolute value to keep both signs symmetric. For m = 100 and 25231 the quotient is 2464, and
    // with 32 m added the term is 5664, or 177 times 32.
    const int rounded = p >= 0 ? (p + 512) / 1024 : -((-p + 512) / 1024);
    return static_cast<SInt16>(rounded + (plusOne ? 32 * m : 0));
}

// Four tables of 512 entries lie end to end, each with level 0 at its entry 256. MakeChromaTerms
// relies on the offsets 0, 512, 1024 and 1536.
constexpr std::array<SInt16, 2048> MakeColourDifference() {
    std::array<SInt16, 2048> t{};
    for (int i = 0; i < 512; ++i) {
        const int m = i - 256;
        t[i] = Scaled(m, -11262, false);        // Cb to G
        t[512 + i] = Scaled(m, -23406, false);  // Cr to G
        t[1024 + i] = Scaled(m, 25231, true);   // Cb to B
        t[1536 + i] = Scaled(m, 13173, true);   // Cr to R
    }
    return t;
}

// The padded pairs: entry 1024 + i holds the sub-tables' entries at level clamp(i, -256, 255).
constexpr std::array<JPEGChromaTerms, kJPEGChromaTermsSize> MakeChromaTerms(int green, int other) {
    const std::array<SInt16, 2048> t = MakeColourDifference();
    std::array<JPEGChromaTerms, kJPEGChromaTermsSize> out{};
    for (int i = 0; i < kJPEGChromaTermsSize; ++i) {
        // Clamping here, once, lets a converter use a level outside -256 to 255 as an index
        // without testing it.
        const int m = Clamp(i - kJPEGChromaTermsCentre, -256, 255) + 256;
        out[i] = {t[green + m], t[other + m]};
    }
    return out;
}

}  // namespace

// Each pair holds the two terms one chroma sample adds: Cb to green and blue (0 and 1024), Cr to
// green and red (512 and 1536).
constexpr std::array<JPEGChromaTerms, kJPEGChromaTermsSize> sJPEGCbTerms = MakeChromaTerms(0, 1024);
constexpr std::array<JPEGChromaTerms, kJPEGChromaTermsSize> sJPEGCrTerms = MakeChromaTerms(512, 1536);

const std::array<UInt8, 1280> pinTableUnsigned = MakePinUnsigned();
const std::array<UInt8, 1280> pinTableITU601Chroma = MakePinChroma();
const std::array<SInt16, 4 * 512> sJPEGyuvrgbTables = MakeColourDifference();

// Stands in until a converter is chosen, so a caller that goes on after a failed selection still
// has a routine it can call.
void DoNothing(UInt8*, const ComponentBlocks*, SInt32, const ConversionTables*) {}

// ---- Gamma and the derived tables --------------------------------------------------------

void UpdatePinAndGammaTables(JPEGDGlobals* g, int kind) {
    ConversionTables& t = g->conversionTables;
    Fixed ratio = FixDiv(g->frameSourceGamma, g->frameDestinationGamma);
    // The 16.16 ratio is held between 0.25 and 4.
    ratio = Clamp(ratio, 0x4000, 0x40000);
    if (ratio != g->lastGammaRatio) {
        UInt8* G = g->gammaTable;
        if (ratio == 0x10000) {
            for (int i = 0; i < 256; ++i)
                G[i] = static_cast<UInt8>(i);
        } else {
            const float e = static_cast<float>(ratio) / 65536.0f;
            // Up to 0.2 the curve is a straight line through 0 that meets the power curve at 0.2,
            // which keeps dark values from being stretched too far. At a ratio of 0.5 the slope is
            // about 2.24 and input 26 gives 58, where the power alone would give 81.
            const float slope = static_cast<float>(std::pow(0.2, static_cast<double>(e))) / 0.2f;
            for (int i = 0; i < 255; ++i) {
                const float x = static_cast<float>(i) / 255.0f;
                const float y = x <= 0.2f ? slope * x : static_cast<float>(std::pow(x, e));
                G[i] = static_cast<UInt8>(Clamp(static_cast<int>(y * 255.0f), 0, 255));
            }
            G[255] = 255;
        }
        g->lastGammaRatio = ratio;
        // The derived table is built from the gamma table, so a new ratio must force it to be
        // rebuilt even when the kind is the same.
        g->lastTableKind = 0;
    }
    t.unsignedClamp = pinTableUnsigned.data() + 640;
    // With an unchanged kind, the table and the pointers set for it by an earlier call still hold.
    if (kind == g->lastTableKind) return;
    // centre is the entry of level 0. derived points 640 entries before it, so derived is indexed
    // like the two pin tables.
    UInt8* const centre = g->derivedTable + kJPEGDerivedReach;
    UInt8* derived = centre - 640;
    if (kind == 1) {
        t.fullRange = centre;
        // This is the unsigned pin table passed through the gamma table; at a ratio of 1 the two
        // are equal.
        for (int j = -640; j < 640; ++j)
            derived[j + 640] = g->gammaTable[Clamp((j + 257) >> 1, 0, 255)];
    } else if (kind == 2 || kind == 3) {
        t.videoChroma = pinTableITU601Chroma.data() + 641;
        t.videoLuma = t.videoLuma2 = centre;
        // Luma is scaled to a span of 219 steps. Kind 2 puts it at 16 to 235 and kind 3 at 0 to
        // 219. The tops of 255 and 239 leave both the same 20 steps of headroom. Gamma is applied
        // after this scaling.
        const int off = kind == 2 ? 16 : 0;
        const int top = kind == 2 ? 255 : 239;
        for (int j = -640; j < 640; ++j)
            derived[j + 640] = g->gammaTable[Clamp(off + ((((j + 1) >> 1) * 28142 + 3618560) >> 15), 0, top)];
    }
    if (kind >= 1 && kind <= 3) {
        // The ends repeated, as a clamped index would read them.
        std::memset(g->derivedTable, centre[kJPEGPinLow], kJPEGDerivedReach + kJPEGPinLow);
        // The fill stops at centre + kJPEGDerivedReach - 1, the mirror of the lower end, so the
        // two fills and the computed entries join without a gap.
        std::memset(centre + kJPEGPinHigh + 1, centre[kJPEGPinHigh], kJPEGDerivedReach - kJPEGPinHigh - 1);
    }
    g->lastTableKind = static_cast<SInt16>(kind);
}

// ---- The upsampling path ------------------------------------------------------------------

namespace {

// Level 0 is mid-scale, so a component that cannot be sampled comes out as a neutral value and not
// as stray memory.
alignas(16) const SInt16 kNoBlock[64] = {};

}  // namespace

// The key packs the MCU's factors and then the component's, each as horizontal and vertical:
// 0x2211 is a 1x1 component in a 2x2 MCU. *block is a cursor carried from call to call, so the
// positions must be visited with h running fastest. The result is either the source block itself
// or out.
const SInt16* FilterBlock(int key, SInt16* out, const SInt16** block, int h, int v, int hLast, int vLast) {
    const SInt16* p = *block;
    switch (key) {
        // The component has a block of its own for every position, so nothing is copied and the
        // cursor moves on one block.
        case 0x1111:
        case 0x1212:
        case 0x2121:
        case 0x2222:
            *block = p + 64;
            return p;
        // The cursor moves on 32 samples, or four rows, so the second call starts at row 4.
        case 0x1211:  // rows 0-3, then 4-7, each twice
            for (int r = 0; r < 8; ++r)
                std::memcpy(out + 8 * r, p + 8 * (r >> 1), 8 * sizeof(SInt16));
            *block = p + 32;
            return out;
        case 0x2111:
        case 0x2212:  // columns 0-3 on the left, 4-7 on the right, each twice
            for (int r = 0; r < 8; ++r) {
                for (int c = 0; c < 8; ++c)
                    out[8 * r + c] = p[8 * r + (c >> 1)];
            }
            // From the left half the cursor moves on four columns. From the right half it goes
            // back those four and on to the next block, unless this was the last position.
            if (h == 0) {
                *block = p + 4;
            } else if (!(h == hLast && v == vLast)) {
                *block = p - 4 + 64;
            }
            return out;
        case 0x2211:  // a quarter of the block, twice in both directions
            for (int r = 0; r < 8; ++r) {
                for (int c = 0; c < 8; ++c)
                    out[8 * r + c] = p[8 * (r >> 1) + (c >> 1)];
            }
            // The four calls read from offsets 0, 4, 32 and 36 of the one block: right by 4, back
            // by 4 and down four rows, then right again.
            if (h < hLast) {
                *block = p + 4;
            } else if (v < vLast) {
                *block = p - 4 + 32;
            }
            return out;
        case 0x2221: {  // rows 0-3 of the left block, of the right, then rows 4-7 of each
            // The place is worked out from h and v, since the MCU's second row returns to the left
            // block. The cursor therefore stays at the first block until the last position.
            const SInt16* src = p + 64 * h + 32 * v;
            for (int r = 0; r < 8; ++r)
                std::memcpy(out + 8 * r, src + 8 * (r >> 1), 8 * sizeof(SInt16));
            if (h == hLast && v == vLast) *block = p + 128;
            return out;
        }
        default:  // not a layout the frame parser accepts
            return kNoBlock;
    }
}

namespace {

// The 8x8 samples covering MCU position (h, v) of a component whose factors divide the MCU's,
// each sample repeated over the pixels it covers: for factors 3 and 4, which FilterBlock has
// no case for. `blocks` is the component's first block in the MCU (its blocks row by row).
const SInt16* ReplicateBlock(SInt16* out, const SInt16* blocks, int sampling, int hMax, int vMax, int h,
                             int v) {
    const int hc = sampling >> 4, vc = sampling & 15;
    // A zero factor would divide by zero below, and factors that do not divide the MCU's would
    // give no whole number of pixels for a sample.
    if (hc < 1 || vc < 1 || hMax % hc != 0 || vMax % vc != 0) return kNoBlock;
    // In a 4x1 MCU a 1x1 component has rx = 4 and ry = 1.
    const int rx = hMax / hc, ry = vMax / vc;  // pixels a sample covers each way
    for (int r = 0; r < 8; ++r) {
        const int sy = (8 * v + r) / ry;
        for (int c = 0; c < 8; ++c) {
            const int sx = (8 * h + c) / rx;
            // sx and sy count samples across all the component's blocks: their upper part picks
            // the block, the low three bits the place in it. With rx = 4, h = 3 and c = 5, sx is
            // 29 / 4 = 7, the last column of block 0.
            out[8 * r + c] = blocks[64 * ((sy >> 3) * hc + (sx >> 3)) + 8 * (sy & 7) + (sx & 7)];
        }
    }
    return out;
}

}  // namespace

// Splits an MCU into its 8x8 positions, brings every component to full resolution for each and
// hands the result to the inner converter, which need not know about sampling at all.
void UpsampleThenContinue(UInt8* destination, const ComponentBlocks* blocks, SInt32 rowBytes,
                          const ConversionTables* t) {
    const int hMax = (t->mcuSampling >> 4) & 15;
    const int vMax = t->mcuSampling & 15;
    if (hMax == 0 || vMax == 0) return;
    // The scratch blocks and cursors below have room for four components.
    const int components = t->componentCount < 4 ? t->componentCount : 4;
    // A double-size inner converter writes 16 rows per position.
    const int rowsPerPosition = t->innerConverter == yuvto16BERGBOne2x ? 16 : 8;
    // Factors above 2 (4:1:1 and its kin) take their samples by position.
    const bool byPosition = hMax > 2 || vMax > 2;
    alignas(16) SInt16 scratch[4][64];
    const SInt16* current[4];
    // Working on a copy leaves the caller's block pointers unchanged, and the components past the
    // count keep theirs.
    ComponentBlocks each = *blocks;
    for (int i = 0; i < components; ++i)
        current[i] = blocks->component[i];
    // FilterBlock's cursors depend on this order, rows outside and columns inside. ReplicateBlock
    // starts from the component's first block each time and does not use them.
    for (int v = 0; v < vMax; ++v) {
        for (int h = 0; h < hMax; ++h) {
            for (int i = 0; i < components; ++i)
                each.component[i] =
                    byPosition
                        ? ReplicateBlock(scratch[i], blocks->component[i], t->sampling[i], hMax, vMax, h, v)
                        : FilterBlock((t->mcuSampling << 8) | t->sampling[i], scratch[i], &current[i], h, v,
                                      hMax - 1, vMax - 1);
            // Each position lies 8 pixels to the right or one band of rows down. At 2 bytes per
            // pixel, position (1, 1) starts 16 bytes across and 8 rows down. The row offset is
            // computed in 64 bits so that large row sizes do not overflow.
            t->innerConverter(
                destination + 8 * t->bytesPerPixel * h + static_cast<SInt64>(rowsPerPosition) * rowBytes * v,
                &each, rowBytes, t);
        }
    }
}

// ---- Unaligned destinations for the vector twins -----------------------------------------------

namespace {

// Lets a vector routine that needs 16-byte alignment serve any destination: it writes into an
// aligned area whose rows are Width bytes apart, and the rows are then copied out.
template <int Width>
void Misaligned(UInt8* destination, const ComponentBlocks* blocks, SInt32 rowBytes,
                const ConversionTables* t) {
    alignas(16) UInt8 area[Width * 16];
    // The area holds 16 rows, so no more than that are copied.
    const int rows = t->vectorRows < 16 ? t->vectorRows : 16;
    t->vectorRoutine(area, blocks, Width, t);
    // Chunks of 8 bytes are used when every row starts on a multiple of 8, otherwise chunks of 4.
    // The widths of 16, 32 and 64 divide by both, so no bytes are left over.
    const bool eight = reinterpret_cast<uintptr_t>(destination) % 8 == 0 && rowBytes % 8 == 0;
    for (int r = 0; r < rows; ++r) {
        UInt8* d = destination + static_cast<SInt64>(r) * rowBytes;
        const UInt8* s = area + Width * r;
        if (eight) {
            for (int i = 0; i < Width; i += 8)
                std::memcpy(d + i, s + i, 8);
        } else {
            for (int i = 0; i < Width; i += 4)
                std::memcpy(d + i, s + i, 4);
        }
    }
}

}  // namespace

void vec_Misaligned16BytesWide(UInt8* d, const ComponentBlocks* b, SInt32 rowBytes,
                               const ConversionTables* t) {
    Misaligned<16>(d, b, rowBytes, t);
}
void vec_Misaligned32BytesWide(UInt8* d, const ComponentBlocks* b, SInt32 rowBytes,
                               const ConversionTables* t) {
    Misaligned<32>(d, b, rowBytes, t);
}
void vec_Misaligned64BytesWide(UInt8* d, const ComponentBlocks* b, SInt32 rowBytes,
                               const ConversionTables* t) {
    Misaligned<64>(d, b, rowBytes, t);
}

JPEGConverterProc AccelerateConversionRoutine(JPEGDGlobals* g, JPEGConverterProc converter,
                                              UInt8* destinationBase, SInt32 rowBytes) {
    // The vector members use no gamma table.
    if (g->lastGammaRatio != 0x10000) return converter;
    const JPEGDecodeKernels& k = JPEGKernelsFor(g->processorFeatures);
    for (size_t i = 0; i < k.twinCount; ++i) {
        const JPEGVectorTwin& twin = k.twins[i];
        if (twin.scalar != converter) continue;
        // When both the base and the row size are multiples of 16, every row starts aligned and
        // the twin can write straight to the destination.
        if (reinterpret_cast<uintptr_t>(destinationBase) % 16 == 0 && rowBytes % 16 == 0) return twin.twin;
        // There is one slot for the routine behind the misaligned wrappers. That is enough because
        // GetConversionRoutine accelerates either the inner converter or the installed one.
        g->conversionTables.vectorRoutine = twin.twin;
        g->conversionTables.vectorRows = twin.rows;
        return twin.widthBytes == 16   ? vec_Misaligned16BytesWide
               : twin.widthBytes == 32 ? vec_Misaligned32BytesWide
                                       : vec_Misaligned64BytesWide;
    }
    // A converter without a vector twin is used as it is.
    return converter;
}

// ---- Selection -------------------------------------------------------------------------------

namespace {

// None means one block per component in the MCU, or a single component. Unrecognised is not a
// failure: for 'YCC ' Choose treats it like None and leaves the upsampling to the wrapper.
enum class SamplingClass { None, C420, C422, C420Alpha, C422Alpha, Unrecognised };

SamplingClass Classify(int count, const UInt8* s) {
    switch (count) {
        // The factors of a single component are not looked at.
        case 1:
            return SamplingClass::None;
        case 2:
            return s[0] == 0x11 && s[1] == 0x11 ? SamplingClass::None : SamplingClass::Unrecognised;
        case 3:
            if (s[1] != 0x11 || s[2] != 0x11) return SamplingClass::Unrecognised;
            if (s[0] == 0x22) return SamplingClass::C420;
            if (s[0] == 0x21) return SamplingClass::C422;
            return s[0] == 0x11 ? SamplingClass::None : SamplingClass::Unrecognised;
        case 4:
            if (s[1] != 0x11 || s[2] != 0x11) return SamplingClass::Unrecognised;
            if (s[0] == 0x22 && s[3] == 0x22) return SamplingClass::C420Alpha;
            if (s[0] == 0x21 && s[3] == 0x21) return SamplingClass::C422Alpha;
            return s[0] == 0x11 && s[3] == 0x11 ? SamplingClass::None : SamplingClass::Unrecognised;
        default:
            return SamplingClass::Unrecognised;
    }
}

// The area one direct call covers: 8x8, 16x8 or 16x16 pixels.
enum class Shape { One, S422, S420 };

// What Choose found, together with what GetConversionRoutine needs to install it. kind is the
// table set that UpdatePinAndGammaTables has to build.
struct Pick {
    JPEGConverterProc member = nullptr;
    int kind = 1;
    int bytesPerPixel = 0;  // of the upsampling path
    bool wrapped = false;
    Shape shape = Shape::One;
    bool layout420 = false;  // reads the 4:2:0 layout (the 16-wide inverse DCT)
    bool twice = false;      // writes every pixel as a 2x2 square
};

// For a converter that takes the MCU's blocks as they lie and writes the area given by shape in
// one call.
Pick Direct(JPEGConverterProc m, int kind, Shape shape, bool layout420 = false, bool twice = false) {
    Pick p;
    p.member = m, p.kind = kind, p.shape = shape, p.layout420 = layout420, p.twice = twice;
    return p;
}

// For a converter of one 8x8 position. bytesPerPixel is the distance the upsampling path steps per
// pixel, and it goes unused when the MCU is a single block.
Pick Wrapped(JPEGConverterProc m, int kind, int bytesPerPixel, bool twice = false) {
    Pick p;
    p.member = m, p.kind = kind, p.bytesPerPixel = bytesPerPixel, p.wrapped = true, p.twice = twice;
    return p;
}

bool IsGrey(OSType d) {
    return d == 8 || d == 40;
}

// The selection table. 0 and the pick, or the failure status.
VYStatus Choose(OSType space, SamplingClass cls, OSType dest, bool tab, bool twoX, Pick* out) {
    switch (space) {
        case FourCC("YCC "):
            if (cls == SamplingClass::C420) {
                switch (dest) {
                    case FourCC("2vuy"):
                        *out = Direct(yuv411to2vuy, 2, Shape::S420, true);
                        return kErrNone;
                    case FourCC("yuvs"):
                        *out = Direct(yuv411toYUV422U, 2, Shape::S420, true);
                        return kErrNone;
                    case FourCC("yuvu"):
                        *out = Direct(yuv411toYUV422S, 1, Shape::S420, true);
                        return kErrNone;
                    case FourCC("v408"):
                        *out = Direct(yuv411toV408, 2, Shape::S420, true);
                        return kErrNone;
                    case FourCC("r408"):
                        *out = Direct(yuv411toR408, 3, Shape::S420, true);
                        return kErrNone;
                    case FourCC("AYCC"):
                        *out = Direct(YCbCr411To32AYCbCrTabB, 1, Shape::S420, true);
                        return kErrNone;
                    // Doubling exists for 16-bit destinations only, so a scale of 2 changes
                    // nothing for the others.
                    case 16:
                        *out = Direct(tab ? (twoX ? yuvto16BERGBTab2x : yuvto16BERGBTab)
                                          : (twoX ? yuvto16BERGB2x : yuvto16BERGB),
                                      1, Shape::S420, true, twoX);
                        return kErrNone;
                    case 32:
                        *out = Direct(tab ? yuvto32ARGBTab : yuvto32ARGB, 1, Shape::S420, true);
                        return kErrNone;
                    // Leaving the switch leads to the grey test after the sampling branches, not
                    // straight to a failure.
                    default:
                        break;
                }
            } else if (cls == SamplingClass::C422) {
                switch (dest) {
                    case FourCC("2vuy"):
                        *out = Direct(yuv422to2vuy, 2, Shape::S422);
                        return kErrNone;
                    case FourCC("yuvs"):
                        *out = Direct(yuv422toYUV422U, 2, Shape::S422);
                        return kErrNone;
                    case FourCC("yuvu"):
                        *out = Direct(yuv422toYUV422S, 1, Shape::S422);
                        return kErrNone;
                    case FourCC("v408"):
                        *out = Direct(yuv422toV408, 2, Shape::S422);
                        return kErrNone;
                    case FourCC("r408"):
                        *out = Direct(yuv422toR408, 3, Shape::S422);
                        return kErrNone;
                    case 32:
                        *out = Direct(yuvto32ARGB2111, 1, Shape::S422);
                        return kErrNone;
                    // There is no choice between table and plain converters for this sampling, so
                    // tab is ignored.
                    case 16:
                        *out = Direct(twoX ? yuvto16BERGB2111Tab2x : yuvto16BERGB2111Tab, 1, Shape::S422,
                                      false, twoX);
                        return kErrNone;
                    default:
                        break;
                }
            } else {
                switch (dest) {
                    case FourCC("2vuy"):
                        *out = Wrapped(yuvto2vuyOne, 2, 2);
                        return kErrNone;
                    case FourCC("yuvs"):
                        *out = Wrapped(yuvtoYUV422UOne, 2, 2);
                        return kErrNone;
                    case FourCC("yuvu"):
                        *out = Wrapped(yuvtoYUV422SOne, 1, 2);
                        return kErrNone;
                    case FourCC("v408"):
                        *out = Wrapped(yuvtoV408One, 2, 4);
                        return kErrNone;
                    case FourCC("r408"):
                        *out = Wrapped(yuvtoR408One, 3, 4);
                        return kErrNone;
                    // The doubled converter steps 4 bytes per pixel although the destination has
                    // 2, because each source pixel fills two neighbouring ones.
                    case 16:
                        *out = twoX ? Wrapped(yuvto16BERGBOne2x, 1, 4, true) : Wrapped(yuvto16BERGBOne, 1, 2);
                        return kErrNone;
                    case 32:
                        *out = Wrapped(yuvto32ARGBOne, 1, 4);
                        return kErrNone;
                    default:
                        break;
                }
            }
            // All three sampling branches end up here, so grey output works for 4:2:0 and 4:2:2
            // images too, by way of the wrapper.
            if (IsGrey(dest)) {
                *out = Wrapped(ytogreyOnePin, 1, 1);
                return kErrNone;
            }
            return kErrCodecBadColorSpace;
        // With one component a call covers one 8x8 block, so these picks are direct and no wrapper
        // is installed whatever the MCU's shape is.
        case FourCC("8Gry"):
            switch (dest) {
                case FourCC("2vuy"):
                    *out = Direct(yto2vuyOne, 2, Shape::One);
                    return kErrNone;
                case FourCC("yuvs"):
                    *out = Direct(ytoYUV422UOne, 2, Shape::One);
                    return kErrNone;
                case FourCC("yuvu"):
                    *out = Direct(ytoYUV422SOne, 1, Shape::One);
                    return kErrNone;
                case FourCC("v408"):
                    *out = Direct(ytoV408One, 2, Shape::One);
                    return kErrNone;
                case FourCC("r408"):
                    *out = Direct(ytoR408One, 3, Shape::One);
                    return kErrNone;
                case 16:
                    *out = Direct(yto16BERGBOne, 1, Shape::One);
                    return kErrNone;
                case 32:
                    *out = Direct(yto32ARGBOne, 1, Shape::One);
                    return kErrNone;
                case 8:
                case 40:
                    *out = Direct(ytogreyOnePin, 1, Shape::One);
                    return kErrNone;
                default:
                    return kErrCodecBadColorSpace;
            }
        case FourCC("YCCA"):
            if (cls == SamplingClass::C420Alpha) {
                if (dest == 32) {
                    // This converter depends on the tables that tab announces; without them the
                    // request ends as a memory failure and does not fall back to another routine.
                    if (!tab) return kErrMemFull;
                    *out = Direct(YCbCrA4114To32ARGBTabAB, 1, Shape::S420);
                    return kErrNone;
                }
                if (dest == FourCC("AYCC")) {
                    *out = Direct(YCbCrA4114To32AYCbCrTabB, 1, Shape::S420);
                    return kErrNone;
                }
                return kErrCodecBadColorSpace;
            }
            // Every other sampling, 4:2:2 with alpha included, takes the upsampling path.
            if (dest == FourCC("AYCC")) {
                *out = Wrapped(YCbCrATo32AYCbCrTabB, 1, 4);
                return kErrNone;
            }
            return kErrCodecBadColorSpace;
        case FourCC("RGBA"):
            if (dest != 32) return kErrParam;
            *out = Wrapped(YCbCrATo32AYCbCrTabB, 1, 4);
            return kErrNone;
        case FourCC("ycck"):
            if (dest != FourCC("cmyk")) return kErrParam;
            if (!tab) return kErrMemFull;
            *out = Wrapped(YCbCrKto32CMYK, 1, 4);
            return kErrNone;
        case kJPEGColourCMYK:
            if (dest != FourCC("cmyk")) return kErrParam;
            *out = Wrapped(CMYKto32CMYK, 1, 4);
            return kErrNone;
        case FourCC("16GA"):
            if (dest != 32) return kErrParam;
            *out = Wrapped(GrayATo32ARGBTabB, 1, 4);
            return kErrNone;
        case kJPEGColourRGB24:
            if (dest != 32) return kErrParam;
            *out = Wrapped(RGBTo32ARGBTabB, 1, 4);
            return kErrNone;
        default:
            return kErrCodecBadColorSpace;
    }
}

}  // namespace

int DestinationBytesPerPixel(OSType d) {
    switch (d) {
        case 32:
        case FourCC("AYCC"):
        case FourCC("cmyk"):
        case FourCC("r408"):
        case FourCC("v408"):
            return 4;
        case 16:
        case FourCC("2vuy"):
        case FourCC("yuvs"):
        case FourCC("yuvu"):
            return 2;
        // The grey depths 8 and 40 end here, and so does any type not listed above.
        default:
            return 1;
    }
}

VYStatus GetConversionRoutine(JPEGDGlobals* g, JPEGConverterProc* converter, ConversionTables* conversionTables,
                           UInt8* destinationBase, SInt32 rowBytes, int componentCount, const UInt8* sampling,
                           OSType colourSpace, OSType destination, UInt32 tableFlag, Fixed scale) {
    *converter = DoNothing;
    // With no colour space given, the component count decides. Two components have no default and
    // are refused.
    if (colourSpace == 0) {
        switch (componentCount) {
            case 1:
                colourSpace = FourCC("8Gry");
                break;
            case 3:
                colourSpace = FourCC("YCC ");
                break;
            case 4:
                colourSpace = FourCC("ycck");
                break;
            default:
                return kErrCodecBadColorSpace;
        }
    }
    // The bounded count keeps Classify and the copy of the factors inside the sampling array.
    const int count = componentCount < 0                    ? 0
                      : componentCount > kJPEGMaxComponents ? kJPEGMaxComponents
                                                            : componentCount;
    Pick pick;
    // The low byte of tableFlag alone is tested, and the scale must be exactly 2 in 16.16.
    const VYStatus err = Choose(colourSpace, Classify(count, sampling), destination, (tableFlag & 0xFF) != 0,
                             scale == 0x20000, &pick);
    // Nothing in the globals has changed yet, so a failure leaves the earlier selection in force
    // there, while *converter is DoNothing.
    if (err != kErrNone) return err;

    ConversionTables& t = g->conversionTables;
    JPEGConverterProc installed = pick.member;
    // In an MCU shaped 0x11 the one position is the whole MCU, so the converter can be installed
    // without the wrapper.
    const bool wrap = pick.wrapped && g->mcuShape != 0x11;
    int wide = 8, high = 8;  // pixels one call writes, before doubling
    if (wrap) {
        installed = UpsampleThenContinue;
        t.innerConverter = pick.member;
        t.componentCount = static_cast<SInt16>(count);
        t.mcuSampling = g->mcuShape;
        t.bytesPerPixel = static_cast<SInt16>(pick.bytesPerPixel);
        for (int i = 0; i < kJPEGMaxComponents; ++i)
            t.sampling[i] = i < count ? sampling[i] : 0;
        // A shape of 0x21 gives 16 pixels across and 8 down.
        wide = 8 * ((g->mcuShape >> 4) & 15);
        high = 8 * (g->mcuShape & 15);
    } else if (pick.shape == Shape::S420) {
        wide = high = 16;
    } else if (pick.shape == Shape::S422) {
        wide = 16;
    }
    const int twice = pick.twice ? 2 : 1;
    // These are the sizes after doubling. A 4:2:0 image doubled into 16-bit pixels gives 32 rows
    // of 16 * 2 * 2 = 64 bytes.
    g->mcuOutputRows = static_cast<SInt16>(high * twice);
    g->mcuOutputBytesWide = static_cast<SInt16>(wide * twice * DestinationBytesPerPixel(destination));

    const JPEGDecodeKernels& plain = JPEGDecodeKernelFamily().variants()[0].table;
    // Converters that read the 4:2:0 layout need the inverse DCT that produces it, so the two are
    // picked together. This choice holds unless the vector unit's kernels replace it below.
    g->idctRoutine = pick.layout420 ? plain.idct : plain.idctFlex;
    // This has to come before the vector step, because AccelerateConversionRoutine reads the gamma
    // ratio stored here.
    UpdatePinAndGammaTables(g, pick.kind);
    if (g->processorFeatures & kJPEGVectorUnitFlag) {
        const JPEGDecodeKernels& k = JPEGKernelsFor(g->processorFeatures);
        g->idctRoutine = pick.layout420 ? k.idct : k.idctFlex;
        if (wrap) {
            // Behind the wrapper the inner converter does the pixel work, so that is the one to
            // accelerate; the wrapper stays installed.
            t.innerConverter = AccelerateConversionRoutine(g, t.innerConverter, destinationBase, rowBytes);
        } else {
            installed = AccelerateConversionRoutine(g, installed, destinationBase, rowBytes);
        }
    }
    g->converter = installed;
    // The copy is taken last so that it includes the inner converter and the vector routine. It is
    // skipped when the caller passed the instance's own tables.
    if (conversionTables != &t) *conversionTables = t;
    *converter = installed;
    return kErrNone;
}
