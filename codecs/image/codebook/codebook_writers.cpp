// The codebook compressor's writers: a strip's header, its V4 and V1 codebook chunks (full for a strip
// that builds its codebooks, partial for one that inherits them) and its vector chunk. Every write stops
// at the buffer's end.
#include <algorithm>
#include <cstring>

#include "codecs/image/codebook/codebook_compress.h"
#include "codecs/image/codebook/codebook_format.h"
#include "host/core/endian.h"

namespace {

// Serialises one analysed strip into the output buffer. VQApplyCodeBook leaves room for the strip
// header, settles which codebook entries have to be sent, writes the V4 book, the V1 book and the
// vectors in that order, and fills in the strip's id and length at the end. The writers share one
// VQOutput, and each chunk writer moves its position on only when its chunk is complete. An
// overflow sticks: once the flag is set every later request for room fails, so the caller can test
// it once after the whole strip.
bool Room(VQOutput* out, ptrdiff_t bytes) {
    if (out->overflow || out->end - out->at < bytes) {
        out->overflow = true;
        return false;
    }
    return true;
}

void ChunkHeader(UInt8* at, UInt8 id, uint32_t size) {
    StoreBE32(at, static_cast<uint32_t>(id) << 24 | (size & kVQSizeMask));
}

int EntryBytes(UInt8 indexedFlag) {
    return indexedFlag ? kVQIndexedEntryBytes : kVQColourEntryBytes;
}

// The last two components go out as signed offsets from 128, so 128 is stored as 0 and 100 as -28,
// the byte 0xE4. An indexed entry without a table keeps its four values as they are.
void PutEntry(const VQEntry& e, UInt8 indexedFlag, const ColorTable* table, UInt8* at) {
    if (!indexedFlag) {
        for (int k = 0; k < 4; ++k)
            at[k] = static_cast<UInt8>(e.c[k]);
        at[4] = static_cast<UInt8>(static_cast<int8_t>(e.c[4] - 128));
        at[5] = static_cast<UInt8>(static_cast<int8_t>(e.c[5] - 128));
    } else if (table == nullptr) {
        for (int k = 0; k < 4; ++k)
            at[k] = static_cast<UInt8>(e.c[k]);
    } else {
        VQEntryIndices(e, table, at);
    }
}

}  // namespace

void VQEntryIndices(const VQEntry& e, const ColorTable* table, UInt8 out[4]) {
    const int u = e.c[4] - 128, v = e.c[5] - 128;
    // The minus applies before the division, which truncates toward zero. With u = 10 and v = 20
    // this is -25, so y = 100 aims at red 140, green 75 and blue 120 before any carry.
    const int t = -(u + 2 * v) / 2;
    int carry[3] = {0, 0, 0};
    const int last = table->ctSize;  // the table's last entry is not searched
    for (int k = 0; k < 4; ++k) {
        const int y = e.c[k];
        int target[3] = {y + 2 * v + carry[0], y + t + carry[1], y + 2 * u + carry[2]};
        for (int& c : target)
            c = std::clamp(c, 0, 255);
        int best = 0;
        int64_t bestD = INT64_MAX;
        for (int i = 0; i < last; ++i) {
            const RGBColor& rgb = table->ctTable[i].rgb;
            const int dr = target[0] - rgb.red, dg = target[1] - rgb.green, db = target[2] - rgb.blue;
            const int64_t d = int64_t{dr} * dr + int64_t{dg} * dg + int64_t{db} * db;
            // The strict comparison lets the lowest index win a tie.
            if (d < bestD) {
                bestD = d;
                best = i;
            }
        }
        out[k] = static_cast<UInt8>(best);
        const RGBColor& chosen = table->ctTable[best].rgb;
        carry[0] = chosen.red - target[0];
        carry[1] = chosen.green - target[1];
        carry[2] = chosen.blue - target[2];
    }
}

// The room for the whole chunk is tested first, since PutEntry makes no test of its own. Ten
// colour entries take 4 + 60 bytes; a count of 0 still writes the bare header.
void WriteFullCodeBook(UInt8 chunkId, UInt8 indexedFlag, const VQEntry* entries, int32_t count,
                       const ColorTable* table, VQOutput* out) {
    const int bytes = EntryBytes(indexedFlag);
    const ptrdiff_t size = kVQChunkHeaderSize + static_cast<ptrdiff_t>(count) * bytes;
    if (!Room(out, size)) return;
    ChunkHeader(out->at, static_cast<UInt8>(chunkId | indexedFlag), static_cast<uint32_t>(size));
    UInt8* at = out->at + kVQChunkHeaderSize;
    for (int32_t e = 0; e < count; ++e, at += bytes)
        PutEntry(entries[e], indexedFlag, table, at);
    out->at = at;
}

// Counts the changed entries first to know the size, then writes them, so both passes must pick
// the same entries. Three colour entries take 4 + 32 + 18 = 54 bytes; with none the chunk is just
// its header, without flag words.
void WritePartialCodeBook(UInt8 chunkId, UInt8 indexedFlag, const VQEntry* entries, int32_t count,
                          const UInt8* changed, const ColorTable* table, VQOutput* out) {
    const int bytes = EntryBytes(indexedFlag);
    int32_t set = 0;
    for (int32_t e = 0; e < std::min(count, kVQEntries); ++e)
        set += changed[e] ? 1 : 0;
    const ptrdiff_t size = kVQChunkHeaderSize + (set > 0 ? 8 * 4 + static_cast<ptrdiff_t>(set) * bytes : 0);
    if (!Room(out, size)) return;
    ChunkHeader(out->at, static_cast<UInt8>(chunkId | indexedFlag), static_cast<uint32_t>(size));
    UInt8* at = out->at + kVQChunkHeaderSize;
    if (set > 0) {
        for (int g = 0; g < 8; ++g) {
            UInt8* flags = at;
            at += 4;
            uint32_t word = 0;
            for (int k = 0; k < 32; ++k) {
                const int32_t e = 32 * g + k;
                if (e >= count || !changed[e]) continue;
                // The highest bit stands for the group's first entry: entry 33 is k = 1 of group 1
                // and sets 0x40000000.
                word |= 0x80000000u >> k;
                PutEntry(entries[e], indexedFlag, table, at);
                at += bytes;
            }
            StoreBE32(flags, word);
        }
    }
    out->at = at;
}

// Walks the blocks in order and takes indices from the two vector lists: four V4 vectors for a
// detailed block, one V1 vector for another. An unchanged block advances neither list, so the
// lists must hold vectors for the coded blocks alone and in block order, or every later index
// shifts.
void WriteFrameCodes(const VQWork* work, UInt8 chunkId, VQOutput* out) {
    const int32_t across = work->width / 4, down = work->height / 4, B = across * down;
    const VQBoolMap* changedMap = chunkId == kVQInterVectors ? work->changed : nullptr;
    const VQVector* v4 = work->v4.vectors;
    const VQVector* v1 = work->v1.vectors;
    UInt8* const start = out->at;
    if (!Room(out, kVQChunkHeaderSize)) return;
    UInt8* at = start + kVQChunkHeaderSize;
    auto room = [&](ptrdiff_t bytes) { return !out->overflow && out->end - at >= bytes; };
    // With no V4 vectors the flag bits would all be 0, so the chunk changes its id and drops them:
    // 2400 blocks take 2400 bytes instead of 2700.
    if (chunkId == kVQIntraVectors && work->v4.count == 0) {
        chunkId = kVQV1Vectors;
        if (!room(B)) {
            out->overflow = true;
            return;
        }
        for (int32_t k = 0; k < B; ++k)
            *at++ = static_cast<UInt8>((v1++)->index);
    } else {
        // Each flag word's place is taken when its first bit is needed, ahead of the index bytes of the
        // blocks whose bits it holds; the first one right after the header.
        UInt8* place = at;
        if (!room(4)) {
            out->overflow = true;
            return;
        }
        at += 4;
        uint32_t word = 0;
        int used = 0;
        bool ok = true;
        auto bit = [&](uint32_t b) {
            // A full word is stored only when a 33rd bit arrives, because the decoder meets the
            // next word after the index bytes of the blocks already flagged. The two bits of one
            // block may thus fall in different words.
            if (used == 32) {
                StoreBE32(place, word);
                if (!room(4)) return ok = false;
                place = at;
                at += 4;
                word = 0;
                used = 0;
            }
            word |= b << (31 - used);
            ++used;
            return true;
        };
        for (int32_t k = 0; k < B && ok; ++k) {
            const bool isChanged = changedMap == nullptr || BoolMapBit(changedMap, k);
            // In an inter chunk an unchanged block costs the single bit 0, a changed V1 block the
            // bits 10 and one byte, a changed V4 block 11 and four bytes. Intra chunks leave out
            // the first bit.
            if (changedMap != nullptr && !bit(isChanged ? 1 : 0)) break;
            if (!isChanged) continue;
            const bool isV4 = BoolMapBit(work->detail, k);
            if (!bit(isV4 ? 1 : 0)) break;
            if (isV4) {
                if (!room(4)) {
                    ok = false;
                    break;
                }
                for (int s = 0; s < 4; ++s)
                    *at++ = static_cast<UInt8>((v4++)->index);
            } else {
                if (!room(1)) {
                    ok = false;
                    break;
                }
                *at++ = static_cast<UInt8>((v1++)->index);
            }
        }
        if (!ok) {
            out->overflow = true;
            return;
        }
        // A later place gets a bit as soon as it is taken, so only a strip of no blocks ends with
        // an empty word.
        if (used > 0)
            StoreBE32(place, word);
        else
            at -= 4;  // a place that got no bit is given back
    }
    // The chunk ends on an output address that is a multiple of 4; the bytes skipped are cleared.
    const size_t pad = (4 - (reinterpret_cast<uintptr_t>(at) & 3)) & 3;
    if (!room(static_cast<ptrdiff_t>(pad))) {
        out->overflow = true;
        return;
    }
    std::memset(at, 0, pad);
    at += pad;
    // Written last, because the id may have become the V1 one and the size includes the padding.
    ChunkHeader(start, chunkId, static_cast<uint32_t>(at - start));
    out->at = at;
}

void VQApplyCodeBook(VQWork* work, bool codebookFlag, const ColorTable* table, VQOutput* out) {
    UInt8* const strip = out->at;
    if (!Room(out, kVQStripHeaderSize)) return;
    StoreBE16(strip + 4, 0);
    StoreBE16(strip + 6, 0);
    StoreBE16(strip + 8, static_cast<uint16_t>(work->height));
    StoreBE16(strip + 10, static_cast<uint16_t>(work->width));
    out->at += kVQStripHeaderSize;
    const UInt8 indexed = work->dimension == 4 ? kVQCodeBookIndexed : 0;
    VQBookPart* parts[2] = {&work->v4, &work->v1};
    for (VQBookPart* p : parts) {
        bool used[kVQEntries] = {};
        for (int32_t i = 0; i < p->count; ++i)
            if (p->vectors[i].index >= 0 && p->vectors[i].index < kVQEntries) used[p->vectors[i].index] = true;
        // An entry that no vector uses is not sent, even if the adaptation changed it. A used
        // entry whose update count is -1 has not been sent before, so it is forced into the chunk;
        // otherwise the vectors would point at an entry the decoder lacks.
        for (int32_t e = 0; e < std::min(p->size, kVQEntries); ++e) {
            if (!used[e])
                p->changed[e] = 0;
            else if (p->updates[e] == -1)
                p->changed[e] = 1;
        }
        if (!codebookFlag) {
            for (int32_t e = 0; e < kVQEntries; ++e)
                p->updates[e] = static_cast<int16_t>(e < p->size ? 0 : -1);
        } else {
            // The count stops at 0x7FFF instead of wrapping. A first sending moves -1 to 0, the
            // same start that a full book gives its entries.
            for (int32_t e = 0; e < std::min(p->size, kVQEntries); ++e)
                if (p->changed[e] && p->updates[e] < 0x7FFF) ++p->updates[e];
        }
    }
    if (!codebookFlag) {
        WriteFullCodeBook(kVQCodeBookFirst, indexed, work->v4.entries, work->v4.size, table, out);
        WriteFullCodeBook(kVQCodeBookFirst | kVQCodeBookV1, indexed, work->v1.entries, work->v1.size, table, out);
    } else {
        WritePartialCodeBook(kVQCodeBookFirst | kVQCodeBookPartial, indexed, work->v4.entries, work->v4.size,
                             work->v4.changed, table, out);
        WritePartialCodeBook(kVQCodeBookFirst | kVQCodeBookV1 | kVQCodeBookPartial, indexed, work->v1.entries,
                             work->v1.size, work->v1.changed, table, out);
    }
    WriteFrameCodes(work, work->changed != nullptr ? kVQInterVectors : kVQIntraVectors, out);
    // After an overflow the strip's id and length stay unwritten, and the caller has to drop the
    // strip.
    if (out->overflow) return;
    StoreBE32(strip, static_cast<uint32_t>(codebookFlag ? kVQInterStrip : kVQKeyStrip) << 24 |
                         (static_cast<uint32_t>(out->at - strip) & kVQSizeMask));
}
