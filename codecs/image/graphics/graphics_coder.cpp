// The graphics coding engine: block reading, the decision order, run writing and the colour caches.
#include "codecs/image/graphics/graphics_coder.h"

#include <algorithm>
#include <cstring>

#include "codecs/image/graphics/graphics_format.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

namespace {

// Pixels of the last block of a row that lie inside the image.
int EdgeColumns(UInt32 mask) {
    // The mask has one 0xFF byte per column inside the image, the leftmost in the high byte:
    // 0xFFFF0000 gives 2. Zero means the width fills the last block, so all 4 columns count.
    return mask == 0 ? 4 : mask == 0xFF000000u ? 1 : mask == 0xFFFF0000u ? 2 : 3;
}

// cutRow is set only while the last block row is coded and the height is not a multiple of 4. Runs
// read their blocks again when written, so the flag must still hold then.
int LinesInImage(const SMCCoderState* s) {
    return s->cutRow ? s->lastRows : 4;
}

// A block's 16 values from the source at `at`: the lines and columns inside the image as they stand, the
// others the block's top-left value. Only pixels inside the image are read.
void ReadBlock(const SMCCoderState* s, const UInt8* at, bool edge, UInt8 out[16]) {
    const int lines = LinesInImage(s);
    const int columns = edge ? EdgeColumns(s->rightEdgeMask) : 4;
    const UInt8 corner = at[0];
    for (int r = 0; r < 4; ++r) {
        const UInt8* line = at + static_cast<ptrdiff_t>(r) * s->sourceRowBytes;
        for (int c = 0; c < 4; ++c)
            out[4 * r + c] = r < lines && c < columns ? line[c] : corner;
    }
}

// Whether the block's pixels inside the image equal the previous frame's.
bool SameAsPrevious(const SMCCoderState* s, const UInt8 block[16], bool edge) {
    const int lines = LinesInImage(s);
    const int columns = edge ? EdgeColumns(s->rightEdgeMask) : 4;
    for (int r = 0; r < lines; ++r) {
        const UInt8* line = s->previousPosition + static_cast<ptrdiff_t>(r) * s->previousRowBytes;
        for (int c = 0; c < columns; ++c)
            if (line[c] != block[4 * r + c]) return false;
    }
    return true;
}

// Lists the distinct values in order of first appearance, filler included. A block can have 16 of
// them, so blockColours needs 16 places even though runs keep at most 8.
void CountColours(SMCCoderState* s, const UInt8 block[16]) {
    int n = 0;
    for (int i = 0; i < 16; ++i) {
        const UInt8 v = block[i];
        bool seen = false;
        for (int j = 0; j < n && !seen; ++j)
            seen = s->blockColours[j] == v;
        if (!seen) s->blockColours[n++] = v;
    }
    s->blockColourCount = static_cast<int16_t>(n);
}

// The answer is the index written for a pixel. It depends on the order of runColours, which a
// cache search may replace, so it is asked only after the search.
int PlaceOf(const SMCCoderState* s, UInt8 v) {
    for (int i = 0; i < s->runColourCount; ++i)
        if (s->runColours[i] == v) return i;
    return 0;
}

// Block b of the pending run, as 16 values: from its buffer for a row's last block past the edge, else from
// the source at the run's start (lines below the image's last line are the block's top-left value).
void RunBlock(const SMCCoderState* s, int b, UInt8 out[16]) {
    if (s->runBlock != nullptr) {
        std::memcpy(out, s->runBlock, 16);
        return;
    }
    // Blocks of a run lie side by side at one byte per pixel, so block b starts 4 * b bytes after
    // the run's start.
    ReadBlock(s, s->runStart + 4 * static_cast<ptrdiff_t>(b), false, out);
}

void Put(SMCCoderState* s, UInt8 byte) {
    *s->outputPosition++ = byte;
}

// Looks for a cached set that holds all the run's colours, or can be extended to. On a hit the run
// takes over the set's order and count, and the slot is returned. On a miss the run's colours are
// stored and -1 tells the caller to write them out. The counter only grows: its remainder picks
// the slot to replace, so the oldest entry goes first once the cache is full.
template <int N>
int SearchCache(SMCCoderState* s, Handle cache, UInt32* counter) {
    auto* entries = reinterpret_cast<SMCCacheEntry<N>*>(*cache);
    const UInt32 filled = std::min<UInt32>(*counter, kSMCCacheSlots);
    for (UInt32 slot = 0; slot < filled; ++slot) {
        SMCCacheEntry<N>& e = entries[slot];
        const int inUse = e.colours;
        int grown = inUse;
        bool fits = true;
        for (int i = 0; i < s->runColourCount && fits; ++i) {
            const UInt8 c = s->runColours[i];
            bool found = false;
            for (int j = 0; j < inUse && !found; ++j)
                found = e.colour[j] == c;
            if (found) continue;
            if (grown < N && e.backReference != nullptr) {
                // A place the set's earlier runs left unused takes the colour, in the output too.
                e.colour[grown++] = c;
                // The earlier run's colour bytes are patched so that output and cache hold the
                // same set. Indices already written stay valid because colours are only appended.
                // If a later colour does not fit, e.colours keeps its old value and the places
                // filled here still count as unused.
                std::memcpy(e.backReference, e.colour, N);
            } else {
                fits = false;
            }
        }
        if (fits) {
            e.colours = grown;
            std::memcpy(s->runColours, e.colour, N);
            s->runColourCount = static_cast<int16_t>(grown);
            return static_cast<int>(slot);
        }
    }
    SMCCacheEntry<N>& e = entries[*counter % kSMCCacheSlots];
    // The colours will follow the code byte, which is not written yet, hence the 1. The search
    // must therefore come before the caller's first Put.
    e.backReference = s->outputPosition + 1;
    e.colours = s->runColourCount;
    std::memcpy(e.colour, s->runColours, N);
    ++*counter;
    return -1;
}

template <int N>
void ClearBackReferences(Handle cache) {
    if (cache == nullptr || *cache == nullptr) return;
    auto* entries = reinterpret_cast<SMCCacheEntry<N>*>(*cache);
    for (int i = 0; i < kSMCCacheSlots; ++i)
        entries[i].backReference = nullptr;
}

// The code of the pending run's count: a short form up to 15, else the long form's two bytes.
void PutCount(SMCCoderState* s, UInt8 op) {
    const int n = s->runCount;
    if (n <= 15) {
        Put(s, static_cast<UInt8>(op << 4 | n));
    } else {
        Put(s, static_cast<UInt8>(op << 4 | 0x10));
        Put(s, static_cast<UInt8>(n));
    }
}

// Writes a run of two, four or eight colours as a code byte, then a cache slot or the colours,
// then the pixel indices of each block. The search comes first because it can reorder runColours,
// and the indices must follow the final order.
void WriteColourRun(SMCCoderState* s) {
    const int n = s->runCount;
    const int blocks = n + 1;
    if (s->runState == kSMCRunTwoColours) {
        const int slot = CCacheSearch2(s);
        if (slot >= 0) {
            Put(s, static_cast<UInt8>(kSMCTwoCached << 4 | n));
            Put(s, static_cast<UInt8>(slot));
        } else {
            Put(s, static_cast<UInt8>(kSMCTwoNew << 4 | n));
            Put(s, s->runColours[0]);
            Put(s, s->runColours[1]);
        }
        for (int b = 0; b < blocks; ++b) {
            UInt8 px[16];
            RunBlock(s, b, px);
            // One bit per pixel, the first in bit 15: 0 for the first colour of the pair, 1 for
            // the second.
            unsigned bits = 0;
            for (int j = 0; j < 16; ++j)
                bits |= static_cast<unsigned>(px[j] == s->runColours[0] ? 0 : 1) << (15 - j);
            StoreBE16(s->outputPosition, static_cast<UInt16>(bits));
            s->outputPosition += 2;
        }
        return;
    }
    if (s->runState == kSMCRunFourColours) {
        const int slot = CCacheSearch4(s);
        if (slot >= 0) {
            Put(s, static_cast<UInt8>(kSMCFourCached << 4 | n));
            Put(s, static_cast<UInt8>(slot));
        } else {
            Put(s, static_cast<UInt8>(kSMCFourNew << 4 | n));
            for (int i = 0; i < 4; ++i)
                Put(s, s->runColours[i]);
        }
        for (int b = 0; b < blocks; ++b) {
            UInt8 px[16];
            RunBlock(s, b, px);
            // Two bits per pixel, the first in bits 31 and 30, so a block takes 4 bytes.
            UInt32 bits = 0;
            for (int j = 0; j < 16; ++j)
                bits |= static_cast<UInt32>(PlaceOf(s, px[j])) << (30 - 2 * j);
            StoreBE32(s->outputPosition, bits);
            s->outputPosition += 4;
        }
        return;
    }
    const int slot = CCacheSearch8(s);
    if (slot >= 0) {
        Put(s, static_cast<UInt8>(kSMCEightCached << 4 | n));
        Put(s, static_cast<UInt8>(slot));
    } else {
        Put(s, static_cast<UInt8>(kSMCEightNew << 4 | n));
        for (int i = 0; i < 8; ++i)
            Put(s, s->runColours[i]);
    }
    for (int b = 0; b < blocks; ++b) {
        UInt8 px[16];
        RunBlock(s, b, px);
        // Three bits per pixel make 12 bits a line: places 0 1 2 3 give 0x053.
        unsigned line[4];
        for (int r = 0; r < 4; ++r) {
            line[r] = 0;
            for (int c = 0; c < 4; ++c)
                line[r] |= static_cast<unsigned>(PlaceOf(s, px[4 * r + c])) << (9 - 3 * c);
        }
        // Each of the three words holds one of the first three lines in its upper 12 bits and a
        // quarter of the last line in its low 4. With line[0] 0x053 and line[3] 0xE00, w0 is
        // 0x053E.
        const unsigned w0 = line[0] << 4 | (line[3] >> 8 & 0xF);
        const unsigned w1 = line[1] << 4 | (line[3] >> 4 & 0xF);
        const unsigned w2 = line[2] << 4 | (line[3] & 0xF);
        StoreBE16(s->outputPosition, static_cast<UInt16>(w0));
        StoreBE16(s->outputPosition + 2, static_cast<UInt16>(w1));
        StoreBE16(s->outputPosition + 4, static_cast<UInt16>(w2));
        s->outputPosition += 6;
    }
}

// Only indices move, not pixels. The oldest buffer becomes the current one and is then overwritten
// by ReadBlock; the spare buffer stays out of the cycle.
void Rotate(SMCCoderState* s) {
    const UInt8 fresh = s->twoLeft;
    s->twoLeft = s->previous;
    s->previous = s->current;
    s->current = fresh;
}

// Writes the pending run and gives the run the kind `state`.
void StartRun(SMCCoderState* s, int16_t state) {
    ChangeState(s);
    s->runState = state;
}

// Decides the current block (the i-th of its row); answers the blocks it took (2 for a repeated pair).
int DecideBlock(SMCCoderState* s, int i, bool edge) {
    const UInt8* block = s->blocks[s->current];
    const int across = s->blocksAcross;
    if (s->previousPosition != nullptr) {
        const bool same = SameAsPrevious(s, block, edge);
        // Moves on whether or not the block matched, to stay level with sourcePosition, which the
        // caller has already advanced.
        s->previousPosition += 4;
        if (same) {
            s->headerFlags &= ~kSMCHeaderNoSkips;
            // A count of 255 stands for 256 blocks, the most one code can hold.
            if (s->runState != kSMCRunSkip || s->runCount == 255) StartRun(s, kSMCRunSkip);
            ++s->skippedBlocks;
            ++s->runCount;
            return 1;
        }
    }
    CountColours(s, block);
    if (s->blockColourCount == 1) {
        if (!(s->runState == kSMCRunOneColour && s->runCount != 255 && s->runColours[0] == s->blockColours[0]))
            StartRun(s, kSMCRunOneColour);
        ++s->runCount;
        return 1;
    }
    // A repeat needs a block coded before it in this row. The state is also none for a block past
    // the right edge, so such a block is never coded as a repeat.
    if (s->runState != kSMCRunNone && s->runState != kSMCRunSkip) {
        if (std::memcmp(block, s->blocks[s->previous], 16) == 0) {
            s->headerFlags &= ~kSMCHeaderNoRepeats;
            if (!(s->runState == kSMCRunRepeat1 && s->runCount != 255)) StartRun(s, kSMCRunRepeat1);
            ++s->runCount;
            return 1;
        }
        // The pair needs two blocks to its left and a whole block to its right. With 10 blocks
        // across and a cut right edge, i may be 2 to 7; block 9 could not be read as a full block.
        const bool pairMayStart = i != 1 && i != across - 1 && !(s->rightEdgeMask != 0 && i == across - 2);
        if (pairMayStart && std::memcmp(block, s->blocks[s->twoLeft], 16) == 0) {
            // The pair's second block goes into the spare buffer, so the three buffers in use
            // survive if the pair is refused.
            ReadBlock(s, s->sourcePosition, false, s->blocks[s->spare]);
            const bool taken = std::memcmp(s->blocks[s->spare], s->blocks[s->previous], 16) == 0 &&
                               !(s->runState != kSMCRunRepeat2 && s->previousPosition != nullptr &&
                                 s->runCount == 0);
            if (taken) {
                // All four indices shift by one block, so the pair's second block becomes the
                // current one and the buffer of the old twoLeft becomes the spare.
                const UInt8 next = s->spare;
                s->spare = s->twoLeft;
                s->twoLeft = s->previous;
                s->previous = s->current;
                s->current = next;
                s->currentSource = s->sourcePosition;
                s->sourcePosition += 4;
                // The second block is taken here, so the previous frame's position needs another
                // step as well.
                if (s->previousPosition != nullptr) s->previousPosition += 4;
                s->headerFlags &= ~kSMCHeaderNoRepeats;
                if (!(s->runState == kSMCRunRepeat2 && s->runCount != 255)) StartRun(s, kSMCRunRepeat2);
                ++s->runCount;
                return 2;
            }
        }
    }
    if (s->blockColourCount <= 8) {
        const int16_t kind = s->blockColourCount == 2   ? kSMCRunTwoColours
                             : s->blockColourCount <= 4 ? kSMCRunFourColours
                                                        : kSMCRunEightColours;
        const int limit = kind == kSMCRunTwoColours ? 2 : kind == kSMCRunFourColours ? 4 : 8;
        // MergeColors changes the run's colours, so it must stay last in the condition: it runs
        // only when the kind matches and the run has fewer than 16 blocks.
        if (!(s->runState == kind && s->runCount != 15 && MergeColors(s, limit))) StartRun(s, kind);
        ++s->runCount;
        return 1;
    }
    if (!(s->runState == kSMCRunSixteenColours && s->runCount != 15)) {
        StartRun(s, kSMCRunSixteenColours);
        // Reserves the code byte, whose count is not known yet; ChangeState fills it in. This has
        // to follow StartRun, which writes the earlier run to the output first.
        s->sixteenCodeByte = s->outputPosition++;
    }
    std::memcpy(s->outputPosition, block, 16);
    s->outputPosition += 16;
    ++s->runCount;
    return 1;
}

}  // namespace

// Writes the pending run, if there is one, and resets the run fields from the current block.
// CountColours must have run on that block before a colour run starts, because the new run takes
// its colours from blockColours. The run's kind is left for the caller to set.
void ChangeState(SMCCoderState* s) {
    switch (s->runState) {
        case kSMCRunSkip:
        case kSMCRunRepeat1:
        case kSMCRunRepeat2:
            PutCount(s, static_cast<UInt8>(2 * s->runState));
            break;
        case kSMCRunOneColour:
            PutCount(s, kSMCOneColour);
            Put(s, s->runColours[0]);
            break;
        case kSMCRunTwoColours:
        case kSMCRunFourColours:
        case kSMCRunEightColours:
            WriteColourRun(s);
            break;
        case kSMCRunSixteenColours:
            if (s->sixteenCodeByte != nullptr)
                *s->sixteenCodeByte = static_cast<UInt8>(kSMCSixteen << 4 | s->runCount);
            s->sixteenCodeByte = nullptr;
            break;
        default:
            break;
    }
    // An empty run from the current block.
    s->runCount = -1;
    const int n = std::min<int>(s->blockColourCount, 8);
    std::memcpy(s->runColours, s->blockColours, 8);
    s->runColourCount = static_cast<int16_t>(n);
    s->runStart = s->currentSource;
    s->runBlock = nullptr;
}

int CCacheSearch2(SMCCoderState* s) {
    UInt8* pairs = reinterpret_cast<UInt8*>(*s->twoColourCache);
    const UInt32 filled = std::min<UInt32>(s->twoColourSlots, kSMCCacheSlots);
    const UInt8 a = s->runColours[0], b = s->runColours[1];
    for (UInt32 slot = 0; slot < filled; ++slot) {
        const UInt8 x = pairs[2 * slot], y = pairs[2 * slot + 1];
        // The pair matches in either order, but the run adopts the cached order, so that its 0 and
        // 1 bits refer to the colours as stored.
        if ((x == a && y == b) || (x == b && y == a)) {
            s->runColours[0] = x;
            s->runColours[1] = y;
            s->runColourCount = 2;
            return static_cast<int>(slot);
        }
    }
    const UInt32 slot = s->twoColourSlots % kSMCCacheSlots;
    pairs[2 * slot] = a;
    pairs[2 * slot + 1] = b;
    ++s->twoColourSlots;
    return -1;
}

int CCacheSearch4(SMCCoderState* s) {
    return SearchCache<4>(s, s->fourColourCache, &s->fourColourSlots);
}

int CCacheSearch8(SMCCoderState* s) {
    return SearchCache<8>(s, s->eightColourCache, &s->eightColourSlots);
}

// Adds the block's colours to the run, or returns 0 if they would exceed the limit. On failure
// runColourCount is unchanged, so colours already appended sit in places no index refers to. For
// example, a run of 1 2 3 takes a block of 2 3 4 and then has all 4 colours.
int MergeColors(SMCCoderState* s, int limit) {
    int grown = s->runColourCount;
    for (int i = 0; i < s->blockColourCount; ++i) {
        const UInt8 c = s->blockColours[i];
        bool held = false;
        for (int j = 0; j < grown && !held; ++j)
            held = s->runColours[j] == c;
        if (held) continue;
        if (grown >= limit) return 0;
        s->runColours[grown++] = c;
    }
    s->runColourCount = static_cast<int16_t>(grown);
    return 1;
}

VYStatus OpenCCaches(SMCCoderState* s) {
    auto make = [](Handle* h, Size size) -> VYStatus {
        // An existing cache is kept with its contents, so repeated calls are harmless. If a later
        // allocation fails, the earlier handles remain for CloseCCaches to dispose.
        if (*h != nullptr) return kErrNone;
        *h = NewHandleClear(size);
        return *h == nullptr ? MemErrorOr(kErrMemFull) : kErrNone;
    };
    if (VYStatus err = make(&s->twoColourCache, 2 * kSMCCacheSlots)) return err;
    if (VYStatus err = make(&s->fourColourCache, kSMCCacheSlots * sizeof(SMCFourColourEntry))) return err;
    return make(&s->eightColourCache, kSMCCacheSlots * sizeof(SMCEightColourEntry));
}

// The entries stay in memory, but with a count of zero no slot is searched, and each is
// overwritten before it is used again.
void ResetCCaches(SMCCoderState* s) {
    s->twoColourSlots = s->fourColourSlots = s->eightColourSlots = 0;
}

// Cached sets can still match after this but can no longer grow, so no search writes through a
// pointer into output produced earlier.
void ResetCCachesCopyback(SMCCoderState* s) {
    ClearBackReferences<4>(s->fourColourCache);
    ClearBackReferences<8>(s->eightColourCache);
}

void CloseCCaches(SMCCoderState* s) {
    DisposeHandle(s->twoColourCache);
    DisposeHandle(s->fourColourCache);
    DisposeHandle(s->eightColourCache);
    s->twoColourCache = s->fourColourCache = s->eightColourCache = nullptr;
}

// Codes an 8-bit image in rows of 4 by 4 blocks. The caches must be open, and the output needs
// room for the result, as nothing here checks its end. Runs end with their row, and without a
// previous frame no block is skipped.
void SMCCompress8(SMCCoderState* s) {
    const int across = s->blocksAcross;
    for (int row = 0; row < s->blockRows; ++row) {
        s->cutRow = row == s->blockRows - 1 && s->lastRows != 0;
        const UInt8* rowSource = s->sourcePosition;
        const UInt8* rowPrevious = s->previousPosition;
        s->runState = kSMCRunNone;
        for (int i = 0; i < across;) {
            const bool edge = i == across - 1 && s->rightEdgeMask != 0;
            Rotate(s);
            // Set before any StartRun, which takes it as the start of the new run.
            s->currentSource = s->sourcePosition;
            // The block past the right edge runs by itself, coded from its buffer.
            if (edge) StartRun(s, kSMCRunNone);
            ReadBlock(s, s->sourcePosition, edge, s->blocks[s->current]);
            s->sourcePosition += 4;
            i += DecideBlock(s, i, edge);
            // Must follow DecideBlock, since starting a run clears runBlock.
            if (edge) s->runBlock = s->blocks[s->current];
        }
        // The row's last run is written while cutRow still holds, because its blocks may be read
        // again from the source.
        ChangeState(s);
        s->runState = kSMCRunNone;
        s->cutRow = false;
        // Counted from the row's start, since sourcePosition has moved across the blocks: 4 lines
        // down is the next block row.
        s->sourcePosition = rowSource + 4 * static_cast<ptrdiff_t>(s->sourceRowBytes);
        if (rowPrevious != nullptr)
            s->previousPosition = rowPrevious + 4 * static_cast<ptrdiff_t>(s->previousRowBytes);
    }
}
