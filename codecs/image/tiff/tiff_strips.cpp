// The TIFF decompressor's byte-oriented strip decoders (uncompressed, PackBits, LZW, zlib) and the source layouts
// they share: each decompressed byte goes at once through the layout's conversion into the destination
// row, written only inside the part of the destination pixel map the band allows.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "codecs/image/tiff/tiff_decompress_routines.h"
#include "codecs/image/tiff/tiff_format.h"
#include "codecs/image/tiff/tiff_row_kernels.h"
#include "codecs/image/tiff/tiff_strip_window.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/interfaces/datacodec_glue.h"
#include "host/interfaces/datacodec_types.h"
#include "host/memory/memory.h"

namespace {

// Converts a strip's samples into destination rows, one source row at a time. Each DecompressStrip
// function has Setup choose a layout and the row's source size, cuts the row count to the clip,
// and calls Begin for each row before handing decoded bytes to the Converter. The Converter keeps
// its place between Feed calls, so a row may arrive in pieces of any size. PackBits of converting
// layouts, whole-strip LZW and deflate borrow the one scratch block in the globals, so a set of
// globals can serve only one strip at a time.
enum class Kind {
    kFields,
    kPlanar4,
    kPlanar8,
    kCMYK,
    kYCbCr,
    kPaletteAlpha,
    kPacked,
    kRGB4,
    kRGBA4,
    kRGB8,
    kRGBA8,
    kGrey16,
    kGreyAlpha16,
    kRGB16,
    kRGBA16,
    kGrey12,
};

// Setup reads this to narrow the choice: the predictor is kept only for kLZW and kDeflate, while
// the YCbCr, palette-with-alpha and 12-bit grey layouts are taken only with kNone.
enum class Decoder { kNone, kPackBits, kLZW, kDeflate };

// Compressed bytes asked of the spooler at a time by the zlib strip decoder.
constexpr int32_t kDeflateWindow = 32768;

// The widest row a strip decoder takes, in source bytes.
constexpr uint64_t kMostRowBytes = 1u << 26;

// One source layout and the state of the row being converted.
struct Converter {
    Kind kind = Kind::kPacked;
    uint32_t rowSourceBytes = 0;
    uint32_t width = 0;
    uint32_t bits = 0;
    bool invert = false;
    bool predictor = false;
    bool deep = false;
    bool bigEndian = false;
    // True when source bytes equal destination bytes: packed samples, no inversion, no predictor.
    // It lets Feed and Repeat use memcpy and memset, and it sends PackBits down its direct path.
    bool plain = false;
    uint32_t photometric = 0;
    const SampleFieldTable* fields = nullptr;
    // Used by the planar layouts only: a sample of pixel x lands at component + x * stride, so the
    // strips of the separate planes interleave in the destination.
    uint32_t stride = 0, component = 0;
    const uint32_t* colorMap = nullptr;
    const StripDecodeInfo* info = nullptr;
    int64_t limitBytes = 0;  // writable bytes of a row
    // Pixels that may be written, at most the width. Pixels past it are still counted and summed,
    // just not stored. Layouts that clip by bytes have the full width here and test limitBytes
    // instead.
    uint32_t limitPixels = 0;
    const TIFFRowKernels* rows = &TIFFRows();

    uint8_t* dst = nullptr;
    // Source bytes taken for this row, padding included. It moves by the whole of n even when
    // nothing is written, because the decoders find the row's end through Needed().
    uint32_t produced = 0;
    uint32_t x = 0;
    // Place inside the current pixel: a sample index for the 4-bit and 8-bit colour layouts, a
    // byte index for the 16-bit ones, and 0 or 1 for palette with alpha. It outlives a Feed call,
    // so a pixel may be split between two calls.
    uint32_t c = 0;
    uint32_t fieldIndex = 0;
    // Running predictor sums, one per component. Begin clears them, since prediction starts afresh
    // on each row.
    uint32_t sums[4] = {};
    // The first byte of a two-byte unit (a 16-bit sample, or a palette index before its alpha),
    // held until the second byte arrives, perhaps in a later Feed.
    uint32_t pending = 0;
    bool done = false;  // the row's pixels are all written; the rest is padding

    void Begin(uint8_t* row) {
        dst = row;
        produced = x = c = fieldIndex = pending = 0;
        sums[0] = sums[1] = sums[2] = sums[3] = 0;
        done = false;
    }
    // Callers must not feed more than this: the subtraction is unsigned, so an overfed row would
    // appear to need billions of bytes rather than none.
    uint32_t Needed() const { return rowSourceBytes - produced; }

    // Takes a pixel index, not a byte offset. The big-endian store puts the word's top byte,
    // alpha, first in memory whatever the host's byte order.
    void Put32(uint32_t at, uint32_t word) { StoreBE32(dst + 4 * at, word); }

    void Feed(const uint8_t* p, uint32_t n);
    // Feeds n copies of one byte. The plain branch clips the memset to the writable bytes yet
    // counts all n, as Feed does; the other layouts get the run through Feed in pieces of at most
    // 64 bytes, so their sample state advances as usual.
    void Repeat(uint8_t v, uint32_t n) {
        if (plain) {
            const int64_t room = std::min<int64_t>(limitBytes, rowSourceBytes) - produced;
            if (room > 0) std::memset(dst + produced, v, static_cast<size_t>(std::min<int64_t>(room, n)));
            produced += n;
            return;
        }
        uint8_t chunk[64];
        std::memset(chunk, v, sizeof chunk);
        while (n > 0) {
            const uint32_t k = std::min<uint32_t>(n, sizeof chunk);
            Feed(chunk, k);
            n -= k;
        }
    }
    void YCbCrRow(const uint8_t* p, int32_t rowBytes, uint32_t rowsLeft);
    void Grey12Row(const uint8_t* p);
};

inline uint8_t Clamp255(int32_t v) {
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Converts the next n source bytes of the row, carrying on from the x, c, sums and pending that
// the last call left. Once done is set, bytes are only counted, which is how padding at the end of
// a row is passed over.
void Converter::Feed(const uint8_t* p, uint32_t n) {
    const uint32_t startByte = produced;
    produced += n;
    if (done) return;
    switch (kind) {
        case Kind::kPacked: {
            // Room is worked out in signed 64 bits because startByte may already lie past the
            // writable part; a negative result then means nothing to write instead of a huge
            // unsigned count.
            const int64_t room = std::min<int64_t>(limitBytes, rowSourceBytes) - startByte;
            const uint32_t k = room > 0 ? static_cast<uint32_t>(std::min<int64_t>(room, n)) : 0;
            if (plain) {
                if (k) std::memcpy(dst + startByte, p, k);
                return;
            }
            // The inversion comes after any predictor sum, since the differences in the file were
            // taken between uninverted samples.
            const uint8_t flip = invert ? 0xFF : 0;
            if (!predictor) {
                for (uint32_t i = 0; i < k; ++i)
                    dst[startByte + i] = p[i] ^ flip;
                return;
            }
            const uint32_t mask = (1u << bits) - 1;
            for (uint32_t i = 0; i < n; ++i) {
                uint32_t v = p[i];
                if (bits == 8) {
                    v = sums[0] = (sums[0] + v) & 255;
                } else {
                    // Samples narrower than a byte are summed one by one from the top bits down,
                    // each wrapping in its own width. With 4 bits and a sum of 0, the byte 0x12
                    // gives 1 and then 3, so 0x13 is stored; a following 0xF0 gives (3 + 15) & 15
                    // = 2 and then 2, so 0x22.
                    uint32_t out = 0;
                    for (int shift = 8 - static_cast<int>(bits); shift >= 0;
                         shift -= static_cast<int>(bits)) {
                        sums[0] = (sums[0] + ((v >> shift) & mask)) & mask;
                        out |= sums[0] << shift;
                    }
                    v = out;
                }
                if (i < k) dst[startByte + i] = static_cast<uint8_t>(v) ^ flip;
            }
            return;
        }
        case Kind::kRGB8:
        case Kind::kRGBA8:
        case Kind::kCMYK: {
            // Source samples per pixel; the destination takes four bytes a pixel in all three
            // layouts.
            const uint32_t per = kind == Kind::kRGB8 ? 3 : 4;
            // One sample; true once the row's pixels are done.
            const auto sample = [&](uint32_t v) {
                if (predictor) v = sums[c] = (sums[c] + v) & 255;
                if (x < limitPixels) {
                    uint8_t* px = dst + 4 * x;
                    if (kind == Kind::kCMYK) {
                        px[c] = static_cast<uint8_t>(v);
                    } else if (c == 3) {
                        // The file has alpha last and the destination has it first, so sample 3
                        // goes to byte 0 and samples 0 to 2 move up by one.
                        px[0] = static_cast<uint8_t>(v);
                    } else {
                        if (c == 0 && per == 3) px[0] = 0xFF;
                        px[1 + c] = static_cast<uint8_t>(v);
                    }
                }
                if (++c == per) {
                    c = 0;
                    if (++x == width) return done = true;
                }
                return false;
            };
            uint32_t i = 0;
            // Finishes a pixel that the previous call left half read. The kernels below work on
            // whole pixels only, so c has to be 0 before they run.
            while (i < n && c != 0)
                if (sample(p[i++])) return;
            // Whole pixels inside the writable part of the row.
            const uint32_t whole =
                std::min({(n - i) / per, width - x, limitPixels > x ? limitPixels - x : 0});
            // For example, RGB with width 10, limitPixels 6, x at 4 and 12 bytes left: min(4, 6,
            // 2) gives 2 whole pixels to the kernel, and the other 6 bytes go through sample(),
            // which advances x without writing.
            uint8_t* px = dst + 4 * x;
            const uint8_t* q = p + i;
            if (predictor && kind != Kind::kCMYK) {
                // The kernels keep byte sums while this struct keeps 32-bit ones shared with the
                // 16-bit layouts, so the sums are copied out and back. Without the copy back, the
                // single samples after the kernel would add to stale values.
                uint8_t bytes[4] = {static_cast<uint8_t>(sums[0]), static_cast<uint8_t>(sums[1]),
                                    static_cast<uint8_t>(sums[2]), static_cast<uint8_t>(sums[3])};
                if (kind == Kind::kRGB8) {
                    rows->rgbPredictToARGB(q, px, whole, bytes);
                } else {
                    rows->rgbaPredictToARGB(q, px, whole, bytes);
                }
                sums[0] = bytes[0];
                sums[1] = bytes[1];
                sums[2] = bytes[2];
                sums[3] = bytes[3];
            } else if (predictor) {
                // CMYK keeps the file's order. Byte sums wrap by themselves.
                auto s0 = static_cast<uint8_t>(sums[0]), s1 = static_cast<uint8_t>(sums[1]),
                     s2 = static_cast<uint8_t>(sums[2]), s3 = static_cast<uint8_t>(sums[3]);
                for (uint32_t k = 0; k < whole; ++k, px += 4, q += 4) {
                    px[0] = s0 = static_cast<uint8_t>(s0 + q[0]);
                    px[1] = s1 = static_cast<uint8_t>(s1 + q[1]);
                    px[2] = s2 = static_cast<uint8_t>(s2 + q[2]);
                    px[3] = s3 = static_cast<uint8_t>(s3 + q[3]);
                }
                sums[0] = s0;
                sums[1] = s1;
                sums[2] = s2;
                sums[3] = s3;
            } else if (kind == Kind::kRGB8) {
                rows->rgbToARGB(q, px, whole);
            } else if (kind == Kind::kRGBA8) {
                rows->rgbaToARGB(q, px, whole);
            } else {
                std::memcpy(px, q, 4 * static_cast<size_t>(whole));
            }
            x += whole;
            i += whole * per;
            // Must come before the loop below: any bytes left at this point are padding, and
            // sample() would take them as the start of another pixel.
            if (x == width) {
                done = true;
                return;
            }
            // What remains is a pixel cut off by the end of this piece, or pixels beyond the
            // writable part that still have to be counted and summed.
            for (; i < n; ++i)
                if (sample(p[i])) return;
            return;
        }
        case Kind::kRGB4:
        case Kind::kRGBA4: {
            const uint32_t per = kind == Kind::kRGB4 ? 3 : 4;
            for (uint32_t i = 0; i < n; ++i) {
                // The high nibble holds the earlier sample. With an odd count of nibbles in a row,
                // the last low nibble is padding, and the return at x == width leaves it unread.
                for (int half = 1; half >= 0; --half) {
                    uint32_t v = (p[i] >> (4 * half)) & 15;
                    if (predictor) v = sums[c] = (sums[c] + v) & 15;
                    if (x < limitPixels) {
                        uint8_t* px = dst + 4 * x;
                        if (c == 3) {
                            // Multiplying by 17 repeats the nibble in both halves of the byte, so
                            // the full range is reached: 0 stays 0, 10 becomes 170 (0xAA) and 15
                            // becomes 255.
                            px[0] = static_cast<uint8_t>(v * 17);
                        } else {
                            if (c == 0 && per == 3) px[0] = 0xFF;
                            px[1 + c] = static_cast<uint8_t>(v * 17);
                        }
                    }
                    if (++c == per) {
                        c = 0;
                        if (++x == width) {
                            done = true;
                            return;
                        }
                    }
                }
            }
            return;
        }
        case Kind::kPlanar8:
            for (uint32_t i = 0; i < n; ++i) {
                uint32_t v = p[i];
                if (predictor) v = sums[0] = (sums[0] + v) & 255;
                // Computed in 64 bits so that a large x times the stride cannot wrap back into
                // range. Stride 4 with component 1, for instance, writes bytes 1, 5, 9 and so on,
                // each tested against limitBytes by itself.
                const uint64_t at = uint64_t{component} + uint64_t{x} * stride;
                if (static_cast<int64_t>(at) < limitBytes) dst[at] = static_cast<uint8_t>(v);
                if (++x == width) {
                    done = true;
                    return;
                }
            }
            return;
        case Kind::kPlanar4:
            for (uint32_t i = 0; i < n; ++i) {
                for (int half = 1; half >= 0; --half) {
                    uint32_t v = (p[i] >> (4 * half)) & 15;
                    if (predictor) v = sums[0] = (sums[0] + v) & 15;
                    const uint64_t at = uint64_t{component} + uint64_t{x} * stride;
                    if (static_cast<int64_t>(at) < limitBytes) dst[at] = static_cast<uint8_t>(v * 17);
                    if (++x == width) {
                        done = true;
                        return;
                    }
                }
            }
            return;
        case Kind::kFields: {
            const uint32_t count = fields->count;
            for (uint32_t i = 0; i < n; ++i) {
                int unread = 8;
                while (unread > 0) {
                    // The field position persists across bytes and calls, so one pixel's fields
                    // may span several bytes. Setup admits at most four fields, which is what
                    // keeps fieldIndex inside sums.
                    const TIFFSampleField& f = fields->fields[fieldIndex];
                    unread -= static_cast<int>(f.bits);
                    // A field that does not fit in the rest of this byte is not split: fieldIndex
                    // stays where it is and the field is read from the top of the next byte.
                    if (unread < 0) break;
                    const uint32_t mask = (1u << f.bits) - 1;
                    uint32_t v = (p[i] >> unread) & mask;
                    if (predictor) v = sums[fieldIndex] = (sums[fieldIndex] + v) & mask;
                    if (x < limitPixels) {
                        const uint32_t word = LoadBE32(dst + 4 * x);
                        // A read-modify-write of the pixel's word: keepMask preserves what the
                        // pixel's other fields have put there, then the scaled and possibly
                        // inverted sample is merged in. The fields of a pixel therefore build on
                        // one another in table order.
                        Put32(x, (word & f.keepMask) | ((v * f.multiplier) ^ f.xorValue));
                    }
                    fieldIndex = fieldIndex + 1 == count ? 0 : fieldIndex + 1;
                    // The x count moves only on a field marked advance, so each pass through the
                    // table needs such a field for the row to finish.
                    if (f.advance && ++x == width) {
                        done = true;
                        return;
                    }
                }
            }
            return;
        }
        case Kind::kPaletteAlpha:
            for (uint32_t i = 0; i < n; ++i) {
                if (c == 0) {
                    pending = p[i];
                    c = 1;
                    continue;
                }
                // The index comes first and the alpha second. The alpha is combined with OR, so it
                // comes out as read only where the map entry's top byte is zero. The index can be
                // 0 to 255, and the map must cover all of it.
                if (x < limitPixels) Put32(x, static_cast<uint32_t>(p[i]) << 24 | colorMap[pending]);
                c = 0;
                if (++x == width) {
                    done = true;
                    return;
                }
            }
            return;
        case Kind::kGrey16:
        case Kind::kGreyAlpha16:
        case Kind::kRGB16:
        case Kind::kRGBA16: {
            // Bytes per source pixel, which is what c counts up to here; c >> 1 is then the
            // sample's number within the pixel.
            const uint32_t per = kind == Kind::kGrey16        ? 2
                                 : kind == Kind::kGreyAlpha16 ? 4
                                 : kind == Kind::kRGB16       ? 6
                                                              : 8;
            const uint32_t flipGrey = photometric == kTIFFBlackIsZero ? 0 : 0xFFFF;
            for (uint32_t i = 0; i < n; ++i) {
                if ((c & 1) == 0) {
                    pending = p[i];
                    ++c;
                    continue;
                }
                // The two bytes are joined in the file's order. For 0x34 then 0x12, a
                // little-endian file gives 0x1234 and a big-endian one 0x3412. This has to happen
                // before the predictor, whose sums run on whole 16-bit samples.
                uint32_t v = bigEndian ? (pending << 8 | p[i]) : (static_cast<uint32_t>(p[i]) << 8 | pending);
                const uint32_t s = c >> 1;
                if (predictor) v = sums[s] = (sums[s] + v) & 0xFFFF;
                if (x < limitPixels) {
                    switch (kind) {
                        case Kind::kGrey16:
                            if (deep) {
                                // Deep and 8-bit grey have opposite senses: the 16-bit output is
                                // inverted unless black is zero, while the 8-bit output is
                                // inverted when it is. With black as zero, 0x1234 is stored as
                                // 0x1234 in the deep case and as 0x12 ^ 0xFF = 0xED in the other.
                                StoreBE16(dst + 2 * x, static_cast<uint16_t>(v ^ flipGrey));
                            } else {
                                dst[x] = static_cast<uint8_t>((v >> 8) ^
                                                              (photometric == kTIFFBlackIsZero ? 0xFF : 0));
                            }
                            break;
                        case Kind::kGreyAlpha16:
                            if (deep) {
                                if (s == 0) {
                                    StoreBE16(dst + 4 * x + 2, static_cast<uint16_t>(v ^ flipGrey));
                                } else {
                                    StoreBE16(dst + 4 * x, static_cast<uint16_t>(v));
                                }
                            } else if (s == 0) {
                                const auto g = static_cast<uint8_t>((v ^ flipGrey) >> 8);
                                // The grey is repeated in red, green and blue; byte 0 is left for
                                // the alpha sample that follows.
                                dst[4 * x + 1] = dst[4 * x + 2] = dst[4 * x + 3] = g;
                            } else {
                                dst[4 * x] = static_cast<uint8_t>(v >> 8);
                            }
                            break;
                        case Kind::kRGB16:
                            if (deep) {
                                // Deep RGB has no alpha, so a pixel is six bytes and its samples
                                // keep the file's order. The 8-bit output below adds an opaque
                                // alpha byte and is four bytes wide.
                                StoreBE16(dst + 6 * x + 2 * s, static_cast<uint16_t>(v));
                            } else {
                                if (s == 0) dst[4 * x] = 0xFF;
                                dst[4 * x + 1 + s] = static_cast<uint8_t>(v >> 8);
                            }
                            break;
                        default:
                            if (deep) {
                                // Alpha, sample 3, moves to the front; red, green and blue go to
                                // bytes 2, 4 and 6 of the eight.
                                StoreBE16(dst + 8 * x + (s == 3 ? 0 : 2 + 2 * s), static_cast<uint16_t>(v));
                            } else {
                                dst[4 * x + (s == 3 ? 0 : 1 + s)] = static_cast<uint8_t>(v >> 8);
                            }
                            break;
                    }
                }
                if (++c == per) {
                    c = 0;
                    if (++x == width) {
                        done = true;
                        return;
                    }
                }
            }
            return;
        }
        case Kind::kYCbCr:
        case Kind::kGrey12:
            return;  // whole rows only (YCbCrRow, Grey12Row)
    }
}

// One source row of YCbCr data units: V destination rows of ARGB pixels, only those inside the width, the
// strip's rows and the writable part of the destination.
void Converter::YCbCrRow(const uint8_t* p, int32_t rowBytes, uint32_t rowsLeft) {
    // A data unit is h * v brightness bytes followed by one Cb and one Cr that all of its pixels
    // share. At 2 by 2 a unit is six bytes, with Cb at 4 and Cr at 5.
    const uint32_t h = info->subsamplingH, v = info->subsamplingV;
    // Rounded up, because the last unit is stored whole even if the width ends inside it: width 5
    // with h = 2 takes 3 units, and the sixth column is dropped by the limitPixels test below.
    const uint32_t units = (width + h - 1) / h;
    for (uint32_t u = 0; u < units; ++u) {
        const uint8_t* unit = p + static_cast<size_t>(u) * (h * v + 2);
        const int32_t cb = unit[h * v] - 128, cr = unit[h * v + 1] - 128;
        // The factors carry 16 fraction bits, so the shift drops back to whole levels. Green is
        // derived from the blue and red differences already computed and is subtracted below,
        // hence the order of these three lines.
        const int32_t blueDiff = (info->cbToBlue * cb) >> 16;
        const int32_t redDiff = (info->crToRed * cr) >> 16;
        const int32_t greenDiff = (info->blueToGreen * blueDiff + info->redToGreen * redDiff) >> 16;
        // Stops at the strip's remaining rows, so a last unit taller than what is left does not
        // write below the band.
        for (uint32_t r = 0; r < v && r < rowsLeft; ++r) {
            uint8_t* row = dst + static_cast<ptrdiff_t>(r) * rowBytes;
            for (uint32_t k = 0; k < h; ++k) {
                const uint32_t px = u * h + k;
                if (px >= limitPixels) break;
                const int32_t y = unit[r * h + k];
                row[4 * px] = 0xFF;
                row[4 * px + 1] = Clamp255(y + redDiff);
                row[4 * px + 2] = Clamp255(y - greenDiff);
                row[4 * px + 3] = Clamp255(y + blueDiff);
            }
        }
    }
}

// One row of 12-bit grey: pairs of pixels from three bytes, a lone last pixel from one and a half.
void Converter::Grey12Row(const uint8_t* p) {
    for (uint32_t i = 0; i < width && i < limitPixels; ++i) {
        const uint8_t* b = p + (i / 2) * 3;
        // Two pixels share three bytes: 0xAB 0xCD 0xEF holds 0xABC and 0xDEF. An even pixel reads
        // only the first two bytes, so the lone last pixel of an odd width stays inside the row's
        // source bytes.
        const uint32_t value = (i & 1) == 0 ? (uint32_t{b[0]} << 4 | b[1] >> 4) : ((b[1] & 15u) << 8 | b[2]);
        if (deep) {
            const uint32_t wide = value << 4 | (value & 15);
            StoreBE16(dst + 2 * i, static_cast<uint16_t>(photometric == kTIFFBlackIsZero ? wide : ~wide));
        } else {
            const auto narrow = static_cast<uint8_t>(value >> 4);
            dst[i] = photometric == kTIFFBlackIsZero ? static_cast<uint8_t>(~narrow) : narrow;
        }
    }
}

// Picks the source layout and sizes a row; kErrParam for a layout the decoder does not take.
VYStatus Setup(Converter* cv, Decoder decoder, const TIFFDecompressorGlobals* g, uint32_t bigEndian,
            uint32_t planeStep, uint32_t photometric, uint32_t depth, uint32_t flags,
            const SampleFieldTable* fields, const StripDecodeInfo* info, uint32_t width) {
    Converter& c = *cv;
    c.width = width;
    c.bigEndian = bigEndian != 0;
    c.predictor = (flags & kTIFFFlagPredictor) != 0;
    c.deep = (flags & kTIFFFlagDeep) != 0;
    c.photometric = photometric;
    c.info = info;
    c.colorMap = g->colorMap;
    c.limitBytes = g->clip.bytes;
    // For the other decoders the flag is dropped, so their samples are taken as absolute values
    // even when the flag is passed in.
    if (decoder != Decoder::kLZW && decoder != Decoder::kDeflate && c.predictor) c.predictor = false;
    const uint64_t w = width;
    uint64_t rsb = 0;
    uint32_t outBytes = 4;
    // The order of these tests is the priority: a field table wins over a plane step, which wins
    // over the photometric cases, and the depth decides only what is left.
    if (fields) {
        if (fields->count < 1 || fields->count > 4) return kErrParam;
        for (uint32_t i = 0; i < fields->count; ++i)
            if (fields->fields[i].bits != 1 && fields->fields[i].bits != 2 && fields->fields[i].bits != 4 &&
                fields->fields[i].bits != 8)
                return kErrParam;
        c.kind = Kind::kFields;
        c.fields = fields;
        const uint64_t b = depth, n = fields->count;
        // Rows are padded to a whole byte: 5 pixels of three 1-bit fields are 15 bits and take (15
        // + 7) / 8 = 2 bytes.
        rsb = b == 8 ? w * n : (w * n * b + 7) / 8;
        if (b != 1 && b != 2 && b != 4 && b != 8) return kErrParam;
    } else if (planeStep != 0) {
        // The upper half of planeStep is the distance between pixels and the lower half is the
        // byte within a pixel: 0x00040002 means stride 4, component 2. A step of 0 means the
        // samples are not in separate planes.
        c.stride = planeStep >> 16;
        c.component = planeStep & 0xFFFF;
        if (depth == 12 || depth == 16) {
            c.kind = Kind::kPlanar4;
            rsb = (w + 1) / 2;
        } else if (depth == 24 || depth == 32) {
            c.kind = Kind::kPlanar8;
            rsb = w;
        } else {
            return kErrParam;
        }
        // Zero marks a layout whose writes are clipped by byte and not by pixel; limitPixels then
        // becomes the full width.
        outBytes = 0;
    } else if (photometric == kTIFFSeparated) {
        c.kind = Kind::kCMYK;
        rsb = 4 * w;
    } else if (decoder == Decoder::kNone && photometric == kTIFFYCbCr) {
        if (!info || info->subsamplingH == 0 || info->subsamplingV == 0 || info->subsamplingH > 4 ||
            info->subsamplingV > 4)
            return kErrParam;
        c.kind = Kind::kYCbCr;
        rsb = uint64_t{info->subsamplingH * info->subsamplingV + 2} *
              ((w + info->subsamplingH - 1) / info->subsamplingH);
    } else if (decoder == Decoder::kNone && photometric == kTIFFPaletteWithAlpha) {
        c.kind = Kind::kPaletteAlpha;
        rsb = 2 * w;
    } else {
        switch (depth) {
            case 1:
            case 2:
            case 4:
            case 8:
                c.kind = Kind::kPacked;
                c.bits = depth;
                rsb = (w * depth + 7) / 8;
                c.invert = photometric == kTIFFBlackIsZero;
                outBytes = 0;
                break;
            case 12:
                c.kind = Kind::kRGB4;
                rsb = (3 * w + 1) / 2;
                break;
            case 16:
                c.kind = Kind::kRGBA4;
                rsb = 2 * w;
                break;
            case 24:
                c.kind = Kind::kRGB8;
                rsb = 3 * w;
                break;
            case 32:
                c.kind = Kind::kRGBA8;
                rsb = 4 * w;
                break;
            case kTIFFDeepGrey:
                c.kind = Kind::kGrey16;
                rsb = 2 * w;
                outBytes = c.deep ? 2 : 1;
                break;
            case kTIFFDeepGreyAlpha:
                c.kind = Kind::kGreyAlpha16;
                rsb = 4 * w;
                break;
            case kTIFFDeepRGB:
                c.kind = Kind::kRGB16;
                rsb = 6 * w;
                outBytes = c.deep ? 6 : 4;
                break;
            case kTIFFDeepARGB:
                c.kind = Kind::kRGBA16;
                rsb = 8 * w;
                outBytes = c.deep ? 8 : 4;
                break;
            case kTIFFDepthGrey12:
                if (decoder != Decoder::kNone) return kErrParam;
                c.kind = Kind::kGrey12;
                // Rows start on byte boundaries: an odd width ends with a pixel and a half byte.
                rsb = (3 * w + 1) / 2;
                outBytes = c.deep ? 2 : 1;
                break;
            default:
                return kErrParam;
        }
    }
    // A zero width stops here. The upper bound keeps the later 32-bit arithmetic in range: the
    // largest row is 67,108,864 bytes, so the window sizes built from it and the casts to int32_t
    // cannot overflow.
    if (rsb == 0 || rsb > kMostRowBytes) return kErrCodecBadData;
    c.rowSourceBytes = static_cast<uint32_t>(rsb);
    c.plain = c.kind == Kind::kPacked && !c.invert && !c.predictor;
    c.limitPixels =
        outBytes ? static_cast<uint32_t>(std::min<int64_t>(width, c.limitBytes / outBytes)) : width;
    return kErrNone;
}

// The LZW codes of a strip, most significant bit first, read from the strip's windows.
struct CodeReader {
    // Bytes come through Byte(), so a NewRow() on the window takes effect at the very next byte.
    // The stack-based LZW path relies on that.
    TIFFStripWindow* window;
    uint32_t bits = 0;
    int count = 0;
    VYStatus Read(int width, uint32_t* code) {
        while (count < width) {
            uint8_t b;
            if (VYStatus err = window->Byte(&b)) return err;
            bits = bits << 8 | b;
            count += 8;
        }
        // The newest bits are the low ones, so a code sits just above the count bits left over.
        // Bytes 0x80 0x0B at width 9 give 0x800B >> 7 = 256, with 7 bits kept for the next code.
        // Bits already used stay above and are masked off.
        count -= width;
        *code = (bits >> count) & ((1u << width) - 1);
        return kErrNone;
    }
};

// The same codes for a strip read through one window after another with no new row between them: while
// the window holds eight more bytes, as many whole bytes as fit are taken into a 64-bit buffer at once.
// Windows are asked for at the same points as byte by byte (when a code needs a byte and none is left).
struct BufferedCodeReader {
    TIFFStripWindow* window;
    // Reads from its own copy of the cursor, so the window has to be begun before this object is
    // made. The range starts empty, which makes the first Read ask for a window.
    const uint8_t* cur = reinterpret_cast<const uint8_t*>(window->cursor);
    const uint8_t* lim = cur;  // the window's unread bytes: [cur, lim)
    uint64_t bits = 0;
    int count = 0;
    VYStatus Read(int width, uint32_t* code) {
        if (count < width) {
            if (lim - cur >= 8) {
                // Fills to between 49 and 56 bits. With count at most 11 here, take is 5 to 7
                // bytes, so neither shift reaches 64 bits. With count = 7, six bytes are taken and
                // 55 bits are held.
                const int take = (56 - count) >> 3;
                bits = bits << (8 * take) | LoadBE64(cur) >> (64 - 8 * take);
                cur += take;
                count += 8 * take;
            } else {
                while (count < width) {
                    if (cur == lim) {
                        // The window counts consumed strip bytes from its cursor, so the private
                        // position must be written back before Next, or the same bytes would be
                        // asked for again.
                        window->cursor = reinterpret_cast<Ptr>(const_cast<uint8_t*>(cur));
                        if (VYStatus err = window->Next(window->rowWindow)) return err;
                        cur = reinterpret_cast<const uint8_t*>(window->cursor);
                        lim = reinterpret_cast<const uint8_t*>(window->end);
                    }
                    bits = bits << 8 | *cur++;
                    count += 8;
                }
            }
        }
        count -= width;
        *code = static_cast<uint32_t>(bits >> count) & ((1u << width) - 1);
        return kErrNone;
    }
};

}  // namespace

VYStatus DecompressStrip_NoCompression(TIFFDecompressorGlobals* g, TIFFSpooler* s, uint32_t bigEndian,
                                    uint32_t planeStep, uint32_t photometric, uint32_t depth, uint32_t flags,
                                    const SampleFieldTable* fields, const StripDecodeInfo* info,
                                    uint32_t stripOffset, uint32_t, uint32_t width, uint32_t rows,
                                    Ptr destination, int32_t rowBytes) {
    Converter c;
    if (VYStatus err = Setup(&c, Decoder::kNone, g, bigEndian, planeStep, photometric, depth, flags, fields,
                          info, width))
        return err;
    // The clip's row count is signed, so it is raised to 0 before the cast; a negative one would
    // otherwise turn into a huge unsigned limit.
    rows = std::min<uint32_t>(rows, static_cast<uint32_t>(std::max(g->clip.rows, 0)));
    if (rows == 0) return kErrNone;
    Ptr cursor = nullptr;
    if (VYStatus err = SpoolerSeek(s, &cursor, stripOffset)) return err;
    auto* dst = reinterpret_cast<uint8_t*>(destination);
    const auto rsb = static_cast<int32_t>(c.rowSourceBytes);
    for (uint32_t r = 0; r < rows;) {
        if (VYStatus err = SpoolerRead(s, &cursor, rsb)) return err;
        const auto* row = reinterpret_cast<const uint8_t*>(cursor);
        c.Begin(dst);
        if (c.kind == Kind::kYCbCr) {
            // One read holds a row of data units and yields up to subsamplingV destination rows.
            // With 5 rows and V = 2, r runs 0, 2, 4, and the last call is told that one row is
            // left.
            c.YCbCrRow(row, rowBytes, rows - r);
            const uint32_t v = info->subsamplingV;
            r += v;
            dst += static_cast<ptrdiff_t>(v) * rowBytes;
        } else {
            if (c.kind == Kind::kGrey12) {
                c.Grey12Row(row);
            } else {
                c.Feed(row, c.rowSourceBytes);
            }
            ++r;
            dst += rowBytes;
        }
        // The spooler reads on from the cursor, so it must be moved past the row; otherwise the
        // next read would return the same bytes.
        cursor += rsb;
    }
    return kErrNone;
}

// Returns a block of at least the given size, owned by the globals and reused from strip to strip.
// Growing replaces the block without copying, so earlier pointers and contents are lost. Null
// means the size was above 0x7FFFFFFF, in which case the old block is kept, or the allocation
// failed.
uint8_t* TIFFScratch(TIFFDecompressorGlobals* g, uint64_t bytes) {
    if (bytes > static_cast<uint64_t>(g->scratchSize)) {
        if (bytes > 0x7FFFFFFF) return nullptr;
        DisposePtr(g->scratch);
        // Cleared before the allocation, so that after a failure the recorded size does not claim
        // a block that has been freed.
        g->scratchSize = 0;
        g->scratch = NewPtr(static_cast<Size>(bytes));
        if (!g->scratch) return nullptr;
        g->scratchSize = static_cast<Size>(bytes);
    }
    return reinterpret_cast<uint8_t*>(g->scratch);
}

// Frees the block only when it is larger than keep, so a modest one survives for the next strip; a
// keep of 0 frees a block of any size.
void TIFFReleaseScratch(TIFFDecompressorGlobals* g, Size keep) {
    if (g->scratchSize <= keep) return;
    DisposePtr(g->scratch);
    g->scratch = nullptr;
    g->scratchSize = 0;
}

namespace {

// PackBits rows of a converting layout: each row's source bytes are gathered whole into `raw` and then
// converted in one call (runs are short, and feeding the converter run by run costs more than the runs). A
// run never reaches into the next row: what a row does not take of it is dropped (a literal's untaken
// bytes are read as the next row's headers).
VYStatus PackBitsGathered(Converter* c, TIFFStripWindow* w, uint8_t* raw, uint32_t rows, uint8_t* dst,
                       int32_t rowBytes) {
    const uint32_t rsb = c->rowSourceBytes;
    const uint8_t* cur = reinterpret_cast<const uint8_t*>(w->cursor);
    const uint8_t* lim = cur;  // the window's unread bytes: [cur, lim)
    // Publishes the local position, asks for the next window and reloads both pointers. After an
    // error the range is left empty, so no stale limit can be read up to.
    const auto refill = [&]() -> VYStatus {
        w->cursor = reinterpret_cast<Ptr>(const_cast<uint8_t*>(cur));
        const VYStatus err = w->Next(w->rowWindow);
        cur = reinterpret_cast<const uint8_t*>(w->cursor);
        lim = err ? cur : reinterpret_cast<const uint8_t*>(w->end);
        return err;
    };
    VYStatus err = kErrNone;
    for (uint32_t r = 0; r < rows && err == kErrNone; ++r, dst += rowBytes) {
        w->cursor = reinterpret_cast<Ptr>(const_cast<uint8_t*>(cur));
        w->NewRow();
        // Emptying the local range is what forces a fresh window for the row; bytes left unread in
        // the old one are asked for again, starting at the cursor.
        lim = cur = reinterpret_cast<const uint8_t*>(w->cursor);
        uint32_t filled = 0;
        while (filled < rsb) {
            if (cur == lim && (err = refill())) break;
            // The runs inside the window, then a run that reaches past it byte by byte through the windows
            // after it.
            filled = c->rows->packBitsRuns(&cur, lim, raw, filled, rsb);
            // Either the row is full, or the window ended exactly between two runs and the loop
            // refills it. Otherwise cur stands on the header of a run that crosses the window's
            // end, handled below.
            if (filled >= rsb || cur == lim) continue;
            const auto n = static_cast<int8_t>(*cur++);
            if (n >= 0) {
                uint32_t left = std::min<uint32_t>(static_cast<uint32_t>(n) + 1, rsb - filled);
                while (left > 0) {
                    if (cur == lim && (err = refill())) break;
                    const uint32_t k = std::min<uint32_t>(left, static_cast<uint32_t>(lim - cur));
                    std::memcpy(raw + filled, cur, k);
                    cur += k;
                    filled += k;
                    left -= k;
                }
                if (err) break;
            } else if (n != -128) {
                if (cur == lim && (err = refill())) break;
                const uint8_t v = *cur++;
                // A negative header n means 1 - n copies: -3 gives 4. The unsigned subtraction
                // wraps to the same result, and the count is cut to the room left in the row.
                const uint32_t k = std::min<uint32_t>(1u - static_cast<uint32_t>(int32_t{n}), rsb - filled);
                std::memset(raw + filled, v, k);
                filled += k;
            }
        }
        // What a row holds so far goes on to the converter, also on the way out after an error.
        c->Begin(dst);
        if (filled) c->Feed(raw, filled);
    }
    w->cursor = reinterpret_cast<Ptr>(const_cast<uint8_t*>(cur));
    return err;
}

}  // namespace

VYStatus DecompressStrip_PackBits(TIFFDecompressorGlobals* g, TIFFSpooler* s, uint32_t bigEndian,
                               uint32_t planeStep, uint32_t photometric, uint32_t depth, uint32_t flags,
                               const SampleFieldTable* fields, const StripDecodeInfo* info,
                               uint32_t stripOffset, uint32_t stripByteCount, uint32_t width, uint32_t rows,
                               Ptr destination, int32_t rowBytes) {
    Converter c;
    if (VYStatus err = Setup(&c, Decoder::kPackBits, g, bigEndian, planeStep, photometric, depth, flags, fields,
                          info, width))
        return err;
    rows = std::min<uint32_t>(rows, static_cast<uint32_t>(std::max(g->clip.rows, 0)));
    if (rows == 0) return kErrNone;
    const uint32_t rsb = c.rowSourceBytes;
    TIFFStripWindow w;
    // A row made only of full literals needs one header for every 128 bytes, well within the extra
    // rsb / 64 + 16. A row of 6,400 bytes asks for 6,516, where such literals take 6,450. Rows of
    // shorter runs may need more and then get a further window.
    if (VYStatus err = w.Begin(s, stripOffset, stripByteCount, static_cast<int32_t>(rsb + rsb / 64 + 16)))
        return err;
    auto* dst = reinterpret_cast<uint8_t*>(destination);
    if (!c.plain) {
        uint8_t* raw = TIFFScratch(g, rsb);
        if (!raw) return MemErrorOr(kErrMemFull);
        return PackBitsGathered(&c, &w, raw, rows, dst, rowBytes);
    }
    // Copying layouts write straight into the destination, and a run goes on into the next row.
    uint32_t literalLeft = 0, repeatLeft = 0;
    uint8_t repeatValue = 0;
    VYStatus err = kErrNone;
    for (uint32_t r = 0; r < rows && err == kErrNone; ++r) {
        w.NewRow();
        c.Begin(dst);
        while (c.Needed() > 0) {
            // At most one of the two counts is nonzero, because a header is read only when both
            // have run out. They live outside the row loop: with rows of 10 bytes, a repeat of 15
            // fills one row and opens the next with 5.
            if (repeatLeft > 0) {
                const uint32_t k = std::min(repeatLeft, c.Needed());
                c.Repeat(repeatValue, k);
                repeatLeft -= k;
                continue;
            }
            if (literalLeft > 0) {
                // Ensure guarantees at least one available byte, so k below is at least 1 and the
                // loop always makes progress.
                if ((err = w.Ensure())) break;
                const uint32_t k =
                    std::min<uint32_t>({literalLeft, c.Needed(), static_cast<uint32_t>(w.Available())});
                c.Feed(reinterpret_cast<const uint8_t*>(w.cursor), k);
                w.cursor += k;
                literalLeft -= k;
                continue;
            }
            uint8_t header;
            if ((err = w.Byte(&header))) break;
            const auto n = static_cast<int8_t>(header);
            if (n >= 0) {
                literalLeft = static_cast<uint32_t>(n) + 1;
            } else if (n != -128) {
                if ((err = w.Byte(&repeatValue))) break;
                repeatLeft = 1u - static_cast<uint32_t>(static_cast<int32_t>(n));
            }
        }
        dst += rowBytes;
    }
    return err;
}

namespace {

// The code table's growth: the next free code, the code width, and whether the next code follows a Clear.
struct LZWTable {
    int width = 9;
    // Codes 256 (Clear) and 257 (end) are reserved, so strings start at 258. The threshold is one
    // short of the full range because the decoder adds each entry one code later than the encoder
    // does.
    uint32_t next = 258, threshold = 511;
    bool afterClear = true;
    void Clear() {
        width = 9;
        next = 258;
        threshold = 511;
        afterClear = true;
    }
    // A code was added; false when the table was already full.
    bool Add() {
        if (next > 4095) return false;
        ++next;
        // After 253 additions next is 511 and codes become 10 bits wide; the later steps are at
        // 1023 and 2047. At 12 bits the width stays, and the table can fill up to code 4095.
        if (next >= threshold && width < 12) {
            ++width;
            threshold = (1u << width) - 1;
        }
        return true;
    }
};

// The largest decoded size, in bytes, for which a strip is decoded whole in memory; it starts at
// 33,554,432. It is atomic so that it can be changed while other threads decode, and relaxed
// because no other data depends on its order.
std::atomic<uint64_t> gWholeLZWStrip{32u << 20};

// A strip of LZW codes decoded whole into `out` (`needed` bytes and 16 to spare): every string is an earlier
// piece of the output (the string before it and one byte more), so each code keeps where its string lies and
// a string is one copy from there. What was decoded before an error or the end of the codes is in out[0,
// *got).
VYStatus DecodeLZWWhole(TIFFStripWindow* w, uint32_t* offsets, uint8_t* out, uint64_t needed, uint64_t* got) {
    BufferedCodeReader reader{w};
    // The caller supplies 8,192 words, offsets first and lengths after. They need no clearing:
    // only codes below table.next are looked up, and those entries were written since the last
    // Clear.
    uint32_t* lengths = offsets + 4096;
    uint64_t pos = 0;
    uint32_t code = 0;
    VYStatus err = reader.Read(9, &code);
    // A strip has to open with a Clear code; anything else is rejected before any output.
    if (err == kErrNone && code != 256) err = kErrCodecBadData;
    LZWTable table;
    uint64_t prevAt = 0;
    uint32_t prevLength = 0;
    while (err == kErrNone && pos < needed) {
        if ((err = reader.Read(table.width, &code))) break;
        if (code == 257) break;
        if (code == 256) {
            table.Clear();
            continue;
        }
        // The first code after a Clear must be a plain byte. It adds no table entry, since there
        // is no previous string to extend.
        if (table.afterClear) {
            if (code > 255) {
                err = kErrCodecBadData;
                break;
            }
            out[pos] = static_cast<uint8_t>(code);
            prevAt = pos++;
            prevLength = 1;
            table.afterClear = false;
            continue;
        }
        if (code > table.next) {
            err = kErrCodecBadData;
            break;
        }
        // A string of the next free code is the previous string and its own first byte.
        const bool kwkwk = code == table.next;
        // Example: after byte 65, code 258 equals table.next, so its length is 1 + 1 = 2. The copy
        // puts 65 at out[1] and the last byte repeats it at out[2], so the output is three times
        // 65.
        const uint32_t length = kwkwk ? prevLength + 1 : code < 256 ? 1 : lengths[code];
        if (length > static_cast<uint32_t>(kTIFFLongestLZWString)) {
            err = kErrCodecBadData;
            break;
        }
        const uint64_t at = pos;
        const uint32_t k = static_cast<uint32_t>(std::min<uint64_t>(length, needed - at));
        if (code < 256) {
            out[at] = static_cast<uint8_t>(code);
        } else {
            // The source lies wholly before `at`: a code's string ends at most one byte into the string
            // after it, and a repeated previous string ends at `at`.
            const uint64_t from = kwkwk ? prevAt : offsets[code];
            const uint32_t copy = kwkwk ? std::min(prevLength, k) : k;
            if (copy <= 16) {
                // Short strings move as one 16-byte piece: the buffer has 16 bytes to spare past the
                // rows, and the bytes past the string are written over by the strings after it.
                uint8_t piece[16];
                std::memcpy(piece, out + from, 16);
                std::memcpy(out + at, piece, 16);
            } else {
                std::memcpy(out + at, out + from, copy);
            }
            // Has to follow the copy, because the 16-byte piece may have written over this
            // position. It is skipped when the string was cut short by the end of the rows.
            if (kwkwk && k == length) out[at + length - 1] = out[at];
        }
        pos += k;
        if (k < length) break;  // the rows are done
        if (table.next <= 4095) {
            // The new entry is the previous string plus the first byte of this one. The two lie
            // side by side in the output, so recording the previous start with one more byte of
            // length is enough. The scratch size limit keeps offsets within 32 bits.
            offsets[table.next] = static_cast<uint32_t>(prevAt);
            lengths[table.next] = prevLength + 1;
        }
        if (!table.Add()) {
            err = kErrCodecBadData;
            break;
        }
        prevAt = at;
        prevLength = length;
    }
    *got = pos;
    return err;
}

}  // namespace

uint64_t TIFFWholeLZWStripLimit() {
    return gWholeLZWStrip.load(std::memory_order_relaxed);
}

// The comparison is inclusive, and 0 sends every strip that has rows through the stack-based path.
// A strip reads the limit once, so a change affects only strips started later.
void TIFFSetWholeLZWStripLimit(uint64_t bytes) {
    gWholeLZWStrip.store(bytes, std::memory_order_relaxed);
}

VYStatus DecompressStrip_LZW(TIFFDecompressorGlobals* g, TIFFSpooler* s, uint32_t bigEndian, uint32_t planeStep,
                          uint32_t photometric, uint32_t depth, uint32_t flags,
                          const SampleFieldTable* fields, const StripDecodeInfo* info, uint32_t stripOffset,
                          uint32_t stripByteCount, uint32_t width, uint32_t rows, Ptr destination,
                          int32_t rowBytes) {
    Converter c;
    if (VYStatus err =
            Setup(&c, Decoder::kLZW, g, bigEndian, planeStep, photometric, depth, flags, fields, info, width))
        return err;
    rows = std::min<uint32_t>(rows, static_cast<uint32_t>(std::max(g->clip.rows, 0)));
    if (rows == 0) return kErrNone;
    const uint32_t rsb = c.rowSourceBytes;
    if (uint64_t{rows} * rsb <= TIFFWholeLZWStripLimit()) {
        const uint64_t needed = uint64_t{rows} * rsb;
        // The code table's string places and lengths, then the decoded rows and 16 bytes to spare.
        constexpr uint64_t kTableBytes = 4096 * 2 * sizeof(uint32_t);
        uint8_t* scratch = TIFFScratch(g, kTableBytes + needed + 16);
        if (!scratch) return MemErrorOr(kErrMemFull);
        TIFFStripWindow w;
        // At worst each 12-bit code yields a single byte, so a row needs at most one and a half
        // times its size in codes; twice the row plus 16 covers that. The strip's byte count still
        // caps the request.
        VYStatus err = w.Begin(s, stripOffset, stripByteCount,
                            static_cast<int32_t>(std::min<uint64_t>(2ull * rsb + 16, 0x7FFFFFFF)));
        uint64_t got = 0;
        uint8_t* decoded = scratch + kTableBytes;
        if (err == kErrNone)
            err = DecodeLZWWhole(&w, reinterpret_cast<uint32_t*>(scratch), decoded, needed, &got);
        // Whole rows and the start of the row an error cut short go on through the conversion.
        auto* dst = reinterpret_cast<uint8_t*>(destination);
        // Runs after an error too. With rows of 100 bytes and 250 decoded, two rows are fed whole
        // and the third gets 50 bytes; later rows are left untouched.
        for (uint64_t done = 0; done < got; done += rsb, dst += rowBytes) {
            c.Begin(dst);
            c.Feed(decoded + done, static_cast<uint32_t>(std::min<uint64_t>(rsb, got - done)));
        }
        return err;
    }
    // Each code's prefix code and suffix byte in one word, and its string's length.
    Ptr block = NewPtrClear(4096 * (sizeof(uint32_t) + sizeof(uint16_t)));
    if (!block) return MemErrorOr(kErrMemFull);
    auto* entries = reinterpret_cast<uint32_t*>(block);
    auto* lengths = reinterpret_cast<uint16_t*>(block + 4096 * sizeof(uint32_t));
    for (uint32_t i = 0; i < 256; ++i)
        lengths[i] = 1;
    uint8_t* stack = g->lzwStack;
    TIFFStripWindow w;
    CodeReader reader{&w};
    auto* dst = reinterpret_cast<uint8_t*>(destination);
    uint32_t rowsDone = 0;
    c.Begin(dst);
    // Sends decoded bytes on through the conversion, row by row; true once every row is done.
    const auto emit = [&](const uint8_t* p, uint32_t n) {
        while (n > 0) {
            const uint32_t k = std::min(n, c.Needed());
            // A decoded string may span rows, so it is cut at each row's end. For this reason the
            // Converter is begun again here and not in the decoding loop.
            c.Feed(p, k);
            p += k;
            n -= k;
            if (c.Needed() == 0) {
                if (++rowsDone == rows) return true;
                dst += rowBytes;
                c.Begin(dst);
                // The following code byte then comes from a fresh window starting at the cursor,
                // while bits already in the reader are kept. BufferedCodeReader would not notice
                // this call.
                w.NewRow();
            }
        }
        return false;
    };
    VYStatus err = w.Begin(s, stripOffset, stripByteCount,
                        static_cast<int32_t>(std::min<uint64_t>(2ull * rsb + 16, 0x7FFFFFFF)));
    // Strings are decoded one after another into the stack and sent on when it is full, when the rows
    // are done and on every way out. The last string stays in the stack: the next string of a run (the
    // next free code, or the same code again) is copied from it instead of walking the table.
    const uint64_t needed = uint64_t{rows} * rsb;
    uint64_t decoded = 0;
    uint32_t start = 0, pos = 0;  // bytes not yet sent on: [start, pos)
    uint32_t heldAt = 0, heldLength = 0;
    bool finished = false;
    const auto flush = [&] {
        // Only [start, pos) is sent. Moving start up to pos leaves the held string in the stack
        // for later copies without sending it twice.
        if (pos > start && !finished) finished = emit(stack + start, pos - start);
        start = pos;
    };
    uint32_t code = 0;
    if (err == kErrNone) err = reader.Read(9, &code);
    if (err == kErrNone && code != 256) err = kErrCodecBadData;
    LZWTable table;
    uint32_t previous = 0;
    constexpr uint32_t kNone = 0xFFFFFFFF;
    uint32_t held = kNone;  // the code whose string the stack holds at heldAt
    // Room for `length` more bytes, keeping the held string when it fits beside them.
    const auto room = [&](uint32_t length) {
        if (pos + length <= static_cast<uint32_t>(kTIFFLZWStackSize)) return;
        // The pending bytes must go out before the held string moves to the front, as the move
        // writes over them. Setting start and pos to its length marks it as already sent. If it
        // does not fit beside the new string, it is forgotten and the table is walked instead.
        flush();
        if (held != kNone && heldLength + length <= static_cast<uint32_t>(kTIFFLZWStackSize)) {
            std::memmove(stack, stack + heldAt, heldLength);
            heldAt = 0;
            start = pos = heldLength;
        } else {
            held = kNone;
            // The stack must be at least as long as the longest accepted string, since after this
            // reset nothing more can be freed.
            start = pos = 0;
        }
    };
    while (err == kErrNone && !finished && decoded < needed) {
        if ((err = reader.Read(table.width, &code))) break;
        if (code == 257) break;
        if (code == 256) {
            table.Clear();
            held = kNone;
            continue;
        }
        if (table.afterClear) {
            if (code > 255) {
                err = kErrCodecBadData;
                break;
            }
            room(1);
            stack[pos] = static_cast<uint8_t>(code);
            heldAt = pos++;
            heldLength = 1;
            held = previous = code;
            ++decoded;
            table.afterClear = false;
            continue;
        }
        if (code > table.next) {
            err = kErrCodecBadData;
            break;
        }
        // A string of the next free code is the previous string and its own first byte.
        const bool kwkwk = code == table.next;
        const uint32_t length = kwkwk ? lengths[previous] + 1u : lengths[code];
        if (length > static_cast<uint32_t>(kTIFFLongestLZWString)) {
            err = kErrCodecBadData;
            break;
        }
        room(length);
        const uint32_t at = pos;
        if (kwkwk && held == previous) {
            std::memcpy(stack + at, stack + heldAt, heldLength);
            stack[at + length - 1] = stack[at];
        } else if (!kwkwk && code == held) {
            std::memcpy(stack + at, stack + heldAt, length);
        } else {
            // Built backwards from the table.
            int32_t k = static_cast<int32_t>(length) - (kwkwk ? 2 : 1);
            uint32_t walk = kwkwk ? previous : code;
            while (walk > 255 && k > 0) {
                // The low byte is the string's last byte and the rest is its prefix code. With 258
                // = (65, 66) and 259 = (258, 67), code 259 writes 67 at place 2, then 66 at place
                // 1, and the walk ends on 65 for place 0.
                const uint32_t e = entries[walk];
                stack[at + static_cast<uint32_t>(k--)] = static_cast<uint8_t>(e);
                walk = e >> 8;
            }
            // The chain must reach a plain byte exactly when the places run out; otherwise the
            // lengths and prefixes disagree and the strip is refused.
            if (walk > 255 || k != 0) {
                err = kErrCodecBadData;
                break;
            }
            stack[at] = static_cast<uint8_t>(walk);
            if (kwkwk) stack[at + length - 1] = stack[at];
        }
        if (table.next <= 4095) {
            // Needs the current string's first byte, so it follows the decoding above, and it
            // needs the old value of previous, so it precedes the update below.
            entries[table.next] = previous << 8 | stack[at];
            lengths[table.next] = static_cast<uint16_t>(lengths[previous] + 1);
        }
        if (!table.Add()) {
            err = kErrCodecBadData;
            break;
        }
        previous = held = code;
        heldAt = at;
        heldLength = length;
        pos += length;
        // Counts the whole string even if it reaches past the last row; emit drops the excess.
        decoded += length;
    }
    // Reached after errors as well, so everything decoded before the fault still gets to the
    // destination. It does nothing once all rows are done.
    flush();
    DisposePtr(block);
    return err;
}

VYStatus DecompressStrip_Deflate(TIFFDecompressorGlobals* g, TIFFSpooler* s, uint32_t bigEndian,
                              uint32_t planeStep, uint32_t photometric, uint32_t depth, uint32_t flags,
                              const SampleFieldTable* fields, const StripDecodeInfo* info, uint32_t stripOffset,
                              uint32_t stripByteCount, uint32_t width, uint32_t rows, Ptr destination,
                              int32_t rowBytes) {
    Converter c;
    if (VYStatus err = Setup(&c, Decoder::kDeflate, g, bigEndian, planeStep, photometric, depth, flags, fields,
                          info, width))
        return err;
    rows = std::min<uint32_t>(rows, static_cast<uint32_t>(std::max(g->clip.rows, 0)));
    if (rows == 0) return kErrNone;
    const uint32_t rsb = c.rowSourceBytes;
    uint8_t* row = TIFFScratch(g, rsb);
    if (!row) return MemErrorOr(kErrMemFull);
    TIFFStripWindow w;
    if (VYStatus err = w.Begin(s, stripOffset, stripByteCount, kDeflateWindow)) return err;
    // Each strip is a zlib stream of its own.
    ComponentInstance zlib = nullptr;
    // Opened last among the steps that return early, so none of those returns has to close it.
    // From here on, the loop leaves only by break and reaches CloseComponent.
    if (VYStatus err = OpenADefaultComponent(kDataDecompressorComponentType, kZlibDataCodecSubType, &zlib))
        return err;
    auto* dst = reinterpret_cast<uint8_t*>(destination);
    uint32_t filled = 0, rowsDone = 0;
    UInt32 totalIn = 0, totalOut = 0;
    Boolean finished = 0;
    VYStatus err = kErrNone;
    while (rowsDone < rows && !finished) {
        // Asks for input only when the window is used up; input left over after a row fills is
        // carried into the next call. If the strip's bytes run out before the stream ends, Next
        // reports bad data.
        if (w.Available() == 0 && (err = w.Next(kDeflateWindow))) break;
        void* in = w.cursor;
        auto availIn = static_cast<UInt32>(w.Available());
        void* out = row + filled;
        // Output is limited to the rest of the current row, so a call cannot run past the scratch
        // row, and filled follows from how much of that room is left.
        UInt32 availOut = rsb - filled;
        err = DataCodecDecompressPartial(zlib, &in, &availIn, &totalIn, &out, &availOut, &totalOut, &finished);
        w.cursor = static_cast<Ptr>(in);
        filled = rsb - availOut;
        if (filled == rsb) {
            c.Begin(dst);
            c.Feed(row, rsb);
            dst += rowBytes;
            ++rowsDone;
            filled = 0;
        }
        // Tested after the row is handed on, so a row completed by the failing call is still
        // converted.
        if (err) break;
    }
    // The start of a row that the data left unfinished goes on through the conversion; a stream that ends
    // early leaves the later rows as they were, as an LZW strip's end code does.
    if (filled > 0) {
        c.Begin(dst);
        c.Feed(row, filled);
    }
    CloseComponent(zlib);
    return err;
}
