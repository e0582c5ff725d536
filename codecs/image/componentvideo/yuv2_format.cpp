// The component video codec's colour arithmetic: both forms of each direction compute exactly the
// integers the frame format fixes (the table forms may differ from the arithmetic by one).
#include "codecs/image/componentvideo/yuv2_format.h"

#include <cmath>
#include <cstring>

#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

namespace yuv2 {

namespace {

// Converts between RGB and packed pixel pairs that hold two lumas and one shared chroma pair, and
// builds the tables and gamma curves the decoders use. Factors are scaled by 65536, and half a
// unit is added before the final shift so that results round. A table must be filled by its own
// fill function before EncodePair or YUVU_MakePixelTab reads it, since both rely on its exact
// layout.
constexpr int32_t kEncodeK[7] = {19589, 38443, 7497, -11061, -21712, -5328, -27440};

int32_t Clamp255(int32_t v) {
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// Chroma + 128, clamped to a byte, less 128: the stored signed value.
int32_t StoredChroma(int32_t c) {
    // The stored range is -128 to 127, so a computed 128 becomes 127.
    return Clamp255(c + 128) - 128;
}

// The codec's own tables hold native 16-bit entries at the byte positions the layout gives.
void Put16(uint8_t* at, int32_t v) {
    const auto u = static_cast<uint16_t>(v);
    std::memcpy(at, &u, 2);
}
int32_t GetS16(const uint8_t* at) {
    int16_t v;
    std::memcpy(&v, at, 2);
    return v;
}

// Packs from the top byte down as y0, cb, y1, cr. Chroma is masked because it is signed: without
// the mask, a cb of -1 would set every bit of y0 as well.
uint32_t Word(int32_t y0, int32_t cb, int32_t y1, int32_t cr) {
    return static_cast<uint32_t>(y0) << 24 | (static_cast<uint32_t>(cb) & 255) << 16 |
           static_cast<uint32_t>(y1) << 8 | (static_cast<uint32_t>(cr) & 255);
}

}  // namespace

// Seven runs of 256 products, each already shifted down by 8. The first three are luma and need
// the full unsigned range (38443 * 255 >> 8 is 38292); the other four are negative and EncodePair
// reads them back as signed, so -27333 survives the 16-bit store.
void FillEncodeTable(uint16_t* table) {
    for (int t = 0; t < 7; ++t)
        for (int32_t i = 0; i < 256; ++i)
            table[t * 256 + i] = static_cast<uint16_t>((i * kEncodeK[t]) >> 8);
}

// Each pixel keeps its own luma, while chroma is summed over both and shifted one bit further to
// average it. Two pure red pixels give luma 76, cb -43 and cr 128, which is stored as 127, so the
// word is 0x4CD54C7F. The top byte of each input pixel is ignored.
uint32_t EncodePair(uint32_t p0, uint32_t p1, const uint16_t* table) {
    const int32_t r0 = (p0 >> 16) & 255, g0 = (p0 >> 8) & 255, b0 = p0 & 255;
    const int32_t r1 = (p1 >> 16) & 255, g1 = (p1 >> 8) & 255, b1 = p1 & 255;
    int32_t y0, y1, cb, cr;
    if (table == nullptr) {
        y0 = (19589 * r0 + 38443 * g0 + 7497 * b0 + 32768) >> 16;
        y1 = (19589 * r1 + 38443 * g1 + 7497 * b1 + 32768) >> 16;
        cb = ((32768 * b0 - 11061 * r0 - 21712 * g0) + (32768 * b1 - 11061 * r1 - 21712 * g1) + 65536) >> 17;
        cr = ((32768 * r0 - 27440 * g0 - 5328 * b0) + (32768 * r1 - 27440 * g1 - 5328 * b1) + 65536) >> 17;
    } else {
        const uint16_t *tr = table, *tg = table + 256, *tb = table + 512;
        auto s = [&](int t, int32_t i) { return static_cast<int32_t>(static_cast<int16_t>(table[t * 256 + i])); };
        // The entries have lost 8 bits already, so the rounding term and shift are 128 and 8 here,
        // and 256 and 9 for the chroma pair.
        y0 = (int32_t{tr[r0]} + tg[g0] + tb[b0] + 128) >> 8;
        y1 = (int32_t{tr[r1]} + tg[g1] + tb[b1] + 128) >> 8;
        cb = ((128 * b0 + s(3, r0) + s(4, g0)) + (128 * b1 + s(3, r1) + s(4, g1)) + 256) >> 9;
        cr = ((128 * r0 + s(5, b0) + s(6, g0)) + (128 * r1 + s(5, b1) + s(6, g1)) + 256) >> 9;
    }
    return Word(Clamp255(y0), StoredChroma(cb), Clamp255(y1), StoredChroma(cr));
}

void FillRowDecodeTable(uint8_t* table) {
    // Entry c (the chroma byte as unsigned) holds (v x k + 32768) >> 16 for its signed value v, made
    // incrementally from 32768 at 0 and 32768 - 128 k at -128.
    const int32_t k[4] = {91881, 115999, 46812, 22525};
    for (int t = 0; t < 4; ++t) {
        int32_t up = 32768, down = 32768 - 128 * k[t];
        for (int i = 0; i < 256; ++i) {
            const bool high = i >= 128;
            const int32_t acc = high ? down : up;
            const int32_t value = acc >> 16;
            const int index = i;  // bytes 0..127 are 0..127, 128..255 are -128..-1
            // The first two factors exceed 1, so their products reach beyond a signed byte (-128
            // gives about -227) and take 16 bits. The other two stay within -92 to 92 and fit in
            // one byte.
            if (t < 2)
                Put16(table + t * 512 + 2 * index, value);
            else
                table[1024 + (t - 2) * 256 + index] = static_cast<uint8_t>(static_cast<int8_t>(value));
            if (high)
                down += k[t];
            else
                up += k[t];
        }
    }
    // A clamp table offset by 128: entry i holds i - 128 limited to a byte. Entry 100 holds 0,
    // entry 228 holds 100 and entry 400 holds 255.
    uint8_t* clamp = table + 1536;
    for (int i = 0; i < 512; ++i) {
        const int v = i < 128 ? 0 : i < 384 ? i - 128 : 255;
        Put16(clamp + 2 * i, v);
    }
}

// Takes signed chroma and returns RGB with a zero top byte. The encoded red above, y 76, cb -43,
// cr 127, comes back as 0xFE0000; green and blue land just above zero and round down.
uint32_t YUVU_MakePixel(int32_t y, int32_t cb, int32_t cr) {
    const int32_t r = Clamp255((65536 * y + 91881 * cr + 32768) >> 16);
    const int32_t g = Clamp255((65536 * y - 46812 * cr - 22525 * cb + 32768) >> 16);
    const int32_t b = Clamp255((65536 * y + 115999 * cb + 32768) >> 16);
    return static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
}

// Chroma is turned into an unsigned byte to index the table, so -43 reads entry 213. The two green
// products were rounded separately when the table was filled, which is where a difference of one
// from YUVU_MakePixel can arise.
uint32_t YUVU_MakePixelTab(int32_t y, int32_t cb, int32_t cr, const uint8_t* t) {
    const unsigned ub = static_cast<uint8_t>(cb), ur = static_cast<uint8_t>(cr);
    const int32_t crR = GetS16(t + 2 * ur);
    const int32_t cbB = GetS16(t + 512 + 2 * ub);
    const int32_t crG = static_cast<int8_t>(t[1024 + ur]);
    const int32_t cbG = static_cast<int8_t>(t[1280 + ub]);
    const int32_t r = Clamp255(y + crR), g = Clamp255(y - crG - cbG), b = Clamp255(y + cbB);
    return static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
}

// Falls back to 1.0 when the description has no gamma extension or it is shorter than four bytes.
// The value is big-endian 16.16, so the bytes 00 01 80 00 mean 1.5, and it is returned without a
// range limit.
Fixed SourceGamma(ImageDescriptionHandle desc) {
    Handle ext = nullptr;
    Fixed gamma = kFixedOne;
    if (desc != nullptr && GetImageDescriptionExtension(desc, &ext, kGammaExtensionType, 1) == kErrNone &&
        ext != nullptr && *ext != nullptr && GetHandleSize(ext) > 3)
        gamma = static_cast<Fixed>(LoadBE32(reinterpret_cast<const uint8_t*>(*ext)));
    DisposeHandle(ext);
    return gamma;
}

void FillGammaCurve(Fixed gamma, uint8_t* curve) {
    const double g = gamma / 65536.0;
    for (int i = 0; i < 256; ++i) {
        // The result is truncated, not rounded: at gamma 2.0, input 128 gives 64.25 and is stored
        // as 64. The clamp below also catches a negative gamma, where input 0 yields infinity and
        // becomes 255.
        const double v = std::trunc(255.0 * std::pow(i / 255.0, g));
        curve[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

// Keeps the ratio between 0.25 and 4.0, so a source of 5.0 over a destination of 1.0 gives 4.0.
Fixed ClampedGammaRatio(Fixed source, Fixed destination) {
    Fixed g = FixDiv(source, destination);
    if (g <= 0x3FFF) g = 0x4000;
    if (g > 0x40000) g = 0x40000;
    return g;
}

}  // namespace yuv2
