// The pixelwise mask clipper: copies a scanline that was drawn into a buffer to the destination, only
// where a 1-bit mask is set. Pixel x (0 <= x < width) of src goes to dst when mask bit bitPhase + x is
// set, bits counted from the most significant bit of maskBytes[0] (bit 7 of a byte is its leftmost
// pixel). Only the mask bytes those bits lie in are read, and only the pixels of the scanline touched.
//
// A mask byte of 0x00 skips its 8 pixels at one test; a run of 0xFF bytes is copied as one block, with
// 8-byte moves once the destination is 8-byte aligned. The moves read the source at the same offsets, so a
// source buffer with the destination's alignment modulo 8 gets aligned moves on both sides.
#pragma once

#include <cstdint>

namespace raw {

// Bytes of a clip buffer for a scanline of width pixels: (width * bytesPerPixel + 31) & ~7, room for the
// scanline and up to 7 bytes of alignment slack, a multiple of 8.
int32_t FEClipScanlinePixelwiseBufferSize(int32_t width, int32_t bytesPerPixel);

// By bytes per pixel: 1, 2, 3, 4. bitPhase is not below 0.
void FEClipScanlinePixelwise8(const uint8_t* src, uint8_t* dst, int32_t width, const uint8_t* maskBytes,
                              int32_t bitPhase);
void FEClipScanlinePixelwise16(const uint8_t* src, uint8_t* dst, int32_t width, const uint8_t* maskBytes,
                               int32_t bitPhase);
void FEClipScanlinePixelwise24(const uint8_t* src, uint8_t* dst, int32_t width, const uint8_t* maskBytes,
                               int32_t bitPhase);
void FEClipScanlinePixelwise32(const uint8_t* src, uint8_t* dst, int32_t width, const uint8_t* maskBytes,
                               int32_t bitPhase);

using FEClipScanlineProc = void (*)(const uint8_t* src, uint8_t* dst, int32_t width, const uint8_t* maskBytes,
                                    int32_t bitPhase);

}  // namespace raw
