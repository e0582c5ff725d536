// The PNG decompressor's chunk loop, the choice of conversion at the first IDAT, and the image decoder that
// turns the inflated IDAT stream into destination rows.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "codecs/image/png/png_decompress_routines.h"
#include "codecs/image/png/png_format.h"
#include "codecs/image/png/png_rows.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/interfaces/datacodec_glue.h"

namespace {

// Takes a PNG stream from signature to IEND and draws its rows into the destination pixel map.
// PNGReadChunks checks each chunk's length, place and CRC, and HandleChunk keeps header, palette,
// key and gamma values in the shared globals. The first IDAT freezes those values into a
// conversion mode, a gamma pass, a work block and the first pass's geometry, so the chunks that
// shape the rows have to come before it. HandleData_IDAT then inflates each piece, cuts the output
// into filtered rows and gives each to FinishRow, which draws it and steps to the next row or
// pass.
constexpr Fixed kOne = 0x00010000;

// Makes n bytes available at the data cursor: through the procedure, or within the data's known end.
VYStatus Need(PNGDecompressorGlobals* g, uint32_t n) {
    // The procedure gets the address of the cursor and may change it, so a pointer taken from
    // g->data before this call must be taken again after it.
    if (g->dataProc) return g->dataProc(&g->data, static_cast<int32_t>(n), g->dataRefCon);
    if (!g->data) return kErrCodecBadData;
    const int64_t used = g->data - g->dataStart;
    // Comparing n with what is left, in 64 bits, keeps a large n from overflowing a sum. With 100
    // bytes of data and 96 used, n = 4 passes and n = 5 is bad data.
    if (used < 0 || used > g->dataSize || int64_t{n} > g->dataSize - used) return kErrCodecBadData;
    return kErrNone;
}

// Reports the finished rows as a Fixed fraction: 120 of 480 rows gives 0x4000. The count is capped
// at the total so the fraction stays within 1.0, and a nonzero answer from the procedure stops the
// decode.
VYStatus Update(PNGDecompressorGlobals* g) {
    if (!g->progress.progressProc) return kErrNone;
    const Fixed done = g->rowsTotal ? FixRatio(static_cast<int32_t>(std::min(g->rowsDone, g->rowsTotal)),
                                               static_cast<int32_t>(g->rowsTotal))
                                    : 0;
    return g->progress.progressProc(1, done, g->progress.progressRefCon) ? kErrCodecProgressAbort : kErrNone;
}

bool IsLetter(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The length rules of the known chunk types; -1 for a type that is not one of them.
int LengthRule(OSType type, uint32_t length) {
    // The comparisons turn into 1 for a length that fits and 0 for one that does not; the caller
    // treats 0 as bad data and -1 as an unknown type.
    switch (type) {
        case kPNGChunkIHDR:
            return length == 13;
        case kPNGChunkPLTE:
            return length <= 768;
        case kPNGChunkIEND:
            return length == 0;
        case kPNGChunkIDAT:
        case kPNGChunkTEXT:
        case kPNGChunkZTXT:
        case kPNGChunkOFFS:
            return 1;
        case kPNGChunkCHRM:
            return length == 32;
        case kPNGChunkGAMA:
            return length == 4;
        case kPNGChunkBKGD:
            return length <= 6;
        case kPNGChunkPHYS:
            return length == 9;
        case kPNGChunkSBIT:
            return length <= 4;
        case kPNGChunkTRNS:
            return length <= 256;
        case kPNGChunkTIME:
            return length == 7;
        case kPNGChunkHIST:
            return length <= 512;
        default:
            return -1;
    }
}

// The number of indices a pixel of this depth can hold, 16 at depth 4; depths above 8 are held to
// 256, the full palette.
uint32_t PaletteEntries(const PNGDecompressorGlobals* g) {
    return g->bitDepth <= 8 ? 1u << g->bitDepth : 256;
}

bool PaletteDepth(uint32_t depth) {
    return depth == 1 || depth == 2 || depth == 4 || depth == 8;
}

// The (samples, output bits, conversion mode, post-processing mode) of the image; false for a colour type
// and depth this decoder does not take.
bool ChooseConversion(PNGDecompressorGlobals* g, uint32_t* samples) {
    const uint32_t d = g->bitDepth;
    const OSType dst = g->dstFormat;
    const bool keyed = g->seenTRNS;
    // Gamma corrects the colours of every colour type: grey levels and palette colours drawn as indices
    // cannot be corrected, so with a gamma they are drawn as ARGB into 32 bits (the grey modes with no
    // key) and corrected before the inversion into 8-bit grey.
    const bool gamma = !(g->flags & kPNGFlagNoGamma) && g->exponent != kOne;
    const bool argb = gamma && dst == 32;
    uint32_t s = 0, o = 0, m = 0, post = 0;
    switch (g->colorType) {
        case kPNGGrey:
            s = 1;
            if (!keyed && argb && (PaletteDepth(d) || d == 16)) {
                // The ARGB grey modes also serve images with a tRNS key, so the key is replaced
                // here to keep any grey level from matching it.
                g->keyGrey = kPNGNoKey;
                o = 32, m = d == 1 ? 5 : d == 2 ? 6 : d == 4 ? 7 : d == 8 ? 8 : 10;
            } else if (!keyed) {
                const uint32_t invert = gamma ? 9 : 4;  // 9: corrected, then inverted
                if (PaletteDepth(d)) {
                    // Depths below 8 take the plain inversion with or without a gamma; of the
                    // palette depths, only 8-bit levels can take mode 9.
                    o = d, m = 0, post = d == 8 ? invert : 4;
                } else if (d == 16 && dst == kPNGFormatB16G) {
                    o = 16, m = 0, post = 0;
                } else if (d == 16) {
                    o = 8, m = 9, post = invert;
                } else {
                    return false;
                }
            } else {
                if (PaletteDepth(d)) {
                    o = 32, m = d == 1 ? 5 : d == 2 ? 6 : d == 4 ? 7 : 8;
                } else if (d == 16) {
                    o = 32, m = dst == kPNGFormatB32A ? 20 : 10;
                } else {
                    return false;
                }
            }
            break;
        case kPNGRGB:
            s = 3;
            if (d == 8) {
                o = 32, m = keyed ? 14 : 13;
            } else if (d == 16 && !keyed) {
                if (dst == kPNGFormatB48R) {
                    o = 48, m = 0;
                } else {
                    o = 32, m = 15;
                }
            } else if (d == 16) {
                if (dst == kPNGFormatB64A) {
                    o = 64, m = 21;
                } else {
                    o = 32, m = 16;
                }
            } else {
                return false;
            }
            break;
        case kPNGPalette:
            if (!PaletteDepth(d)) return false;
            s = 1;
            if (keyed || dst == 32) {  // indices mean nothing in ARGB
                // Modes 1 to 4 look colours up in the palette. SetUpGamma relies on this range to
                // correct the palette instead of the pixels.
                o = 32, m = d == 1 ? 1 : d == 2 ? 2 : d == 4 ? 3 : 4;
            } else {
                o = d, m = 0;
            }
            break;
        case kPNGGreyAlpha:
            s = 2;
            if (d == 8) {
                o = 32, m = 11;
            } else if (d == 16) {
                o = 32, m = dst == kPNGFormatB32A ? 22 : 12;
            } else {
                return false;
            }
            break;
        case kPNGRGBA:
            s = 4;
            if (d == 8) {
                o = 32, m = 17;
            } else if (d == 16) {
                o = dst == kPNGFormatB64A ? 64 : 32, m = dst == kPNGFormatB64A ? 23 : 18;
            } else {
                return false;
            }
            break;
        default:
            return false;
    }
    *samples = s;
    // The choice reaches the globals only once the colour type and depth are accepted; a false
    // return leaves the earlier modes as they were.
    g->outputBits = o;
    g->conversionMode = m;
    g->postMode = post;
    return true;
}

// Whether the conversion writes the 16-bit layout that the 16-bit gamma pass of the format expects.
bool WritesLayoutOf(const PNGDecompressorGlobals* g, OSType format) {
    const uint32_t m = g->conversionMode;
    switch (format) {
        case kPNGFormatB64A:
            return m == 21 || m == 23;
        case kPNGFormatB48R:
            // Mode 0 serves several depths, so the output bits are needed to tell a 48-bit row
            // from a 16-bit grey or a palette row.
            return m == 0 && g->outputBits == 48;
        case kPNGFormatB32A:
            return m == 20 || m == 22;
        case kPNGFormatB16G:
            return m == 0 && g->outputBits == 16;
        default:
            return false;
    }
}

// The 16-bit table for the image's exponent, computed when the table holds another's; the table's block is
// made and locked here when the destination did not need it.
VYStatus MakeGamma16Table(PNGDecompressorGlobals* g) {
    if (!g->gamma16) {
        g->gamma16 = NewHandle(kPNGGamma16Entries * sizeof(uint16_t));
        if (!g->gamma16) return kErrMemFull;
        // Zero records that the new block holds no table yet, so the comparison below leads to the
        // fill.
        g->gamma16Exponent = 0;
    }
    if (!g->gamma16Table) {
        // The handle is locked before its pointer is kept, because an unlocked block may be moved
        // and leave the pointer stale.
        HLock(g->gamma16);
        g->gamma16Table = reinterpret_cast<uint16_t*>(*g->gamma16);
    }
    if (g->gamma16Exponent != g->exponent) {
        for (uint32_t i = 0; i < kPNGGamma16Entries; ++i) {
            // The index is read as a fraction of 65536: with an exponent of 0.5, entry 0x8000
            // (0.5) becomes about 46341 (0.7071). The clamp matters at 1.0, since 65536 would wrap
            // to 0 in 16 bits.
            const Fixed r = FixPow(static_cast<Fixed>(i), g->exponent);
            g->gamma16Table[i] = static_cast<uint16_t>(r > 65535 ? 65535 : (r < 0 ? 0 : r));
        }
        g->gamma16Exponent = g->exponent;
    }
    return kErrNone;
}

// Runs after ChooseConversion, whose modes it reads, and may replace the post-processing mode or
// rewrite the palette. An exponent of exactly 1.0 leaves everything uncorrected.
VYStatus SetUpGamma(PNGDecompressorGlobals* g) {
    g->reduce16 = false;
    if ((g->flags & kPNGFlagNoGamma) || g->exponent == kOne) return kErrNone;
    PNGGammaTable8(g->exponent, g->gamma8);
    // 16-bit samples drawn at 8 bits are corrected before they are reduced (as libpng corrects them),
    // through the 16-bit table.
    const uint32_t m = g->conversionMode;
    if (g->bitDepth == 16 && (m == 9 || m == 10 || m == 12 || m == 15 || m == 16 || m == 18)) {
        if (VYStatus err = MakeGamma16Table(g)) return err;
        g->reduce16 = true;
        if (g->postMode == 9) g->postMode = 4;  // then inverted into 8-bit grey
        return kErrNone;
    }
    if (g->postMode == 9) return kErrNone;  // 8-bit grey levels, corrected before their inversion
    // ARGB rows, into whatever destination takes them.
    if (g->outputBits == 32 && !WritesLayoutOf(g, g->dstFormat)) {
        if (g->conversionMode >= 1 && g->conversionMode <= 4) {
            // Correcting the palette once, at most 256 entries, does for every pixel drawn through
            // it. The alpha byte is masked off and put back unchanged, as gamma applies to colours
            // alone.
            for (uint32_t i = 0; i < PaletteEntries(g); ++i) {
                const uint32_t c = g->palette[i];
                g->palette[i] = (c & 0xFF000000u) | uint32_t{g->gamma8[(c >> 16) & 0xFF]} << 16 |
                                uint32_t{g->gamma8[(c >> 8) & 0xFF]} << 8 | g->gamma8[c & 0xFF];
            }
            g->postMode = 2;
        } else {
            g->postMode = 3;
        }
        return kErrNone;
    }
    // Values up to 255 are plain depths, like the 32 tested in ChooseConversion, and not
    // four-character formats; they have no 16-bit layout to correct.
    if (g->dstFormat <= 255) return kErrNone;
    uint32_t post = 0;
    switch (g->dstFormat) {
        case kPNGFormatB64A:
            post = 5;
            break;
        case kPNGFormatB48R:
            post = 6;
            break;
        case kPNGFormatB32A:
            post = 7;
            break;
        case kPNGFormatB16G:
            post = 8;
            break;
        default:
            return kErrParam;
    }
    // Only rows in the format's own layout get its 16-bit pass; other rows drawn there stay uncorrected.
    if (!WritesLayoutOf(g, g->dstFormat)) return kErrNone;
    if (!g->gamma16 || !g->gamma16Table) return kErrMemFull;
    // The block and its pointer were checked just above, so this call can only refill the table
    // and has no failure to report.
    MakeGamma16Table(g);
    g->postMode = post;
    return kErrNone;
}

// Sets everything that changes from pass to pass. It needs the image's row sizes and the work
// block, so SetUpDecoding fills those first.
void SetPassGeometry(PNGDecompressorGlobals* g, const PNGAdam7Pass& pass) {
    g->row = pass.startRow;
    g->rowStep = pass.rowStep;
    g->columnStep = pass.columnStep;
    g->startColumn = pass.startColumn;
    g->blockHeight = pass.rowStep;
    g->blockWidth = pass.columnStep;
    // Rounds up the count of columns the pass touches: width 20, start 4, step 8 gives (20 - 4 +
    // 7) / 8 = 2, columns 4 and 12. A pass that starts beyond the width gets 0, which also keeps
    // the unsigned subtraction from wrapping.
    g->rowPixels = g->width > pass.startColumn
                       ? (g->width - pass.startColumn + pass.columnStep - 1) / pass.columnStep
                       : 0;
    // The extra byte is the filter type ahead of each row: 10 pixels of 4 bits take 5 + 1 = 6
    // bytes. The product is formed in 64 bits because a wide, deep row can pass 32.
    g->filteredRowBytes = static_cast<uint32_t>((uint64_t{g->rowPixels} * g->bitsPerSourcePixel + 7) / 8) + 1;
    g->destAdvance = int64_t{pass.rowStep} * g->destRowBytes;
    g->destRow = g->destStart + int64_t{pass.startRow} * g->destRowBytes;
    // PNG filters the first row of each pass against a row of zeros, so the last row of the pass
    // before must not remain here.
    std::memset(g->priorRow, 0, g->sourceRowBytes + 1);
}

void SetUpForFirstRowOfFirstPass(PNGDecompressorGlobals* g) {
    g->pass = 0;
    g->rowsDone = 0;
    // An image without interlacing is drawn as one pass that starts at the origin and takes every
    // row and column.
    PNGAdam7Pass pass{0, 0, 1, 1};
    if (g->interlace) {
        g->rowsTotal = 0;
        for (uint32_t i = 0; i < 7; ++i) {
            PNGAdam7Pass p{};
            GetAdam7InfoForPass(i, &p);
            // Passes with no pixels add no rows, matching the passes FinishRow skips; a 1 by 1
            // image counts one row, from pass 0.
            if (p.startColumn < g->width && p.startRow < g->height)
                g->rowsTotal += (g->height - p.startRow + p.rowStep - 1) / p.rowStep;
        }
        // Pass 0 starts at the top left pixel, so it has at least one row and column in any image
        // that IHDR accepted.
        GetAdam7InfoForPass(0, &pass);
    } else {
        g->rowsTotal = g->height;
    }
    SetPassGeometry(g, pass);
}

// The first IDAT: conversion, gamma, the work block and the first pass.
VYStatus SetUpDecoding(PNGDecompressorGlobals* g) {
    uint32_t samples = 0;
    if (!ChooseConversion(g, &samples)) return kErrCodecBadData;
    // A 16-bit-per-component destination takes rows only in its own layout: the image's samples must be
    // the format's, else the rows would be pixels of another size.
    const bool deepDestination = g->dstFormat == kPNGFormatB64A || g->dstFormat == kPNGFormatB48R ||
                                 g->dstFormat == kPNGFormatB32A || g->dstFormat == kPNGFormatB16G;
    if (deepDestination && !WritesLayoutOf(g, g->dstFormat)) return kErrParam;
    g->bitsPerSourcePixel = samples * g->bitDepth;
    // Filters look back by whole bytes, at least one: 1-bit pixels give 1, and 16-bit RGB gives 48
    // / 8 = 6.
    g->filterDistance = std::max<uint32_t>(1, g->bitsPerSourcePixel / 8);
    g->sourceRowBytes = static_cast<uint32_t>((uint64_t{g->width} * g->bitsPerSourcePixel + 7) / 8);
    g->outputRowBytes = static_cast<uint32_t>((uint64_t{g->width} * g->outputBits + 7) / 8);
    // Every row the image writes lies inside the destination pixel map.
    const int64_t lastRow = int64_t{g->height - 1} * g->destRowBytes;
    // The last row needs only its pixels, not a full stride: 3 rows of 90 bytes at a stride of 100
    // need 290 bytes.
    if (g->outputRowBytes > static_cast<uint32_t>(g->destRowBytes) ||
        g->destLimit - g->destStart < lastRow + g->outputRowBytes)
        return kErrParam;
    if (VYStatus err = SetUpGamma(g)) return err;
    // The buffer must hold at least one full row with its filter byte, or HandleData_IDAT could
    // fill it without ever having a row to take out.
    g->inflateBufferSize = std::max(g->sourceRowBytes + 1, kPNGInflateBuffer);
    // Adding 4 and masking is the row plus its filter byte, rounded up to a multiple of 4: 5 bytes
    // become 8, and 8 become 12.
    const size_t rowBuffer = (size_t{g->sourceRowBytes} + 4) & ~size_t{3};
    const size_t size = ((size_t{g->outputRowBytes} + 3) & ~size_t{3}) +
                        ((size_t{g->inflateBufferSize} + 3) & ~size_t{3}) + 2 * rowBuffer;
    // A block of the same total size is kept from an earlier image. The pointers are still worked
    // out afresh below, as its parts may divide differently.
    if (size != g->workSize) {
        std::free(g->work);
        g->work = static_cast<uint8_t*>(std::malloc(size));
        // A failed allocation records size 0, so a later image does not take the null pointer for
        // a block that already fits.
        g->workSize = g->work ? size : 0;
        if (!g->work) return kErrMemFull;
    }
    g->inflateBuffer = g->work;
    g->currentRow = g->work + ((g->inflateBufferSize + 3) & ~3u);
    g->priorRow = g->currentRow + rowBuffer;
    g->outputRow = g->priorRow + rowBuffer;
    g->bytesWaiting = 0;
    SetUpForFirstRowOfFirstPass(g);
    return kErrNone;
}

// Unfilters, converts, post-processes and stores the row in the current-row buffer, then moves on.
VYStatus FinishRow(PNGDecompressorGlobals* g) {
    if (g->rowPixels > 0) {
        // Byte 0 of the row is its filter type and the samples follow. The prior row must already
        // be unfiltered, which the swap below ensures.
        if (VYStatus err = PNGUnfilterRow(g->currentRow[0], g->currentRow + 1, g->priorRow + 1,
                                          g->filteredRowBytes - 1, g->filterDistance))
            return err;
    }
    // The 16-bit table is handed over only when samples are to be corrected before their reduction
    // to 8 bits; otherwise the state carries null.
    const PNGConvertState state{
        g->bitDepth, g->palette, g->keyGrey,        g->keyRed,
        g->keyGreen, g->keyBlue, g->sourceRowBytes, g->reduce16 ? g->gamma16Table : nullptr};
    // This also holds for an interlaced pass that covers every column, so such rows skip the store
    // step as well.
    const bool packed = g->columnStep == 1 && g->startColumn == 0;
    // Whole-byte pixels of a packed row go straight to the destination.
    auto* dest = reinterpret_cast<uint8_t*>(g->destRow);
    uint8_t* out = packed && g->outputBits >= 8 ? dest : g->outputRow;
    if (VYStatus err = PNGConvertRow(g->conversionMode, state, g->currentRow + 1, out, g->rowPixels,
                                     g->filteredRowBytes - 1))
        return err;
    // Works in place on the converted row, so it has to come before PNGStoreRow spreads the pixels
    // over the pass's columns.
    if (VYStatus err =
            PNGPostProcessRow(g->postMode, out, g->rowPixels, g->outputBits, g->gamma8, g->gamma16Table))
        return err;
    if (out != dest) {
        if (VYStatus err = PNGStoreRow(out, dest, g->rowPixels, g->outputBits, g->startColumn, g->columnStep))
            return err;
    }
    ++g->rowsDone;
    g->row += g->rowStep;
    g->destRow += g->destAdvance;
    if (g->row < g->height) {
        // The row just unfiltered becomes the reference for the next, and the old reference buffer
        // is free to be overwritten. At the end of a pass no swap is needed, since SetPassGeometry
        // clears the prior row.
        std::swap(g->currentRow, g->priorRow);
        return kErrNone;
    }
    if (g->interlace) {
        // The stream holds nothing for a pass without pixels, not even filter bytes, so such a
        // pass must be stepped over or the following bytes would be read as its rows.
        for (uint32_t next = g->pass + 1; next < 7; ++next) {
            PNGAdam7Pass p{};
            GetAdam7InfoForPass(next, &p);
            if (p.startRow < g->height && p.startColumn < g->width) {
                g->pass = next;
                SetPassGeometry(g, p);
                return kErrNone;
            }
        }
    }
    g->done = true;
    return kErrNone;
}

// The chunk's data (length bytes at `d`) by its type, once its CRC has been checked.
VYStatus HandleChunk(PNGDecompressorGlobals* g, OSType type, const uint8_t* d, uint32_t length,
                     int32_t imageWidth, int32_t imageHeight) {
    switch (type) {
        case kPNGChunkIHDR: {
            if (g->seenIHDR) return kErrCodecBadData;
            const uint32_t w = LoadBE32(d), h = LoadBE32(d + 4);
            // The header must agree with the size the caller expects. Refusing zero also lets
            // later code subtract 1 from the height.
            if (w != static_cast<uint32_t>(imageWidth) || h != static_cast<uint32_t>(imageHeight) || w == 0 ||
                h == 0)
                return kErrCodecBadData;
            if (d[10] != 0 || d[11] != 0 || d[12] > 1) return kErrCodecBadColorSpace;
            g->width = w;
            g->height = h;
            // Depth and colour type are stored as read; ChooseConversion turns down the pairs it
            // does not take when the first IDAT arrives.
            g->bitDepth = d[8];
            g->colorType = d[9];
            g->interlace = d[12];
            g->seenIHDR = true;
            return kErrNone;
        }
        case kPNGChunkPLTE: {
            if (g->seenIDAT || g->seenTRNS || g->seenBKGD || g->seenHIST || g->seenPLTE)
                return kErrCodecBadData;
            // Other colour types may carry a palette too; it is noted as seen but its colours are
            // not used.
            if (g->colorType == kPNGPalette) {
                if (!PaletteDepth(g->bitDepth)) return kErrCodecBadData;
                const uint32_t entries = PaletteEntries(g);
                if (length % 3 != 0 || length > 3 * entries) return kErrCodecBadData;
                // Entries the chunk leaves out become opaque black, so every index of the depth
                // has a colour. At depth 4, 9 bytes set entries 0 to 2 and the fill covers 3 to
                // 15.
                for (uint32_t i = 0; i < entries; ++i)
                    g->palette[i] = 3 * i < length ? 0xFF000000u | uint32_t{d[3 * i]} << 16 |
                                                         uint32_t{d[3 * i + 1]} << 8 | d[3 * i + 2]
                                                   : 0xFF000000u;
            }
            g->seenPLTE = true;
            return kErrNone;
        }
        case kPNGChunkTRNS:
            switch (g->colorType) {
                case kPNGGrey:
                    if (length < 2) return kErrCodecBadData;
                    g->keyGrey = LoadBE16(d);
                    break;
                case kPNGRGB:
                    if (length < 6) return kErrCodecBadData;
                    g->keyRed = LoadBE16(d);
                    g->keyGreen = LoadBE16(d + 2);
                    g->keyBlue = LoadBE16(d + 4);
                    break;
                case kPNGPalette: {
                    if (!PaletteDepth(g->bitDepth)) return kErrCodecBadData;
                    const uint32_t entries = PaletteEntries(g);
                    if (length > entries) return kErrCodecBadData;
                    // Only the alpha byte is replaced, and entries past the chunk's end become
                    // opaque. The palette has to be loaded by then, which holds because a PLTE
                    // after tRNS is refused.
                    for (uint32_t i = 0; i < entries; ++i)
                        g->palette[i] = (g->palette[i] & 0x00FFFFFFu) | uint32_t{i < length ? d[i] : 0xFFu}
                                                                            << 24;
                    break;
                }
                default:
                    return kErrCodecBadData;
            }
            g->seenTRNS = true;
            return kErrNone;
        case kPNGChunkGAMA: {
            if (g->seenIDAT || g->seenPLTE) return kErrCodecBadData;
            // A stored gamma of zero is ignored and leaves the exponent at its current value.
            if (const uint32_t value = LoadBE32(d)) g->exponent = PNGGammaExponent(value);
            return kErrNone;
        }
        case kPNGChunkCHRM:
        case kPNGChunkSBIT:
            return g->seenIDAT || g->seenPLTE ? kErrCodecBadData : kErrNone;
        case kPNGChunkPHYS:
            return g->seenIDAT ? kErrCodecBadData : kErrNone;
        case kPNGChunkBKGD:
            g->seenBKGD = true;
            return kErrNone;
        case kPNGChunkHIST:
            g->seenHIST = true;
            return kErrNone;
        case kPNGChunkIDAT:
            if (VYStatus err = HandleData_IDAT(g, d, length)) return err;
            return Update(g);
        default:
            return kErrNone;
    }
}

// Checks the chunk's place before its data is read; the first IDAT also sets up decoding.
VYStatus AcceptIDAT(PNGDecompressorGlobals* g) {
    // Without a palette the indices could not be turned into colours, so the image is refused
    // before any setup.
    if (g->colorType == kPNGPalette && !g->seenPLTE) return kErrCodecBadData;
    if (!g->seenIDAT) {
        g->seenIDAT = true;
        if (VYStatus err = SetUpDecoding(g)) return err;
    }
    return kErrNone;
}

}  // namespace

// The chunk stores gamma times 100000, and the result is 1 / (gamma * 1.8): 45455 gives 100000 /
// 81819, about 1.222. Zero, or a value too large for a signed Fixed, means no correction.
Fixed PNGGammaExponent(uint32_t gama) {
    if (gama == 0 || gama > 0x7FFFFFFF) return kOne;
    const Fixed e = FixDiv(100000, FixMul(static_cast<Fixed>(gama), FixDiv(180000, 100000)));
    // Exponents within two percent of 1.0 become exactly 1.0, the value the other routines test to
    // leave gamma out: 55556 * 1.8 is close to 100000, so that image is drawn uncorrected.
    if (e > FixRatio(98, 100) && e < FixRatio(102, 100)) return kOne;
    return e;
}

void PNGGammaTable8(Fixed exponent, uint8_t table[256]) {
    for (uint32_t v = 0; v < 256; ++v) {
        // Multiplying by 257 spreads a byte over 16 bits, 255 to 65535, just short of 1.0. The
        // shift takes it back: at exponent 1.0, 128 becomes 32896 and then 128 again.
        const Fixed r = FixPow(static_cast<Fixed>(v * 257), exponent);
        table[v] = r >= kOne ? 255 : static_cast<uint8_t>(r >> 8);
    }
}

// One zlib stream runs through all the IDAT chunks, so a piece may end anywhere, even inside a
// row. The inflater's state and the bytes waiting carry over to the next call.
VYStatus HandleData_IDAT(PNGDecompressorGlobals* g, const uint8_t* piece, uint32_t length) {
    // Data that follows the last row is passed over without an error.
    if (length == 0 || g->done) return kErrNone;
    // A stream that ended before the last row can give no more rows.
    if (g->streamEnded) return kErrCodecBadData;
    g->nextIn = const_cast<uint8_t*>(piece);
    g->availIn = length;
    while (g->availIn > 0) {
        // New output goes behind the part of a row left from before. That part is shorter than a
        // row and the buffer holds at least one, so there is room for more.
        g->nextOut = g->inflateBuffer + g->bytesWaiting;
        g->availOut = g->inflateBufferSize - g->bytesWaiting;
        Boolean finished = 0;
        if (VYStatus err = DataCodecDecompressPartial(g->zlib, &g->nextIn, &g->availIn, &g->totalIn,
                                                      &g->nextOut, &g->availOut, &g->totalOut, &finished))
            return err;
        g->bytesWaiting = static_cast<uint32_t>(static_cast<uint8_t*>(g->nextOut) - g->inflateBuffer);
        uint32_t used = 0;
        // The row length is read again each time round because FinishRow may have moved to a pass
        // with rows of another width.
        while (g->bytesWaiting - used >= g->filteredRowBytes) {
            std::memcpy(g->currentRow, g->inflateBuffer + used, g->filteredRowBytes);
            used += g->filteredRowBytes;
            if (VYStatus err = FinishRow(g)) return err;
            if (g->done) return kErrNone;
        }
        // The unfinished row moves to the front, where the next output continues it; memmove is
        // needed as the two ranges can overlap.
        if (used > 0) std::memmove(g->inflateBuffer, g->inflateBuffer + used, g->bytesWaiting - used);
        g->bytesWaiting -= used;
        if (finished) {
            g->streamEnded = true;
            return kErrCodecBadData;
        }
    }
    return kErrNone;
}

VYStatus PNGReadChunks(PNGDecompressorGlobals* g, int32_t imageWidth, int32_t imageHeight) {
    if (VYStatus err = Need(g, 8)) return err;
    if (std::memcmp(g->data, kPNGSignature, 8) != 0) return kErrCodecBadData;
    g->data += 8;
    // These values belong to one image and start afresh here; without that, a gamma or a seen flag
    // from an earlier image would affect this one.
    g->exponent = kOne;
    g->seenIHDR = g->seenPLTE = g->seenTRNS = g->seenBKGD = g->seenHIST = g->seenIDAT = false;
    g->keyGrey = g->keyRed = g->keyGreen = g->keyBlue = 0;
    for (;;) {
        if (VYStatus err = Need(g, 8)) return err;
        const auto* head = reinterpret_cast<const uint8_t*>(g->data);
        const uint32_t length = LoadBE32(head);
        // The type is copied because later calls of Need may replace the data behind the cursor,
        // while the CRC still has to begin with these four bytes.
        uint8_t typeBytes[4];
        std::memcpy(typeBytes, head + 4, 4);
        const OSType type = LoadBE32(typeBytes);
        if (length & 0x80000000u) return kErrCodecBadData;
        const int rule = LengthRule(type, length);
        if (rule == 0) return kErrCodecBadData;
        if (rule < 0) {
            for (uint8_t c : typeBytes)
                if (!IsLetter(c)) return kErrCodecBadData;
            // A lower-case first letter (bit 0x20) marks a chunk that a decoder may skip, as in
            // tEXt. An unknown type without it is needed to draw the image, so decoding stops.
            if (!(typeBytes[0] & 0x20)) return kErrCodecBadColorSpace;
        }
        if (type != kPNGChunkIHDR && !g->seenIHDR) return kErrCodecBadData;
        if (type == kPNGChunkIEND) {
            if (!g->seenIDAT) return kErrCodecBadData;
        }
        g->data += 8;
        // Lengths from 16376 up go this way. The known types with a length limit stay far below
        // that, so HandleChunk gets them whole.
        if (length + 8 > 16383) {
            // Large chunks come in pieces: image data is decoded as it arrives, anything else skipped.
            const bool idat = type == kPNGChunkIDAT;
            if (idat) {
                if (VYStatus err = AcceptIDAT(g)) return err;
            }
            uint32_t crc = PNGUpdateCRC(0, typeBytes, 4);
            for (uint32_t remaining = length; remaining > 0;) {
                const uint32_t piece = std::min(remaining, kPNGReadPiece);
                if (VYStatus err = Need(g, piece)) return err;
                const auto* bytes = reinterpret_cast<const uint8_t*>(g->data);
                crc = PNGUpdateCRC(crc, bytes, piece);
                if (idat) {
                    // Rows are drawn as the pieces arrive, before the CRC behind the last piece is
                    // compared; a mismatch then fails the call with those rows already in the
                    // destination.
                    if (VYStatus err = HandleData_IDAT(g, bytes, piece)) return err;
                    if (VYStatus err = Update(g)) return err;
                }
                g->data += piece;
                remaining -= piece;
            }
            if (VYStatus err = Need(g, 4)) return err;
            if (LoadBE32(reinterpret_cast<const uint8_t*>(g->data)) != crc) return kErrCodecBadData;
            g->data += 4;
            continue;
        }
        // Asks for the data and its CRC together, so that both can be read from one pointer.
        if (VYStatus err = Need(g, length + 4)) return err;
        const auto* d = reinterpret_cast<const uint8_t*>(g->data);
        const uint32_t crc = PNGUpdateCRC(PNGUpdateCRC(0, typeBytes, 4), d, length);
        if (LoadBE32(d + length) != crc) return kErrCodecBadData;
        if (type == kPNGChunkIEND) {
            // Moves past the CRC, which leaves the cursor just behind the image.
            g->data += 4;
            return kErrNone;
        }
        if (type == kPNGChunkIDAT) {
            // The buffers and row geometry must exist before HandleChunk passes the data on to be
            // inflated.
            if (VYStatus err = AcceptIDAT(g)) return err;
        }
        if (VYStatus err = HandleChunk(g, type, d, length, imageWidth, imageHeight)) return err;
        g->data += length + 4;
    }
}
