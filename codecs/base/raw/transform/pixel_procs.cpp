/*
 * Supplies the routines that write one destination pixel from a source position, and picks the one
 * that suits a pair of formats and an operation word. Templates fix depth, filter and operation at
 * compile time, and their instantiations fill constant tables laid out so that an entry can be
 * found by arithmetic. GetFEXSetPixelProc adjusts the requested quality and operation to what the
 * tables hold, then stores the procedure and a matching coordinate bias in the span parameters.
 * Those same parameters are handed to the procedure for each pixel, so the key colour, start
 * position and conversion table travel through them. FEXSetPixelProcName searches the same tables
 * in reverse, from procedure to name.
 */
#include "codecs/base/raw/transform/pixel_procs.h"

#include <cstring>

#include "codecs/base/raw/transform/pixel_ops.h"

namespace raw {

namespace {

using fx::Dst;
using fx::Op;
using fx::Smp;
using fx::Src;

// The layout a procedure combines in: 32 bits for 32-bit sources and destinations; otherwise the
// source's own depth (a 24-bit source dithers to 5-5-5 from its bytes), 16 bits from an indexed source
// into a 16-bit destination, 24 into a 24-bit one.
template <Src S, Dst D, Op O>
constexpr int CombiningLayout() {
    // Tested first, so 32 bits wins over the rules below: a 32-bit source dithered into a 16-bit
    // destination combines in 32, not 24.
    if (S == Src::k32 || D == Dst::k32) return 32;
    if (D == Dst::k24) return 24;
    // Within the tables, the 24 here is reached only by the 24-bit source of the direct dither
    // entry, because the other 16-bit dithers have 32-bit sources.
    if (D == Dst::k16) return O == Op::kDither ? 24 : 16;
    return S == Src::k24 ? 24 : 16;
}

// Key test, position, sample and store run in that order. Every choice is a template argument, so
// an instantiation carries no run-time tests of format, filter or operation.
template <Src S, Dst D, Smp Q, Op O>
void FEXPixel(const uint8_t* s, uint8_t* d, QXSpanParams* p) {
    // The key is judged on the source before any filtering, and a match returns with the
    // destination pixel untouched. Testing after the sample would compare a blended colour that
    // may no longer equal the key.
    if constexpr (O == Op::kChromaKey) {
        if (fx::Keyed<S>(s, p)) return;
    }
    // Sample produces its colour in layout F and Put reads it in the same F. The two must be given
    // the same value, or the channels would be taken from the wrong bits.
    constexpr int F = CombiningLayout<S, D, O>();
    // Nearest sampling skips the position calculation and passes the zeroed value; bilinear and
    // bicubic both derive it from uStart and vStart.
    fx::Pos q{};
    if constexpr (Q != Smp::kNearest) q = fx::Position(p, p->uStart, p->vStart);
    const uint32_t c = fx::Sample<S, F, Q>(s, p, q);
    // Only the nearest 32-bit key into an indexed destination dithers; the other keys and copies take
    // the entry's first byte.
    constexpr bool kDitherKey = S == Src::k32 && D == Dst::k8C && O == Op::kChromaKey && Q == Smp::kNearest;
    fx::Put<D, F, O, kDitherKey>(d, c, p);
}

// Plain copies of 4, 3, 2 or 1 bytes.
template <int kBytes>
void FEXCopyBytes(const uint8_t* s, uint8_t* d, QXSpanParams*) {
    // memcpy puts no alignment demand on either pointer, which matters for 3-byte pixels, but the
    // two pixels must not overlap. The parameters are ignored, so neither key nor colour settings
    // affect these copies.
    std::memcpy(d, s, kBytes);
}

// 8-bit to 8-bit: the byte itself, or the first byte of its conversion table entry.
template <bool kKey, bool kThroughTable>
void FEXPixel8to8(const uint8_t* s, uint8_t* d, QXSpanParams* p) {
    // The key is compared with the raw source byte, before any table conversion, and only the low
    // byte of opColor counts: 0x1203 keys out byte 0x03. A match leaves the destination as it was.
    if constexpr (kKey) {
        if (s[0] == (p->opColor & 0xFF)) return;
    }
    // Table entries are 4 bytes apart, so source byte 5 reads offset 20. There is no null check
    // here: the selector picks this variant only while convTable is set, so the table must stay in
    // place until the span is done.
    if constexpr (kThroughTable) {
        *d = p->convTable[4 * static_cast<size_t>(s[0])];
    } else {
        *d = s[0];
    }
}

}  // namespace

// Builds one entry whose name string and procedure come from the same line. The name is only a
// label; the behaviour is decided by the four template arguments.
#define FEXP(name, S, D, Q, O)                            \
    FEXPixelEntry {                                       \
#name, &FEXPixel < Src::S, Dst::D, Smp::Q, Op::O> \
    }

// Indexed by ((srcBytes - 1) * 2 + q) * 4 + op, so the order of rows is part of the contract. A
// 24-bit source with bilinear filtering and op 2 gives (2 * 2 + 1) * 4 + 2 = 22, the bilinear
// blend.
const FEXPixelEntry ptBilinXto32[24] = {
    FEXP(FEXCopyPixel8C32ARGB, k8, k32, kNearest, kCopy),
    FEXP(FEXChromaKeyPixel8C32ARGB, k8, k32, kNearest, kChromaKey),
    FEXP(FEXBlendPixel8C32ARGB, k8, k32, kNearest, kBlend),
    FEXP(FEXAccumulatePixel8C32ARGB, k8, k32, kNearest, kAccumulate),
    FEXP(FEXBilinearCopyPixel8C32ARGB, k8, k32, kBilinear, kCopy),
    FEXP(FEXBilinearChromaKeyPixel8C32ARGB, k8, k32, kBilinear, kChromaKey),
    FEXP(FEXBilinearBlendPixel8C32ARGB, k8, k32, kBilinear, kBlend),
    FEXP(FEXBilinearAccumulatePixel8C32ARGB, k8, k32, kBilinear, kAccumulate),
    FEXP(FEXCopyPixel555S32ARGB, k16, k32, kNearest, kCopy),
    FEXP(FEXChromaKeyPixel555S32ARGB, k16, k32, kNearest, kChromaKey),
    FEXP(FEXBlendPixel555S32ARGB, k16, k32, kNearest, kBlend),
    FEXP(FEXAccumulatePixel555S32ARGB, k16, k32, kNearest, kAccumulate),
    FEXP(FEXBilinearCopyPixel555S32ARGB, k16, k32, kBilinear, kCopy),
    FEXP(FEXBilinearChromaKeyPixel555S32ARGB, k16, k32, kBilinear, kChromaKey),
    FEXP(FEXBilinearBlendPixel555S32ARGB, k16, k32, kBilinear, kBlend),
    FEXP(FEXBilinearAccumulatePixel555S32ARGB, k16, k32, kBilinear, kAccumulate),
    FEXP(FEXCopyPixel24RGB32ARGB, k24, k32, kNearest, kCopy),
    FEXP(FEXChromaKeyPixel24RGB32ARGB, k24, k32, kNearest, kChromaKey),
    FEXP(FEXBlendPixel24RGB32ARGB, k24, k32, kNearest, kBlend),
    FEXP(FEXAccumulatePixel24RGB32ARGB, k24, k32, kNearest, kAccumulate),
    FEXP(FEXBilinearCopyPixel24RGB32ARGB, k24, k32, kBilinear, kCopy),
    FEXP(FEXBilinearChromaKeyPixel24RGB32ARGB, k24, k32, kBilinear, kChromaKey),
    FEXP(FEXBilinearBlendPixel24RGB32ARGB, k24, k32, kBilinear, kBlend),
    FEXP(FEXBilinearAccumulatePixel24RGB32ARGB, k24, k32, kBilinear, kAccumulate),
};

// Two rows of eight operations, nearest then bilinear, indexed by q * 8 + op. The nearest copy
// needs no change of layout, so it is a plain 4-byte copy.
const FEXPixelEntry ptBilin32to32[16] = {
    FEXPixelEntry{"FEXCopyPixel32XYZW32XYZW", &FEXCopyBytes<4>},
    FEXP(FEXChromaKeyPixel32AXYZ32AXYZ, k32, k32, kNearest, kChromaKey),
    FEXP(FEXBlendPixel32AXYZ32AXYZ, k32, k32, kNearest, kBlend),
    FEXP(FEXAccumulatePixel32AXYZ32AXYZ, k32, k32, kNearest, kAccumulate),
    FEXP(FEXOverPixel32AXYZ32AXYZ, k32, k32, kNearest, kOver),
    FEXP(FEXPreBlackOverPixel32AXYZ32AXYZ, k32, k32, kNearest, kPreBlackOver),
    FEXP(FEXPreWhiteOverPixel32AXYZ32AXYZ, k32, k32, kNearest, kPreWhiteOver),
    FEXP(FEXTintOverPixel32AXYZ32AXYZ, k32, k32, kNearest, kTintOver),
    FEXP(FEXBilinearCopyPixel32AXYZ32AXYZ, k32, k32, kBilinear, kCopy),
    FEXP(FEXBilinearChromaKeyPixel32AXYZ32AXYZ, k32, k32, kBilinear, kChromaKey),
    FEXP(FEXBilinearBlendPixel32AXYZ32AXYZ, k32, k32, kBilinear, kBlend),
    FEXP(FEXBilinearAccumulatePixel32AXYZ32AXYZ, k32, k32, kBilinear, kAccumulate),
    FEXP(FEXBilinearOverPixel32AXYZ32AXYZ, k32, k32, kBilinear, kOver),
    FEXP(FEXBilinearPreBlackOverPixel32AXYZ32AXYZ, k32, k32, kBilinear, kPreBlackOver),
    FEXP(FEXBilinearPreWhiteOverPixel32AXYZ32AXYZ, k32, k32, kBilinear, kPreWhiteOver),
    FEXP(FEXBilinearTintOverPixel32AXYZ32AXYZ, k32, k32, kBilinear, kTintOver),
};

// Indexed by (srcBytes - 1) * 6 + q * 3 + op, with three operations to a row. A 16-bit source,
// bilinear, with op 1 gives 6 + 3 + 1 = 10, the bilinear key.
const FEXPixelEntry ptBilinXto24[18] = {
    FEXP(FEXCopyPixel8C24RGB, k8, k24, kNearest, kCopy),
    FEXP(FEXChromaKeyPixel8C24RGB, k8, k24, kNearest, kChromaKey),
    FEXP(FEXBlendPixel8C24RGB, k8, k24, kNearest, kBlend),
    FEXP(FEXBilinearCopyPixel8C24RGB, k8, k24, kBilinear, kCopy),
    FEXP(FEXBilinearChromaKeyPixel8C24RGB, k8, k24, kBilinear, kChromaKey),
    FEXP(FEXBilinearBlendPixel8C24RGB, k8, k24, kBilinear, kBlend),
    FEXP(FEXCopyPixel555S24RGB, k16, k24, kNearest, kCopy),
    FEXP(FEXChromaKeyPixel555S24RGB, k16, k24, kNearest, kChromaKey),
    FEXP(FEXBlendPixel555S24RGB, k16, k24, kNearest, kBlend),
    FEXP(FEXBilinearCopyPixel555S24RGB, k16, k24, kBilinear, kCopy),
    FEXP(FEXBilinearChromaKeyPixel555S24RGB, k16, k24, kBilinear, kChromaKey),
    FEXP(FEXBilinearBlendPixel555S24RGB, k16, k24, kBilinear, kBlend),
    FEXPixelEntry{"FEXCopyPixel24XYZ24XYZ", &FEXCopyBytes<3>},
    FEXP(FEXChromaKeyPixel24XYZ24XYZ, k24, k24, kNearest, kChromaKey),
    FEXP(FEXBlendPixel24XYZ24XYZ, k24, k24, kNearest, kBlend),
    FEXP(FEXBilinearCopyPixel24XYZ24XYZ, k24, k24, kBilinear, kCopy),
    FEXP(FEXBilinearChromaKeyPixel24XYZ24XYZ, k24, k24, kBilinear, kChromaKey),
    FEXP(FEXBilinearBlendPixel24XYZ24XYZ, k24, k24, kBilinear, kBlend),
};

// The fourth place of each row repeats the copy, so an accumulate request into 24 bits becomes a
// copy without a special case in the selector. The repeat must stay, or the later operations would
// shift by one.
const FEXPixelEntry ptBilin32to24[16] = {
    FEXP(FEXCopyPixel32ARGB24RGB, k32, k24, kNearest, kCopy),
    FEXP(FEXChromaKeyPixel32ARGB24RGB, k32, k24, kNearest, kChromaKey),
    FEXP(FEXBlendPixel32ARGB24RGB, k32, k24, kNearest, kBlend),
    FEXP(FEXCopyPixel32ARGB24RGB, k32, k24, kNearest, kCopy),
    FEXP(FEXOverPixel32ARGB24RGB, k32, k24, kNearest, kOver),
    FEXP(FEXPreBlackOverPixel32ARGB24RGB, k32, k24, kNearest, kPreBlackOver),
    FEXP(FEXPreWhiteOverPixel32ARGB24RGB, k32, k24, kNearest, kPreWhiteOver),
    FEXP(FEXTintOverPixel32ARGB24RGB, k32, k24, kNearest, kTintOver),
    FEXP(FEXBilinearCopyPixel32ARGB24RGB, k32, k24, kBilinear, kCopy),
    FEXP(FEXBilinearChromaKeyPixel32ARGB24RGB, k32, k24, kBilinear, kChromaKey),
    FEXP(FEXBilinearBlendPixel32ARGB24RGB, k32, k24, kBilinear, kBlend),
    FEXP(FEXBilinearCopyPixel32ARGB24RGB, k32, k24, kBilinear, kCopy),
    FEXP(FEXBilinearOverPixel32ARGB24RGB, k32, k24, kBilinear, kOver),
    FEXP(FEXBilinearPreBlackOverPixel32ARGB24RGB, k32, k24, kBilinear, kPreBlackOver),
    FEXP(FEXBilinearPreWhiteOverPixel32ARGB24RGB, k32, k24, kBilinear, kPreWhiteOver),
    FEXP(FEXBilinearTintOverPixel32ARGB24RGB, k32, k24, kBilinear, kTintOver),
};

// Same index formula as the 24-bit destination table. Here the plain byte copy sits at 6, where
// source and destination are both 16-bit.
const FEXPixelEntry ptBilinXto16[18] = {
    FEXP(FEXCopyPixel8C555S, k8, k16, kNearest, kCopy),
    FEXP(FEXChromaKeyPixel8C555S, k8, k16, kNearest, kChromaKey),
    FEXP(FEXBlendPixel8C555S, k8, k16, kNearest, kBlend),
    FEXP(FEXBilinearCopyPixel8C555S, k8, k16, kBilinear, kCopy),
    FEXP(FEXBilinearChromaKeyPixel8C555S, k8, k16, kBilinear, kChromaKey),
    FEXP(FEXBilinearBlendPixel8C555S, k8, k16, kBilinear, kBlend),
    FEXPixelEntry{"FEXCopyPixel16S16S", &FEXCopyBytes<2>},
    FEXP(FEXChromaKeyPixel555S555S, k16, k16, kNearest, kChromaKey),
    FEXP(FEXBlendPixel555S555S, k16, k16, kNearest, kBlend),
    FEXP(FEXBilinearCopyPixel555S555S, k16, k16, kBilinear, kCopy),
    FEXP(FEXBilinearChromaKeyPixel555S555S, k16, k16, kBilinear, kChromaKey),
    FEXP(FEXBilinearBlendPixel555S555S, k16, k16, kBilinear, kBlend),
    FEXP(FEXCopyPixel24RGB555S, k24, k16, kNearest, kCopy),
    FEXP(FEXChromaKeyPixel24RGB555S, k24, k16, kNearest, kChromaKey),
    FEXP(FEXBlendPixel24RGB555S, k24, k16, kNearest, kBlend),
    FEXP(FEXBilinearCopyPixel24RGB555S, k24, k16, kBilinear, kCopy),
    FEXP(FEXBilinearChromaKeyPixel24RGB555S, k24, k16, kBilinear, kChromaKey),
    FEXP(FEXBilinearBlendPixel24RGB555S, k24, k16, kBilinear, kBlend),
};

// The fourth place of each row holds the dither, and the selector sends a dithered copy there by
// using the accumulate number. With bilinear filtering that is 1 * 8 + 3 = 11.
const FEXPixelEntry ptBilin32to16[16] = {
    FEXP(FEXCopyPixel32ARGB555S, k32, k16, kNearest, kCopy),
    FEXP(FEXChromaKeyPixel32ARGB555S, k32, k16, kNearest, kChromaKey),
    FEXP(FEXBlendPixel32ARGB555S, k32, k16, kNearest, kBlend),
    FEXP(FEXDitherPixel32ARGB555S, k32, k16, kNearest, kDither),
    FEXP(FEXOverPixel32ARGB555S, k32, k16, kNearest, kOver),
    FEXP(FEXPreBlackOverPixel32ARGB555S, k32, k16, kNearest, kPreBlackOver),
    FEXP(FEXPreWhiteOverPixel32ARGB555S, k32, k16, kNearest, kPreWhiteOver),
    FEXP(FEXTintOverPixel32ARGB555S, k32, k16, kNearest, kTintOver),
    FEXP(FEXBilinearCopyPixel32ARGB555S, k32, k16, kBilinear, kCopy),
    FEXP(FEXBilinearChromaKeyPixel32ARGB555S, k32, k16, kBilinear, kChromaKey),
    FEXP(FEXBilinearBlendPixel32ARGB555S, k32, k16, kBilinear, kBlend),
    FEXP(FEXBilinearDitherPixel32ARGB555S, k32, k16, kBilinear, kDither),
    FEXP(FEXBilinearOverPixel32ARGB555S, k32, k16, kBilinear, kOver),
    FEXP(FEXBilinearPreBlackOverPixel32ARGB555S, k32, k16, kBilinear, kPreBlackOver),
    FEXP(FEXBilinearPreWhiteOverPixel32ARGB555S, k32, k16, kBilinear, kPreWhiteOver),
    FEXP(FEXBilinearTintOverPixel32ARGB555S, k32, k16, kBilinear, kTintOver),
};

// Sixteen entries for one 8-bit destination, nearest then bilinear. Third fills the fourth place
// of both rows, naming the entry and choosing its operation. The name parts are pasted here before
// FEXP turns the result into a string, so the string shows the joined name.
#define FEX32TO8(D, Name, Third)                                                          \
    FEXP(FEXCopyPixel32ARGB##Name, k32, D, kNearest, kCopy),                              \
        FEXP(FEXChromaKeyPixel32ARGB##Name, k32, D, kNearest, kChromaKey),                \
        FEXP(FEXBlendPixel32ARGB##Name, k32, D, kNearest, kBlend),                        \
        FEXP(FEX##Third##Pixel32ARGB##Name, k32, D, kNearest, k##Third),                  \
        FEXP(FEXOverPixel32ARGB##Name, k32, D, kNearest, kOver),                          \
        FEXP(FEXPreBlackOverPixel32ARGB##Name, k32, D, kNearest, kPreBlackOver),          \
        FEXP(FEXPreWhiteOverPixel32ARGB##Name, k32, D, kNearest, kPreWhiteOver),          \
        FEXP(FEXTintOverPixel32ARGB##Name, k32, D, kNearest, kTintOver),                  \
        FEXP(FEXBilinearCopyPixel32ARGB##Name, k32, D, kBilinear, kCopy),                 \
        FEXP(FEXBilinearChromaKeyPixel32ARGB##Name, k32, D, kBilinear, kChromaKey),       \
        FEXP(FEXBilinearBlendPixel32ARGB##Name, k32, D, kBilinear, kBlend),               \
        FEXP(FEXBilinear##Third##Pixel32ARGB##Name, k32, D, kBilinear, k##Third),         \
        FEXP(FEXBilinearOverPixel32ARGB##Name, k32, D, kBilinear, kOver),                 \
        FEXP(FEXBilinearPreBlackOverPixel32ARGB##Name, k32, D, kBilinear, kPreBlackOver), \
        FEXP(FEXBilinearPreWhiteOverPixel32ARGB##Name, k32, D, kBilinear, kPreWhiteOver), \
        FEXP(FEXBilinearTintOverPixel32ARGB##Name, k32, D, kBilinear, kTintOver)

// Grey comes first and indexed second, matching dstCode 0 and 1 in the selector. A dithered
// bilinear copy into kFXFormat8 gives (1 * 2 + 1) * 8 + 3 = 27.
const FEXPixelEntry ptBilin32to8[32] = {
    FEX32TO8(k8G, 8G, Copy),
    FEX32TO8(k8C, 8C, Dither),
};

// Four operations of a 16- or 24-bit source into an 8-bit destination, nearest then bilinear; the last
// column is the copy into grey and the dither into indexed destinations.
#define FEX2416TO8(S, SName, D, Name, Third)                                       \
    FEXP(FEXCopyPixel##SName##Name, S, D, kNearest, kCopy),                        \
        FEXP(FEXChromaKeyPixel##SName##Name, S, D, kNearest, kChromaKey),          \
        FEXP(FEXBlendPixel##SName##Name, S, D, kNearest, kBlend),                  \
        FEXP(FEX##Third##Pixel##SName##Name, S, D, kNearest, k##Third),            \
        FEXP(FEXBilinearCopyPixel##SName##Name, S, D, kBilinear, kCopy),           \
        FEXP(FEXBilinearChromaKeyPixel##SName##Name, S, D, kBilinear, kChromaKey), \
        FEXP(FEXBilinearBlendPixel##SName##Name, S, D, kBilinear, kBlend),         \
        FEXP(FEXBilinear##Third##Pixel##SName##Name, S, D, kBilinear, k##Third)

// Blocks of eight run by source depth, then grey before indexed. Source depth starts at 2 bytes,
// which is why the selector's index subtracts 32.
const FEXPixelEntry ptBilin2416to8[48] = {
    FEX2416TO8(k16, 555S, k8G, 8G, Copy),   FEX2416TO8(k16, 555S, k8C, 8C, Dither),
    FEX2416TO8(k24, 24RGB, k8G, 8G, Copy),  FEX2416TO8(k24, 24RGB, k8C, 8C, Dither),
    FEX2416TO8(k32, 32ARGB, k8G, 8G, Copy), FEX2416TO8(k32, 32ARGB, k8C, 8C, Dither),
};

// Procedures that do not fit the quality-by-operation grids. The DirectProc enumerators index this
// array, so both must keep the same order. Bicubic filtering is offered only here, for copies from
// 32-bit sources.
const FEXPixelEntry kFEXDirectPixelProcs[8] = {
    FEXP(FEXBicubicCopyPixel32ARGB555S, k32, k16, kBicubic, kCopy),
    FEXP(FEXBicubicCopyPixel32ARGB24RGB, k32, k24, kBicubic, kCopy),
    FEXP(FEXBicubicCopyPixel32AXYZ32AXYZ, k32, k32, kBicubic, kCopy),
    FEXP(FEXDitherPixel24RGB555S, k24, k16, kNearest, kDither),
    FEXPixelEntry{"FEXCopyPixel8S8", &FEXPixel8to8<false, false>},
    FEXPixelEntry{"FEXChromaKeyPixel8S8", &FEXPixel8to8<true, false>},
    FEXPixelEntry{"FEXCopyPixel8D8", &FEXPixel8to8<false, true>},
    FEXPixelEntry{"FEXChromaKeyPixel8D8", &FEXPixel8to8<true, true>},
};

#undef FEX2416TO8
#undef FEX32TO8
#undef FEXP

namespace {

// Positions in kFEXDirectPixelProcs; inserting or moving one means doing the same in that array.
enum DirectProc {
    kBicubic32to16,
    kBicubic32to24,
    kBicubic32to32,
    kDither24to16,
    kCopy8S8,
    kKey8S8,
    kCopy8D8,
    kKey8D8,
};

// Returns bytes per pixel, with 0 marking a format the selector refuses. Two different formats
// share the size 1, so code that must tell them apart has to look at the format itself.
int32_t FormatBytes(uint32_t format) {
    switch (format) {
        case kFXFormat8:
        case kFXFormat40:
            return 1;
        case kFXFormat16:
            return 2;
        case kFXFormat24:
            return 3;
        case kFXFormat32:
            return 4;
        default:
            return 0;
    }
}

}  // namespace

// The parameters must not be null, and convTable must already be set when both formats are 8-bit,
// because it influences the choice. The index arithmetic relies on the operation number being 0 to
// 7.
bool GetFEXSetPixelProc(uint32_t srcFormat, uint32_t dstFormat, uint32_t opWord, QXSpanParams* params) {
    // Cleared first, so a refused format leaves a null procedure rather than one from an earlier
    // call. coordBias is not touched in that case.
    params->setPixelProc = nullptr;
    const int32_t srcBytes = FormatBytes(srcFormat);
    const int32_t dstBytes = FormatBytes(dstFormat);
    if (srcBytes == 0 || dstBytes == 0) return false;
    uint32_t q = FXOpWordQuality(opWord);
    uint32_t op = FXOpWordOperation(opWord);
    const bool dither = FXOpWordDithers(opWord);
    // Quality 2 and above means bicubic for a 32-bit source and drops to bilinear for the rest, so
    // the tables with two filter rows are not overrun.
    if (q >= 2) q = srcBytes == 4 ? 2 : 1;
    const FEXPixelEntry* entry = nullptr;
    if (dstBytes == 2) {
        if (srcBytes == 4) {
            // Checked before the dither flag, so a bicubic copy ignores a request to dither.
            if (q == 2 && op == kFXOpCopy) {
                entry = &kFEXDirectPixelProcs[kBicubic32to16];
            } else {
                // Operations other than copy have no bicubic version and use bilinear. Leaving q
                // at 2 would index from 16 on, past the end of the table.
                if (q == 2) q = 1;
                // The accumulate number is borrowed as the position of the dither entry; no
                // accumulation takes place.
                if (op == kFXOpCopy && dither) op = kFXOpAccumulate;
                entry = &ptBilin32to16[q * 8 + op];
            }
        } else {
            // Rows for these sources hold three operations, so anything beyond blend becomes a
            // copy. This comes before the dither test, which means such a request can also end up
            // dithered.
            if (op > kFXOpBlend) op = kFXOpCopy;
            // Only a 24-bit source has a dither entry here; for 8- and 16-bit sources the flag has
            // no effect. That entry samples nearest, so q is reset to keep the bias below in step
            // with it.
            if (op == kFXOpCopy && dither && srcBytes == 3) {
                q = 0;
                entry = &kFEXDirectPixelProcs[kDither24to16];
            } else {
                entry = &ptBilinXto16[(srcBytes - 1) * 6 + q * 3 + op];
            }
        }
    } else if (dstBytes == 1) {
        // Chooses the indexed half of the tables for kFXFormat8 and the grey half for kFXFormat40.
        const uint32_t dstCode = dstFormat == kFXFormat8 ? 1 : 0;
        if (srcBytes == 4) {
            if (q > 1) q = 1;
            // Accumulate must be turned into copy before the next step, because its place now
            // holds the dither or, for grey, another copy. Without the dither flag it stays a
            // copy; with the flag it returns to place 3.
            if (op == kFXOpAccumulate) op = kFXOpCopy;
            if (op == kFXOpCopy && dither) op = kFXOpAccumulate;
            entry = &ptBilin32to8[(dstCode * 2 + q) * 8 + op];
        } else if (srcBytes > 1) {
            if (op > kFXOpBlend) op = kFXOpCopy;
            if (dither && op == kFXOpCopy) op = kFXOpAccumulate;
            // For a 24-bit source into kFXFormat8, bilinear blend: ((3 * 2 + 1) * 2 + 1) * 4 + 2 -
            // 32 = 30.
            entry = &ptBilin2416to8[((srcBytes * 2 + dstCode) * 2 + q) * 4 + op - 32];
        } else {
            // Byte-to-byte procedures read a single source byte, so filtering is dropped, and any
            // operation other than the key is treated as a copy.
            q = 0;
            // The byte is passed through unchanged when there is no conversion table, or when both
            // sides are kFXFormat40 even if a table is set.
            const bool plain =
                params->convTable == nullptr || (srcFormat == kFXFormat40 && dstFormat == kFXFormat40);
            const bool key = op == kFXOpChromaKey;
            entry = &kFEXDirectPixelProcs[plain ? (key ? kKey8S8 : kCopy8S8) : (key ? kKey8D8 : kCopy8D8)];
        }
    } else if (dstBytes == 3) {
        if (srcBytes == 4) {
            if (q == 2 && op == kFXOpCopy) {
                entry = &kFEXDirectPixelProcs[kBicubic32to24];
            } else {
                // Same fallback as for 16-bit destinations: only the copy has a bicubic form, and
                // the table has two rows.
                if (q == 2) q = 1;
                entry = &ptBilin32to24[q * 8 + op];
            }
        } else {
            if (op > kFXOpBlend) op = kFXOpCopy;
            entry = &ptBilinXto24[(srcBytes - 1) * 6 + q * 3 + op];
        }
    } else {
        if (srcBytes == 4) {
            if (q == 2 && op == kFXOpCopy) {
                entry = &kFEXDirectPixelProcs[kBicubic32to32];
            } else {
                if (q == 2) q = 1;
                entry = &ptBilin32to32[q * 8 + op];
            }
        } else {
            // The 32-bit destination rows hold four operations, so accumulate is kept here, unlike
            // in the branches for narrower destinations.
            if (op > kFXOpAccumulate) op = kFXOpCopy;
            entry = &ptBilinXto32[((srcBytes - 1) * 2 + q) * 4 + op];
        }
    }
    params->setPixelProc = entry->proc;
    // Uses q as adjusted above, not as requested, so the bias fits the filter of the chosen
    // procedure. A bicubic blend from 32 bits, for example, has fallen to q 1 and gets 0x800.
    params->coordBias = q == 0 ? 0x8000 : q == 1 ? 0x800 : 0x200;
    return true;
}

// Scans the tables in order and returns the first entry with the same address. A procedure listed
// more than once therefore reports its first name. The result is null for a null or unlisted
// procedure; otherwise it points to a string literal, which the caller must not free.
const char* FEXSetPixelProcName(FEXSetPixelProc proc) {
    struct Table {
        const FEXPixelEntry* entries;
        size_t count;
    };
    // The counts are written by hand and must equal the array sizes: too small hides entries from
    // the search, too large reads past the end. A new table has to be added here for its names to
    // be found.
    static constexpr Table kTables[] = {
        {ptBilinXto32, 24},  {ptBilin32to32, 16},  {ptBilinXto24, 18},
        {ptBilin32to24, 16}, {ptBilinXto16, 18},   {ptBilin32to16, 16},
        {ptBilin32to8, 32},  {ptBilin2416to8, 48}, {kFEXDirectPixelProcs, 8},
    };
    if (proc == nullptr) return nullptr;
    for (const Table& t : kTables)
        for (size_t i = 0; i < t.count; ++i)
            if (t.entries[i].proc == proc) return t.entries[i].name;
    return nullptr;
}

}  // namespace raw
