// Rectangle copy procedures onto 8-bit destinations: colour indices through the remap table's 14-bit
// colour key (four candidate indices per key for the 2 x 2 dither), grey indices computed from the colour,
// and 8-bit to 8-bit copies with or without remapping.
#include "codecs/base/raw/rect_copy.h"
#include "codecs/base/raw/rect_copy_direct.h"
#include "codecs/base/raw/rect_copy_loops.h"

namespace raw {

namespace {

using namespace copy_detail;

// --- Colour keys of direct-colour source pixels -------------------------------------------------------
struct Key32 {
    static constexpr int kSrcBytes = 4;
    // Byte 0 of a 32ARGB pixel is its alpha and takes no part in the key or the grey, so pixels of
    // one colour map alike whatever their alpha.
    static uint32_t Key(const uint8_t* s) { return RawColorKey(s[1], s[2], s[3]); }
    static uint32_t Grey(const uint8_t* s) { return RawGreyIndex(s[1], s[2], s[3]); }
};
struct Key24 {
    static constexpr int kSrcBytes = 3;
    static uint32_t Key(const uint8_t* s) { return RawColorKey(s[0], s[1], s[2]); }
    static uint32_t Grey(const uint8_t* s) { return RawGreyIndex(s[0], s[1], s[2]); }
};
struct Key555 {
    static constexpr int kSrcBytes = 2;
    // The shift moves bit 15 out of the mask's reach and the mask drops the lowest blue bit,
    // leaving five bits of red, five of green and four of blue. White 0x7FFF becomes 0xFFFE, then
    // 0xFFFC, then key 0x3FFF, the highest 14-bit key.
    static uint32_t Key(const uint8_t* s) { return ((uint32_t{LoadBE16(s)} << 1) & 0xFFFC) >> 2; }
    static uint32_t Grey(const uint8_t* s) {
        const uint32_t p = LoadBE16(s);
        const uint32_t r = (p >> 10) & 0x1F, g = (p >> 5) & 0x1F, b = p & 0x1F;
        // The weights include the scaling from 5 to 8 bits: they sum to 539085, and (31 * 539085 +
        // 32768) >> 16 is 255. The subtraction inverts the scale, so white gives index 0 and black
        // 255.
        return 255 - ((r * 161135 + g * 316282 + b * 61668 + 32768) >> 16);
    }
};

// Byte n of the four-index entry of key k.
inline uint32_t KeyIndex(const RawBandRecord* r, uint32_t key, uint32_t n) {
    // Entries start 12 bytes into the remap data, so n must stay within 0 .. 3 or it reads a
    // neighbouring key's entry. Without remap data the index is 0 for any key.
    return r->remapData != nullptr ? r->remapData[12 + 4 * key + n] : 0;
}

template <class K>
struct IndexOp {
    static constexpr int kSrcBytes = K::kSrcBytes;
    static constexpr int kDstBytes = 1;
    static uint32_t Make(const uint8_t* s, const RawBandRecord* r, int32_t, int32_t, Variant) {
        return KeyIndex(r, K::Key(s), 0);
    }
    static void Store(uint8_t* d, uint32_t v) { Store8(d, v); }
};

template <class K>
struct DitherIndexOp {
    static constexpr int kSrcBytes = K::kSrcBytes;
    static constexpr int kDstBytes = 1;
    static uint32_t Make(const uint8_t* s, const RawBandRecord* r, int32_t i, int32_t j, Variant v) {
        // The row origin sets which half of the pattern row 0 starts on; columns have no origin
        // and restart at the left edge of each call. The unsigned cast keeps the parity right for
        // a negative sum too.
        const uint32_t row = static_cast<uint32_t>(r->ditherRowOrigin + i) & 1;
        const uint32_t col = static_cast<uint32_t>(j) & 1;
        uint32_t n;
        switch (v) {
            case Variant::kScale:
                // Candidates 3, 2 on even rows and 1, 0 on odd ones, the default case with its
                // columns mirrored.
                n = 3 - 2 * row - col;
                break;
            case Variant::kDouble:
                // Ignores the row origin. DoubleRows shows one source pixel in a 2 x 2 block
                // starting at an even row and column, so its four copies share a key and take
                // candidates 0, 1 above 2, 3, one each.
                n = 2 * (static_cast<uint32_t>(i) & 1) + col;
                break;
            default:
                n = 2 - 2 * row + col;
                break;
        }
        return KeyIndex(r, K::Key(s), n);
    }
    static void Store(uint8_t* d, uint32_t v) { Store8(d, v); }
};

template <class K>
struct GreyOp {
    static constexpr int kSrcBytes = K::kSrcBytes;
    static constexpr int kDstBytes = 1;
    // Reads no remap data, so the grey procedures work when the record has none.
    static uint32_t Make(const uint8_t* s, const RawBandRecord*, int32_t, int32_t, Variant) {
        return K::Grey(s);
    }
    static void Store(uint8_t* d, uint32_t v) { Store8(d, v); }
};

struct Same8Op {
    static constexpr int kSrcBytes = 1;
    static constexpr int kDstBytes = 1;
    static uint32_t Make(const uint8_t* s, const RawBandRecord*, int32_t, int32_t, Variant) { return s[0]; }
    static void Store(uint8_t* d, uint32_t v) { Store8(d, v); }
};

struct Remap8Op {
    static constexpr int kSrcBytes = 1;
    static constexpr int kDstBytes = 1;
    static uint32_t Make(const uint8_t* s, const RawBandRecord* r, int32_t, int32_t, Variant) {
        // Takes the first byte of the index's 4-byte entry. Without remap data the index passes
        // through unchanged, unlike KeyIndex, which falls back to 0.
        return r->remapData != nullptr ? r->remapData[12 + 4 * uint32_t{s[0]}] : s[0];
    }
    static void Store(uint8_t* d, uint32_t v) { Store8(d, v); }
};

void Copy8To8Rows(const RawBandRecord* r) {
    // A negative width would become a huge size_t in the memmove below.
    if (r->width <= 0) return;
    const uint8_t* s = r->srcAddr;
    uint8_t* d = r->dstAddr;
    for (int32_t i = 0; i < r->height; ++i, s += r->srcRowBytes, d += r->dstRowBytes)
        std::memmove(d, s, static_cast<size_t>(r->width));
}

}  // namespace

#define RAW_DEFINE(name, body)         \
    void name(RawBandRecord* record) { \
        body(record);                  \
    }
// One use defines nine procedures for a source format, with src pasted into each name: 32ARGB
// gives Copy32ARGB8C, Dither32ARGB8CClip and so on. Grey destinations get the plain walk only.
#define RAW_DEFINE_KEYED(src, K)                                      \
    RAW_DEFINE(Copy##src##8C, (PlainRows<IndexOp<K>>))                \
    RAW_DEFINE(Copy##src##8CClip, (ClipRows<IndexOp<K>>))             \
    RAW_DEFINE(Copy##src##8CScale, (ScaleRows<IndexOp<K>>))           \
    RAW_DEFINE(Copy##src##8CDouble, (DoubleRows<IndexOp<K>>))         \
    RAW_DEFINE(Dither##src##8C, (PlainRows<DitherIndexOp<K>>))        \
    RAW_DEFINE(Dither##src##8CClip, (ClipRows<DitherIndexOp<K>>))     \
    RAW_DEFINE(Dither##src##8CScale, (ScaleRows<DitherIndexOp<K>>))   \
    RAW_DEFINE(Dither##src##8CDouble, (DoubleRows<DitherIndexOp<K>>)) \
    RAW_DEFINE(Copy##src##8G, (PlainRows<GreyOp<K>>))

RAW_DEFINE_KEYED(32ARGB, Key32)
RAW_DEFINE_KEYED(24RGB, Key24)
RAW_DEFINE_KEYED(555S, Key555)

RAW_DEFINE(Copy8C8C, Copy8To8Rows)
RAW_DEFINE(Copy8C8CClip, ClipRows<Same8Op>)
RAW_DEFINE(Copy8C8CScale, ScaleRows<Same8Op>)
RAW_DEFINE(Copy8C8CDouble, DoubleRows<Same8Op>)
RAW_DEFINE(Remap8C8C, PlainRows<Remap8Op>)
RAW_DEFINE(Remap8C8CClip, ClipRows<Remap8Op>)
RAW_DEFINE(Remap8C8CScale, ScaleRows<Remap8Op>)
RAW_DEFINE(Remap8C8CDouble, DoubleRows<Remap8Op>)

#undef RAW_DEFINE_KEYED
#undef RAW_DEFINE

}  // namespace raw
