/*
 * Turns one row of decompressed PNG bytes into pixels of a destination row, in separate steps that
 * keep no state between calls. PNGUnfilterRow restores the row's bytes in place from the row
 * before, PNGConvertRow expands samples into output pixels, PNGPostProcessRow corrects or inverts
 * those pixels in place, and PNGStoreRow writes them contiguously or spread over an interlace
 * pass's columns. Unfiltering must come first, because the other steps read real sample values.
 * The mode numbers select a layout, and an unknown one gives kErrParam with nothing written.
 */
#include "codecs/image/png/png_rows.h"

#include <cstring>

#include "host/core/endian.h"
#include "host/core/status.h"

namespace {

// Picks whichever of left a, above b and above-left c lies nearest to a + b - c. Ties go to a,
// then b, and this order must match the encoder's: for a = 10, b = 25, c = 20 the estimate is 15,
// a and c are both 5 away, and a is chosen.
inline uint8_t Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = p > a ? p - a : a - p;
    const int pb = p > b ? p - b : b - p;
    const int pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    if (pb <= pc) return static_cast<uint8_t>(b);
    return static_cast<uint8_t>(c);
}

// The filters whose prediction reads the left pixel, for a distance known at compile time (0: any).
template <uint32_t D>
void UnfilterLeft(uint8_t type, uint8_t* row, const uint8_t* prior, uint32_t n, uint32_t distance) {
    // With D nonzero the distance is a constant in the loops; D = 0 takes it from the argument.
    const uint32_t d = D ? D : distance;
    // The first pixel has no left neighbour. The limit by n keeps a row shorter than one pixel
    // from being overrun.
    const uint32_t head = d < n ? d : n;
    switch (type) {
        case 1:
            // Runs upwards because row[i - d] must already be restored. The first d bytes stay as
            // they are, their left neighbour counting as zero.
            for (uint32_t i = d; i < n; ++i)
                row[i] = static_cast<uint8_t>(row[i] + row[i - d]);
            break;
        case 3:
            for (uint32_t i = 0; i < head; ++i)
                row[i] = static_cast<uint8_t>(row[i] + (prior[i] >> 1));
            // The sum is formed as an int, so it keeps its ninth bit: 200 and 100 average to 150.
            for (uint32_t i = d; i < n; ++i)
                row[i] = static_cast<uint8_t>(row[i] + ((row[i - d] + prior[i]) >> 1));
            break;
        case 4:
            // With left and above-left taken as zero, the Paeth predictor is the byte above.
            for (uint32_t i = 0; i < head; ++i)
                row[i] = static_cast<uint8_t>(row[i] + prior[i]);
            for (uint32_t i = d; i < n; ++i)
                row[i] = static_cast<uint8_t>(row[i] + Paeth(row[i - d], prior[i], prior[i - d]));
            break;
        default:
            break;
    }
}

// Stored big-endian, so a word 0xAARRGGBB lies in memory as A, R, G, B on any host.
inline void Put32(uint8_t* out, uint32_t v) {
    StoreBE32(out, v);
}

// A sub-byte sample: pixel i of a row of `bits`-bit samples, most significant first.
inline uint32_t SubSample(const uint8_t* src, uint32_t i, uint32_t bits) {
    // For 2-bit samples, pixel 5 starts at bit 10: byte 1, shifted right by 4, masked with 3.
    const uint32_t bit = i * bits;
    const uint32_t shift = 8 - bits - (bit & 7);
    return (src[bit >> 3] >> shift) & ((1u << bits) - 1);
}

}  // namespace

// `prior` must hold the previous row already unfiltered, and zeros for the first row of an image
// or pass; types 0 and 1 do not read it. A type above 4 is refused before the row is touched.
VYStatus PNGUnfilterRow(uint8_t type, uint8_t* row, const uint8_t* prior, uint32_t n, uint32_t distance) {
    if (type > 4) return kErrCodecBadData;
    // Pixels smaller than a byte are filtered against the previous byte; a distance of 0 would
    // make a byte its own neighbour.
    if (distance == 0) distance = 1;
    switch (type) {
        case 0:
            return kErrNone;
        case 2:
            for (uint32_t i = 0; i < n; ++i)
                row[i] = static_cast<uint8_t>(row[i] + prior[i]);
            return kErrNone;
        default:
            break;
    }
    // Whole-byte PNG pixels take 1, 2, 3, 4, 6 or 8 bytes, and each of these gets its own
    // constant-distance loop.
    switch (distance) {
        case 1:
            UnfilterLeft<1>(type, row, prior, n, distance);
            break;
        case 2:
            UnfilterLeft<2>(type, row, prior, n, distance);
            break;
        case 3:
            UnfilterLeft<3>(type, row, prior, n, distance);
            break;
        case 4:
            UnfilterLeft<4>(type, row, prior, n, distance);
            break;
        case 6:
            UnfilterLeft<6>(type, row, prior, n, distance);
            break;
        case 8:
            UnfilterLeft<8>(type, row, prior, n, distance);
            break;
        default:
            UnfilterLeft<0>(type, row, prior, n, distance);
            break;
    }
    return kErrNone;
}

// `src` and `out` must not overlap, since many modes write more bytes per pixel than they read.
// Key colours are compared with the samples as stored, before any correction or reduction, and a
// match becomes a pixel of all zeros. Only mode 0 uses copyBytes; the others count pixels.
VYStatus PNGConvertRow(uint32_t mode, const PNGConvertState& s, const uint8_t* src, uint8_t* out,
                       uint32_t pixels, uint32_t copyBytes) {
    // A 16-bit colour sample at 8 bits: corrected first when a table is given, then its high byte.
    const uint16_t* const table = s.reduce16;
    // The table is indexed by the whole 16-bit sample, so correction happens before precision is
    // dropped. Without one, the high byte is simply the first: 0x80FF becomes 0x80.
    auto reduce = [table](const uint8_t* at) {
        return table ? static_cast<uint8_t>(table[LoadBE16(at)] >> 8) : at[0];
    };
    switch (mode) {
        case 0:
            std::memcpy(out, src, copyBytes);
            return kErrNone;
        case 1:
        case 2:
        case 3:
        case 4: {
            // Modes 1 to 4 are indices of 1, 2, 4 and 8 bits. The palette needs an entry for every
            // index the depth can form, 16 in mode 3 and 256 in mode 4, each a finished ARGB word.
            const uint32_t bits = 1u << (mode - 1);
            if (bits == 8) {
                for (uint32_t i = 0; i < pixels; ++i)
                    Put32(out + 4 * i, s.palette[src[i]]);
            } else {
                for (uint32_t i = 0; i < pixels; ++i)
                    Put32(out + 4 * i, s.palette[SubSample(src, i, bits)]);
            }
            return kErrNone;
        }
        case 5:
        case 6:
        case 7: {
            static constexpr uint32_t kBits[3] = {1, 2, 4};
            // Each factor stretches the largest sample to 0xFF in all three colours: 3 * 0x555555
            // and 15 * 0x111111 are both 0xFFFFFF. Nothing carries into the alpha byte.
            static constexpr uint32_t kScale[3] = {0xFFFFFF, 0x555555, 0x111111};
            const uint32_t bits = kBits[mode - 5];
            for (uint32_t i = 0; i < pixels; ++i) {
                const uint32_t v = SubSample(src, i, bits);
                Put32(out + 4 * i, v == s.keyGrey ? 0 : 0xFF000000u + v * kScale[mode - 5]);
            }
            return kErrNone;
        }
        case 8:
            for (uint32_t i = 0; i < pixels; ++i) {
                const uint32_t v = src[i];
                Put32(out + 4 * i, v == s.keyGrey ? 0 : 0xFF000000u + v * 0x010101u);
            }
            return kErrNone;
        case 9:
            for (uint32_t i = 0; i < pixels; ++i)
                out[i] = reduce(src + 2 * i);
            return kErrNone;
        case 10:
            for (uint32_t i = 0; i < pixels; ++i) {
                const uint32_t v = LoadBE16(src + 2 * i);
                Put32(out + 4 * i, v == s.keyGrey ? 0 : 0xFF000000u + reduce(src + 2 * i) * 0x010101u);
            }
            return kErrNone;
        case 11:
            for (uint32_t i = 0; i < pixels; ++i) {
                const uint8_t g = src[2 * i], a = src[2 * i + 1];
                out[4 * i] = a;
                out[4 * i + 1] = out[4 * i + 2] = out[4 * i + 3] = g;
            }
            return kErrNone;
        case 12:
            for (uint32_t i = 0; i < pixels; ++i) {
                // Only the grey goes through the table; alpha is linear coverage and just loses
                // its low byte.
                const uint8_t g = reduce(src + 4 * i), a = src[4 * i + 2];
                out[4 * i] = a;
                out[4 * i + 1] = out[4 * i + 2] = out[4 * i + 3] = g;
            }
            return kErrNone;
        case 13:
            for (uint32_t i = 0; i < pixels; ++i) {
                out[4 * i] = 0xFF;
                out[4 * i + 1] = src[3 * i];
                out[4 * i + 2] = src[3 * i + 1];
                out[4 * i + 3] = src[3 * i + 2];
            }
            return kErrNone;
        case 14:
            for (uint32_t i = 0; i < pixels; ++i) {
                const uint8_t* p = src + 3 * i;
                if (p[0] == s.keyRed && p[1] == s.keyGreen && p[2] == s.keyBlue) {
                    Put32(out + 4 * i, 0);
                } else {
                    out[4 * i] = 0xFF;
                    out[4 * i + 1] = p[0];
                    out[4 * i + 2] = p[1];
                    out[4 * i + 3] = p[2];
                }
            }
            return kErrNone;
        case 15:
        case 16:
            for (uint32_t i = 0; i < pixels; ++i) {
                const uint8_t* p = src + 6 * i;
                // Mode 15 is the same layout without a key. The comparison uses all 16 bits, so a
                // colour that differs from the key only in a low byte stays opaque.
                if (mode == 16 && LoadBE16(p) == s.keyRed && LoadBE16(p + 2) == s.keyGreen &&
                    LoadBE16(p + 4) == s.keyBlue) {
                    Put32(out + 4 * i, 0);
                } else {
                    out[4 * i] = 0xFF;
                    out[4 * i + 1] = reduce(p);
                    out[4 * i + 2] = reduce(p + 2);
                    out[4 * i + 3] = reduce(p + 4);
                }
            }
            return kErrNone;
        case 17:
            for (uint32_t i = 0; i < pixels; ++i) {
                const uint8_t* p = src + 4 * i;
                out[4 * i] = p[3];
                out[4 * i + 1] = p[0];
                out[4 * i + 2] = p[1];
                out[4 * i + 3] = p[2];
            }
            return kErrNone;
        case 18:
            for (uint32_t i = 0; i < pixels; ++i) {
                const uint8_t* p = src + 8 * i;
                out[4 * i] = p[6];
                out[4 * i + 1] = reduce(p);
                out[4 * i + 2] = reduce(p + 2);
                out[4 * i + 3] = reduce(p + 4);
            }
            return kErrNone;
        case 20:
            for (uint32_t i = 0; i < pixels; ++i) {
                const uint32_t v = LoadBE16(src + 2 * i);
                // Sixteen bits of full alpha followed by the 16-bit grey, uncorrected.
                Put32(out + 4 * i, v == s.keyGrey ? 0 : 0xFFFF0000u | v);
            }
            return kErrNone;
        case 21:
            for (uint32_t i = 0; i < pixels; ++i) {
                const uint8_t* p = src + 6 * i;
                uint8_t* o = out + 8 * i;
                if (LoadBE16(p) == s.keyRed && LoadBE16(p + 2) == s.keyGreen &&
                    LoadBE16(p + 4) == s.keyBlue) {
                    std::memset(o, 0, 8);
                } else {
                    o[0] = o[1] = 0xFF;
                    std::memcpy(o + 2, p, 6);
                }
            }
            return kErrNone;
        case 22:
            for (uint32_t i = 0; i < pixels; ++i) {
                const uint8_t* p = src + 4 * i;
                uint8_t* o = out + 4 * i;
                // PNG stores alpha last and the output wants it first, so both pairs swap with
                // their byte order kept.
                o[0] = p[2];
                o[1] = p[3];
                o[2] = p[0];
                o[3] = p[1];
            }
            return kErrNone;
        case 23:
            for (uint32_t i = 0; i < pixels; ++i) {
                const uint8_t* p = src + 8 * i;
                uint8_t* o = out + 8 * i;
                o[0] = p[6];
                o[1] = p[7];
                std::memcpy(o + 2, p, 6);
            }
            return kErrNone;
        default:
            return kErrParam;
    }
}

// Works in place on converted pixels. Modes 0 to 2 change nothing, and they and mode 4 read
// neither gamma table. Where a pixel has alpha, correction skips it.
VYStatus PNGPostProcessRow(uint32_t mode, uint8_t* row, uint32_t pixels, uint32_t outputBits,
                           const uint8_t gamma8[256], const uint16_t* gamma16) {
    auto table16 = [&](uint8_t* at) { StoreBE16(at, gamma16[LoadBE16(at)]); };
    switch (mode) {
        case 0:
        case 1:
        case 2:
            return kErrNone;
        case 3:
            for (uint32_t i = 0; i < pixels; ++i) {
                uint8_t* p = row + 4 * i;
                p[1] = gamma8[p[1]];
                p[2] = gamma8[p[2]];
                p[3] = gamma8[p[3]];
            }
            return kErrNone;
        case 4: {
            // Rounded up to whole bytes: 10 pixels of 1 bit invert 2 bytes, padding bits included.
            // The product is 64 bits wide so that it cannot overflow.
            const uint64_t bytes = (uint64_t{pixels} * outputBits + 7) / 8;
            for (uint64_t i = 0; i < bytes; ++i)
                row[i] = static_cast<uint8_t>(~row[i]);
            return kErrNone;
        }
        case 5:
            // Component 0 is the 16-bit alpha, so the loop starts at 1.
            for (uint32_t i = 0; i < pixels; ++i)
                for (int c = 1; c < 4; ++c)
                    table16(row + 8 * i + 2 * c);
            return kErrNone;
        case 6:
            for (uint32_t i = 0; i < 3 * pixels; ++i)
                table16(row + 2 * i);
            return kErrNone;
        case 7:
            for (uint32_t i = 0; i < pixels; ++i)
                table16(row + 4 * i + 2);
            return kErrNone;
        case 8:
            for (uint32_t i = 0; i < pixels; ++i)
                table16(row + 2 * i);
            return kErrNone;
        case 9:
            // Correction comes first, then inversion; the table expects the sample before it is
            // inverted.
            for (uint32_t i = 0; i < pixels; ++i)
                row[i] = static_cast<uint8_t>(~gamma8[row[i]]);
            return kErrNone;
        default:
            return kErrParam;
    }
}

// `dest` is the start of the whole destination row, and pixel k lands in column startColumn + k *
// columnStep. Columns outside the pass keep what earlier passes wrote.
VYStatus PNGStoreRow(const uint8_t* row, uint8_t* dest, uint32_t pixels, uint32_t outputBits,
                     uint32_t startColumn, uint32_t columnStep) {
    switch (outputBits) {
        case 1:
        case 2:
        case 4:
        case 8:
        case 16:
        case 32:
        case 48:
        case 64:
            break;
        default:
            return kErrParam;
    }
    // Unspaced rows, which include the last Adam7 pass, are copied as a block.
    if (columnStep == 1 && startColumn == 0) {
        const uint64_t bits = uint64_t{pixels} * outputBits;
        const auto whole = static_cast<size_t>(bits / 8);
        std::memcpy(dest, row, whole);
        if (const auto rest = static_cast<unsigned>(bits % 8)) {
            // A partial last byte takes only its leading bits: 10 pixels of 1 bit leave a rest of
            // 2, the mask is 0xC0, and the other six destination bits survive.
            const auto high = static_cast<uint8_t>(0xFF00u >> rest);
            dest[whole] = static_cast<uint8_t>((row[whole] & high) | (dest[whole] & ~high));
        }
        return kErrNone;
    }
    if (outputBits < 8) {
        const uint32_t perByte = 8 / outputBits;
        const auto mask = static_cast<uint8_t>((1u << outputBits) - 1);
        for (uint32_t k = 0; k < pixels; ++k) {
            const uint32_t v = SubSample(row, k, outputBits);
            const uint32_t column = startColumn + k * columnStep;
            // At 2 bits with start 1 and step 2, pixel 2 goes to column 5: byte 1, shift 4.
            // Clearing just those bits first lets pixels of several passes share a byte.
            const uint32_t shift = 8 - outputBits - (column % perByte) * outputBits;
            uint8_t& b = dest[column / perByte];
            b = static_cast<uint8_t>((b & ~(mask << shift)) | (v << shift));
        }
        return kErrNone;
    }
    const uint32_t bytes = outputBits / 8;
    // Column and index are widened to size_t before scaling to bytes, so the offsets are not cut
    // to 32 bits.
    for (uint32_t k = 0; k < pixels; ++k)
        std::memcpy(dest + size_t{startColumn + k * columnStep} * bytes, row + size_t{k} * bytes, bytes);
    return kErrNone;
}
