// Reading 'stbl' into the in-memory sample table.
//
// Each child is read whole (zero-copy when the source is in memory), its counts are checked
// against its payload by division before any table is allocated, and the big-endian entries
// are converted into the record's native 1-based tables. A child that appears twice replaces
// what the first one left, so nothing leaks.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "host/atoms/metadata.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/object_refs.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "media/stmedia/st_atoms.h"
#include "media/stmedia/st_lookup.h"

namespace {

// Turns an 'stbl' atom into the native 1-based tables of an STSampleTable, then checks and
// completes them as a whole. STGetSampleTableAtom hands the atom list reader one callback for each
// child type it knows; the callbacks share a ReadContext and store what they convert in the
// record. Children may come in any order, so whatever depends on several of them waits until the
// walk is over: the required tables, the description numbers, the sample-to-chunk sentinel and the
// merging of composition offsets into the time runs. An error ends the read and leaves the record
// partly filled.
constexpr uint32_t kMaxVersionFlags = 0x00FFFFFF;  // version 0: the top byte clear

// Shared by the callbacks of one STGetSampleTableAtom call. It lives on that function's stack and
// reaches the callbacks as their refCon, so it must not be used after the call. format decides the
// layout of 'stsc' entries.
struct ReadContext {
    Handle table;
    const STDescriptionValidator* validator;
    int16_t format;
    bool descriptionsRead = false;  // a second 'stsd' in one 'stbl' is refused
};

// A child the reader refuses, with the table entry at fault (0 for none) and what the status
// means there, recorded for the messages that say where.
VYStatus Refuse(VYStatus err, OSType atom, uint32_t entry, const char* meaning, ...)
    __attribute__((format(printf, 4, 5)));
// vsnprintf cuts the text at 159 characters and terminates it. err is returned unchanged, so a
// check can record the place and leave in a single return statement.
VYStatus Refuse(VYStatus err, OSType atom, uint32_t entry, const char* meaning, ...) {
    char text[160];
    va_list args;
    va_start(args, meaning);
    std::vsnprintf(text, sizeof text, meaning, args);
    va_end(args);
    VYNoteMovieErrorPlace(atom, entry, "%s", text);
    return err;
}
constexpr VYStatus kMalformed = kErrBadPublicMovieAtom;

STSampleTable* Rec(const ReadContext* c) {
    return STRecord(c->table);
}

// One child's payload, read at the reader's position; the position then moves past it.
struct Child {
    AtomHeader h;
    // Points straight into an in-memory source, or else into buf below. In the second case a
    // copied Child would still point into the first one's buffer, so a Child is filled in place
    // and passed by reference.
    const uint8_t* p = nullptr;
    size_t n = 0;
    std::vector<uint8_t> buf;
};

// The position is moved only once the payload is at hand, so a failed read leaves it on the
// child's header.
VYStatus ReadChild(AtomReader* r, Child* c) {
    if (VYStatus err = PeekAtomHeader(r, &c->h)) return err;
    const uint64_t n = c->h.PayloadSize();
    // The size comes from the file. Keeping it to half the range of size_t makes the casts below
    // exact.
    if (n > std::numeric_limits<size_t>::max() / 2) return kErrBadPublicMovieAtom;
    if (const uint8_t* data = r->Data()) {
        c->p = data + c->h.PayloadOffset();
    } else {
        try {
            c->buf.resize(static_cast<size_t>(n));
        } catch (const std::bad_alloc&) {
            return kErrMemFull;
        }
        // An empty payload is not read, and buf.data() may then be null. That is why the callbacks
        // test n before they load anything through p.
        if (n)
            if (VYStatus err = r->source->ReadAt(c->h.PayloadOffset(), c->buf.data(), static_cast<size_t>(n)))
                return err;
        c->p = c->buf.data();
    }
    c->n = static_cast<size_t>(n);
    r->position = c->h.End();
    return kErrNone;
}

// The version/flags word and the entry count of a full atom holding a table; the entries of
// entrySize bytes must fit in the payload. Versions above maxVersion are refused.
VYStatus TableHeader(const Child& c, size_t entrySize, uint32_t* versionFlags, uint32_t* count,
                  uint32_t maxVersion = 0) {
    const OSType type = c.h.type;
    // Covers the two words loaded next, and keeps c.n - 8 further down from wrapping.
    if (c.n < 8) return Refuse(kMalformed, type, 0, "too short to hold an entry count");
    const uint32_t vf = LoadBE32(c.p);
    const uint32_t n = LoadBE32(c.p + 4);
    // The version is the top byte: 0x01000000 is version 1, which passes only where the caller
    // raised maxVersion. The low 24 bits are flags, handed on without a check.
    if ((vf >> 24) > maxVersion)
        return Refuse(kMalformed, type, 0, "version %u is not one this reader knows", vf >> 24);
    if (n > kSTMaxAtomEntries)
        return Refuse(kMalformed, type, 0, "%u entries, more than a table may hold (%u)", n,
                      kSTMaxAtomEntries);
    // With 8-byte entries, a 24-byte payload has 16 bytes after its head: a count of 2 fits and 3
    // is refused.
    if (!AtomTableFits(n, entrySize, c.n - 8))
        return Refuse(kMalformed, type, 0, "%u entries do not fit in its %zu bytes", n, c.n);
    *versionFlags = vf;
    *count = n;
    return kErrNone;
}

// A cleared 1-based table of count elements (element 0 included), replacing *h.
VYStatus NewTable(Handle* h, size_t count, size_t elementSize) {
    // The old table goes first and *h stays null until the new one exists, so a failed allocation
    // leaves no pointer to freed memory. Callers that keep a count set it to 0 beforehand, or it
    // would describe a table that is gone.
    DisposeHandle(*h);
    *h = nullptr;
    // Element 0 is allocated but holds no entry, so that number i sits at index i. A table of 3
    // numbers of 4 bytes takes 16 bytes.
    Handle fresh = NewHandleClear(static_cast<Size>((count + 1) * elementSize));
    if (!fresh) return MemErrorOr(kErrMemFull);
    *h = fresh;
    return kErrNone;
}

// A table of big-endian 32-bit numbers into a native 1-based table.
VYStatus ReadU32Table(const uint8_t* src, uint32_t count, Handle* h) {
    // Nothing here checks src. The callers have already shown that the payload holds count
    // numbers, through TableHeader or a test of their own.
    if (VYStatus err = NewTable(h, count, sizeof(uint32_t))) return err;
    uint32_t* dst = STTable<uint32_t>(*h);
    for (uint32_t i = 0; i < count; ++i)
        dst[i + 1] = LoadBE32(src + 4 * static_cast<size_t>(i));
    return kErrNone;
}

// Splits the payload into one handle per description. Each keeps the file's big-endian bytes,
// apart from the reserved ones cleared below. The entry count sizes the slot table, and each
// description's leading size word says where the next one starts.
VYStatus ReadDescriptions(AtomReader* r, RefConType refCon) {
    auto* c = reinterpret_cast<ReadContext*>(refCon);
    Child a;
    if (VYStatus err = ReadChild(r, &a)) return err;
    // Two description tables would be two tracks' worth in one: the file does not hold together.
    if (c->descriptionsRead) return Refuse(kMalformed, a.h.type, 0, "a second 'stsd' in one 'stbl'");
    c->descriptionsRead = true;
    uint32_t vf = 0, count = 0;
    // Every description starts with its 4-byte size, which bounds the slot table.
    if (VYStatus err = TableHeader(a, 4, &vf, &count)) return err;
    STSampleTable* t = Rec(c);
    {
        // The slots own their descriptions, so these are disposed one by one before the slot table
        // itself is replaced or dropped.
        STEntries<Handle> old(t->stsd, t->stsdCount);
        for (int32_t i = 1; i <= old.count; ++i)
            DisposeHandle(old[i]);
        t->stsdCount = 0;
    }
    t->stsdVersionFlags = vf;
    if (count == 0) {
        DisposeHandle(t->stsd);
        t->stsd = nullptr;
        return kErrNone;
    }
    if (VYStatus err = NewTable(&t->stsd, count, sizeof(Handle))) return err;
    size_t at = 8;
    for (uint32_t i = 1; i <= count; ++i) {
        // at never passes a.n, because each accepted size was at most what was left, so the
        // subtraction cannot wrap.
        if (a.n - at < 4) return Refuse(kMalformed, a.h.type, i, "the description runs past the atom");
        const uint32_t size = LoadBE32(a.p + at);
        if (size < 4 || size > a.n - at)
            return Refuse(kMalformed, a.h.type, i, "a description of %u bytes, with %zu left in the atom",
                          size, a.n - at);
        // A caller's validator replaces the built-in check instead of adding to it. The bytes are
        // still in file order, hence the final true.
        VYStatus check = c->validator && c->validator->proc
                          ? c->validator->proc(c->validator->refCon, a.p + at, size, true)
                          : STSampleDescriptionValidate(a.p + at, size, true);
        // This status from a validator is taken as no objection, not as a bad description.
        if (check == kErrBadComponentSelector) check = kErrNone;
        if (check) return Refuse(kMalformed, a.h.type, i, "not a valid sample description (%d)", check);
        Handle d = nullptr;
        if (VYStatus err = PtrToHand(a.p + at, &d, static_cast<Size>(size))) return err;
        // Bytes 8-13 are reserved in files; the running system keeps private values there.
        if (size >= 12) StoreBE32(*d + 8, 0);
        // The sizes are tested because only the built-in check guarantees 16 bytes; a caller's
        // validator may accept a shorter description.
        if (size >= 14) StoreBE16(*d + 12, 0);
        t = Rec(c);
        STTable<Handle>(t->stsd)[i] = d;
        // The count grows with each stored handle, so when a later description is refused it
        // covers just the slots already filled.
        t->stsdCount = static_cast<int32_t>(i);
        at += size;
    }
    return kErrNone;
}

// Gives each run the decode time and number of its first sample by adding up the runs before it.
// Entries of 3 samples lasting 10 and 2 lasting 20 become runs at time 0, sample 1 and at time 30,
// sample 4; the total of 70 is the decode duration. Both 'stts' and 'stgs' come here, and
// whichever is read last replaces the other.
VYStatus ReadTimeToSample(AtomReader* r, RefConType refCon) {
    auto* c = reinterpret_cast<ReadContext*>(refCon);
    Child a;
    if (VYStatus err = ReadChild(r, &a)) return err;
    uint32_t vf = 0, count = 0;
    if (VYStatus err = TableHeader(a, 8, &vf, &count)) return err;
    STSampleTable* t = Rec(c);
    t->sttsVersionFlags = vf;
    t->sttsCount = 0;
    DisposeHandle(t->stts);
    t->stts = nullptr;
    int64_t time = 0;
    uint64_t first = 1;
    if (count) {
        if (VYStatus err = NewTable(&t->stts, count, sizeof(STTimeToSampleRun))) return err;
        t = Rec(c);
        STTimeToSampleRun* runs = STTable<STTimeToSampleRun>(t->stts);
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* e = a.p + 8 + 8 * static_cast<size_t>(i);
            const uint32_t n = LoadBE32(e);
            const int32_t d = LoadBES32(e + 4);
            // A duration of zero or less counts as 1, so decode time rises with each sample.
            const int64_t duration = d < 1 ? 1 : d;
            // Sample numbers are 32-bit in every query.
            if (first + n > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) + 1)
                return Refuse(kMalformed, a.h.type, i + 1, "the sample counts pass 2^31 - 1 samples");
            // After N samples first is N + 1, so the limit tested above lets N reach 2^31 - 1 and
            // the cast is exact. The last field is the display offset, 0 until
            // MergeCompositionOffsets builds runs that carry one.
            runs[i + 1] = {time, static_cast<uint32_t>(first), n, duration, 0};
            time += static_cast<int64_t>(n) * duration;  // at most 2^31 * 2^31: no overflow
            first += n;
        }
        // Set only after all runs are filled, so a refused table is left with a count of 0.
        t->sttsCount = static_cast<int32_t>(count);
    }
    t->decodeDuration = time;
    if (!t->displayBoundsKnown) {  // composition bounds read first stay
        // Without offsets, samples are displayed at their decode times, so the display span equals
        // the decode span. MergeCompositionOffsets may replace both values later.
        t->displayStart = 0;
        t->displayEnd = time;
    }
    return kErrNone;
}

// A table of sample numbers into a native 1-based table: the shape of the sync and
// partial-sync tables. An empty table is dropped unless it means something of its own.
template <auto VersionFlags, auto Table, auto Count, bool KeepWhenEmpty>
VYStatus ReadSampleNumbers(AtomReader* r, RefConType refCon) {
    auto* c = reinterpret_cast<ReadContext*>(refCon);
    Child a;
    if (VYStatus err = ReadChild(r, &a)) return err;
    uint32_t vf = 0, count = 0;
    if (VYStatus err = TableHeader(a, 4, &vf, &count)) return err;
    STSampleTable* t = Rec(c);
    t->*VersionFlags = vf;
    t->*Count = 0;
    // With KeepWhenEmpty a count of 0 goes on to ReadU32Table, which makes a table of element 0
    // alone. The handle is then set although the count is 0, which tells an empty table from an
    // absent one.
    if (!count && !KeepWhenEmpty) {
        DisposeHandle(t->*Table);
        t->*Table = nullptr;
        return kErrNone;
    }
    if (VYStatus err = ReadU32Table(a.p + 8, count, &(t->*Table))) return err;
    Rec(c)->*Count = static_cast<int32_t>(count);
    return kErrNone;
}

VYStatus ReadSyncSamples(AtomReader* r, RefConType refCon) {
    // Kept even when empty: an empty table means no sample is a sync sample.
    if (VYStatus err = ReadSampleNumbers<&STSampleTable::stssVersionFlags, &STSampleTable::stss,
                                      &STSampleTable::stssCount, true>(r, refCon))
        return err;
    // Reached only after a successful read. An 'stbl' without 'stss' leaves the sync state as it
    // was.
    Rec(reinterpret_cast<ReadContext*>(refCon))->syncState = kSTSyncStateAuthoritative;
    return kErrNone;
}

VYStatus ReadPartialSyncSamples(AtomReader* r, RefConType refCon) {
    return ReadSampleNumbers<&STSampleTable::stpsVersionFlags, &STSampleTable::stps,
                             &STSampleTable::stpsCount, false>(r, refCon);
}

// Fills the chunk runs and gives each the number of its first sample. Only what the entries
// themselves show is checked here, since the chunk offsets may not have been read yet.
// CompleteSampleToChunk later checks the upper bound and adds the sentinel.
VYStatus ReadSampleToChunk(AtomReader* r, RefConType refCon) {
    auto* c = reinterpret_cast<ReadContext*>(refCon);
    Child a;
    if (VYStatus err = ReadChild(r, &a)) return err;
    const size_t entrySize = SampleToChunkEntrySize(c->format);
    uint32_t vf = 0, count = 0;
    if (VYStatus err = TableHeader(a, entrySize, &vf, &count)) return err;
    STSampleTable* t = Rec(c);
    t->stscVersionFlags = vf;
    t->stscCount = 0;
    DisposeHandle(t->stsc);
    t->stsc = nullptr;
    if (!count) return kErrNone;
    // One more entry for the sentinel that follows the last.
    if (VYStatus err = NewTable(&t->stsc, size_t{count} + 1, sizeof(STSampleToChunkEntry))) return err;
    t = Rec(c);
    STSampleToChunkEntry* e = STTable<STSampleToChunkEntry>(t->stsc);
    for (uint32_t i = 1; i <= count; ++i) {
        SampleToChunkFields f;
        DecodeSampleToChunkEntry(a.p + 8 + entrySize * (i - 1), c->format, &f);
        // The values are compared as signed, so one with the top bit set is refused along with 0.
        if (static_cast<int32_t>(f.firstChunk) < 1 || static_cast<int32_t>(f.samplesPerChunk) < 1 ||
            static_cast<int32_t>(f.sampleDescriptionIndex) < 1)
            return Refuse(kMalformed, a.h.type, i,
                          "first chunk %d, samples per chunk %d, description %d: each must be at least 1",
                          static_cast<int32_t>(f.firstChunk), static_cast<int32_t>(f.samplesPerChunk),
                          static_cast<int32_t>(f.sampleDescriptionIndex));
        // The internal form keeps the firstSample that was decoded; for the others it is worked
        // out from the entry before.
        if (c->format != kAtomInternalForm) {
            if (i == 1) {
                f.firstSample = 1;
            } else {
                // First chunks must not go back, or the first sample numbers would wrap.
                const STSampleToChunkEntry& p = e[i - 1];
                if (f.firstChunk < p.firstChunk)
                    return Refuse(kMalformed, a.h.type, i,
                                  "first chunk %u comes before the previous entry's %u", f.firstChunk,
                                  p.firstChunk);
                // An entry at chunk 1, sample 1 with 10 samples per chunk, followed by one at
                // chunk 4, gives 3 * 10 + 1 = 31. The sum is 64-bit, so the test below sees the
                // true value. Two entries with the same first chunk are allowed and get the same
                // first sample.
                const uint64_t s = uint64_t{f.firstChunk - p.firstChunk} * p.samplesPerChunk + p.firstSample;
                if (s > std::numeric_limits<uint32_t>::max())
                    return Refuse(kMalformed, a.h.type, i, "its first sample passes 2^32");
                f.firstSample = static_cast<uint32_t>(s);
            }
        }
        e[i] = {f.firstSample, f.firstChunk, f.samplesPerChunk, f.sampleDescriptionIndex};
    }
    t->stscCount = static_cast<int32_t>(count);
    return kErrNone;
}

// Samples either share one constant size or have a size each in a table. With a constant size stsz
// stays null, and only sampleCount tells how many samples there are.
VYStatus ReadSampleSizes(AtomReader* r, RefConType refCon) {
    auto* c = reinterpret_cast<ReadContext*>(refCon);
    Child a;
    if (VYStatus err = ReadChild(r, &a)) return err;
    if (a.n < 12) return Refuse(kMalformed, a.h.type, 0, "too short to hold a sample count");
    const uint32_t vf = LoadBE32(a.p), constant = LoadBE32(a.p + 4), count = LoadBE32(a.p + 8);
    if (vf > kMaxVersionFlags)
        return Refuse(kMalformed, a.h.type, 0, "version %u is not one this reader knows", vf >> 24);
    // Sample numbers are signed 32-bit in the record, also for constant-size samples.
    if (count > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
        return Refuse(kMalformed, a.h.type, 0, "%u samples, more than 2^31 - 1", count);
    // The 12 bytes are the version word, the constant and the count. A constant size needs no
    // entries, so the payload does not limit the count in that case.
    if (constant == 0 && (count > kSTMaxAtomEntries || !AtomTableFits(count, 4, a.n - 12)))
        return Refuse(kMalformed, a.h.type, 0, "%u sample sizes do not fit in its %zu bytes", count, a.n);
    STSampleTable* t = Rec(c);
    t->stszVersionFlags = vf;
    t->constantSampleSize = constant;
    t->sampleCount = 0;
    DisposeHandle(t->stsz);
    t->stsz = nullptr;
    // sizeSums goes together with the sizes, so a second 'stsz' does not leave the first one's
    // sums beside its own table.
    DisposeHandle(t->sizeSums);
    t->sizeSums = nullptr;
    t->sizeSumsCount = 0;
    if (constant == 0 && count)
        if (VYStatus err = ReadU32Table(a.p + 12, count, &t->stsz)) return err;
    // Set last, so that if the table cannot be made the record claims no samples.
    Rec(c)->sampleCount = static_cast<int32_t>(count);
    return kErrNone;
}

VYStatus ReadChunkOffsets(AtomReader* r, RefConType refCon) {
    auto* c = reinterpret_cast<ReadContext*>(refCon);
    STSampleTable* t = Rec(c);
    if (t->co64) return kErrNone;  // the 64-bit table wins, whichever came first
    Child a;
    if (VYStatus err = ReadChild(r, &a)) return err;
    uint32_t vf = 0, count = 0;
    if (VYStatus err = TableHeader(a, 4, &vf, &count)) return err;
    t->stcoVersionFlags = vf;
    t->chunkCount = 0;
    DisposeHandle(t->stco);
    t->stco = nullptr;
    if (!count) return kErrNone;
    if (VYStatus err = ReadU32Table(a.p + 8, count, &t->stco)) return err;
    Rec(c)->chunkCount = static_cast<int32_t>(count);
    return kErrNone;
}

// Drops stco as well, while ReadChunkOffsets gives way to a co64 that is set. So at most one of
// the two tables exists, and chunkCount describes that one.
VYStatus ReadChunkOffsets64(AtomReader* r, RefConType refCon) {
    auto* c = reinterpret_cast<ReadContext*>(refCon);
    Child a;
    if (VYStatus err = ReadChild(r, &a)) return err;
    uint32_t vf = 0, count = 0;
    if (VYStatus err = TableHeader(a, 8, &vf, &count)) return err;
    STSampleTable* t = Rec(c);
    DisposeHandle(t->stco);
    t->stco = nullptr;
    DisposeHandle(t->co64);
    t->co64 = nullptr;
    t->stcoVersionFlags = vf;
    t->chunkCount = 0;
    if (!count) return kErrNone;
    if (VYStatus err = NewTable(&t->co64, count, sizeof(uint64_t))) return err;
    t = Rec(c);
    uint64_t* dst = STTable<uint64_t>(t->co64);
    for (uint32_t i = 0; i < count; ++i)
        dst[i + 1] = LoadBE64(a.p + 8 + 8 * static_cast<size_t>(i));
    t->chunkCount = static_cast<int32_t>(count);
    return kErrNone;
}

// A table of 8-byte entries (two 32-bit words) into a native 1-based table, dropped when
// empty: the shape of the shadow-sync and composition-offset tables.
template <typename Entry, Entry (*Decode)(const uint8_t*), auto VersionFlags, auto Table, auto Count,
          uint32_t MaxVersion = 0>
VYStatus ReadPairTable(AtomReader* r, RefConType refCon) {
    // The template arguments name the record's fields and the function that decodes one entry. The
    // payload is checked against the 8 bytes an entry takes in the file, while the new table is
    // sized by the native Entry, so the two sizes may differ.
    auto* c = reinterpret_cast<ReadContext*>(refCon);
    Child a;
    if (VYStatus err = ReadChild(r, &a)) return err;
    uint32_t vf = 0, count = 0;
    if (VYStatus err = TableHeader(a, 8, &vf, &count, MaxVersion)) return err;
    STSampleTable* t = Rec(c);
    t->*VersionFlags = vf;
    t->*Count = 0;
    DisposeHandle(t->*Table);
    t->*Table = nullptr;
    if (!count) return kErrNone;
    if (VYStatus err = NewTable(&(t->*Table), count, sizeof(Entry))) return err;
    t = Rec(c);
    Entry* dst = STTable<Entry>(t->*Table);
    for (uint32_t i = 0; i < count; ++i)
        dst[i + 1] = Decode(a.p + 8 + 8 * static_cast<size_t>(i));
    t->*Count = static_cast<int32_t>(count);
    return kErrNone;
}

STShadowSyncEntry DecodeShadowSync(const uint8_t* e) {
    return {LoadBE32(e), LoadBE32(e + 4)};
}
// The second word is loaded as signed: 0xFFFFFFF6 is an offset of -10.
STCompositionOffsetEntry DecodeCompositionOffset(const uint8_t* e) {
    return {LoadBE32(e), LoadBES32(e + 4)};
}

VYStatus ReadShadowSyncs(AtomReader* r, RefConType refCon) {
    return ReadPairTable<STShadowSyncEntry, DecodeShadowSync, &STSampleTable::stshVersionFlags,
                         &STSampleTable::stsh, &STSampleTable::stshCount>(r, refCon);
}

// Version 1 says the offsets are signed, as muxers write them when edit lists are off (negative
// offsets instead of an edit that skips the decoder's delay). Version 0 offsets are read as
// signed too, as they always were.
VYStatus ReadCompositionOffsets(AtomReader* r, RefConType refCon) {
    return ReadPairTable<STCompositionOffsetEntry, DecodeCompositionOffset, &STSampleTable::cttsVersionFlags,
                         &STSampleTable::ctts, &STSampleTable::cttsCount, 1>(r, refCon);
}

// Only the table is kept. The version word and the entry count are checked here but not stored in
// the record.
VYStatus ReadSampleIDs(AtomReader* r, RefConType refCon) {
    auto* c = reinterpret_cast<ReadContext*>(refCon);
    Child a;
    if (VYStatus err = ReadChild(r, &a)) return err;
    uint32_t vf = 0, count = 0;
    if (VYStatus err = TableHeader(a, 4, &vf, &count)) return err;
    STSampleTable* t = Rec(c);
    DisposeHandle(t->stid);
    t->stid = nullptr;
    if (!count) return kErrNone;
    return ReadU32Table(a.p + 8, count, &t->stid);
}

// There is no count word: what follows the version word is one byte per sample, so a payload of 29
// bytes describes 25 samples.
VYStatus ReadSampleDependencies(AtomReader* r, RefConType refCon) {
    auto* c = reinterpret_cast<ReadContext*>(refCon);
    Child a;
    if (VYStatus err = ReadChild(r, &a)) return err;
    if (a.n < 4) return Refuse(kMalformed, a.h.type, 0, "too short to hold its version");
    const uint32_t vf = LoadBE32(a.p);
    const size_t bytes = a.n - 4;
    if (vf > kMaxVersionFlags)
        return Refuse(kMalformed, a.h.type, 0, "version %u is not one this reader knows", vf >> 24);
    if (bytes > kSTMaxAtomEntries)
        return Refuse(kMalformed, a.h.type, 0, "%zu samples, more than a table may hold", bytes);
    STSampleTable* t = Rec(c);
    t->sdtpVersionFlags = vf;
    DisposeHandle(t->sdtp);
    t->sdtp = nullptr;
    if (!bytes) return kErrNone;
    if (VYStatus err = NewTable(&t->sdtp, bytes, 1)) return err;
    std::memcpy(*Rec(c)->sdtp + 1, a.p + 4, bytes);  // byte i is sample i
    return kErrNone;
}

// Takes the display bounds as the file states them. Marking them known keeps ReadTimeToSample and
// MergeCompositionOffsets from replacing them; if the time table was read first, its bounds are
// overwritten here.
VYStatus ReadCompositionShift(AtomReader* r, RefConType refCon) {
    auto* c = reinterpret_cast<ReadContext*>(refCon);
    Child a;
    if (VYStatus err = ReadChild(r, &a)) return err;
    // The version word and five 4-byte values make 24 bytes.
    if (a.n < 24) return Refuse(kMalformed, a.h.type, 0, "too short to hold its five values");
    const uint32_t vf = LoadBE32(a.p);
    if (vf > kMaxVersionFlags)
        return Refuse(kMalformed, a.h.type, 0, "version %u is not one this reader knows", vf >> 24);
    STSampleTable* t = Rec(c);
    t->cslgVersionFlags = vf;
    t->compositionShift = LoadBES32(a.p + 4);
    t->leastDisplayOffset = LoadBES32(a.p + 8);
    t->greatestDisplayOffset = LoadBES32(a.p + 12);
    t->displayStart = LoadBES32(a.p + 16);
    t->displayEnd = LoadBES32(a.p + 20);
    t->displayBoundsKnown = 1;
    return kErrNone;
}

// Passes on the atom whole, header included, where the other callbacks work on the payload alone.
// That is why it does not use ReadChild.
VYStatus ReadMetaData(AtomReader* r, RefConType refCon) {
    auto* c = reinterpret_cast<ReadContext*>(refCon);
    AtomHeader h;
    if (VYStatus err = PeekAtomHeader(r, &h)) return err;
    if (h.size > std::numeric_limits<size_t>::max() / 2) return kErrBadPublicMovieAtom;
    std::vector<uint8_t> buf;
    // An in-memory source is used in place; buf is filled only for the other kind and has to live
    // until the metadata object is made.
    const uint8_t* bytes = r->Data() ? r->Data() + h.offset : nullptr;
    if (!bytes) {
        try {
            buf.resize(static_cast<size_t>(h.size));
        } catch (const std::bad_alloc&) {
            return kErrMemFull;
        }
        if (VYStatus err = r->source->ReadAt(h.offset, buf.data(), buf.size())) return err;
        bytes = buf.data();
    }
    r->position = h.End();
    STSampleTable* t = Rec(c);
    // The earlier object is released and the field nulled first, so a failure below leaves no
    // metadata rather than a released object.
    VYMetaDataRelease(t->metaData);
    t->metaData = nullptr;
    VYMetaDataRef meta = nullptr;
    const VYStatus err = VYMetaDataNewFromBufferWithOwner(bytes, static_cast<size_t>(h.size), c->table,
                                                          kSTSampleTableTag, 1, &meta);
    if (err) return static_cast<VYStatus>(err);
    Rec(c)->metaData = meta;
    return kErrNone;
}

// count covers the records that may own a key or runs, which can be fewer than the table has room
// for when parsing stopped midway. Keys are freed to the C heap; the runs and the table itself are
// handles.
void DisposeMetaDataRecords(Handle records, uint32_t count) {
    STEntries<STSampleMetaDataRecord> list(records, static_cast<int32_t>(count));
    for (int32_t i = 1; i <= list.count; ++i) {
        DisposeHandle(list[i].runs);
        std::free(list[i].key);
    }
    DisposeHandle(records);
}

// The records of an 'smdi' payload, or false when any part of it is malformed.
bool ParseMetaDataRecords(const uint8_t* p, size_t n, Handle* outRecords, uint32_t* outCount) {
    *outRecords = nullptr;
    *outCount = 0;
    if (n < 8 || LoadBE32(p) >= 0x01000000) return false;
    const uint32_t count = LoadBE32(p + 4);
    // A record takes at least 13 bytes (key length, a key byte, format, pair count).
    if (!AtomTableFits(count, 13, n - 8)) return false;
    if (count == 0) return true;
    Handle records = NewHandleClear(static_cast<Size>((size_t{count} + 1) * sizeof(STSampleMetaDataRecord)));
    if (!records) return false;
    // made tells the clean-up how many records own something. ok is cleared at the start of each
    // round and set only at its end, so a break on bad data or on a failed allocation drops the
    // whole result.
    uint32_t made = 0;
    size_t at = 8;
    bool ok = true;
    for (uint32_t i = 1; i <= count && ok; ++i) {
        ok = false;
        if (n - at < 8) break;
        const uint32_t keySize = LoadBE32(p + at);
        const uint32_t keyFormat = LoadBE32(p + at + 4);
        at += 8;
        // at never passes n, because each step forward was first tested against what is left, so n
        // - at cannot wrap.
        if (keySize == 0 || keySize > n - at) break;
        VYStatus err = kErrNone;
        void* key = VYMallocWithError(keySize, &err);
        if (!key) break;
        std::memcpy(key, p + at, keySize);
        at += keySize;
        STSampleMetaDataRecord& rec = STTable<STSampleMetaDataRecord>(records)[i];
        rec.keySize = keySize;
        rec.keyFormat = keyFormat;
        rec.key = key;
        // Counted as soon as the key is stored, so that a fault in this record's pairs still frees
        // the key.
        made = i;
        if (n - at < 4) break;
        const uint32_t pairs = LoadBE32(p + at);
        at += 4;
        if (pairs > kSTMaxAtomEntries || !AtomTableFits(pairs, 8, n - at)) break;
        if (pairs) {
            Handle runs =
                NewHandleClear(static_cast<Size>((size_t{pairs} + 1) * sizeof(STSampleMetaDataRun)));
            if (!runs) break;
            STSampleMetaDataRun* dst = STTable<STSampleMetaDataRun>(runs);
            for (uint32_t k = 1; k <= pairs; ++k, at += 8)
                dst[k] = {LoadBE32(p + at), LoadBE32(p + at + 4)};
            // From here on the record owns runs, and DisposeMetaDataRecords disposes them with it.
            STTable<STSampleMetaDataRecord>(records)[i].runs = runs;
            STTable<STSampleMetaDataRecord>(records)[i].runCount = pairs;
        }
        ok = true;
    }
    if (!ok) {
        DisposeMetaDataRecords(records, made);
        return false;
    }
    *outRecords = records;
    *outCount = count;
    return true;
}

// The old records are disposed before the new payload is parsed, so a malformed 'smdi' leaves none
// rather than those of an earlier atom. Only a payload that cannot be read ends the walk with an
// error.
VYStatus ReadSampleToMetaData(AtomReader* r, RefConType refCon) {
    auto* c = reinterpret_cast<ReadContext*>(refCon);
    Child a;
    if (VYStatus err = ReadChild(r, &a)) return err;
    STSampleTable* t = Rec(c);
    DisposeMetaDataRecords(t->smdi, t->smdiCount);
    t->smdi = nullptr;
    t->smdiCount = 0;
    t->smdiCursor = 0;
    // A malformed 'smdi' is dropped whole; the rest of the table is still good.
    Handle records = nullptr;
    uint32_t count = 0;
    if (ParseMetaDataRecords(a.p, a.n, &records, &count)) {
        t = Rec(c);
        t->smdi = records;
        t->smdiCount = count;
    }
    return kErrNone;
}

// Sample-to-chunk after the walk: equal trailing entries read as one, every first chunk inside
// the chunk table, and the sentinel after the last entry.
VYStatus CompleteSampleToChunk(STSampleTable* t) {
    // Has to wait for the end of the walk, because chunkCount comes from 'stco' or 'co64' and
    // either may follow 'stsc'.
    if (t->stscCount <= 0) return kErrNone;
    STSampleToChunkEntry* e = STTable<STSampleToChunkEntry>(t->stsc);
    int32_t n = t->stscCount;
    // Only the last two entries are compared, and only once. The slot given up is cleared and then
    // takes the sentinel.
    if (n >= 2 && e[n].firstChunk == e[n - 1].firstChunk &&
        e[n].samplesPerChunk == e[n - 1].samplesPerChunk &&
        e[n].sampleDescriptionIndex == e[n - 1].sampleDescriptionIndex) {
        e[n] = {};
        --n;
    }
    // A negative count would otherwise become a huge unsigned bound.
    const uint32_t chunks = static_cast<uint32_t>(std::max(t->chunkCount, 0));
    for (int32_t i = 1; i <= n; ++i)
        if (e[i].firstChunk < 1 || e[i].firstChunk > chunks)
            return Refuse(kMalformed, FourCC("stsc"), static_cast<uint32_t>(i),
                          "first chunk %u, past the %u chunks of the chunk offset table", e[i].firstChunk,
                          chunks);
    const STSampleToChunkEntry& last = e[n];
    // With 5 chunks and a last entry at chunk 4, sample 31, 10 samples per chunk, this is (5 + 1 -
    // 4) * 10 + 31 = 51, the first sample number past the end. The loop above has shown that
    // last.firstChunk is at most chunks, so the difference cannot wrap.
    const uint64_t end = uint64_t{chunks + 1 - last.firstChunk} * last.samplesPerChunk + last.firstSample;
    if (end > std::numeric_limits<uint32_t>::max())
        return Refuse(kMalformed, FourCC("stsc"), static_cast<uint32_t>(n), "its samples pass 2^32");
    // In that example the sentinel is {51, 6, 0, 0}. With it, the end of any run can be read from
    // the entry after it, the last run included. It uses the extra element ReadSampleToChunk
    // allocated and is not counted in stscCount.
    e[n + 1] = {static_cast<uint32_t>(end), chunks + 1, 0, 0};
    t->stscCount = n;
    return kErrNone;
}

// Splits the time runs wherever the composition offset changes and derives the display bounds.
VYStatus MergeCompositionOffsets(Handle table) {
    // Both tables must have at least one entry, since entry 1 of each is read before the loop; the
    // caller tests both counts.
    STSampleTable* t = STRecord(table);
    const int32_t runCount = t->sttsCount, entryCount = t->cttsCount;
    // Every merged run ends where a time run or an offset entry ends.
    Handle merged = NewHandleClear(
        static_cast<Size>((size_t(runCount) + size_t(entryCount) + 1) * sizeof(STTimeToSampleRun)));
    if (!merged) return MemErrorOr(kErrMemFull);
    t = STRecord(table);
    const STTimeToSampleRun* runs = STTable<STTimeToSampleRun>(t->stts);
    const STCompositionOffsetEntry* entries = STTable<STCompositionOffsetEntry>(t->ctts);
    STTimeToSampleRun* out = STTable<STTimeToSampleRun>(merged);

    // The two tables are walked side by side, and each step emits a run as long as the shorter
    // remainder. A time run of 4 samples lasting 10, with offset 20 for 1 sample and 10 for 3,
    // becomes {0, 1, 1, 10, 20} and {10, 2, 3, 10, 10}, displayed from 20 to 50.
    int32_t made = 0, r = 1, k = 1;
    uint32_t leftInRun = runs[1].count, leftInEntry = entries[1].count;
    int64_t time = 0;
    uint32_t sample = 1;
    int64_t least = entries[1].displayOffset, greatest = entries[1].displayOffset;
    int64_t displayStart = std::numeric_limits<int64_t>::max();
    int64_t displayEnd = std::numeric_limits<int64_t>::min();
    while (r <= runCount) {
        // Used-up and empty time runs are stepped over here, so no merged run has 0 samples.
        if (leftInRun == 0) {
            if (++r > runCount) break;
            leftInRun = runs[r].count;
            continue;
        }
        // Passes entries that are used up or empty. Once they run out, the samples that remain get
        // offset 0.
        while (k <= entryCount && leftInEntry == 0)
            if (++k <= entryCount) leftInEntry = entries[k].count;
        const bool haveEntry = k <= entryCount;
        const int64_t offset = haveEntry ? entries[k].displayOffset : 0;
        if (haveEntry) {
            least = std::min(least, offset);
            greatest = std::max(greatest, offset);
        }
        const uint32_t n = haveEntry ? std::min(leftInRun, leftInEntry) : leftInRun;
        const int64_t d = runs[r].sampleDuration;
        out[++made] = {time, sample, n, d, offset};
        // The bounds are taken over all merged runs, because with offsets the first run in decode
        // order need not be the first displayed, nor the last one the last.
        displayStart = std::min(displayStart, time + offset);
        displayEnd = std::max(displayEnd, time + offset + static_cast<int64_t>(n) * d);
        time += static_cast<int64_t>(n) * d;
        sample += n;
        leftInRun -= n;
        if (haveEntry) leftInEntry -= n;
    }
    // runs and entries point into the old tables, so these can be disposed only after the loop.
    DisposeHandle(t->stts);
    t->stts = merged;
    t->sttsCount = made;
    // The allocation was for the largest possible number of runs; this cuts it to those made.
    STTrimTable(merged, static_cast<size_t>(made), sizeof(STTimeToSampleRun));
    DisposeHandle(t->ctts);
    t->ctts = nullptr;
    t->cttsCount = 0;
    // made is 0 when all the time runs are empty. The two bounds then still hold their extreme
    // starting values and must not be stored.
    if (!t->displayBoundsKnown && made > 0) {  // 'cslg' values win
        t->displayStart = displayStart;
        t->displayEnd = displayEnd;
        t->leastDisplayOffset = least;
        t->greatestDisplayOffset = greatest;
        // The shift that lifts the most negative offset to 0: a least offset of -5 gives 5, and
        // one of 0 or more gives 0.
        t->compositionShift = least < 0 ? -least : 0;
        t->displayBoundsKnown = 1;
    }
    return kErrNone;
}

// Keeps the children of the 'stbl' atom `stbl` that none of the records reads, each whole with its
// size in the 32-bit form where it fits, after those kept already. Their sizes were checked by the
// list read; what would pass kSTMaxOtherAtomBytes is left out.
VYStatus KeepOtherChildren(AtomReader* r, const AtomHeader& stbl, const AtomListRecord* known, size_t knownCount,
                           STSampleTable* t) {
    DisposeHandle(t->otherAtoms);
    t->otherAtoms = nullptr;
    uint64_t pos = stbl.PayloadOffset();
    // The positions are unsigned, so they are compared before they are subtracted. A remainder too
    // short for a header ends the loop.
    while (pos < stbl.End() && stbl.End() - pos >= kAtomHeaderSize) {
        AtomHeader child;
        // A header that cannot be read ends the copying without an error, and the children kept so
        // far stay.
        if (ReadAtomHeader(*r->source, pos, stbl.End(), &child) != kErrNone) break;
        // Moved ahead before the tests, so that each continue goes on to the next child.
        pos = child.End();
        // The match is by type alone. A child of a known type is left out even when its callback
        // made no use of it, such as an 'stco' beside a 'co64' or a malformed 'smdi'.
        if (std::any_of(known, known + knownCount, [&](const AtomListRecord& k) { return k.type == child.type; }))
            continue;
        const uint64_t payload = child.PayloadSize();
        // A payload of up to 0xFFFFFFF7 bytes fits the 8-byte header. The header is rebuilt, so a
        // small child that had the long form gets the short one.
        const uint64_t header = payload + 8 > 0xFFFFFFFFu ? 16 : 8;
        // The size of the handle is also the length used so far, so each child is appended at
        // kept.
        const Size kept = t->otherAtoms ? GetHandleSize(t->otherAtoms) : 0;
        // The payload is tested alone first, so the sum in the second test is formed only from a
        // small number and cannot wrap. A child that is too large is passed over, and smaller ones
        // after it can still be kept.
        if (payload > static_cast<uint64_t>(kSTMaxOtherAtomBytes - kept) ||
            header + payload > static_cast<uint64_t>(kSTMaxOtherAtomBytes - kept))
            continue;
        const Size grown = kept + static_cast<Size>(header + payload);
        if (!t->otherAtoms) {
            t->otherAtoms = NewHandle(grown);
            if (!t->otherAtoms) return MemErrorOr(kErrMemFull);
        } else if (VYStatus err = VYSetHandleSize(t->otherAtoms, grown)) {
            return err;
        }
        uint8_t* out = reinterpret_cast<uint8_t*>(*t->otherAtoms) + kept;
        if (header == 8) {
            StoreBE32(out, static_cast<uint32_t>(payload + 8));
            StoreBE32(out + 4, child.type);
        } else {
            // A size word of 1 says that the real size follows the type as a 64-bit number.
            StoreBE32(out, 1);
            StoreBE32(out + 4, child.type);
            StoreBE64(out + 8, payload + 16);
        }
        if (VYStatus err = r->source->ReadAt(child.PayloadOffset(), out + header, static_cast<size_t>(payload)))
            return err;
    }
    return kErrNone;
}

}  // namespace

// Looks only at the leading size word, which must be at least 16 and no more than length. A buffer
// longer than the description is accepted. Pass bigEndian false for one whose size is
// little-endian.
VYStatus STSampleDescriptionValidate(const void* bytes, size_t length, bool bigEndian) {
    if (!bytes || length < 16) return kErrBadSampleDescription;
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    const uint32_t size = bigEndian ? LoadBE32(b) : LoadLE32(b);
    if (size < 16 || size > length) return kErrBadSampleDescription;
    return kErrNone;
}

// table must be an existing record. It is not cleared first, so a child missing from the atom
// leaves its fields as they were, and after an error the record holds what was read up to then.
// The tests that follow the walk compare tables with each other and need all children read.
VYStatus STGetSampleTableAtom(AtomReader* r, Handle table, const STDescriptionValidator* validator) {
    if (!r || !table || !*table) return kErrParam;
    ReadContext context{table, validator, r->format};
    const RefConType ref = reinterpret_cast<RefConType>(&context);
    // KeepOtherChildren uses the same array as its list of types to skip, so adding a callback
    // here also stops raw copies of that child from being kept.
    const AtomListRecord records[] = {
        {FourCC("stsd"), kAtomListRecordActive, ReadDescriptions, ref},
        {FourCC("stts"), kAtomListRecordActive, ReadTimeToSample, ref},
        {FourCC("stgs"), kAtomListRecordActive, ReadTimeToSample, ref},
        {FourCC("stss"), kAtomListRecordActive, ReadSyncSamples, ref},
        {FourCC("stsc"), kAtomListRecordActive, ReadSampleToChunk, ref},
        {FourCC("stsz"), kAtomListRecordActive, ReadSampleSizes, ref},
        {FourCC("stco"), kAtomListRecordActive, ReadChunkOffsets, ref},
        {FourCC("stsh"), kAtomListRecordActive, ReadShadowSyncs, ref},
        {FourCC("co64"), kAtomListRecordActive, ReadChunkOffsets64, ref},
        {FourCC("stid"), kAtomListRecordActive, ReadSampleIDs, ref},
        {FourCC("ctts"), kAtomListRecordActive, ReadCompositionOffsets, ref},
        {FourCC("stps"), kAtomListRecordActive, ReadPartialSyncSamples, ref},
        {FourCC("sdtp"), kAtomListRecordActive, ReadSampleDependencies, ref},
        {FourCC("cslg"), kAtomListRecordActive, ReadCompositionShift, ref},
        {FourCC("meta"), kAtomListRecordActive, ReadMetaData, ref},
        {FourCC("smdi"), kAtomListRecordActive, ReadSampleToMetaData, ref},
    };
    AtomHeader stbl;
    // Peeked before the list read moves the position, because KeepOtherChildren needs the atom's
    // bounds afterwards.
    if (VYStatus err = PeekAtomHeader(r, &stbl)) return err;
    if (VYStatus err = GetAtomList(r, static_cast<int32_t>(std::size(records)), records)) {
        if (err == kMalformed) VYNoteMovieErrorPlace(FourCC("stbl"), 0, "a child atom does not fit in it");
        return err;
    }

    STSampleTable* t = STRecord(table);
    const uint64_t after = r->position;
    if (VYStatus err = KeepOtherChildren(r, stbl, records, std::size(records), t)) return err;
    r->position = after;
    // Samples need their times, chunks, chunk offsets and descriptions.
    const int32_t n = t->sampleCount;
    // These tests apply only when there are samples; an 'stbl' with a sample count of 0 may lack
    // all of these tables.
    if (n > 0 && !t->stts)
        return Refuse(kErrInvalidMovie, FourCC("stts"), 0, "no time-to-sample entries beside %d sample sizes",
                      n);
    if (n > 0 && !t->stsc)
        return Refuse(kErrInvalidMovie, FourCC("stsc"), 0,
                      "no sample-to-chunk entries beside %d sample sizes", n);
    if (n > 0 && !t->stco && !t->co64)
        return Refuse(kErrInvalidMovie, FourCC("stco"), 0, "no chunk offsets beside %d sample sizes", n);
    if (n > 0 && t->stsdCount < 1)
        return Refuse(kErrInvalidMovie, FourCC("stsd"), 0, "no sample descriptions beside %d sample sizes",
                      n);
    // Samples none of whose times are given are refused as if the time table were missing, the
    // way the table would be refused once written back (a time table of no samples is not
    // written).
    if (n > 0) {
        const STTimeToSampleRun* runs = STTable<STTimeToSampleRun>(t->stts);
        uint64_t timed = 0;
        // One run with a sample in it is enough, so the sum stops there; the total is not compared
        // with the sample count.
        for (int32_t i = 1; i <= t->sttsCount && timed == 0; ++i)
            timed += runs[i].count;
        if (timed == 0)
            return Refuse(kErrInvalidMovie, FourCC("stts"), 0, "its entries time none of the %d samples", n);
    }
    // Every description the chunks name must be there.
    const STSampleToChunkEntry* chunkRuns = STTable<STSampleToChunkEntry>(t->stsc);
    // Numbers below 1 were refused in ReadSampleToChunk, so only the upper bound is left to test.
    // Without samples the descriptions may be missing, and the test is skipped.
    for (int32_t i = 1; n > 0 && i <= t->stscCount; ++i)
        if (chunkRuns[i].sampleDescriptionIndex > static_cast<uint32_t>(t->stsdCount))
            return Refuse(kMalformed, FourCC("stsc"), static_cast<uint32_t>(i),
                          "names sample description %u; 'stsd' holds %d", chunkRuns[i].sampleDescriptionIndex,
                          t->stsdCount);
    if (VYStatus err = CompleteSampleToChunk(t)) return err;
    if (t->cttsCount > 0) {
        // Only offsets of samples the table holds count; entries past the last sample say nothing.
        const STCompositionOffsetEntry* entries = STTable<STCompositionOffsetEntry>(t->ctts);
        uint64_t covered = 0;
        for (int32_t i = 1; i <= t->cttsCount && covered < static_cast<uint64_t>(t->sampleCount); ++i) {
            // With 3 samples, an entry of 3 at offset 0 and then one of 1 at offset 5 leave the
            // flag unset, because covered reaches 3 after the first entry and ends the loop. The
            // flag is set here but never cleared.
            if (entries[i].displayOffset != 0 && entries[i].count > 0) t->hasDisplayOffsets = 1;
            covered += entries[i].count;
        }
        // Both counts are above 0 here, as the merge requires. It disposes ctts itself once the
        // offsets are in the runs.
        if (t->sttsCount > 0) return MergeCompositionOffsets(table);
    }
    // Offsets with no time table to merge into are of no use once the read is over.
    DisposeHandle(t->ctts);
    t->ctts = nullptr;
    t->cttsCount = 0;
    return kErrNone;
}
