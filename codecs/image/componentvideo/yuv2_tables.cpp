// The shared table record: keyed entries found or built under one lock, the fixed tables, and what the
// last close and unregistering do with them.
#include "codecs/image/componentvideo/yuv2_tables.h"

#include <cmath>
#include <cstring>

#include "codecs/image/componentvideo/yuv2_format.h"
#include "host/core/status.h"
#include "host/graphics/color_lookup.h"
#include "host/graphics/graphics.h"
#include "host/memory/memory.h"

namespace yuv2 {

namespace {

// A handle whose master pointer is null has lost its block to a purge. The handle itself still
// exists and must be disposed, so callers test this apart from a null handle.
bool Purged(Handle h) {
    return h != nullptr && *h == nullptr;
}

// Copies bytewise because the tables are plain byte blocks. Negative values are stored as two's
// complement in the host's byte order.
void Put16(uint8_t* at, int32_t v) {
    const auto u = static_cast<uint16_t>(v);
    std::memcpy(at, &u, 2);
}

// The parameter counts in 1/256 steps: 256 gives 1.0 and 461 gives about 1.80.
float Exponent(int32_t parameter) {
    return static_cast<float>(parameter / 256.0);
}

// trunc(float(pow(float(s) / 510f, e)) x 255.0), the curves' common term.
double CurveTerm(int32_t s, float e) {
    // s is twice an 8-bit level, so 510 stands for 1.0. Scaling to 255 and truncating are left to
    // the callers, since the grey curve subtracts before it truncates.
    const float base = static_cast<float>(s) / 510.0f;
    return static_cast<double>(static_cast<float>(std::pow(static_cast<double>(base), static_cast<double>(e))));
}

// The sizes follow the fill loops: 1536 for s from -512 to 1023, 516 for -2 to 513, 560 for 560
// cell steps, and 65536 for 32 x 32 x 16 cells of four bytes.
constexpr size_t kLumaCurveBytes = 1536, kChromaOffsetBytes = 4096, kGreyCurveBytes = 516,
                 kCellBytes = 560, kNoiseBytes = 4096, kColourTableBytes = 65536;

// Must agree with FillKind case by case, since the fillers write to the full size without checking
// it. A kind that is not listed gets the colour table's size.
size_t KindBytes(int32_t kind) {
    switch (kind) {
        case kKindLumaCurve:
            return kLumaCurveBytes;
        case kKindChromaOffsets:
            return kChromaOffsetBytes;
        case kKindGreyCurve:
            return kGreyCurveBytes;
        case kKindLumaCells:
        case kKindChromaCells:
            return kCellBytes;
        case kKindDitherNoise:
            return kNoiseBytes;
        default:
            return kColourTableBytes;
    }
}

// The noise: 0.6 t + 24 of the host's dither noise t (-24..24), so 0..38.
bool FillNoise(uint8_t* table) {
    RemapTableHandle remap = nullptr;
    const VYStatus err = UpdateRemapTable(nullptr, nullptr, &remap, kRemapTableNoise, nullptr);
    bool ok = false;
    // The size is checked before the loop reads kNoiseBytes entries past the header. A short or
    // missing table makes the whole build fail.
    if (err == kErrNone && remap != nullptr && *remap != nullptr &&
        GetHandleSize(remap) >= static_cast<Size>(kRemapTableHeaderSize + kNoiseBytes)) {
        // Locked so that the raw pointer t stays valid during the loop.
        LockRemapTable(remap, true);
        const auto* t = reinterpret_cast<const int8_t*>(*remap) + kRemapTableHeaderSize;
        // fma rounds only once before the truncation. An input of 0 gives 24, and 24 gives 38.4,
        // stored as 38.
        for (size_t i = 0; i < kNoiseBytes; ++i)
            table[i] = static_cast<uint8_t>(static_cast<int32_t>(std::trunc(std::fma(0.6, t[i], 24.0))));
        ok = true;
    }
    DisposeRemapTable(remap);
    return ok;
}

// Signed and wider than a byte, because the error sums can pass below 0 or above 255 before they
// are clamped.
struct Rgb {
    int32_t r, g, b;
};

// The 8-bit colour table of the current device's palette: 32 x 32 chroma cells by 16 luma cells, each
// four palette indexes chosen by error feedback through a 5-bit (else 4-bit) inverse table.
bool FillColourTable(uint8_t* table, int32_t parameter) {
    GDHandle device = LMGetTheGDevice();
    if (device == nullptr || *device == nullptr) return false;
    // The resolution of the device's present inverse table, put back by restore. It stays 0 when
    // there is no table to read it from, and then nothing is rebuilt at the end.
    int16_t remembered = 0;
    if ((*device)->gdITable != nullptr && *(*device)->gdITable != nullptr &&
        GetHandleSize((*device)->gdITable) >= static_cast<Size>(offsetof(ITab, iTTable)))
        remembered = reinterpret_cast<ITabHandle>((*device)->gdITable)[0]->iTabRes;
    int bits = 5;
    MakeITable(nullptr, nullptr, 5);
    if (PWError() != kErrNone) {
        bits = 4;
        MakeITable(nullptr, nullptr, 4);
        if (PWError() != kErrNone) return false;
    }
    auto restore = [&] {
        if (remembered != 0) MakeITable(nullptr, nullptr, remembered);
    };
    // Read after MakeITable, so that it is the table just built and not the one found on entry.
    auto itab = reinterpret_cast<ITabHandle>((*device)->gdITable);
    PixMapHandle pm = (*device)->gdPMap;
    if (itab == nullptr || *itab == nullptr || pm == nullptr || *pm == nullptr || (*pm)->pmTable == nullptr ||
        *(*pm)->pmTable == nullptr) {
        restore();
        return false;
    }
    const Size itabBytes = GetHandleSize(reinterpret_cast<Handle>(itab)) - static_cast<Size>(offsetof(ITab, iTTable));
    // 32768 cells at 5 bits, 4096 at 4 bits. The check keeps every index that lookup can form
    // inside the table.
    const Size cells = Size{1} << (3 * bits);
    if (itabBytes < cells) {
        restore();
        return false;
    }
    uint8_t lumaCurve[kLumaCurveBytes];
    FillLumaCurve(lumaCurve, parameter);
    // Points at the curve's entry for 0, so negative indexes are valid. The sums below stay within
    // -423 and 935, inside the curve's -512 to 1023, and need no clamp.
    const uint8_t* curve = lumaCurve + 512;
    auto clamp = [](int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
    const uint8_t* inverse = (*itab)->iTTable;
    CTabHandle palette = (*pm)->pmTable;
    // ctSize holds the number of entries less one.
    const int32_t entries = (*palette)->ctSize + 1;
    // Packs the top bits of each component, red highest. At 5 bits, pure red 255 gives 0xF8 << 7 =
    // 0x7C00.
    auto lookup = [&](const Rgb& c) -> uint8_t {
        const uint32_t at = bits == 5 ? (uint32_t(c.r) & 0xF8) << 7 | (uint32_t(c.g) & 0xF8) << 2 | uint32_t(c.b) >> 3
                                      : (uint32_t(c.r) & 0xF0) << 4 | (uint32_t(c.g) & 0xF0) | uint32_t(c.b) >> 4;
        return inverse[at];
    };
    auto colour = [&](uint8_t index) -> Rgb {
        // The inverse table yields a byte that may lie beyond a short palette. Such an index
        // counts as black instead of reading past the table.
        if (index >= entries) return Rgb{0, 0, 0};
        const RGBColor& c = (*palette)->ctTable[index].rgb;
        return Rgb{c.red >> 8, c.green >> 8, c.blue >> 8};
    };
    for (int cbCell = 0; cbCell < 32; ++cbCell) {
        // The centre of the cell, read as signed chroma. Cell 0 gives 4, cell 16 gives 132 and so
        // -124, and cell 31 gives -4, so cells are ordered by the unsigned chroma byte.
        const int32_t cb = static_cast<int8_t>(static_cast<uint8_t>(8 * cbCell + 4));
        for (int crCell = 0; crCell < 32; ++crCell) {
            const int32_t cr = static_cast<int8_t>(static_cast<uint8_t>(8 * crCell + 4));
            for (int yCell = 0; yCell < 16; ++yCell) {
                // Everything is doubled, because the luma curve is indexed in half steps.
                const int32_t L = 2 * (16 * yCell + 8), Cbs = 2 * cb, Crs = 2 * cr;
                const Rgb target{curve[L + static_cast<int32_t>(std::trunc(1.402 * Crs))],
                                 curve[L + static_cast<int32_t>(std::trunc(-0.34414 * Cbs)) +
                                       static_cast<int32_t>(std::trunc(-0.71414 * Crs))],
                                 curve[L + static_cast<int32_t>(std::trunc(1.772 * Cbs))]};
                uint8_t idx[4];
                idx[0] = lookup(target);
                Rgb previous = target;
                // Each further choice aims at the target plus the error left so far. With a target
                // red of 100 and a palette red of 90, the next aim is 110; if that finds 112, the
                // one after is 98.
                for (int k = 1; k < 4; ++k) {
                    const Rgb p = colour(idx[k - 1]);
                    const Rgb next{clamp(target.r + previous.r - p.r), clamp(target.g + previous.g - p.g),
                                   clamp(target.b + previous.b - p.b)};
                    idx[k] = lookup(next);
                    previous = next;
                }
                const uint32_t word = FeedbackWord(idx[0], idx[1], idx[2], idx[3]);
                // The strides are 16 x 4 = 64 and 32 x 64 = 2048. The last cell starts at 65532,
                // which fills the table exactly.
                uint8_t* at = table + cbCell * 2048 + crCell * 64 + yCell * 4;
                // Written byte by byte, high byte first, so the layout doesn't depend on the
                // host's byte order.
                at[0] = static_cast<uint8_t>(word >> 24);
                at[1] = static_cast<uint8_t>(word >> 16);
                at[2] = static_cast<uint8_t>(word >> 8);
                at[3] = static_cast<uint8_t>(word);
            }
        }
    }
    restore();
    return true;
}

// Only the noise and the colour table can fail, as they depend on host tables. The parameter
// matters to the two curves and the colour table.
bool FillKind(uint8_t* table, int32_t kind, int32_t parameter) {
    switch (kind) {
        case kKindLumaCurve:
            FillLumaCurve(table, parameter);
            return true;
        case kKindChromaOffsets:
            FillChromaOffsets(table);
            return true;
        case kKindGreyCurve:
            FillGreyCurve(table, parameter);
            return true;
        case kKindLumaCells:
            FillLumaCells(table);
            return true;
        case kKindChromaCells:
            FillChromaCells(table);
            return true;
        case kKindDitherNoise:
            return FillNoise(table);
        default:
            return FillColourTable(table, parameter);
    }
}

// The caller must hold SharedTablesLock. At zero the entry becomes empty but keeps its key, so a
// later request for that key finds it with a null handle and builds again.
void Release(YUVU_SharedHandle* entry) {
    if (entry == nullptr || entry->refCount <= 0) return;
    if (--entry->refCount == 0) {
        DisposeHandle(entry->handle);
        entry->handle = nullptr;
    }
}

void EnsureFixed(YUVU_SharedTables* shared, Handle* table, size_t bytes, void (*fill)(uint8_t*)) {
    // Set before the allocation, so even a failed build makes LastInstanceClosing keep the record.
    shared->tablesBuilt = 1;
    if (Purged(*table)) {
        DisposeHandle(*table);
        *table = nullptr;
    }
    if (*table == nullptr) {
        Handle h = NewHandle(static_cast<Size>(bytes));
        // The field stays null after a failure, which TableBytes reports as null, and the next
        // call tries again.
        if (h == nullptr) return;
        fill(reinterpret_cast<uint8_t*>(*h));
        *table = h;
    } else {
        // Undoes the HPurge of an earlier last close, so the table can't vanish while instances
        // use it.
        HNoPurge(*table);
    }
}

void FillRowDecode(uint8_t* t) {
    FillRowDecodeTable(t);
}
void FillEncode(uint8_t* t) {
    // Built in an aligned array of 1792 entries and then copied, since the destination is a byte
    // pointer.
    uint16_t entries[kEncodeTableBytes / 2];
    FillEncodeTable(entries);
    std::memcpy(t, entries, sizeof entries);
}

// Frees the tables but not the record; both callers free that afterwards, under the lock.
void DisposeAll(YUVU_SharedTables* shared) {
    DisposeHandle(shared->rowDecodeTable);
    DisposeHandle(shared->encodeTable);
    shared->rowDecodeTable = shared->encodeTable = nullptr;
    for (YUVU_SharedHandle& e : shared->entries) {
        DisposeHandle(e.handle);
        e.handle = nullptr;
    }
}

}  // namespace

std::mutex& SharedTablesLock() {
    // A function-local static is initialised on first use, safely even when several threads arrive
    // together.
    static std::mutex lock;
    return lock;
}

YUVU_SharedTables* AttachSharedTables(ComponentInstance self) {
    // The lock covers both the look and the store, so two instances opening together can't each
    // make a record.
    std::lock_guard<std::mutex> hold(SharedTablesLock());
    auto* shared = reinterpret_cast<YUVU_SharedTables*>(GetComponentRefcon(self));
    if (shared != nullptr) return shared;
    shared = reinterpret_cast<YUVU_SharedTables*>(NewPtrClear(static_cast<Size>(sizeof(YUVU_SharedTables))));
    if (shared != nullptr) SetComponentRefcon(self, reinterpret_cast<RefConType>(shared));
    return shared;
}

YUVU_SharedHandle* YUVU_LockSharedHandle(YUVU_SharedTables* shared, int32_t kind, int32_t parameter) {
    if (shared == nullptr) return nullptr;
    std::lock_guard<std::mutex> hold(SharedTablesLock());
    YUVU_SharedHandle* match = nullptr;
    // A cleared entry has kind and parameter 0 and can match such a key. The handle test after the
    // loop then sends it on to the build.
    for (YUVU_SharedHandle& e : shared->entries)
        if (e.kind == kind && e.parameter == parameter &&
            (e.memoryKind == kMemoryHeap || e.memoryKind == kMemoryTemporary))
            match = &e;
    if (match != nullptr && match->handle != nullptr) {
        if (!Purged(match->handle)) {
            if (match->refCount == 0) HLockHi(match->handle);
            ++match->refCount;
            return match;
        }
        DisposeHandle(match->handle);
        match->handle = nullptr;
    }
    YUVU_SharedHandle* slot = nullptr;
    // An empty or purged entry is taken first, and only when there is none does the next loop give
    // up an unreferenced table. With all 25 entries referenced the call returns null.
    for (YUVU_SharedHandle& e : shared->entries) {
        if (e.handle == nullptr || Purged(e.handle)) {
            DisposeHandle(e.handle);
            e.handle = nullptr;
            slot = &e;
            break;
        }
    }
    if (slot == nullptr) {
        for (YUVU_SharedHandle& e : shared->entries) {
            if (e.refCount == 0) {
                DisposeHandle(e.handle);
                e.handle = nullptr;
                slot = &e;
                break;
            }
        }
    }
    if (slot == nullptr) return nullptr;
    const auto size = static_cast<Size>(KindBytes(kind));
    slot->memoryKind = kMemoryHeap;
    // Tries the heap, then temporary memory, then the heap once more before giving up.
    Handle h = NewHandle(size);
    if (h == nullptr) {
        slot->memoryKind = kMemoryTemporary;
        VYStatus err = kErrNone;
        h = VYTempNewHandle(size, &err);
        if (h == nullptr || err != kErrNone) h = NewHandle(size);
    }
    if (h == nullptr) {
        MemError();
        return nullptr;
    }
    // Locked before filling, because the colour and noise fillers call into the host while they
    // hold the raw pointer, and the block must not move. It stays locked for the users of the
    // table.
    HLockHi(h);
    if (!FillKind(reinterpret_cast<uint8_t*>(*h), kind, parameter)) {
        DisposeHandle(h);
        slot->handle = nullptr;
        return nullptr;
    }
    // The key is written only after a successful fill, so a failed build can't be found under the
    // new key.
    slot->handle = h;
    slot->refCount = 1;
    slot->kind = kind;
    slot->parameter = parameter;
    return slot;
}

void YUVU_ReleaseSharedHandle(YUVU_SharedHandle* entry) {
    if (entry == nullptr) return;
    std::lock_guard<std::mutex> hold(SharedTablesLock());
    Release(entry);
}

void EnsureRowDecodeTable(YUVU_SharedTables* shared) {
    if (shared == nullptr) return;
    std::lock_guard<std::mutex> hold(SharedTablesLock());
    EnsureFixed(shared, &shared->rowDecodeTable, kRowDecodeTableBytes, FillRowDecode);
}

void EnsureEncodeTable(YUVU_SharedTables* shared) {
    if (shared == nullptr) return;
    std::lock_guard<std::mutex> hold(SharedTablesLock());
    EnsureFixed(shared, &shared->encodeTable, kEncodeTableBytes, FillEncode);
}

void HoldRowDecodeTable(YUVU_SharedTables* shared, uint8_t* holds) {
    // The instance's own flag makes repeated calls count once.
    if (shared == nullptr || *holds) return;
    std::lock_guard<std::mutex> hold(SharedTablesLock());
    // Nothing is counted when the table is missing. The flag then stays 0, and the matching
    // LetGoRowDecodeTable does nothing.
    if (shared->rowDecodeTable == nullptr || Purged(shared->rowDecodeTable)) return;
    if (++shared->rowDecodeLockCount == 1) HLock(shared->rowDecodeTable);
    *holds = 1;
}

void LetGoRowDecodeTable(YUVU_SharedTables* shared, uint8_t* holds) {
    if (shared == nullptr || !*holds) return;
    std::lock_guard<std::mutex> hold(SharedTablesLock());
    *holds = 0;
    // Only the last holder unlocks; until then other instances may still be reading through a raw
    // pointer.
    if (--shared->rowDecodeLockCount == 0 && shared->rowDecodeTable != nullptr)
        HUnlock(shared->rowDecodeTable);
}

// The pointer is good only while the block stays in place, so keep the handle locked during use.
const uint8_t* TableBytes(Handle table) {
    return table != nullptr ? reinterpret_cast<const uint8_t*>(*table) : nullptr;
}

void LastInstanceClosing(ComponentInstance self, YUVU_SharedTables* shared) {
    if (shared == nullptr) return;
    std::lock_guard<std::mutex> hold(SharedTablesLock());
    // The closing instance is still counted, so 1 means that no other is open.
    if (CountComponentInstances(self) != 1) return;
    // The record stays on the reference constant here, so the next open can take up any tables
    // that were not purged in between.
    if (shared->tablesBuilt) {
        if (shared->rowDecodeTable != nullptr) HPurge(shared->rowDecodeTable);
        if (shared->encodeTable != nullptr) HPurge(shared->encodeTable);
        for (YUVU_SharedHandle& e : shared->entries)
            if (e.handle != nullptr) HPurge(e.handle);
        return;
    }
    DisposeAll(shared);
    DisposePtr(reinterpret_cast<Ptr>(shared));
    SetComponentRefcon(self, 0);
}

void DisposeSharedTables(ComponentInstance self, YUVU_SharedTables* shared) {
    std::lock_guard<std::mutex> hold(SharedTablesLock());
    if (shared != nullptr) {
        DisposeAll(shared);
        DisposePtr(reinterpret_cast<Ptr>(shared));
    }
    // Cleared even when there was no record, so no stale pointer is left behind.
    SetComponentRefcon(self, 0);
}

void FillLumaCurve(uint8_t* table, int32_t parameter) {
    const float e = Exponent(parameter);
    // The flat ends let converters index with unclamped sums. With parameter 256, s = 255 gives
    // 127.5 and stores 127.
    for (int32_t s = -512; s < 1024; ++s) {
        uint8_t v;
        if (s < 0)
            v = 0;
        else if (s >= 510)
            v = 255;
        else
            v = static_cast<uint8_t>(static_cast<int32_t>(std::trunc(CurveTerm(s, e) * 255.0)));
        table[512 + s] = v;
    }
}

void FillChromaOffsets(uint8_t* table) {
    const double k[4] = {1.772, -0.34414, 1.402, -0.71414};
    // Each 1024-byte table has its zero at byte 512 and covers s from -256 to 254. The last two
    // bytes of each have no s and stay zero.
    std::memset(table, 0, kChromaOffsetBytes);
    for (int t = 0; t < 4; ++t)
        for (int32_t s = -256; s <= 254; ++s)
            Put16(table + 512 + 1024 * t + 2 * s, static_cast<int32_t>(std::trunc(s * k[t])));
}

void FillGreyCurve(uint8_t* table, int32_t parameter) {
    const float e = Exponent(parameter);
    // The curve runs in reverse, 255 at black down to 0 at white, with two spare entries below and
    // beyond the range.
    for (int32_t s = -2; s <= 513; ++s) {
        uint8_t v;
        if (s < 0)
            v = 255;
        else if (s >= 510)
            v = 0;
        else
            v = static_cast<uint8_t>(static_cast<int32_t>(std::trunc(255.0 - 255.0 * CurveTerm(s, e))));
        table[2 + s] = v;
    }
}

void FillLumaCells(uint8_t* table) {
    // Gives the luma part of a colour table offset: s = 100 falls in cell 3 and gives 12. The 24
    // entries on either side repeat the end cells.
    for (int32_t s = -24; s <= 535; ++s)
        table[24 + s] = static_cast<uint8_t>(s < 0 ? 0 : s >= 512 ? 60 : 4 * (s / 32));
}

void FillChromaCells(uint8_t* table) {
    // Gives eight times the chroma cell in FillColourTable's order. s = -20 halves to -10, or
    // 0xF6, and is masked to 0xF0, which is cell 30. Entries beyond the range repeat the end
    // cells.
    for (int32_t s = -280; s <= 279; ++s) {
        uint8_t v;
        if (s < -256)
            v = 0x80;
        else if (s > 255)
            v = 0x78;
        else
            v = static_cast<uint8_t>((s / 2) & 0xF8);
        table[280 + s] = v;
    }
}

// Moves an equal pair either to the first and last bytes or to the two middle ones: 5, 5, 7, 9
// becomes 5, 9, 7, 5. The first matching test wins, and the four indexes are only reordered.
uint32_t FeedbackWord(uint8_t i1, uint8_t i2, uint8_t i3, uint8_t i4) {
    auto w = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return a << 24 | b << 16 | c << 8 | d; };
    if (i1 == i2) return w(i1, i4, i3, i1);
    if (i1 == i3) return w(i1, i2, i4, i1);
    if (i2 == i4) return w(i1, i2, i2, i3);
    if (i3 == i4) return w(i1, i3, i3, i2);
    return w(i1, i2, i3, i4);
}

}  // namespace yuv2
