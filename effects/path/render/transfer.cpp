// Transfer modes: the record, its preparation, the combination and its cache.
#include "effects/path/render/transfer.h"

#include <algorithm>
#include <cstring>

#include "host/core/endian.h"
#include "host/core/status.h"

namespace {

// Drops the alpha flag and the packing bits, so 0x81 (RGB with alpha) and 0x501 (packed RGB) both
// give 1.
uint32_t BaseOf(uint32_t space) {
    return space & 0x7F;
}

// Components a record combines: the space's own and its alpha; for a packed space the pixel word's
// halves (one for a 16-bit pixel).
int RecordComponents(uint32_t space) {
    // The packing is tested before the base space because a packed colour is held as pixel halves:
    // 0x501 gives 5 bits and one component, 0x801 gives 8 bits and two.
    const uint32_t bits = (space & kVYPathSpacePackingMask) >> 8;
    if (bits != 0) return bits == 5 ? 1 : 2;
    // Guards the count table. A count of 0 makes the component loops do nothing.
    if (BaseOf(space) >= kVYPathSpaceCount) return 0;
    const int n = kVYPathSpaceComponentCounts[BaseOf(space)] + ((space & kVYPathSpaceAlphaFlag) ? 1 : 0);
    // A four-component space with alpha would count 5, past the four entries of a colour, a matrix
    // row and the record's component table.
    return std::min(n, 4);
}

// Looks only at the n x n corner and the first n entries of the additive row; entries for
// components the space lacks are ignored. The comparison is exact, with 0x10000 as 1.0.
bool IsIdentity(const Fixed m[5][4], int n) {
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            if (m[i][j] != (i == j ? 0x10000 : 0)) return false;
        }
        if (m[4][i] != 0) return false;
    }
    return true;
}

// Twenty big-endian values row by row, 80 bytes in all, which is why the three matrices start at
// 12, 92 and 172 and the flags follow at 252.
void ReadMatrix(const uint8_t* p, Fixed m[5][4]) {
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 4; ++c) m[r][c] = LoadBES32(p + 4 * (4 * r + c));
    }
}
void WriteMatrix(uint8_t* p, const Fixed m[5][4]) {
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 4; ++c) StoreBES32(p + 4 * (4 * r + c), m[r][c]);
    }
}

// (the n components, 1.0) times column `col` of the matrix. The result is kept within -1.0 to 2.0 of the
// component range, so that no combination of such values overflows 64 bits (every result is clamped to
// the component range in the end).
int64_t ThroughMatrix(const int64_t* v, int n, const Fixed m[5][4], int col) {
    // The additive row is scaled by 0xFFFF, so its entry 1.0 (0x10000) adds a full component:
    // 0xFFFF x 0x10000 >> 16 = 0xFFFF. An entry of 0.5 adds 0x7FFF.
    int64_t sum = 0xFFFF * static_cast<int64_t>(m[4][col]);
    for (int j = 0; j < n; ++j) sum += v[j] * m[j][col];
    return std::clamp<int64_t>(sum >> 16, -0xFFFF, 2 * 0xFFFF);
}

// With lo above hi the range is the two outer parts: lo 0xF000 and hi 0x0FFF accept 0xF800 and
// 0x0100 but not 0x8000. Values come unclamped from the matrices, so even the full range 0 to
// 0xFFFF rejects -5 or 0x10000.
bool InRange(int64_t v, uint16_t lo, uint16_t hi) {
    if (lo <= hi) return v >= lo && v <= hi;
    return v >= lo || v <= hi;
}

// The precision mask of a space: the bits its packed fields keep.
uint16_t PrecisionMask(uint32_t space) {
    const uint32_t bits = (space & kVYPathSpacePackingMask) >> 8;
    if (bits == 0 || bits >= 16) return 0xFFFF;
    // Five bits give 0xFFFF << 11, cut to 0xF800: the top five bits of a component.
    return static_cast<uint16_t>(0xFFFF << (16 - bits));
}

// Combines one component; the caller has already exchanged the pairs s/d and as/ad for a swapped
// component. Products are divided by 0xFFFF because that is 1.0. Results may leave the 16-bit
// range (a sum, or a step by the operand), so DoMode must still wrap or clamp them. Mode 7 has no
// case here, as DoMode deals with it itself.
int64_t Combine(uint8_t mode, int64_t s, int64_t d, int64_t as, int64_t ad, int64_t o) {
    switch (mode) {
        case 0:
            return d;
        case 1:
            return s;
        case 2:
            return s + d;
        case 3:
            // The operand is the source's share: 0 gives d, 0xFFFF gives s. Each product is
            // truncated on its own, so the result can fall one short: s = d = 1 with o = 0x8000
            // gives 0.
            return s * o / 0xFFFF + d * (0xFFFF - o) / 0xFFFF;
        case 4: {
            // Moves the device towards the source by at most the operand: d = 0x1000, s = 0x1800,
            // o = 0x100 gives 0x1100. Once the gap is smaller than the operand the source itself
            // is taken, so the step does not overshoot.
            const int64_t delta = s - d;
            if ((delta < 0 ? -delta : delta) < o) return s;
            return delta >= 0 ? d + o : d - o;
        }
        case 5:
            return std::min(s, d);
        case 6:
            return std::max(s, d);
        case 8:
            return s & d;
        case 9:
            return s | d;
        case 10:
            return s ^ d;
        case 11:
            return s * d / 0xFFFF;
        case 12:
            // Two halves of 0x8000 give 0x10000 - 0x4000 = 0xC000.
            return s + d - s * d / 0xFFFF;
        case 13:
            return s + d - 2 * (s * d / 0xFFFF);
        case 14: {
            // Source over device: A is the joint alpha, and da the device weighted by its own
            // alpha. Dividing by A takes the weighting out again. With both alphas at 0xFFFF the
            // result is s; two zero alphas make A zero, and the device is returned instead of
            // dividing.
            const int64_t A = as + ad - as * ad / 0xFFFF;
            if (A == 0) return d;
            const int64_t da = d * ad / 0xFFFF;
            return (da + (s - da) * as / 0xFFFF) * 0xFFFF / A;
        }
        case 15:
            return d + as * (s - d) / 0xFFFF;
        case 16: {
            // Each colour counts only where the other does not cover it. Two opaque colours give X
            // = 0xFFFF + 0xFFFF - 2 x 0xFFFF = 0, which must return before the divisions.
            const int64_t X = as + ad - 2 * (as * ad / 0xFFFF);
            if (X == 0) return d;
            return as * s / X + ad * d / X - (as * ad / 0xFFFF) * (s + d) / X;
        }
        case 17:
            // An average weighted by the alphas; with no weight at all the plain mean avoids a
            // division by zero.
            if (as + ad == 0) return (s + d) / 2;
            return s * as / (as + ad) + d * ad / (as + ad);
        default:
            return d;
    }
}

}  // namespace

// The record is cleared before it is filled, so the colour set and the prepared fields are zero
// afterwards. The owner has to supply the set of an indexed space, and GetTransferInformation has
// to run before the prepared fields mean anything. Bytes past the record's size are ignored.
VYStatus ReadTransferModeRecord(const uint8_t* bytes, size_t size, TransferModeRecord* r) {
    if (bytes == nullptr || r == nullptr || size < kVYTransferModeRecordBytes) return kErrParam;
    *r = TransferModeRecord{};
    r->space = LoadBE32(bytes);
    r->storedColorSet = LoadBE32(bytes + 4);
    r->profile = LoadBE32(bytes + 8);
    ReadMatrix(bytes + 12, r->sourceMatrix);
    ReadMatrix(bytes + 92, r->deviceMatrix);
    ReadMatrix(bytes + 172, r->resultMatrix);
    r->flags = LoadBE32(bytes + 252);
    for (int i = 0; i < 4; ++i) {
        const uint8_t* p = bytes + 256 + 16 * i;
        TransferComponentRecord& c = r->components[i];
        c.mode = p[0];
        c.flags = p[1];
        c.sourceMin = LoadBE16(p + 2);
        c.sourceMax = LoadBE16(p + 4);
        c.deviceMin = LoadBE16(p + 6);
        c.deviceMax = LoadBE16(p + 8);
        c.clampMin = LoadBE16(p + 10);
        c.clampMax = LoadBE16(p + 12);
        c.operand = LoadBE16(p + 14);
    }
    return kErrNone;
}

// Mirrors the reader's offsets and fills all 320 bytes. The colour set and the prepared fields
// belong to the native record only and are not written.
void WriteTransferModeRecord(const TransferModeRecord& r, uint8_t bytes[kVYTransferModeRecordBytes]) {
    StoreBE32(bytes, r.space);
    StoreBE32(bytes + 4, r.storedColorSet);
    StoreBE32(bytes + 8, r.profile);
    WriteMatrix(bytes + 12, r.sourceMatrix);
    WriteMatrix(bytes + 92, r.deviceMatrix);
    WriteMatrix(bytes + 172, r.resultMatrix);
    StoreBE32(bytes + 252, r.flags);
    for (int i = 0; i < 4; ++i) {
        uint8_t* p = bytes + 256 + 16 * i;
        const TransferComponentRecord& c = r.components[i];
        p[0] = c.mode;
        p[1] = c.flags;
        StoreBE16(p + 2, c.sourceMin);
        StoreBE16(p + 4, c.sourceMax);
        StoreBE16(p + 6, c.deviceMin);
        StoreBE16(p + 8, c.deviceMax);
        StoreBE16(p + 10, c.clampMin);
        StoreBE16(p + 12, c.clampMax);
        StoreBE16(p + 14, c.operand);
    }
}

// Classifies the record so that drawing can take the short copy or XOR route. The results depend
// on the space, matrices, flags and components, so it must run again after any of these change.
void GetTransferInformation(TransferModeRecord* r, uint8_t* combiningKind, uint32_t* preparedFlags) {
    const int n = RecordComponents(r->space);
    const int examined = (r->flags & kVYTransferFirstComponentOnly) ? std::min(n, 1) : n;
    uint32_t flags = (r->space != kVYPathSpaceRGB || r->profile != 0) ? uint32_t{kVYTransferPreparedUsed} : 0u;
    if (!IsIdentity(r->sourceMatrix, n)) flags |= kVYTransferPreparedSourceMatrix;
    if (!IsIdentity(r->deviceMatrix, n)) flags |= kVYTransferPreparedDeviceMatrix;
    if (!IsIdentity(r->resultMatrix, n)) flags |= kVYTransferPreparedResultMatrix;
    const uint8_t first = r->components[0].mode;
    uint8_t kind = first;
    bool plainSource = first == 1;
    bool defaults = true;
    for (int i = 0; i < examined; ++i) {
        const TransferComponentRecord& c = r->components[i];
        const bool fullSource = c.sourceMin == 0 && c.sourceMax == 0xFFFF;
        const bool fullDevice = c.deviceMin == 0 && c.deviceMax == 0xFFFF;
        // Clamps and wrapping do not matter here, since they act on the result alone. The flag
        // tells DoMode that the device's values are not needed, so their matrix can be skipped.
        if (c.mode != 1 || (c.flags & kVYTransferComponentSwap) || !fullSource || !fullDevice) plainSource = false;
        // The short routes look at none of these settings, so one examined component that departs
        // from them forces the general route. The operand is left out because neither copy nor XOR
        // reads it.
        if (!fullSource || !fullDevice || c.clampMin != 0 || c.clampMax != 0xFFFF ||
            (c.flags & (kVYTransferComponentWrap | kVYTransferComponentSwap)) || c.mode != first) {
            defaults = false;
        }
    }
    if (plainSource) flags |= kVYTransferPreparedPlainSource;
    const bool matrices = (flags & (kVYTransferPreparedSourceMatrix | kVYTransferPreparedDeviceMatrix |
                                    kVYTransferPreparedResultMatrix)) != 0;
    // Copy alone does not mark the record as used: an RGB record with profile 0 and default
    // components ends with just the plain-source flag, while XOR and the general kind add the used
    // flag.
    if (!matrices && defaults && first == kVYTransferKindCopy) {
        kind = kVYTransferKindCopy;
    } else if (!matrices && defaults && first == kVYTransferKindXor) {
        kind = kVYTransferKindXor;
        flags |= kVYTransferPreparedUsed;
    } else {
        kind = kVYTransferKindGeneral;
        flags |= kVYTransferPreparedGeneral | kVYTransferPreparedUsed;
    }
    r->combiningKind = kind;
    r->preparedFlags = flags;
    if (combiningKind != nullptr) *combiningKind = kind;
    if (preparedFlags != nullptr) *preparedFlags = flags;
}

// Expects the kind and flags that GetTransferInformation gave for this record. The device colour
// is written only at the end of a route, so a failed conversion or range test leaves it as it was.
void DoMode(const PathColor* source, PathColor* device, const TransferModeRecord* r, uint8_t kind, uint32_t flags) {
    if (kind == kVYTransferKindCopy) {
        // Converts straight into the device's space without passing through the transfer's own.
        PathColor c = *source;
        if (ConvertColor(&c, device->space, device->colorSet) != nullptr) *device = c;
        return;
    }
    if (kind == kVYTransferKindXor) {
        // The raw components are combined without any conversion; a packed pixel lies in the first
        // two.
        const bool packed = ((source->space | device->space) & kVYPathSpacePackingMask) != 0;
        for (int i = 0; i < (packed ? 2 : 4); ++i) device->components[i] ^= source->components[i];
        return;
    }
    // An indexed transfer space without a set converts nothing: the device colour stays.
    if (BaseOf(r->space) == kVYPathSpaceIndexed && r->colorSet == nullptr) return;
    // Kept because the working copy is converted into the transfer space and must go back to the
    // device's own.
    const uint32_t deviceSpace = device->space;
    const Handle deviceSet = device->colorSet;
    PathColor s = *source, d = *device;
    if (ConvertColor(&s, r->space, r->colorSet) == nullptr || ConvertColor(&d, r->space, r->colorSet) == nullptr) {
        return;
    }
    const int n = RecordComponents(r->space);
    // Mode 7 in the first component governs the whole colour and passes by the matrices, ranges
    // and clamps. It exchanges two colours: a device equal to the source becomes the operands, a
    // device equal to the operands becomes the source, and any other stays.
    if (r->components[0].mode == 7) {
        // Only the bits the device's pixel can hold are compared. With 5-bit fields 0x8421 and
        // 0x8000 match, as both give 0x8000 under 0xF800.
        const uint16_t mask = PrecisionMask(deviceSpace);
        bool same = true, atOperands = true;
        for (int i = 0; i < n; ++i) {
            same &= (s.components[i] & mask) == (d.components[i] & mask);
            atOperands &= (d.components[i] & mask) == (r->components[i].operand & mask);
        }
        if (same) {
            for (int i = 0; i < n; ++i) d.components[i] = r->components[i].operand;
        } else if (atOperands) {
            for (int i = 0; i < n; ++i) d.components[i] = s.components[i];
        }
        if (ConvertColor(&d, deviceSpace, deviceSet) != nullptr) *device = d;
        return;
    }
    int64_t sv[4] = {0, 0, 0, 0}, dv[4] = {0, 0, 0, 0}, d0[4] = {0, 0, 0, 0};
    // d0 keeps the device from before its matrix, for components whose mode leaves them alone.
    for (int i = 0; i < n; ++i) {
        sv[i] = s.components[i];
        dv[i] = d0[i] = d.components[i];
    }
    const bool alphaSpace = r->space == kVYPathSpaceRGBA || r->space == kVYPathSpaceGrayA;
    const int alphaAt = r->space == kVYPathSpaceRGBA ? 3 : 1;
    int64_t as = alphaSpace ? sv[alphaAt] : 0xFFFF;
    int64_t ad = alphaSpace ? dv[alphaAt] : 0xFFFF;
    if (flags & kVYTransferPreparedSourceMatrix) {
        // Each output column reads all the inputs, so the results wait in t until the last is
        // done; writing in place would feed changed values into later columns.
        int64_t t[4];
        for (int i = 0; i < n; ++i) t[i] = ThroughMatrix(sv, n, r->sourceMatrix, i);
        as = ThroughMatrix(sv, n, r->sourceMatrix, 3);
        for (int i = 0; i < n; ++i) sv[i] = t[i];
    }
    if ((flags & kVYTransferPreparedDeviceMatrix) && !(flags & kVYTransferPreparedPlainSource)) {
        int64_t t[4];
        for (int i = 0; i < n; ++i) t[i] = ThroughMatrix(dv, n, r->deviceMatrix, i);
        ad = ThroughMatrix(dv, n, r->deviceMatrix, 3);
        for (int i = 0; i < n; ++i) dv[i] = t[i];
    }
    bool sourceIn = true, deviceIn = true;
    for (int i = 0; i < n; ++i) {
        // One component out of range is enough to put the whole colour out.
        sourceIn &= InRange(sv[i], r->components[i].sourceMin, r->components[i].sourceMax);
        deviceIn &= InRange(dv[i], r->components[i].deviceMin, r->components[i].deviceMax);
    }
    // Outside the source range (or inside, inverted), and likewise the device: the device stays.
    if (((r->flags & kVYTransferInvertSourceRange) != 0) == sourceIn ||
        ((r->flags & kVYTransferInvertDeviceRange) != 0) == deviceIn) {
        return;
    }
    int64_t res[4] = {0, 0, 0, 0};
    for (int i = 0; i < n; ++i) {
        const TransferComponentRecord& c = r->components[i];
        const bool swap = (c.flags & kVYTransferComponentSwap) != 0;
        // The alphas change places along with the values, so an alpha mode stays consistent:
        // swapped mode 15 blends the device over the source by the device's alpha.
        const int64_t a = swap ? dv[i] : sv[i], b = swap ? sv[i] : dv[i];
        const int64_t aa = swap ? ad : as, ba = swap ? as : ad;
        if (c.mode == 0 || c.mode > 17 || (c.mode == 7 && i > 0)) {
            res[i] = d0[i];  // the device component as it was
        } else {
            res[i] = Combine(c.mode, a, b, aa, ba, c.operand);
        }
    }
    if (flags & kVYTransferPreparedResultMatrix) {
        int64_t t[4];
        for (int i = 0; i < n; ++i) t[i] = ThroughMatrix(res, n, r->resultMatrix, i);
        for (int i = 0; i < n; ++i) res[i] = t[i];
    }
    const bool indexed = BaseOf(r->space) == kVYPathSpaceIndexed;
    for (int i = 0; i < n; ++i) {
        const TransferComponentRecord& c = r->components[i];
        int64_t v = res[i];
        // Wrapping turns 0x18000 into 0x8000 and -1 into 0xFFFF, where the clamp alone would give
        // the nearer limit.
        if (c.flags & kVYTransferComponentWrap) v &= 0xFFFF;
        // Entries of a colour set count from 1, so index 0 is kept out of the result.
        const int64_t lo = (indexed && c.clampMin == 0) ? 1 : c.clampMin;
        const int64_t hi = c.clampMax;
        // With the limits crossed, the gap between them is forbidden and a value inside goes to
        // the nearer end: lo 0xC000 and hi 0x4000 send 0x9000 to 0xC000 and 0x5000 to 0x4000.
        if (lo <= hi) {
            v = std::clamp(v, lo, hi);
        } else if (v > hi && v < lo) {
            v = v >= (lo + hi) / 2 ? lo : hi;
        }
        // Crossed limits let values below 0 or above 0xFFFF through, so they are pinned here
        // before the cast to 16 bits.
        d.components[i] = static_cast<uint16_t>(v < 0 ? 0 : (v > 0xFFFF ? 0xFFFF : v));
    }
    if (ConvertColor(&d, deviceSpace, deviceSet) != nullptr) *device = d;
}

// Needs a prepared record, as it passes on the stored kind and flags. The cache is keyed by source
// and destination alone, so it must be cleared when the record or the pixel size changes.
uint32_t CalculateTransferModeWord(uint32_t destination, uint32_t source, const TransferModeRecord* record,
                                   int32_t pixelSize, TransferCache* cache) {
    if (record == nullptr) return source;
    if (cache != nullptr) {
        for (int i = 0; i < 16; ++i) {
            if (cache->valid[i] && cache->source[i] == source && cache->destination[i] == destination) {
                return cache->result[i];
            }
        }
    }
    uint32_t result;
    if (pixelSize == 16) {
        result = 0;
        // Two independent pixels share the word, the high half first; each result goes back to the
        // half it came from.
        for (int shift = 16; shift >= 0; shift -= 16) {
            PathColor s{kVYPathSpaceRGB16, nullptr, {static_cast<uint16_t>(source >> shift), 0, 0, 0}};
            PathColor d{kVYPathSpaceRGB16, nullptr, {static_cast<uint16_t>(destination >> shift), 0, 0, 0}};
            DoMode(&s, &d, record, record->combiningKind, record->preparedFlags);
            result |= static_cast<uint32_t>(d.components[0]) << shift;
        }
    } else if (pixelSize == 32) {
        PathColor s{kVYPathSpaceRGB32, nullptr, {0, 0, 0, 0}};
        PathColor d{kVYPathSpaceRGB32, nullptr, {0, 0, 0, 0}};
        SetPathColorPixel(&s, source & 0xFFFFFF);
        SetPathColorPixel(&d, destination & 0xFFFFFF);
        DoMode(&s, &d, record, record->combiningKind, record->preparedFlags);
        // The colour format holds the low 24 bits; the word's top byte stays the destination's.
        result = (destination & 0xFF000000u) | (PathColorPixel(d) & 0xFFFFFF);
    } else {
        return source;
    }
    if (cache != nullptr) {
        // The mask keeps the slot within the 16 entries, and after slot 15 the next one is 0,
        // replacing the oldest entry.
        const int slot = cache->next & 15;
        cache->source[slot] = source;
        cache->destination[slot] = destination;
        cache->result[slot] = result;
        cache->valid[slot] = 1;
        cache->next = (slot + 1) & 15;
    }
    return result;
}
