// Samples as the YUV transfer converters read them, and where the chroma of a pixel lies in each source
// family.
#pragma once

#include <algorithm>
#include <cstdint>

// A 4:1:0 luma sample is a whole big-endian 16-bit word holding 0..255; a word above that (a damaged frame,
// which no decoder writes) reads as 255, so that no index leaves a level table.
inline int Yuv410LumaWord(const uint8_t* row, uint32_t offset) {
    const uint32_t w = static_cast<uint32_t>(row[offset]) << 8 | row[offset + 1];
    return static_cast<int>(w < 255 ? w : 255);
}

namespace yuv {

// The dither bytes a converter takes: from where the pass's dither begins up to `margin` bytes before the
// table's end, then again from a restart offset that moves on by 17 at each restart, modulo 127 (or, for
// the scaling rows of some converters, within 128).
struct DitherCursor {
    const uint8_t* dither;
    const uint8_t* limit;
    const uint8_t* ditherTable;
    uint32_t restart = 17;
    bool modulo127;

    DitherCursor(const uint8_t* table, int32_t tableSize, const uint8_t* start, int32_t margin, bool modulo)
        : dither(start), limit(table + tableSize - margin), ditherTable(table), modulo127(modulo) {}

    void RestartDitherIfDue() {
        if (dither < limit) return;
        dither = ditherTable + restart;
        restart = modulo127 ? (restart + 17) % 127 : (restart + 17) & 127;
    }
};

// The source families: 4:1:0 ('syv9', 16-bit luma words), 4:2:0 ('y420', 'j420'), packed 4:2:2 with
// unsigned ('2vuy', 'yuvs') and signed ('yuvu') chroma.
enum class Family { k410, k420, k422Unsigned, k422Signed };

template <Family F>
constexpr bool kSigned = F == Family::k422Signed;
template <Family F>
constexpr bool kPacked = F == Family::k422Unsigned || F == Family::k422Signed;
// Bytes between neighbouring samples of a walked row: luma per pixel, chroma per pixel pair.
template <Family F>
constexpr uint32_t kLumaStep = F == Family::k420 ? 1 : 2;
template <Family F>
constexpr uint32_t kChromaStep = kPacked<F> ? 4 : 1;

template <Family F>
inline int Luma(const uint8_t* row, uint32_t offset) {
    if constexpr (F == Family::k410) {
        return Yuv410LumaWord(row, offset);
    } else {
        return row[offset];
    }
}

template <Family F>
inline int Chroma(const uint8_t* row, uint32_t offset) {
    if constexpr (kSigned<F>) {
        return static_cast<int8_t>(row[offset]);
    } else {
        return row[offset];
    }
}

// The chroma row of source row r (the first tap of a row entry).
template <Family F>
inline uint32_t ChromaRowOf(uint32_t r) {
    return kPacked<F> ? r : r >> 1;
}
// The chroma row of a scaling converter's second tap, at the midpoint of the row entry (r0, r1).
template <Family F>
inline uint32_t SecondChromaRow(uint32_t r0, uint32_t r1) {
    return kPacked<F> ? (r0 + r1) >> 1 : (r0 + r1) >> 2;
}

// The chroma byte offset of the pixel whose luma lies at byte offset h (the first tap of a column entry).
template <Family F>
inline uint32_t ChromaColumnOf(uint32_t h) {
    if constexpr (F == Family::k410) {
        return h >> 2;
    } else if constexpr (F == Family::k420) {
        return h >> 1;
    } else {
        return h & ~3u;
    }
}
// The chroma byte offset of a scaling converter's second tap, at the midpoint of the column entry (h0, h1).
template <Family F>
inline uint32_t SecondChromaColumn(uint32_t h0, uint32_t h1) {
    if constexpr (F == Family::k410) {
        return (h0 + h1) >> 3;
    } else if constexpr (F == Family::k420) {
        return (h0 + h1) >> 2;
    } else {
        return ((h0 + h1) >> 1) & ~3u;
    }
}

// Whether 256 level-table entries pin their index to [*low, *high] and keep it otherwise: all that is left
// of a conversion at a gamma ratio and saturation of one with equal source and output ranges.
inline bool PinsOnly(const uint8_t* t, uint8_t* low, uint8_t* high) {
    *low = t[0];
    *high = t[255];
    if (*low > *high) return false;
    for (int i = 0; i < 256; ++i)
        if (t[i] != std::clamp<int>(i, *low, *high)) return false;
    return true;
}

// Whether every dither byte of the table is the neutral 24 (no dither amplitude).
inline bool NeutralDither(const uint8_t* table, int32_t size) {
    if (table == nullptr || size <= 0) return false;
    return std::all_of(table, table + size, [](uint8_t d) { return d == 24; });
}

}  // namespace yuv
