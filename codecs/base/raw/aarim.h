// The high-quality resampling path: a separable Lanczos (a = 2) filter, widened by 1/scale when reducing,
// with 16-bit coefficients (16384 = 1.0). Each source line is filtered horizontally once into a 32-bit
// ARGB intermediate line; a window of those lines is filtered vertically into each destination line.
#pragma once

#include <cstdint>

#include "codecs/base/raw/band_record.h"
#include "codecs/base/raw/mask_clipper.h"
#include "host/interfaces/imagecodec_types.h"

namespace raw {

// Pixel kinds: 0 32-bit ARGB, 1 24-bit RGB, 2 16-bit 555, 3 8-bit grey (0 white, 255 black).
int FEAarimGetPixelKind(uint32_t pixelFormat);

// Kinds word: bits 0-1 horizontal edge mode, 2-3 vertical edge mode, 4-7 destination kind, 8-11 source kind.
constexpr uint32_t AarimKinds(int srcKind, int dstKind, int hEdge = 0, int vEdge = 0) {
    return static_cast<uint32_t>(srcKind) << 8 | static_cast<uint32_t>(dstKind) << 4 |
           static_cast<uint32_t>(vEdge) << 2 | static_cast<uint32_t>(hEdge);
}

// One filter entry, 2 * taps + 6 bytes: first (high 16 bits, then low 16 bits), count, taps coefficients.
inline int32_t AarimEntryFirst(const int16_t* e) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(e[0])) << 16 |
                                static_cast<uint16_t>(e[1]));
}
inline int32_t AarimEntryCount(const int16_t* e) {
    return static_cast<uint16_t>(e[2]);
}
inline const int16_t* AarimEntryCoefficients(const int16_t* e) {
    return e + 3;
}
inline int32_t AarimEntryShorts(int32_t taps) {
    return taps + 3;
}

// Taps per entry for a scale: ceil(4 / scale) when reducing, else 4.
int32_t AarimTaps(double scale);

// Per-axis scale and phase of a matrix of scale and translation, with the scale adjusted so that the first
// and last source samples land on the first and last destination pixels. scale and phase (x, y) may be null.
void AarimVYMatrixToScaleAndPhase(const MatrixRecord* matrix, int32_t srcWidth, int32_t srcHeight,
                                  int32_t dstWidth, int32_t dstHeight, double* scale, double* phase);

// Fills count entries for outputs whose source positions are x0 + i / scale; weights is room for taps
// doubles.
void MakeFixed16FilterBank(double x0, double scale, int32_t taps, int32_t count, double* weights,
                           int16_t* bank);
void RescaleFilter(int16_t* coefficients, int32_t count);
// Edge modes: 0 and 2 drop the taps outside the source and renormalise, 1 folds them onto the edge pixel,
// 3 leaves them; then zero taps are trimmed from both ends of every entry.
void ApplyBoundaryConditions(int mode, int16_t* bank, int32_t taps, int32_t count, int32_t sourceLength,
                             bool vertical);

// Line getters: the source line's address (null when it cannot be had, which stops the resampling) and the
// address a destination line is written to (called once more with kAarimFinalLine after the last line).
inline constexpr int32_t kAarimFinalLine = static_cast<int32_t>(0x80000000u);
using AarimLineProc = uint8_t* (*)(void* refCon, int32_t line);

// Scales one band. With no source line procedure, *memorySize receives the bytes the scaling needs.
// Otherwise memory is a block of that size. Returns 0, kErrParam for sizes or scales it cannot take, or
// kErrCodecAborted when the source line procedure fails.
VYStatus FEAarimBandPhase(AarimLineProc srcLineProc, int32_t srcWidth, int32_t srcHeight,
                       AarimLineProc dstLineProc, int32_t dstWidth, int32_t dstHeight, double scaleX,
                       double phaseX, double scaleY, double phaseY, uint32_t kinds, void* memory,
                       int64_t* memorySize, void* refCon);
// Scale (dst - 1) / (src - 1) on each axis, phases 0.
VYStatus FEAarimBand(AarimLineProc srcLineProc, int32_t srcWidth, int32_t srcHeight, AarimLineProc dstLineProc,
                  int32_t dstWidth, int32_t dstHeight, uint32_t kinds, void* memory, int64_t* memorySize,
                  void* refCon);
// Between two pixel buffers; with no source base only reports the size. Works bottom-up when the two bases
// are equal and the image grows vertically, so that it can scale in place.
VYStatus FEAarim(uint8_t* srcBase, int32_t srcRowBytes, int32_t srcWidth, int32_t srcHeight, uint8_t* dstBase,
              int32_t dstRowBytes, int32_t dstWidth, int32_t dstHeight, uint32_t kinds, void* memory,
              int64_t* memorySize);
// From the whole bounds of one pixel map to another, kinds from their pixel formats and the low 4 bits of
// edgeModes; the memory is allocated and freed here. Returns the allocation's status.
VYStatus FEAarimGW(const PixMap* src, const PixMap* dst, uint32_t edgeModes);

// The record the raw codec's line getters read.
struct AarimContext {
    uint8_t* srcAddr;
    int32_t srcRowBytes;
    uint8_t* dstAddr;  // the clip rectangle's top-left pixel
    int32_t dstRowBytes;
    int32_t clipWidth;
    int32_t clipHeight;
    const RawMaskBits* mask;  // null without a mask
    int32_t maskBitPhase;
    uint8_t* clipBuffer;
    FEClipScanlineProc clipProc;
    int32_t pendingLine;  // kAarimFinalLine for none
    const ICMDataProcRecord* dataProc;
    const ICMProgressProcRecord* progressProc;
    int32_t srcWidth;
    int32_t srcLineLimit;
    int32_t linesPerLoad;
    int32_t nextSrcLine;
    int32_t lineOffset;
    VYStatus loadStatus;  // the data-loading procedure's failure, 0 while it succeeds
};

uint8_t* AarimGetSrcLine(void* context, int32_t line);
uint8_t* AarimGetDstLine(void* context, int32_t line);
uint8_t* AarimGetClipDstLine(void* context, int32_t line);

// Bytes of memory the resampling path needs for a scaling, in 64 bits (beyond the allocation cap when the
// sizes are absurd; never wrapped).
int64_t AarimMemoryNeeds(uint32_t srcFormat, int32_t srcWidth, int32_t srcHeight, uint32_t dstFormat,
                         int32_t dstWidth, int32_t dstHeight, const MatrixRecord* matrix);

// Draws the band into its clip rectangle; kErrCodecAborted when the data-loading procedure fails.
VYStatus AarimRawCodec(RawBandRecord* record);

}  // namespace raw
