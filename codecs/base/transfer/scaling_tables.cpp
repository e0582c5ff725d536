// The scaling codec's conversion tables: building, keeping and comparing them.
#include "codecs/base/transfer/scaling_tables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "host/core/status.h"
#include "host/graphics/color_lookup.h"
#include "host/memory/memory.h"

namespace {

// Turns a description of colour settings into one of eight kinds of lookup table.
// ScalingCodecLockSharedHandle takes the size from the kind, allocates and clears a locked handle,
// and lets Fill pick the builder; the caller owns the result until
// ScalingCodecReleaseSharedHandle. EqualDescriptions tells whether a kept table still suits new
// settings, so it has to compare the same fields the builders read. The pin and chroma fill
// routines also serve the colour map, which runs them on temporary tables to work out its colours.
constexpr float kPi = 3.14159265358979f;

// The source range of a luma table: first .. end - 1.
struct Range {
    int first;
    int end;
};

// Both ends scale by 2^p because a precision 1 index is the sum of two samples: video range
// becomes 32 .. 471, and two samples of 235 give 470, still inside.
Range LumaRange(bool videoRange, int p) {
    return videoRange ? Range{16 << p, 236 << p} : Range{0, 256 << p};
}

// 8-bit level of entry i of n, by the gamma ratio, brightened in the darker half for black-lining.
uint32_t GammaLevel(int i, int n, float g, bool blackLining) {
    // Dividing by n - 1 lets the last entry reach exactly 1.0; the test on n avoids dividing by
    // zero.
    const float x = n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 0.0f;
    // With black-lining the exponent slides from g at black to 0.7 g at white. For g = 1 and x =
    // 0.5 it is 0.85, giving level 141 instead of 128.
    const float e = blackLining ? g * (1.0f - 0.3f * x) : g;
    // The ratio has to be set: the description's default gamma of 0 makes pow return 1 even at x =
    // 0, and every level becomes 255.
    const float y = std::pow(x, e);
    return static_cast<uint32_t>(y * 255.0f + 0.5f);
}

float GammaOf(Fixed gamma) {
    return static_cast<float>(gamma) / 65536.0f;
}

// Kinds 3, 4 and 7 share their shape: 24 entries below index 0, (256 << p) + 24 from it.
template <class Entry>
void FillLumaTable(uint8_t* t, const ScalingTableDescription& d, uint8_t below, uint8_t above, Entry entry) {
    // `t` points at index 0, so 24 bytes must lie before it. Precision 1 needs 24 + 512 + 24 = 560
    // bytes, exactly kLumaTableSize, which leaves no room for a larger precision.
    const int p = d.precision;
    const Range r = LumaRange(d.videoRange != 0, p);
    const int n = r.end - r.first;
    for (int i = -24; i < r.first; ++i)
        t[i] = below;
    // `entry` receives the position within the source range, not the table index, so black is 0
    // for video range too.
    for (int i = 0; i < n; ++i)
        t[r.first + i] = entry(i, n);
    for (int i = r.end; i < (256 << p) + 24; ++i)
        t[i] = above;
}

void FillColorChroma(uint8_t* t, int p) {
    for (int i = -24; i < 0; ++i)
        t[i] = 0;
    // The shift turns a pair's sum back into a mean, and the mask keeps its top five bits as level
    // * 8. In precision 1, index 301 gives 150, then 144, which is level 18.
    for (int i = 0; i < (256 << p); ++i)
        t[i] = static_cast<uint8_t>((i >> p) & 0xF8);
    for (int i = 256 << p; i < (256 << p) + 24; ++i)
        t[i] = 0xF8;
}

void FillYUVLuma(uint8_t* t, const ScalingTableDescription& d) {
    const bool video = d.videoOutput != 0;
    const float o = video ? 219.0f : 255.0f;
    const float b = video ? 16.0f : 0.0f;
    const float g = GammaOf(d.gamma);
    // The curve runs over the source range and is then laid on the output range. Video-range luma
    // 126 going to full range at gamma 1.0 is entry 110 of 220, so 255 * 110 / 219 rounds to 128.
    FillLumaTable(t, d, static_cast<uint8_t>(b), video ? 235 : 255, [&](int i, int n) {
        const float x = n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 0.0f;
        return static_cast<uint8_t>(o * std::pow(x, g) + b + 0.5f);
    });
}

// Chroma is scaled about its neutral value and kept inside the output range, so that a saturation of 0
// gives no colour and one above 1.0 cannot overflow; 1.0 is the identity.
void FillYUVChroma(uint8_t* t, const ScalingTableDescription& d) {
    const int p = d.precision;
    const bool video = d.videoOutput != 0;
    const float o = video ? 224.0f : 255.0f;
    const float b = video ? 16.0f : 0.0f;
    const float s = static_cast<float>(d.saturation) / 65536.0f;
    const int first = d.videoRange ? 16 << p : 0;
    // Video-range chroma runs up to 240, not 235 as luma does, so LumaRange does not fit here.
    const int end = d.videoRange ? 241 << p : 256 << p;
    const int n = end - first;
    for (int i = 0; i < n; ++i) {
        const float x = n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 0.0f;
        float v = o * x;
        // In video output at saturation 2.0, x = 0.75 gives v = 168, then 112 + 2 * 56 = 224, the
        // upper limit; anything further out stays there.
        if (d.saturation != 0x10000) v = std::clamp(o * 0.5f + s * (v - o * 0.5f), 0.0f, o);
        t[first + i] = static_cast<uint8_t>(b + v + 0.5f);
    }
    // The ends copy the first and last computed entries, so this has to follow the main loop.
    // Unlike the luma tables there is no margin for dither: an index must stay within 0 .. (256 <<
    // p) - 1.
    for (int i = 0; i < first; ++i)
        t[i] = t[first];
    for (int i = end; i < (256 << p); ++i)
        t[i] = t[end - 1];
}

// --- The colour map -----------------------------------------------------------------------------------

struct Rgb8 {
    int r, g, b;
};

Rgb8 PaletteColor(const ColorTable& ct, int index) {
    // ctSize is the last valid index, not the count, hence `>`. An index outside the table counts
    // as black.
    if (index < 0 || index > ct.ctSize) return {0, 0, 0};
    const RGBColor& c = ct.ctTable[index].rgb;
    return {c.red >> 8, c.green >> 8, c.blue >> 8};
}

// The error of one component, limited and softened in the darker levels.
int RefineError(int target, int palette, int base, int divisor) {
    int e = std::clamp(target - palette, -24, 24);
    // Division and a right shift differ for negative errors: -5 / 2 is -2, while -5 >> 1 is -3 and
    // would pull dark colours further down.
    if (base < 64) e /= divisor;  // toward zero
    return e;
}

bool BuildColorMap(uint8_t* map, const ScalingTableDescription& d) {
    if (d.device == nullptr || *d.device == nullptr) return false;
    PixMapHandle pm = (*d.device)->gdPMap;
    if (pm == nullptr || *pm == nullptr || (*pm)->pmTable == nullptr || *(*pm)->pmTable == nullptr)
        return false;
    CTabHandle ctab = (*pm)->pmTable;
    const int p = d.precision;

    // Temporary tables, as the kernels of 32-bit destinations would use them.
    const int chromaEntries = (255 << p) + 49;
    // Each table covers chroma 0 .. 255 << p plus 24 entries at either end: 304 entries in
    // precision 0, 559 in precision 1.
    int16_t* chroma = new (std::nothrow) int16_t[4 * static_cast<size_t>(chromaEntries)];
    uint8_t* pin = new (std::nothrow) uint8_t[kPinTableSize];
    if (chroma == nullptr || pin == nullptr) {
        delete[] chroma;
        delete[] pin;
        return false;
    }
    // The map's luma levels are full range (the colour luma table widens a video-range source's 16..235),
    // and the full-range pin below does not widen: the chroma contributions, in units of video-range luma,
    // are widened here by the same 255 / 219, else strong colours come out short of their value.
    const Fixed saturation =
        d.videoRange ? static_cast<Fixed>(int64_t{d.saturation} * 255 / 219) : d.saturation;
    S_FillInCbCrToRGBTables_3216(chroma, chroma + chromaEntries, chroma + 2 * chromaEntries,
                                 chroma + 3 * chromaEntries, saturation, d.tint, p, d.bt709 != 0,
                                 d.fullRangeChroma != 0);
    // Gamma is fixed at 1.0 and black-lining is off, since the colour luma table has already
    // applied both to the level that indexes the map. That is why EqualDescriptions ignores them
    // for this kind.
    S_FillInPinTableRGB_3216(pin + kPinTableIndexZero, 0x10000, false, false, false, p);
    const int16_t* cbB = chroma + 24;  // at unsigned chroma 0
    const int16_t* cbG = chroma + chromaEntries + 24;
    const int16_t* crR = chroma + 2 * chromaEntries + 24;
    const int16_t* crG = chroma + 3 * chromaEntries + 24;
    const uint8_t* pin0 = pin + kPinTableIndexZero;
    // A corrected component can reach 255 + 24 = 279, whose masked value is 16, and the lookup
    // would take a bright colour for a dark one.
    auto clampC = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };

    // A resolution-5 inverse table of the device's colours, of our own: the device's table stays as it is
    // for everyone else that draws through it.
    bool ok = false;
    ITabHandle inverse = reinterpret_cast<ITabHandle>(NewHandle(0));
    if (inverse != nullptr) {
        MakeITable(ctab, inverse, 5);
        const size_t cells = size_t{1} << 15;
        // The size is tested before the resolution so that the header is read only when it is
        // there. A resolution other than 5 would not match the index that `lookup` forms.
        ok = PWError() == kErrNone &&
             static_cast<size_t>(GetHandleSize(reinterpret_cast<Handle>(inverse))) >=
                 offsetof(ITab, iTTable) + cells &&
             (*inverse)->iTabRes == 5;
    }
    if (ok) {
        // These are raw pointers into handles, so the loops below must not make calls that could
        // move or resize either block.
        const uint8_t* inv = (*inverse)->iTTable;
        const ColorTable& ct = **ctab;
        auto lookup = [&](int r, int g, int b) {
            // Five bits of each component, red highest: (255, 128, 0) gives 31744 + 512 + 0 =
            // 32256.
            return static_cast<int>(inv[((r & 0xF8) << 7) | ((g & 0xF8) << 2) | (b >> 3)]);
        };
        for (int cb = 0; cb < 32; ++cb) {
            // Repeating the top three bits below spreads the 32 levels over the whole range: 31
            // becomes 255 rather than 248, and 16 becomes 132. The shift by p then gives the sum
            // of two equal samples.
            const int u = ((cb * 8) | ((cb * 8) >> 5)) << p;
            for (int cr = 0; cr < 32; ++cr) {
                const int v = ((cr * 8) | ((cr * 8) >> 5)) << p;
                for (int l = 0; l < 32; ++l) {
                    const int y = ((l * 8) | ((l * 8) >> 5)) << p;
                    // The sums may be negative or exceed the luma range; the pin table's margins
                    // clamp them.
                    const Rgb8 c{pin0[y + crR[v]], pin0[y + cbG[u] + crG[v]], pin0[y + cbB[u]]};
                    const int i1 = lookup(c.r, c.g, c.b);
                    int second = i1;
                    Rgb8 target = c;
                    int last = i1;
                    // Looks for a second index by pushing the colour away from the palette's
                    // error. Take a component of 100 whose palette entry is 88: the error 12 gives
                    // 112, and if the index stays the same, the next error of 24 gives 124, where
                    // it stops. The first different index found is kept; if none turns up, both
                    // entries are equal.
                    for (int k = 0; k < 3; ++k) {
                        const Rgb8 pal = PaletteColor(ct, last);
                        // The error is added to the original colour, not to the previous target,
                        // so no component moves more than 24 from where it began.
                        const Rgb8 corrected{clampC(c.r + RefineError(target.r, pal.r, c.r, 2)),
                                             clampC(c.g + RefineError(target.g, pal.g, c.g, 2)),
                                             clampC(c.b + RefineError(target.b, pal.b, c.b, 3))};
                        last = lookup(corrected.r, corrected.g, corrected.b);
                        if (second == i1 && last != i1) second = last;
                        target = corrected;
                    }
                    // The byte offset is cb * 2048 + cr * 64 + l * 2. The colour luma table holds
                    // l * 2 ready to add, and the chroma table's level * 8 needs a further factor
                    // of 256 for Cb or 8 for Cr.
                    uint8_t* e = map + ((static_cast<size_t>(cb) * 32 + cr) * 32 + l) * 2;
                    e[0] = static_cast<uint8_t>(i1);  // the nearest index first
                    e[1] = static_cast<uint8_t>(second);
                }
            }
        }
    }
    DisposeHandle(reinterpret_cast<Handle>(inverse));
    delete[] chroma;
    delete[] pin;
    return ok;
}

// Sizes depend on the kind alone and are those of precision 1, so a precision 0 table leaves part
// of its block unused. 0 marks an unknown kind.
size_t DataSizeOf(int32_t kind) {
    switch (kind) {
        case kScalingPinTable:
            return kPinTableSize;
        case kScalingChromaToRGBTables:
            return kChromaTablesSize;
        case kScalingGreyLumaTable:
        case kScalingColorLumaTable:
        case kScalingColorChromaTable:
        case kScalingYUVLumaTable:
            return kLumaTableSize;
        case kScalingColorMap:
            return kColorMapSize;
        case kScalingYUVChromaTable:
            return kYUVChromaTableSize;
        default:
            return 0;
    }
}

bool Fill(int32_t kind, uint8_t* data, const ScalingTableDescription& d) {
    const int p = d.precision;
    const float g = GammaOf(d.gamma);
    const bool bl = d.blackLining != 0;
    switch (kind) {
        case kScalingPinTable:
            S_FillInPinTableRGB_3216(data + kPinTableIndexZero, d.gamma, bl, d.videoRange != 0,
                                     d.sixteenBit != 0, p);
            return true;
        case kScalingChromaToRGBTables: {
            auto* t = reinterpret_cast<int16_t*>(data);
            // The stride is 560 entries while precision 1 fills 559, so the four tables start at
            // fixed places in either precision without overlapping.
            const size_t stride = kChromaTableStride / sizeof(int16_t);
            S_FillInCbCrToRGBTables_3216(t, t + stride, t + 2 * stride, t + 3 * stride, d.saturation, d.tint,
                                         p, d.bt709 != 0, d.fullRangeChroma != 0);
            return true;
        }
        case kScalingGreyLumaTable:
            // Grey output is inverted: black gives 255 and white 0, and the margins swap to match.
            FillLumaTable(data + kLumaTableIndexZero, d, 255, 0,
                          [&](int i, int n) { return static_cast<uint8_t>(255 - GammaLevel(i, n, g, bl)); });
            return true;
        case kScalingColorLumaTable:
            // Yields the five-bit level times 2, a byte offset into the map's two-byte entries:
            // level 200 gives 50, and 255 gives 63, masked to 62.
            FillLumaTable(data + kLumaTableIndexZero, d, 0, 62, [&](int i, int n) {
                return static_cast<uint8_t>((GammaLevel(i, n, g, bl) >> 2) & 0xFE);
            });
            return true;
        case kScalingColorChromaTable:
            FillColorChroma(data + kLumaTableIndexZero, p);
            return true;
        case kScalingColorMap:
            return BuildColorMap(data, d);
        case kScalingYUVLumaTable:
            FillYUVLuma(data + kLumaTableIndexZero, d);
            return true;
        case kScalingYUVChromaTable:
            FillYUVChroma(data, d);
            return true;
        default:
            return false;
    }
}

}  // namespace

// Clamps and applies gamma in one lookup: indices below the range give 0, those above it the
// brightest level. `table` needs 1024 writable bytes before it.
void S_FillInPinTableRGB_3216(uint8_t* table, Fixed gamma, bool blackLining, bool videoRange, bool sixteenBit,
                              int precision) {
    const int p = precision;
    const Range r = LumaRange(videoRange, p);
    const int n = r.end - r.first;
    const int low = -static_cast<int>(kPinTableIndexZero);
    // In precision 1 this is 1535, the last byte of the 2560 once the 1024 in front are counted.
    const int high = (256 << p) + static_cast<int>(kPinTableIndexZero) - 1;
    for (int i = low; i < r.first; ++i)
        table[i] = 0;
    const float g = GammaOf(gamma);
    for (int i = 0; i < n; ++i) {
        const uint32_t v = GammaLevel(i, n, g, blackLining);
        table[r.first + i] = static_cast<uint8_t>(sixteenBit ? v >> 3 : v);
    }
    for (int i = r.end; i <= high; ++i)
        table[i] = sixteenBit ? 31 : 255;
}

// Full-range chroma in units of full-range luma, BT.601 then BT.709: 2 (1 - Kr), -2 Kb (1 - Kb) / Kg,
// -2 Kr (1 - Kr) / Kg and 2 (1 - Kb), each to the nearest 1/4096, so that every k c + 1024.5 is exact in
// single precision and the tables are exactly the multiply-adds a vector converter forms.
constexpr float kFullRange[2][4] = {{5743 / 4096.0f, -1410 / 4096.0f, -2925 / 4096.0f, 7258 / 4096.0f},
                                    {6450 / 4096.0f, -767 / 4096.0f, -1917 / 4096.0f, 7600 / 4096.0f}};

void S_FillInCbCrToRGBTables_3216(int16_t* cbToBlue, int16_t* cbToGreen, int16_t* crToRed, int16_t* crToGreen,
                                  Fixed saturation, Fixed tint, int precision, bool bt709, bool fullRange) {
    const int p = precision;
    // Chroma in luma units, BT.601 or BT.709, of video or full range.
    const float* full = kFullRange[bt709 ? 1 : 0];
    // The video-range values are smaller because a video-range pin table later stretches luma and
    // chroma together by 255 / 219: 1.371 then acts as about 1.596.
    const float redFromCr = fullRange ? full[0] : bt709 ? 1.5397f : 1.371f;
    const float greenFromCb = fullRange ? full[1] : bt709 ? -0.1831f : -0.337f;
    const float greenFromCr = fullRange ? full[2] : bt709 ? -0.4577f : -0.698f;
    const float blueFromCb = fullRange ? full[3] : bt709 ? 1.8142f : 1.733f;
    const float s = static_cast<float>(saturation) / 65536.0f;
    // A tint of 1.0 is half a turn and 0x8000 a quarter.
    const float t = -(static_cast<float>(tint) / 65536.0f) * kPi;
    const float c = std::cos(t);
    const float d = std::sin(t);
    // Blue has only a Cb table and red only a Cr table, so tint scales them by the cosine, while
    // green mixes both of its coefficients. At tint 0 each factor is just its coefficient times
    // the saturation.
    const float k[4] = {blueFromCb * s * c, s * (greenFromCb * c - greenFromCr * d), redFromCr * s * c,
                        s * (greenFromCb * d + greenFromCr * c)};
    int16_t* tables[4] = {cbToBlue, cbToGreen, crToRed, crToGreen};
    const int lowest = -(128 << p);
    const int highest = 127 << p;
    for (int j = 0; j < 4; ++j) {
        // From here `e` takes signed chroma: in precision 0 it points 152 entries in, past the 24
        // of margin and the 128 negative values.
        int16_t* e = tables[j] + 24 - lowest;  // at chroma 0
        // Adding 1024 keeps the sum positive, so that truncation rounds to nearest on both sides
        // of zero: -2.6 becomes 1021.9, then 1021, then -3. Without it the result would be -2.
        for (int v = lowest; v <= highest; ++v)
            e[v] =
                static_cast<int16_t>(static_cast<int>(k[j] * static_cast<float>(v) + 1024.0f + 0.5f) - 1024);
        // The margins repeat the outermost computed entries, so they can only be filled after the
        // loop above.
        for (int v = lowest - 24; v < lowest; ++v)
            e[v] = e[lowest];
        for (int v = highest + 1; v <= highest + 24; ++v)
            e[v] = e[highest];
    }
}

ScalingSharedTable* ScalingCodecLockSharedHandle(int32_t kind, const ScalingTableDescription& description) {
    const size_t size = DataSizeOf(kind);
    if (size == 0) return nullptr;
    auto* table = new (std::nothrow) ScalingSharedTable{};
    if (table == nullptr) return nullptr;
    table->data = CSMemNewHandle(static_cast<Size>(size));
    if (table->data == nullptr) {
        delete table;
        return nullptr;
    }
    // Locked before the fill because the builders hold raw pointers into the block, and the colour
    // map allocates memory while one is in use.
    VYHLock(table->data);
    // Bytes a builder does not write, such as the tail of a precision 0 table, read as 0.
    std::memset(*table->data, 0, size);
    // A failed fill frees the handle and the record together; the kind and description are not yet
    // set, and the release does not need them.
    if (!Fill(kind, reinterpret_cast<uint8_t*>(*table->data), description)) {
        ScalingCodecReleaseSharedHandle(table);
        return nullptr;
    }
    table->kind = kind;
    table->description = description;
    return table;
}

// Pointers into the table's data end with this call, so kernels must have finished with it.
void ScalingCodecReleaseSharedHandle(ScalingSharedTable* table) {
    if (table == nullptr) return;
    DisposeHandle(table->data);
    delete table;
}

// When a builder starts to read another field, add it here, or a table built from the old value
// will pass as current. Fields a kind ignores are left out so that changing them forces no
// rebuild.
int EqualDescriptions(int32_t kind, const ScalingTableDescription& a, const ScalingTableDescription& b) {
    switch (kind) {
        case kScalingPinTable:
            return a.gamma == b.gamma && a.blackLining == b.blackLining && a.videoRange == b.videoRange &&
                   a.sixteenBit == b.sixteenBit && a.precision == b.precision;
        case kScalingChromaToRGBTables:
            return a.saturation == b.saturation && a.tint == b.tint && a.precision == b.precision &&
                   a.bt709 == b.bt709 && a.fullRangeChroma == b.fullRangeChroma;
        case kScalingGreyLumaTable:
        case kScalingColorLumaTable:
            return a.gamma == b.gamma && a.blackLining == b.blackLining && a.videoRange == b.videoRange &&
                   a.precision == b.precision;
        case kScalingColorChromaTable:
            return a.precision == b.precision;
        case kScalingColorMap:
            // The device handle can stay the same while its colours change; the seed, which the
            // builder itself does not read, is what tells the two states apart.
            return a.device == b.device && a.colorTableSeed == b.colorTableSeed &&
                   a.saturation == b.saturation && a.tint == b.tint && a.precision == b.precision &&
                   a.bt709 == b.bt709 && a.videoRange == b.videoRange && a.fullRangeChroma == b.fullRangeChroma;
        case kScalingYUVLumaTable:
            // Black-lining is absent because the YUV luma curve does not use it.
            return a.gamma == b.gamma && a.videoRange == b.videoRange && a.videoOutput == b.videoOutput &&
                   a.precision == b.precision;
        case kScalingYUVChromaTable:
            return a.saturation == b.saturation && a.videoRange == b.videoRange &&
                   a.videoOutput == b.videoOutput && a.precision == b.precision;
        default:
            // An unknown kind is unequal even to itself.
            return 0;
    }
}
