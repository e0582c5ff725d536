/*
 * Turns the code counts and symbols of a DHT table into the two lookup levels the decoder indexes,
 * and builds the shared defaults by the same route. MakeDecodeTable checks the counts, sizes both
 * levels and runs init_decode_table once for each. The next code and the next value index pass
 * from the first run to the second, so the first level has to be filled first. Tables are
 * rewritten in place without a lock here; the once-guard covers only the shared defaults.
 */
#include "codecs/jpeg/jpeg_huffman.h"

#include <mutex>

#include "codecs/jpeg/jpeg_tables.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

// Static storage starts zeroed, so SizeLevel finds null handles and allocates each level.
JPEGSharedDGlobals sJPEGSharedDGlobals;

namespace {

// The entry for a code of `rel` bits within a level of B bits at `index`: combined when the
// magnitude bits also fit in the index, else plain.
UInt16 EntryAt(int index, int levelBits, int rel, int symbol, bool combined) {
    if (!combined) return static_cast<UInt16>((rel << 8) | symbol);
    const int size = symbol & 15;
    const int run = symbol >> 4;
    // With 12 level bits, a 2-bit code, run 0 and size 1, index 0x200 yields magnitude bit 1,
    // value 1 and entry 0x9801. Index 0 yields bit 0, which JPEG reads as negative: 0 - 2 + 1 =
    // -1, entry 0x98FF.
    int value = (index >> (levelBits - rel - size)) & ((1 << size) - 1);
    if (value < (1 << (size - 1))) value = value - (1 << size) + 1;
    return static_cast<UInt16>(0x8000 | ((rel + size) << 11) | (run << 8) | (value & 0xFF));
}

// Makes `h` hold `bytes` bytes: a new handle, a purged one reallocated, or one resized.
VYStatus SizeLevel(Handle* h, Size bytes) {
    if (*h == nullptr) {
        *h = NewHandle(bytes);
        return *h ? kErrNone : kErrMemFull;
    }
    if (**h == nullptr) {
        ReallocateHandle(*h, bytes);
    } else {
        SetHandleSize(*h, bytes);
    }
    return MemError() == kErrNone && GetHandleSize(*h) == bytes ? kErrNone : kErrMemFull;
}

void DisposeLevel(Handle* h) {
    DisposeHandle(*h);
    *h = nullptr;
}

}  // namespace

int init_decode_table(UInt16* entries, int firstLength, int lastLength, const UInt8* counts,
                      const UInt8* values, int valueIndex, int levelBits, UInt16* leadingOnes,
                      UInt32* codeInOut) {
    const int N = 1 << levelBits;
    int filled = 0;
    UInt32 code = *codeInOut;
    for (int len = firstLength; len <= lastLength; ++len) {
        // Code length without the leading 1 bits that the level's index leaves out: in a 7-bit
        // level ending at length 16, a 15-bit code counts as 6. In the first level it equals len.
        const int rel = len - (lastLength - levelBits);
        for (int c = 0; c < counts[len]; ++c) {
            const int symbol = values[valueIndex++];
            const int size = symbol & 15;
            const int run = symbol >> 4;
            // These limits are the entry's field widths: 7 magnitude bits fit a signed byte, a run
            // up to 7 fits 3 bits, and a total up to 12 fits 4.
            const bool combined = lastLength == 12 && size >= 1 && size <= 7 && run <= 7 && len + size <= 12;
            if (filled >= N) return kErrCodecBadData;
            const UInt16 entry = EntryAt(filled, levelBits, rel, symbol, combined);
            entries[filled++] = entry;
            ++code;
            // Index where the next code starts, left-aligned in the level: after the 2-bit code 00
            // in 12 bits it is 1 << 10, so that code fills entries 0 to 1023. The mask drops the
            // leading 1 bits in the second level.
            const int next = static_cast<int>((code << (lastLength - len)) & static_cast<UInt32>(N - 1));
            while (filled < next) {
                // A combined entry depends on the magnitude bits in its own index, so it is worked
                // out again for each; a plain one is simply repeated.
                entries[filled] = combined ? EntryAt(filled, levelBits, rel, symbol, true) : entry;
                ++filled;
            }
        }
        code = (code & 0x7FFF) << 1;
    }
    *codeInOut = code;
    if (leadingOnes != nullptr) {
        UInt16 ones = 0;
        // The code has already been shifted to the next length, so its top bit is bit levelBits:
        // 0x1FF0 after 12 bits gives 9.
        for (int bit = levelBits; bit >= 0 && (code >> bit) & 1; --bit)
            ++ones;
        *leadingOnes = ones;
    }
    for (; filled < N; ++filled)
        entries[filled] = kJPEGEntryAbsent;
    return valueIndex;
}

// The table must come in with null handles or handles of its own, because existing arrays are
// resized and overwritten, and it is marked owned even if a later check fails.
VYStatus MakeDecodeTable(int lookaheadBits, const UInt8* counts, const UInt8* values, JPEGDecodeTable* table) {
    table->lookaheadBits = static_cast<UInt16>(lookaheadBits);
    table->owned = 1;
    UInt32 code = 0;
    int longest = 0;
    for (int len = 1; len <= 16; ++len) {
        if (counts[len] != 0) longest = len;
    }
    if (longest == 0) return kErrCodecBadData;  // a table with no codes
    // More codes of some length than the code space leaves room for.
    UInt32 room = 0;
    for (int len = 1; len <= 16; ++len) {
        // One code of length 1 and three of length 2 give 1, then 2 + 3 = 5 > 4, and are refused.
        room += counts[len];
        if (room > (1u << len)) return kErrCodecBadData;
        room <<= 1;
    }
    if (table->lookaheadBits > longest) table->lookaheadBits = static_cast<UInt16>(longest);
    const int la = table->lookaheadBits;

    if (SizeLevel(&table->firstLevel, static_cast<Size>(sizeof(UInt16)) << la) != kErrNone) return kErrMemFull;
    const int next = init_decode_table(reinterpret_cast<UInt16*>(*table->firstLevel), 1, la, counts, values,
                                       0, la, &table->leadingOnes, &code);
    if (next < 0) return kErrCodecBadData;

    // A level of 0 bits cannot be indexed; only an all-ones code (invalid in JPEG) asks for it.
    int secondBits = la >= longest ? 1 : longest - table->leadingOnes;
    if (secondBits < 1) secondBits = 1;
    table->secondLevelBits = static_cast<UInt16>(secondBits);
    if (SizeLevel(&table->secondLevel, static_cast<Size>(sizeof(UInt16)) << secondBits) != kErrNone) {
        DisposeLevel(&table->firstLevel);
        return kErrMemFull;
    }
    // Taken only after sizing, since resizing a handle can move its block.
    UInt16* second = reinterpret_cast<UInt16*>(*table->secondLevel);
    if (longest <= la) {
        second[0] = second[1] = kJPEGEntryAbsent;
        return kErrNone;
    }
    if (init_decode_table(second, la + 1, longest, counts, values, next, secondBits, nullptr, &code) < 0)
        return kErrCodecBadData;
    return kErrNone;
}

void DisposeDecodeTable(JPEGDecodeTable* table) {
    if (table->owned) {
        DisposeHandle(table->firstLevel);
        DisposeHandle(table->secondLevel);
    }
    table->firstLevel = nullptr;
    table->secondLevel = nullptr;
}

void PurgeDecodeTable(JPEGDecodeTable*) {}

VYStatus InitDecodeTables(JPEGSharedDGlobals* shared) {
    JPEGDecodeTable* t = shared->tables;
    VYStatus err =
        MakeDecodeTable(12, tables.acLuminanceBits, tables.acLuminanceValues, &t[kJPEGSharedACLuminance]);
    if (err == kErrNone)
        err = MakeDecodeTable(12, tables.acChrominanceBits, tables.acChrominanceValues,
                              &t[kJPEGSharedACChrominance]);
    if (err == kErrNone)
        err = MakeDecodeTable(5, tables.dcLuminanceBits, tables.dcValues, &t[kJPEGSharedDCLuminance]);
    if (err == kErrNone)
        err = MakeDecodeTable(5, tables.dcChrominanceBits, tables.dcValues, &t[kJPEGSharedDCChrominance]);
    if (err != kErrNone) {
        for (int i = 0; i < 4; ++i) {
            t[i].owned = 1;
            DisposeDecodeTable(&t[i]);
        }
        return err;
    }
    // Cleared only once all four are built, so that disposing of a copy of one of these records
    // leaves the shared arrays alone.
    for (int i = 0; i < 4; ++i)
        t[i].owned = 0;
    return kErrNone;
}

JPEGSharedDGlobals* initSharedDGlobals() {
    // Every caller goes through the guard, which also orders the tables' construction
    // before any use on another thread.
    static std::once_flag once;
    static bool didInitSharedDGlobals = false;
    // A failed build still completes the guard, so later calls return null without another try.
    std::call_once(once, [] { didInitSharedDGlobals = InitDecodeTables(&sJPEGSharedDGlobals) == kErrNone; });
    return didInitSharedDGlobals ? &sJPEGSharedDGlobals : nullptr;
}
