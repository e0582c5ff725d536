/*
 * Parses the headers of a JPEG or Motion-JPEG frame up to its coded data, or just past the frame
 * header when the frame is progressive. jpegpredecompress sets up the bit reader and picks one of
 * three parsers by codec subtype: a marker search, a walk through the offsets of a field header,
 * or a fixed layout with tables from the description. They share the table readers, which work on
 * a bounded byte cursor over the frame or a handle. Huffman tables come before the scan header,
 * which binds components to built tables. Table mode says whether Huffman tables may change; full
 * mode says whether the frame layout and quantisation tables are stored.
 */
#include "codecs/jpeg/jpeg_markers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "codecs/jpeg/jpeg_tables.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/refusal.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

namespace {

// Internal result for malformed or truncated headers. jpegpredecompress turns it into
// kErrCodecBadData, so its callers do not see this value.
constexpr VYStatus kParseFailed = -1;

bool HasDataProc(const ICMDataProcRecord* p) {
    return p != nullptr && p->dataProc != nullptr;
}

// Success does not prove the bytes are there: without a data-loading procedure nothing is asked
// for and kErrNone comes back at once. Callers therefore still compare Available or test for an
// overrun after reading.
VYStatus Request(JPEGBitReader* r, SInt64 bytes, const ICMDataProcRecord* proc) {
    if (!HasDataProc(proc)) return kErrNone;
    if (bytes > 0x7FFFFFFF) bytes = 0x7FFFFFFF;
    Ptr slot;
    return SuckBits(r, static_cast<int>(bytes), &slot, proc);
}

bool PastEnd(const JPEGBitReader* r) {
    return r->bytesPastEnd > 0;
}

SInt64 Available(const JPEGBitReader* r) {
    return r->end - r->position;
}

// Skips n bytes of a segment, asking a data-loading procedure for them piece by piece.
// False when they run past the data.
bool SkipSegment(JPEGBitReader* r, SInt64 n, const ICMDataProcRecord* proc) {
    // Long segments are taken in chunks, so the position moves up before more is requested and one
    // request need not cover the whole segment.
    while (n > kJPEGSkipChunk) {
        if (Request(r, kJPEGSkipChunk, proc) != kErrNone || Available(r) < kJPEGSkipChunk) return false;
        r->position += kJPEGSkipChunk;
        n -= kJPEGSkipChunk;
    }
    // The last request also asks for the look-ahead the next marker search wants, but then only
    // the n bytes themselves have to be present, so a segment that ends the data still passes.
    if (Request(r, n + kJPEGDataAhead, proc) != kErrNone || Available(r) < n) return false;
    r->position += n;
    return true;
}

// With a data-loading procedure, makes a whole segment available before it is read.
VYStatus PrepareSegment(JPEGBitReader* r, const ICMDataProcRecord* proc) {
    // With fewer than two bytes left the length cannot be peeked at. That is reported as success,
    // and the segment reader that follows finds the overrun itself.
    if (!HasDataProc(proc) || Available(r) < 2) return kErrNone;
    const SInt64 length = LoadBE16(r->position);
    // The length counts its own two bytes, so the test covers the segment and the two bytes after
    // it: a length of 67 asks for more when fewer than 69 bytes are at hand.
    return Available(r) < length + 2 ? Request(r, length + kJPEGDataAhead, proc) : kErrNone;
}

// Segment readers work on this copy of the cursor; the bit reader does not move until Resume
// writes the position back.
JPEGByteSource SourceAt(const JPEGBitReader* r) {
    return {r->position, r->end, false};
}

// An overrun seen by the cursor is carried into bytesPastEnd, so that a later PastEnd test on the
// reader still reports it.
void Resume(JPEGBitReader* r, const JPEGByteSource& s) {
    r->position = s.position;
    if (s.overrun) ++r->bytesPastEnd;
}

JPEGByteSource SourceOfHandle(Handle h) {
    // An empty handle gives a source already marked as overrun, so the table readers fail at their
    // first overrun test instead of taking the zeros for data.
    if (h == nullptr || *h == nullptr) return {nullptr, nullptr, true};
    const UInt8* p = reinterpret_cast<const UInt8*>(*h);
    return {p, p + GetHandleSize(h), false};
}

// Sampling factors the frame syntax allows: 1 to 4 each way.
bool ValidSampling(int s) {
    // The byte holds the horizontal factor in its high four bits and the vertical one in its low
    // four: 0x21 is 2 across, 1 down. Refusing zero here is what lets SamplingDrawn divide by the
    // factors, so this test must run first.
    const int h = s >> 4, v = s & 15;
    return h >= 1 && h <= 4 && v >= 1 && v <= 4;
}

// Whether the decoder draws a frame of these components' factors: MCUs at most 32 pixels wide
// and 16 high (a 'jpeg' band is 16 lines), every component's factors dividing the largest
// (its samples cover whole pixels) and at most 10 blocks an MCU.
bool SamplingDrawn(const UInt8* sampling, int components) {
    int hMax = 0, vMax = 0, blocks = 0;
    for (int i = 0; i < components; ++i) {
        hMax = std::max(hMax, sampling[i] >> 4);
        vMax = std::max(vMax, sampling[i] & 15);
        blocks += (sampling[i] >> 4) * (sampling[i] & 15);
    }
    // For 0x22, 0x11, 0x11 the largest factors are 2 and 2 and the blocks 4 + 1 + 1 = 6, which
    // passes. Factors 0x31 and 0x21 have few enough blocks but fail below, since 3 is not a
    // multiple of 2.
    if (vMax > 2 || blocks > 10) return false;
    for (int i = 0; i < components; ++i)
        if (hMax % (sampling[i] >> 4) != 0 || vMax % (sampling[i] & 15) != 0) return false;
    return true;
}

JPEGSharedDGlobals* Shared(JPEGDGlobals* g) {
    // Made on first use and kept in the instance. A failed creation leaves the pointer null, so
    // the next call tries again and the callers here report kErrMemFull.
    if (g->sharedTables == nullptr) g->sharedTables = initSharedDGlobals();
    return g->sharedTables;
}

int SavedSlot(int key) {
    // Packs the keys into eight consecutive slots: DC tables 0 to 3 keep their number, and AC keys
    // 16 to 19 become 4 to 7, so key 17 (AC table 1) is slot 5.
    return key < 16 ? key : 4 + (key - 16);
}

// Where a parse builds a synthesised field header: the reader's own store, else the instance's.
UInt8* FieldHeaderStore(JPEGDGlobals* g, const JPEGBitReader* r) {
    return r->fieldHeaderStore != nullptr ? r->fieldHeaderStore : g->fieldHeaderBuffer;
}

// What the application segments before the scan say of the components' colours.
struct ColourMarkers {
    bool jfif = false;
    int adobeTransform = -1;  // -1: no Adobe segment
};

// Notes a JFIF (APP0) or Adobe (APP14) segment from the `available` bytes of its payload.
void NoteColourMarker(int code, const UInt8* payload, SInt64 available, ColourMarkers* marks) {
    // The length tests come before the comparisons, so neither the signature nor payload[11] is
    // read beyond the bytes available. The JFIF comparison includes the terminating zero, which
    // tells it from other APP0 signatures that begin with the same letters.
    if (code == 0xE0 && available >= 14 && std::memcmp(payload, "JFIF\0", 5) == 0) marks->jfif = true;
    if (code == 0xEE && available >= 12 && std::memcmp(payload, "Adobe", 5) == 0)
        marks->adobeTransform = payload[11];
}

// The colours of a frame's components as libjpeg reads them: three components are RGB when an
// Adobe segment says transform 0 (without a JFIF segment) or, with neither segment, when their
// IDs spell R, G, B; four components are plain CMYK unless an Adobe segment names another
// transform (2, YCCK, or any other, taken as YCCK).
OSType ColourSpaceOf(int components, const UInt8* ids, const ColourMarkers& marks) {
    if (components == 3) {
        // A zero result means no special colour space. JFIF is tested first and so outweighs an
        // Adobe transform of 0; component IDs count only when neither segment was seen.
        if (marks.jfif) return 0;
        if (marks.adobeTransform >= 0) return marks.adobeTransform == 0 ? kJPEGColourRGB24 : 0;
        return ids[0] == 'R' && ids[1] == 'G' && ids[2] == 'B' ? kJPEGColourRGB24 : 0;
    }
    // Both -1 (no Adobe segment) and 0 count as plain CMYK, which is why the test is <= 0.
    if (components == 4) return marks.adobeTransform <= 0 ? kJPEGColourCMYK : 0;
    return 0;
}

// Used to recognise the standard DC tables, whose values are simply 0, 1, 2 and so on up to 11. An
// n of zero gives true, so the caller's comparison of the code counts has to come first.
bool IsSequence(const UInt8* values, int n) {
    for (int i = 0; i < n; ++i) {
        if (values[i] != i) return false;
    }
    return true;
}

}  // namespace

// Big-endian read straight from the bit reader, at most four bytes for the result to fit. Bytes
// beyond the end show up in bytesPastEnd, so callers test PastEnd once after a group of reads.
UInt32 popbytes(JPEGBitReader* r, int n) {
    UInt32 v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | JPEGReaderNextByte(r);
    return v;
}

// Bytes beyond the end read as zero and set overrun, which is not cleared here. Callers can thus
// read several fields and test once, but must do so before relying on a value. Bytes 0x01, 0x2C
// with n = 2 give 300.
UInt32 popPtrBytes(JPEGByteSource* s, int n) {
    UInt32 v = 0;
    for (int i = 0; i < n; ++i) {
        UInt8 b = 0;
        if (s->position < s->end) {
            b = *s->position++;
        } else {
            s->overrun = true;
        }
        v = (v << 8) | b;
    }
    return v;
}

bool JPEGFieldOffsetInside(const UInt8* fieldHeader, int word, SInt64 available) {
    // An offset of 0 means that the field has no such part, and a field size of 0 means no limit
    // from it. With 1000 bytes available and a field size of 800, offset 900 is refused, though it
    // lies in the data. Only the first byte is vouched for; the end pointer of the byte source
    // bounds the rest.
    const UInt32 offset = MJPGHeaderWord(fieldHeader, word);
    const UInt32 fieldSize = MJPGHeaderWord(fieldHeader, kMJPGFieldSize);
    return offset != 0 && offset < available && (fieldSize == 0 || offset < fieldSize);
}

// ---- Segments ---------------------------------------------------------------------------

VYStatus read_SOF(JPEGDGlobals* g, JPEGByteSource* s, UInt16* width, UInt16* height, UInt8* componentIDs,
               int* componentCount, int fullMode) {
    // The segment length is stepped over and not compared with anything: the component count
    // decides how many bytes are read.
    popPtrBytes(s, 2);  // length
    const UInt32 precision = popPtrBytes(s, 1);
    // Tested before the precision, because a byte beyond the end reads as 0 and would otherwise be
    // reported as an unsupported depth instead of truncated data.
    if (s->overrun) return kParseFailed;
    if (precision != 8) return kErrCodecBadColorSpace;  // 12-bit data is not decoded
    *height = static_cast<UInt16>(popPtrBytes(s, 2));
    *width = static_cast<UInt16>(popPtrBytes(s, 2));
    const int nf = static_cast<int>(popPtrBytes(s, 1));
    if (s->overrun) return kParseFailed;
    // This bound protects componentIDs and the local arrays, which are sized for
    // kJPEGMaxComponents, and keeps the component loops below from being empty.
    if (nf < 1 || nf > kJPEGMaxComponents) return kErrCodecBadColorSpace;
    if (fullMode) g->componentCount = static_cast<SInt16>(nf);
    UInt8 sampling[kJPEGMaxComponents], tq[kJPEGMaxComponents];
    for (int i = 0; i < nf; ++i) {
        componentIDs[i] = static_cast<UInt8>(popPtrBytes(s, 1));
        sampling[i] = static_cast<UInt8>(popPtrBytes(s, 1));
        tq[i] = static_cast<UInt8>(popPtrBytes(s, 1));
        if (s->overrun) return kParseFailed;
        // The number becomes an index into the instance's quantisation tables below, so it is
        // limited to the four that JPEG allows.
        if (tq[i] > 3) return kErrCodecBadData;
        if (!ValidSampling(sampling[i])) return kErrCodecBadData;
    }
    // One component is drawn block by block whatever its factors say.
    if (nf > 1 && !SamplingDrawn(sampling, nf)) {
        // Factors are single digits here, since ValidSampling has passed them, so a component
        // takes at most four characters with its comma, as in "2x1,1x1,1x1". Five apiece and the
        // terminator are enough.
        char factors[kJPEGMaxComponents * 5 + 1] = {};
        for (int i = 0; i < nf; ++i)
            std::snprintf(factors + std::strlen(factors), sizeof factors - std::strlen(factors), "%s%dx%d",
                          i ? "," : "", sampling[i] >> 4, sampling[i] & 15);
        VYNoteRefusal(kErrCodecUnsupportedSampling,
                      "JPEG sampling factors %s (across x down) are not supported: MCUs of at most 4 x 2 "
                      "blocks, 10 in all, every component's factors dividing the largest, are drawn",
                      factors);
        return kErrCodecUnsupportedSampling;
    }
    *componentCount = nf;
    // Outside full mode the caller gets the size, IDs and component count, while the instance's
    // layout fields keep their values.
    if (!fullMode) return kErrNone;
    // These point at the table slots, not at copies of their contents, so a quantisation table
    // that arrives after the frame header is still the one used.
    for (int i = 0; i < nf; ++i)
        g->quantTableOfComponent[i] = &g->quantTables[tq[i]];
    // A single-component frame coded with factors 0x22 is stored as 0x11 with one block an MCU.
    if (nf == 1) {
        g->sampling[0] = 0x11;
        g->blocksPerMCU[0] = 1;
        g->mcuShape = 0x11;
        return kErrNone;
    }
    int hMax = 0, vMax = 0;
    for (int i = 0; i < nf; ++i) {
        const int h = sampling[i] >> 4, v = sampling[i] & 15;
        g->sampling[i] = sampling[i];
        g->blocksPerMCU[i] = static_cast<UInt8>(h * v);
        if (h > hMax) hMax = h;
        if (v > vMax) vMax = v;
    }
    // Packed like a sampling byte: largest factors 2 and 2 give 2 * 16 + 2 = 0x22.
    g->mcuShape = static_cast<SInt16>(hMax * 16 + vMax);
    return kErrNone;
}

VYStatus read_QT(JPEGDGlobals* g, JPEGByteSource* s, int fullMode) {
    const UInt32 length = popPtrBytes(s, 2);
    if (s->overrun) return kParseFailed;
    // An empty segment is valid and changes no table. marker_detect still counts it as a table
    // segment seen, so the description's tables are not consulted after it.
    if (length == 2) return kErrNone;
    UInt32 used = 2;
    for (;;) {
        // One segment may hold several tables, each led by a byte with the entry width (0 for 8
        // bits, 1 for 16) in its high half and the table number in its low half.
        const UInt32 pqtq = popPtrBytes(s, 1);
        const UInt32 pq = pqtq >> 4, tq = pqtq & 15;
        if (s->overrun || pq > 1 || tq > 3) return kParseFailed;
        JPEGQuantTable& table = g->quantTables[tq];
        for (int i = 0; i < 64; ++i) {
            const UInt32 q = popPtrBytes(s, pq ? 2 : 1);
            // The file stores entries in zigzag order and the table keeps them in natural order.
            // Outside full mode the bytes are still consumed, so that the cursor ends in the same
            // place.
            if (fullMode) table.entries[JPEGNaturalIndex(i)] = static_cast<UInt16>(q);
        }
        if (s->overrun) return kParseFailed;
        // One byte of header and 64 or 128 bytes of entries. Two 8-bit tables give 2 + 65 + 65 =
        // 132, which then equals the segment's length and ends the loop.
        used += 1 + (pq ? 128 : 64);
        // Scaling comes after the overrun test, so a table cut short by the end of the data is not
        // scaled.
        if (fullMode) scale_QT(g, &table, 0);
        // A length that does not match is read on until a table byte is invalid.
        if (used == length) return kErrNone;
    }
}

// Keeps the 16 code counts followed by the values, in a block owned by the slot. The counts passed
// start at length 1, without the unused entry 0. Neither pointer may refer to the slot's old copy,
// which is disposed of before anything is copied.
VYStatus rememberHT(JPEGDGlobals* g, int key, const UInt8* counts, const UInt8* values, int valueCount) {
    // Bound by reference, so a failed allocation leaves null in the slot rather than the old,
    // disposed pointer.
    UInt8*& saved = g->savedHuffmanSegments[SavedSlot(key)];
    DisposePtr(reinterpret_cast<Ptr>(saved));
    saved = reinterpret_cast<UInt8*>(NewPtr(16 + valueCount));
    if (saved == nullptr) return kErrMemFull;
    std::memcpy(saved, counts, 16);
    std::memcpy(saved + 16, values, static_cast<size_t>(valueCount));
    return kErrNone;
}

// Builds a decode table only where the definition differs from the saved copy. That lets frames
// that repeat their tables pass cheaply, and lets them pass in the modes that forbid changes.
// Whether a table may change depends on tableMode alone: there is no full mode here, so
// header-only parses can build tables too.
VYStatus read_HT(JPEGDGlobals* g, JPEGByteSource* s, int tableMode) {
    const UInt32 length = popPtrBytes(s, 2);
    if (s->overrun) return kParseFailed;
    if (length == 2) return kErrNone;
    JPEGSharedDGlobals* shared = Shared(g);
    if (shared == nullptr) return kErrMemFull;
    UInt32 used = 2;
    for (;;) {
        const UInt32 tcth = popPtrBytes(s, 1);
        // Valid bytes are 0 to 3 for DC tables and 16 to 19 for AC tables. 0x11 is 17, so AC table
        // 1.
        if (s->overrun || !(tcth <= 3 || (tcth >= 16 && tcth <= 19))) return kParseFailed;
        const bool ac = tcth >= 16;
        const int th = static_cast<int>(tcth & 3);
        UInt8 counts[17];  // counts[1..16], as the table builder reads them
        // Entry 0 counts no codes, but it takes part in the 17-byte comparisons with the standard
        // tables below and so needs a definite value.
        counts[0] = 0;
        int total = 0;
        for (int i = 1; i <= 16; ++i) {
            counts[i] = static_cast<UInt8>(popPtrBytes(s, 1));
            total += counts[i];
        }
        // Sixteen count bytes can add up to 4080, while values holds 256, so this test has to
        // precede the loop that fills it.
        if (total > 256) return kErrCodecBadData;
        UInt8 values[256];
        for (int i = 0; i < total; ++i)
            values[i] = static_cast<UInt8>(popPtrBytes(s, 1));
        if (s->overrun) return kParseFailed;
        // One byte for the table's number, 16 counts and the values: a segment with one table of
        // 12 values has length 2 + 17 + 12 = 31.
        used += 17 + static_cast<UInt32>(total);

        const int key = ac ? 16 + th : th;
        const UInt8* saved = g->savedHuffmanSegments[SavedSlot(key)];
        int savedTotal = 0;
        if (saved != nullptr) {
            for (int i = 0; i < 16; ++i)
                savedTotal += saved[i];
        }
        // The order matters: the saved block is only 16 + savedTotal bytes long, so the values are
        // compared only once the totals and counts agree.
        const bool same = saved != nullptr && savedTotal == total &&
                          std::memcmp(saved, counts + 1, 16) == 0 &&
                          std::memcmp(saved + 16, values, static_cast<size_t>(total)) == 0;
        if (!same) {
            // Both refusals come before anything is disposed of, so tables that an earlier frame
            // may still need stay as they were. A queued frame gets its own code, which
            // jpegpredecompress passes on unchanged.
            if (tableMode == kJPEGTablesQueuedFrame) return kErrCodecCantQueue;
            if (tableMode == kJPEGTablesUnchanged) return kErrCodecBadData;
            JPEGDecodeTable* table = ac ? &g->acDecodeTables[th] : &g->dcDecodeTables[th];
            // The old copy goes first, so that a failed build leaves no copy claiming the table.
            DisposePtr(reinterpret_cast<Ptr>(g->savedHuffmanSegments[SavedSlot(key)]));
            g->savedHuffmanSegments[SavedSlot(key)] = nullptr;
            DisposeDecodeTable(table);
            int sharedIndex = -1;
            // The standard tables are recognised so that the shared, ready-made ones can serve
            // instead of building new ones. Equal counts imply equal totals, so the value
            // comparisons that follow cover entries that were really read.
            if (!ac) {
                if (std::memcmp(counts, tables.dcLuminanceBits, 17) == 0 && IsSequence(values, total))
                    sharedIndex = kJPEGSharedDCLuminance;
                else if (std::memcmp(counts, tables.dcChrominanceBits, 17) == 0 && IsSequence(values, total))
                    sharedIndex = kJPEGSharedDCChrominance;
            } else {
                if (std::memcmp(counts, tables.acLuminanceBits, 17) == 0 &&
                    std::memcmp(values, tables.acLuminanceValues, sizeof tables.acLuminanceValues) == 0)
                    sharedIndex = kJPEGSharedACLuminance;
                else if (std::memcmp(counts, tables.acChrominanceBits, 17) == 0 &&
                         std::memcmp(values, tables.acChrominanceValues, sizeof tables.acChrominanceValues) ==
                             0)
                    sharedIndex = kJPEGSharedACChrominance;
            }
            if (sharedIndex >= 0) {
                *table = shared->tables[sharedIndex];
                // The struct copy refers to storage that belongs to the shared tables, so it must
                // be marked as not owned before anything disposes of it.
                table->owned = 0;
            } else if (MakeDecodeTable(ac ? 12 : 5, counts, values, table) != kErrNone) {
                // Clears away whatever a failed build left in the slot, so that it is not taken
                // for a finished table.
                DisposeDecodeTable(table);
                return kErrMemFull;
            }
            // The copy is saved last, once the table is in place, so a saved definition always
            // describes the decode table beside it. If saving fails the slot stays null, and the
            // next segment rebuilds the table even if it is the same.
            const VYStatus err = rememberHT(g, key, counts + 1, values, total);
            if (err != kErrNone) return err;
        }
        if (used == length) return kErrNone;
    }
}

namespace {

// The counts passed have 17 entries while the saved copy starts at length 1, hence counts + 1. The
// values are compared only after the counts agree, which keeps the read inside the saved block as
// long as valueCount is the sum of the counts.
bool SavedEquals(const JPEGDGlobals* g, int key, const UInt8* counts, const UInt8* values, int valueCount) {
    const UInt8* saved = g->savedHuffmanSegments[SavedSlot(key)];
    return saved != nullptr && std::memcmp(saved, counts + 1, 16) == 0 &&
           std::memcmp(saved + 16, values, static_cast<size_t>(valueCount)) == 0;
}

}  // namespace

// Judges by the saved definitions, not by the decode tables themselves, and looks only at tables 0
// and 1 of either class. It changes nothing, so it can be asked while a frame is being decoded.
bool DefaultTablesInPlace(const JPEGDGlobals* g) {
    return SavedEquals(g, 0, tables.dcLuminanceBits, tables.dcValues, 12) &&
           SavedEquals(g, 1, tables.dcChrominanceBits, tables.dcValues, 12) &&
           SavedEquals(g, 16, tables.acLuminanceBits, tables.acLuminanceValues, 162) &&
           SavedEquals(g, 17, tables.acChrominanceBits, tables.acChrominanceValues, 162);
}

// Installs the standard tables as if a segment had defined them: luminance in slot 0 and
// chrominance in slot 1, for DC and AC alike. No table is built, only copied from the shared set.
// It replaces tables unconditionally, so marker_simulate calls it only when tableMode is
// kJPEGTablesFree.
VYStatus simulate_read_HT(JPEGDGlobals* g) {
    JPEGSharedDGlobals* shared = Shared(g);
    if (shared == nullptr) return kErrMemFull;
    struct Slot {
        JPEGDecodeTable* table;
        int shared;
        int key;
        const UInt8* counts;
        const UInt8* values;
        int valueCount;
    };
    const Slot slots[] = {
        {&g->dcDecodeTables[0], kJPEGSharedDCLuminance, 0, tables.dcLuminanceBits, tables.dcValues, 12},
        {&g->dcDecodeTables[1], kJPEGSharedDCChrominance, 1, tables.dcChrominanceBits, tables.dcValues, 12},
        {&g->acDecodeTables[0], kJPEGSharedACLuminance, 16, tables.acLuminanceBits, tables.acLuminanceValues,
         162},
        {&g->acDecodeTables[1], kJPEGSharedACChrominance, 17, tables.acChrominanceBits,
         tables.acChrominanceValues, 162},
    };
    for (const Slot& s : slots) {
        DisposeDecodeTable(s.table);
        *s.table = shared->tables[s.shared];
        s.table->owned = 0;
        // The saved copy follows the table, so that a later segment equal to an earlier one
        // is not taken as already built.
        const VYStatus err = rememberHT(g, s.key, s.counts + 1, s.values, s.valueCount);
        if (err != kErrNone) return err;
    }
    return kErrNone;
}

VYStatus read_SOS(JPEGDGlobals* g, JPEGByteSource* s, const UInt8* componentIDs, int componentCount,
               int fullMode) {
    popPtrBytes(s, 2);  // length
    const int ns = static_cast<int>(popPtrBytes(s, 1));
    if (s->overrun || componentCount < 1 || ns != componentCount)
        return kParseFailed;  // interleaved scans only
    for (int i = 0; i < ns; ++i) {
        const UInt32 id = popPtrBytes(s, 1);
        const UInt32 tdta = popPtrBytes(s, 1);
        const UInt32 td = tdta >> 4, ta = tdta & 15;
        // Components must appear in the scan in the same order as in the frame header, so index i
        // means the same component in the arrays filled by both readers. The table numbers are
        // bounded before they index the decode tables.
        if (s->overrun || id != componentIDs[i] || td > 3 || ta > 3) return kParseFailed;
        if (fullMode) {
            // Full mode binds the components to their tables, so the Huffman tables have to be
            // read before this point; a null first level shows a slot that was never filled.
            g->dcTableOfScanComponent[i] = &g->dcDecodeTables[td];
            g->acTableOfScanComponent[i] = &g->acDecodeTables[ta];
            if (g->dcDecodeTables[td].firstLevel == nullptr || g->acDecodeTables[ta].firstLevel == nullptr)
                return kParseFailed;  // a table never defined
        }
    }
    const UInt32 ss = popPtrBytes(s, 1), se = popPtrBytes(s, 1), ahal = popPtrBytes(s, 1);
    // Only a scan of whole blocks is accepted: spectral start 0 and no successive approximation.
    // An end of 0 is let through as well as the regular 63.
    if (s->overrun || ss != 0 || (se != 63 && se != 0) || ahal != 0) return kParseFailed;
    if (fullMode) g->componentCount = static_cast<SInt16>(componentCount);
    return kErrNone;
}

// ---- The three header forms ---------------------------------------------------------------

VYStatus marker_detect(JPEGDGlobals* g, JPEGBitReader* r, UInt16* width, UInt16* height, int tableMode,
                    int fullMode, const ICMDataProcRecord* proc) {
    // For this subtype a default field header is in place before the search, so r->fieldHeader is
    // set even when the frame has no application segment. An AVI segment found later overwrites
    // the same store with its sizes.
    if (g->codecSubtype == FourCC("dmb1") && FieldHeaderStore(g, r) != nullptr) {
        UInt8* fh = FieldHeaderStore(g, r);
        SetMJPGHeaderWord(fh, kMJPGFieldSize, kJPEGSizeNotGiven);
        SetMJPGHeaderWord(fh, kMJPGPaddedFieldSize, kJPEGSizeNotGiven);
        SetMJPGHeaderWord(fh, kMJPGOffsetToNextField, 0);
        SetMJPGHeaderWord(fh, kMJPGQuantTableOffset, 0);
        SetMJPGHeaderWord(fh, kMJPGHuffmanTableOffset, 0);
        r->fieldHeader = fh;
    }
    UInt8 ids[kJPEGMaxComponents] = {};
    // Stays 0 until a frame header is read, which makes read_SOS refuse a scan that comes before
    // it.
    int nf = 0;
    bool sawQT = false, sawHT = false;
    ColourMarkers marks;
    int c = JPEGReaderNextByte(r);
    // A restart interval holds for one frame only, so it is cleared here and set again if the
    // frame has its own DRI segment.
    r->restartInterval = 0;
    if (PastEnd(r) || c == 0xDA) return kParseFailed;
    // On later passes c still holds the last marker code, which cannot be 0xFF, so the search
    // reads on from the end of the segment just handled. Stray bytes between segments are skipped
    // this way.
    for (;;) {
        if (Request(r, kJPEGDataAhead, proc) != kErrNone) return kParseFailed;
        const UInt8* asked = r->position;
        // The marker search: to the next 0xFF, over fill bytes, to the code. It asks for more
        // data whenever fewer than 16 of the bytes last asked for remain.
        auto next = [&]() {
            if (HasDataProc(proc) && r->position - asked > kJPEGDataAhead - 16) {
                if (Request(r, kJPEGDataAhead, proc) != kErrNone) return false;
                asked = r->position;
            }
            c = JPEGReaderNextByte(r);
            return !PastEnd(r);
        };
        while (c != 0xFF) {
            if (!next()) return kParseFailed;
        }
        while (c == 0xFF) {
            if (!next()) return kParseFailed;
        }
        if (c == 0) return kParseFailed;
        if (Request(r, kJPEGDataAhead, proc) != kErrNone) return kParseFailed;

        if (c == 0xDA) break;
        if (c == 0xC0 || c == 0xC1 || c == 0xC2) {
            // Progressive frames are accepted only for the 'jpeg' subtype; Motion-JPEG subtypes
            // fail here.
            if (c == 0xC2 && g->codecSubtype != FourCC("jpeg")) return kParseFailed;
            if (PrepareSegment(r, proc) != kErrNone) return kParseFailed;
            JPEGByteSource s = SourceAt(r);
            const VYStatus err = read_SOF(g, &s, width, height, ids, &nf, fullMode);
            Resume(r, s);
            if (err != kErrNone) return err;
            if (c == 0xC2) {
                // The progressive decoder reads the rest of the markers.
                r->progressiveFrame = 1;
                if (fullMode) {
                    g->progressive = 1;
                    g->progressiveComponentCount = nf;
                    for (int i = 0; i < kJPEGProgressiveComponents; ++i)
                        g->progressiveComponentIDs[i] = i < nf ? ids[i] : 0;
                    g->frameColourSpace = ColourSpaceOf(nf, ids, marks);
                }
                // Success here means something different from success at a scan: the position is
                // just after the frame header and no scan was read. Callers tell the two apart by
                // progressiveFrame. The colour space rests on the markers seen so far.
                return kErrNone;
            }
            r->progressiveFrame = 0;
            if (fullMode) g->progressive = 0;
        } else if (c == 0xDB || c == 0xC4) {
            if (PrepareSegment(r, proc) != kErrNone) return kParseFailed;
            JPEGByteSource s = SourceAt(r);
            // Quantisation tables follow fullMode and Huffman tables follow tableMode. An error
            // such as kErrCodecCantQueue is returned as it is, so that the caller can tell it from
            // bad data.
            const VYStatus err = c == 0xDB ? read_QT(g, &s, fullMode) : read_HT(g, &s, tableMode);
            Resume(r, s);
            if (err != kErrNone) return err;
            (c == 0xDB ? sawQT : sawHT) = true;
        } else if ((c >= 0xD0 && c <= 0xD9) || c == 0x01) {
            // no payload
        } else if (c == 0xDD) {
            popbytes(r, 2);
            const UInt32 interval = popbytes(r, 2);
            if (PastEnd(r)) return kParseFailed;
            r->restartInterval = static_cast<UInt16>(interval);
            // The countdown starts one above the interval: an interval of 4 sets it to 5, and 0
            // sets it to 1.
            r->restartCountdown = static_cast<SInt32>(interval) + 1;
        } else if (c == 0xDC) {
            // The line count of a DNL segment is read and dropped, so the height stays the one
            // from the frame header.
            popbytes(r, 4);
            if (PastEnd(r)) return kParseFailed;
        } else if (c >= 0xF0 && c <= 0xFD) {
            const UInt32 length = popbytes(r, 2);
            if (PastEnd(r) || length < 2 || !SkipSegment(r, length - 2, proc)) return kParseFailed;
        } else if ((c >= 0xE0 && c <= 0xEF) || c == 0xFE) {
            const UInt32 length = popbytes(r, 2);
            if (PastEnd(r) || length < 2) return kParseFailed;
            SInt64 remaining = static_cast<SInt64>(length) - 2;
            // Peeks at the payload without moving the reader. The smaller of the declared length
            // and the bytes present is passed, so a truncated segment is not read past its end.
            NoteColourMarker(c, r->position, std::min<SInt64>(remaining, Available(r)), &marks);
            if (c == 0xE1 && remaining > 39) {
                const UInt8* payload = r->position;
                popbytes(r, 4);
                const UInt32 tag = popbytes(r, 4);
                if (PastEnd(r)) return kParseFailed;
                // Format A: the payload is the field header (taken only when all of it is there).
                if (tag == FourCC("mjpg") && r->end - payload >= kMJPGHeaderSize) r->fieldHeader = payload;
                // Eight payload bytes have been consumed, four before the tag and the tag itself,
                // so a segment of length 42 has 40 - 8 = 32 left to skip.
                remaining -= 8;
            } else if (c == 0xE0 && FieldHeaderStore(g, r) != nullptr) {
                if (remaining > 13) {
                    const UInt8* payload = r->position;
                    const UInt32 tag = popbytes(r, 4);
                    if (PastEnd(r)) return kParseFailed;
                    if ((tag == FourCC("AVI1") || tag == FourCC("AVI2")) && r->end - payload >= 10) {
                        UInt8* fh = FieldHeaderStore(g, r);
                        // The size lies at payload bytes 6 to 9, hence the test for ten bytes. It
                        // fills the field size, the padded size and the offset to the next field
                        // alike.
                        const UInt32 fieldSize = LoadBE32(payload + 6);
                        SetMJPGHeaderWord(fh, kMJPGFieldSize, fieldSize);
                        SetMJPGHeaderWord(fh, kMJPGPaddedFieldSize, fieldSize);
                        SetMJPGHeaderWord(fh, kMJPGOffsetToNextField, fieldSize);
                        SetMJPGHeaderWord(fh, kMJPGQuantTableOffset, 0);
                        SetMJPGHeaderWord(fh, kMJPGHuffmanTableOffset, 0);
                        r->fieldHeader = fh;
                    }
                    remaining -= 4;
                } else if (remaining >= 8 && g->fieldCount == 2) {
                    // In a two-field image an APP0 payload of 8 to 13 bytes, too short for the AVI
                    // form read above, ends the parse; shorter ones are skipped.
                    return kParseFailed;
                }
            }
            if (!SkipSegment(r, remaining, proc)) return kErrCodecBadData;
        } else {
            return kParseFailed;  // other frame types, arithmetic coding, DAC, reserved codes
        }
    }

    // Start of scan. Motion-JPEG frames may leave their tables to the description.
    if (g->codecSubtype != FourCC("jpeg")) {
        // The description's tables stand in only when the frame had no segment of that kind; a
        // frame's own segment, even one with a single table, keeps them out.
        if (!sawQT && g->quantTableExtension != nullptr) {
            JPEGByteSource s = SourceOfHandle(g->quantTableExtension);
            if (read_QT(g, &s, fullMode) != kErrNone) return kParseFailed;
        }
        if (!sawHT && g->huffmanTableExtension != nullptr) {
            JPEGByteSource s = SourceOfHandle(g->huffmanTableExtension);
            const VYStatus err = read_HT(g, &s, tableMode);
            // Passed on unchanged, unlike the quantisation failure above, because the table modes
            // and a full memory have codes that the caller must be able to see.
            if (err != kErrNone) return err;
        }
    }
    if (PrepareSegment(r, proc) != kErrNone) return kParseFailed;
    JPEGByteSource s = SourceAt(r);
    const VYStatus err = read_SOS(g, &s, ids, nf, fullMode);
    Resume(r, s);
    if (err != kErrNone) return err;
    if (fullMode) g->frameColourSpace = ColourSpaceOf(nf, ids, marks);
    if (g->codecSubtype == FourCC("mjpa") && r->fieldHeader != nullptr) {
        // For 'mjpa' the field header, not the end of the scan header, says where the coded data
        // starts. The offset counts from the start of the buffer and is checked before the reader
        // is moved there.
        if (!JPEGFieldOffsetInside(r->fieldHeader, kMJPGStartOfDataOffset, r->end - r->start))
            return kParseFailed;
        r->position = r->start + MJPGHeaderWord(r->fieldHeader, kMJPGStartOfDataOffset);
    }
    return kErrNone;
}

// Finds the segments through the offsets of the field header that opens the data, with no marker
// search. Huffman tables come first, from the field, else the description, else the defaults,
// because read_SOS needs them built in full mode. On success the reader stands at the
// start-of-data offset.
VYStatus marker_simulate(JPEGDGlobals* g, JPEGBitReader* r, UInt16* width, UInt16* height, int tableMode,
                      int fullMode) {
    const UInt8* field = r->start;
    const SInt64 available = r->end - r->start;
    r->restartInterval = 0;
    if (available < kMJPGHeaderSize) return kParseFailed;
    r->position = field + kMJPGHeaderSize;
    if (MJPGHeaderWord(field, kMJPGTag) != FourCC("mjpg")) return kParseFailed;
    r->fieldHeader = field;
    // Makes no check of its own, so JPEGFieldOffsetInside has to approve the word first. The
    // source runs to the end of the data, which bounds whatever the segment reader then takes.
    auto at = [&](int word) { return JPEGByteSource{field + MJPGHeaderWord(field, word), r->end, false}; };

    VYStatus err;
    if (MJPGHeaderWord(field, kMJPGHuffmanTableOffset) != 0) {
        if (!JPEGFieldOffsetInside(field, kMJPGHuffmanTableOffset, available)) return kParseFailed;
        JPEGByteSource s = at(kMJPGHuffmanTableOffset);
        err = read_HT(g, &s, tableMode);
    } else if (g->huffmanTableExtension != nullptr) {
        JPEGByteSource s = SourceOfHandle(g->huffmanTableExtension);
        err = read_HT(g, &s, tableMode);
    } else if (tableMode != kJPEGTablesFree) {
        // The default tables must already be the instance's: building them would change
        // tables a queued frame may still be decoding with.
        err = DefaultTablesInPlace(g)               ? kErrNone
              : tableMode == kJPEGTablesQueuedFrame ? kErrCodecCantQueue
                                                    : kErrCodecBadData;
    } else {
        err = simulate_read_HT(g);
    }
    if (err != kErrNone) return err;

    if (MJPGHeaderWord(field, kMJPGQuantTableOffset) != 0) {
        if (!JPEGFieldOffsetInside(field, kMJPGQuantTableOffset, available)) return kParseFailed;
        JPEGByteSource s = at(kMJPGQuantTableOffset);
        if (read_QT(g, &s, fullMode) != kErrNone) return kParseFailed;
    } else if (g->quantTableExtension != nullptr) {
        JPEGByteSource s = SourceOfHandle(g->quantTableExtension);
        if (read_QT(g, &s, fullMode) != kErrNone) return kParseFailed;
    } else {
        // Quantisation tables have no default set here, unlike the Huffman tables: with neither an
        // offset nor an extension the field cannot be decoded.
        return kParseFailed;
    }

    if (!JPEGFieldOffsetInside(field, kMJPGFrameHeaderOffset, available) ||
        !JPEGFieldOffsetInside(field, kMJPGScanHeaderOffset, available))
        return kParseFailed;
    UInt8 ids[kJPEGMaxComponents] = {};
    int nf = 0;
    JPEGByteSource frame = at(kMJPGFrameHeaderOffset);
    err = read_SOF(g, &frame, width, height, ids, &nf, fullMode);
    if (err != kErrNone) return err;
    r->progressiveFrame = 0;
    if (fullMode) g->progressive = 0;
    JPEGByteSource scan = at(kMJPGScanHeaderOffset);
    err = read_SOS(g, &scan, ids, nf, fullMode);
    if (err != kErrNone) return err;
    if (!JPEGFieldOffsetInside(field, kMJPGStartOfDataOffset, available)) return kParseFailed;
    r->position = field + MJPGHeaderWord(field, kMJPGStartOfDataOffset);
    return kErrNone;
}

// Handles data that carries no headers: the size comes from the instance and both kinds of table
// from the description, so both extensions are required. The reader's position is left alone, and
// a field header is synthesised with its sizes marked as not given.
VYStatus marker_simulate_avr(JPEGDGlobals* g, JPEGBitReader* r, UInt16* width, UInt16* height, int tableMode,
                          int fullMode) {
    r->restartInterval = 0;
    *width = g->frameWidth;
    *height = g->frameHeight;
    if (g->huffmanTableExtension == nullptr || g->quantTableExtension == nullptr ||
        FieldHeaderStore(g, r) == nullptr)
        return kParseFailed;
    JPEGByteSource ht = SourceOfHandle(g->huffmanTableExtension);
    const VYStatus err = read_HT(g, &ht, tableMode);
    if (err != kErrNone) return err;
    JPEGByteSource qt = SourceOfHandle(g->quantTableExtension);
    if (read_QT(g, &qt, fullMode) != kErrNone) return kParseFailed;

    UInt8* fh = FieldHeaderStore(g, r);
    SetMJPGHeaderWord(fh, kMJPGTag, FourCC("mjpg"));
    SetMJPGHeaderWord(fh, kMJPGFieldSize, kJPEGSizeNotGiven);
    SetMJPGHeaderWord(fh, kMJPGPaddedFieldSize, kJPEGSizeNotGiven);
    SetMJPGHeaderWord(fh, kMJPGOffsetToNextField, 0);
    r->fieldHeader = fh;
    r->progressiveFrame = 0;
    if (!fullMode) return kErrNone;
    // The fixed layout: Y sampled 2x1 with tables 0, Cb and Cr 1x1 with tables 1.
    for (int i = 0; i < 3; ++i) {
        // Y gets two blocks and Cb and Cr one each, so an MCU has four. Tables 0 and 1 must exist
        // for DC and AC, or the null test below fails the parse.
        const int t = i == 0 ? 0 : 1;
        g->sampling[i] = i == 0 ? 0x21 : 0x11;
        g->blocksPerMCU[i] = i == 0 ? 2 : 1;
        g->quantTableOfComponent[i] = &g->quantTables[t];
        g->dcTableOfScanComponent[i] = &g->dcDecodeTables[t];
        g->acTableOfScanComponent[i] = &g->acDecodeTables[t];
        if (g->dcDecodeTables[t].firstLevel == nullptr || g->acDecodeTables[t].firstLevel == nullptr)
            return kParseFailed;
    }
    g->componentCount = 3;
    g->mcuShape = 0x21;
    g->progressive = 0;
    return kErrNone;
}

VYStatus jpegpredecompress(JPEGDGlobals* g, JPEGBitReader* r, SInt32 accuracy, UInt16* width, UInt16* height,
                        Ptr* data, SInt32 bufferSize, const ICMDataProcRecord* dataProc, int tableMode,
                        int fullMode) {
    // A zero or negative size gives an empty buffer rather than a huge unsigned one.
    setupreadbuffer(r, reinterpret_cast<const UInt8*>(*data),
                    bufferSize > 0 ? static_cast<UInt32>(bufferSize) : 0);
    if (fullMode) {
        g->accuracy = accuracy < 0 ? 0 : accuracy > 1024 ? 1024 : accuracy;
        // Only marker_detect works out a colour space; clearing it here keeps the value of an
        // earlier frame from lasting into one parsed by the other two.
        g->frameColourSpace = 0;
    }
    r->progressiveFrame = 0;
    // The first bytes are loaded before any parsing, and the caller's data pointer is replaced by
    // the one the loading gives back.
    if (HasDataProc(dataProc)) {
        Ptr slot;
        if (SuckBits(r, kJPEGDataAhead, &slot, dataProc) != kErrNone) return kErrCodecAborted;
        *data = slot;
    }
    // Cleared so that a header from an earlier frame is not taken for this one's; the parsers set
    // it again when they find or build one.
    r->fieldHeader = nullptr;
    VYStatus err;
    if (g->codecSubtype == FourCC("mjpb")) {
        err = marker_simulate(g, r, width, height, tableMode, fullMode);
    } else if (g->codecSubtype == FourCC("avr ")) {
        err = marker_simulate_avr(g, r, width, height, tableMode, fullMode);
    } else {
        err = marker_detect(g, r, width, height, tableMode, fullMode, dataProc);
    }
    // These results tell the caller something it can act on and pass unchanged. Everything else,
    // such as kParseFailed or the colour-space error for 12-bit data, becomes kErrCodecBadData.
    if (err == kErrNone || err == kErrMemFull || err == kErrCodecCantQueue ||
        err == kErrCodecUnsupportedSampling)
        return err;
    return kErrCodecBadData;
}
