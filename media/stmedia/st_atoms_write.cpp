// Writing the in-memory sample table as 'stbl': the children in one fixed order, each left out
// when its table is empty, each with the version/flags word kept from the read.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "host/atoms/metadata.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "media/stmedia/st_atoms.h"
#include "media/stmedia/st_lookup.h"

namespace {

// Opens a full atom: header and version/flags word.
VYStatus OpenFull(AtomWriter* w, AtomMark* mark, OSType type, uint32_t versionFlags) {
    if (VYStatus err = PutAtomSizeID(w, mark, type)) return err;
    return PutAtomBE32(w, versionFlags);
}

// count big-endian entries of entrySize bytes, each stored by put(index, where).
template <typename Put>
VYStatus PutEntries(AtomWriter* w, size_t count, size_t entrySize, Put put) {
    // In slices, so a large table never needs one huge reservation.
    constexpr size_t kSlice = 4096;
    for (size_t done = 0; done < count;) {
        const size_t n = std::min(kSlice, count - done);
        Ptr where = nullptr;
        if (VYStatus err = MakeRoom(w, n * entrySize, &where)) return err;
        auto* p = reinterpret_cast<uint8_t*>(where);
        for (size_t i = 0; i < n; ++i)
            put(done + i + 1, p + i * entrySize);
        if (VYStatus err = AdvanceAtomWriter(w, n * entrySize)) return err;
        done += n;
    }
    return kErrNone;
}

// A table of count 32-bit numbers, 1-based; a handle holding fewer is an inconsistent record.
VYStatus PutU32Table(AtomWriter* w, Handle h, size_t count) {
    if (STTableCapacity<uint32_t>(h) < count + 1) return kErrInvalidSampleTable;
    const uint32_t* v = STTable<uint32_t>(h);
    return PutEntries(w, count, 4, [&](size_t i, uint8_t* p) { StoreBE32(p, v[i]); });
}

VYStatus PutDescriptions(AtomWriter* w, const STSampleTable* t) {
    STEntries<Handle> d(t->stsd, t->stsdCount);
    if (d.count != t->stsdCount) return kErrInvalidSampleTable;
    AtomMark mark;
    if (VYStatus err = OpenFull(w, &mark, FourCC("stsd"), t->stsdVersionFlags)) return err;
    if (VYStatus err = PutAtomBE32(w, static_cast<uint32_t>(d.count))) return err;
    for (int32_t i = 1; i <= d.count; ++i) {
        Handle h = d[i];
        if (!h || !*h) return kErrInvalidSampleTable;
        const size_t size = static_cast<size_t>(GetHandleSize(h));
        Ptr where = nullptr;
        if (VYStatus err = MakeRoom(w, size, &where)) return err;
        std::memcpy(where, *h, size);
        // The running system's private values at bytes 8-13 never reach the file.
        if (size >= 12) StoreBE32(where + 8, 0);
        if (size >= 14) StoreBE16(where + 12, 0);
        if (VYStatus err = AdvanceAtomWriter(w, size)) return err;
    }
    return PatchAtomSize(w, mark);
}

// The time runs as (count, value) entries: adjacent runs with equal values become one entry.
// Sums that pass 32 bits start a new entry.
template <typename ValueOf>
std::vector<std::pair<uint32_t, uint32_t>> JoinRuns(const STEntries<STTimeToSampleRun>& runs, bool join,
                                                    ValueOf valueOf) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    out.reserve(static_cast<size_t>(runs.count));
    for (int32_t i = 1; i <= runs.count; ++i) {
        const uint32_t value = valueOf(runs[i]);
        if (join && !out.empty() && out.back().second == value &&
            uint64_t{out.back().first} + runs[i].count <= UINT32_MAX)
            out.back().first += runs[i].count;
        else
            out.emplace_back(runs[i].count, value);
    }
    return out;
}

VYStatus PutPairs(AtomWriter* w, OSType type, uint32_t versionFlags,
               const std::vector<std::pair<uint32_t, uint32_t>>& entries) {
    AtomMark mark;
    if (VYStatus err = OpenFull(w, &mark, type, versionFlags)) return err;
    if (VYStatus err = PutAtomBE32(w, static_cast<uint32_t>(entries.size()))) return err;
    if (VYStatus err = PutEntries(w, entries.size(), 8, [&](size_t i, uint8_t* p) {
            StoreBE32(p, entries[i - 1].first);
            StoreBE32(p + 4, entries[i - 1].second);
        }))
        return err;
    return PatchAtomSize(w, mark);
}

// 'cslg' holds 32-bit values. Truncated bounds would be read back as wrong ones, while
// without the atom the reader derives them again from the offsets, exactly.
bool CompositionFits32(const STSampleTable* t) {
    auto fits = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
    return fits(t->leastDisplayOffset) && fits(-t->leastDisplayOffset) && fits(t->greatestDisplayOffset) &&
           fits(t->displayStart) && fits(t->displayEnd);
}

VYStatus PutCompositionShift(AtomWriter* w, const STSampleTable* t) {
    AtomMark mark;
    if (VYStatus err = OpenFull(w, &mark, FourCC("cslg"), t->cslgVersionFlags)) return err;
    uint8_t b[20];
    const int64_t shift = t->leastDisplayOffset < 0 ? -t->leastDisplayOffset : 0;
    StoreBE32(b, static_cast<uint32_t>(shift));
    StoreBE32(b + 4, static_cast<uint32_t>(t->leastDisplayOffset));
    StoreBE32(b + 8, static_cast<uint32_t>(t->greatestDisplayOffset));
    StoreBE32(b + 12, static_cast<uint32_t>(t->displayStart));
    StoreBE32(b + 16, static_cast<uint32_t>(t->displayEnd));
    if (VYStatus err = PutAtomBytes(w, b, sizeof b)) return err;
    return PatchAtomSize(w, mark);
}

VYStatus PutCountedU32(AtomWriter* w, OSType type, uint32_t versionFlags, Handle h, size_t count) {
    AtomMark mark;
    if (VYStatus err = OpenFull(w, &mark, type, versionFlags)) return err;
    if (VYStatus err = PutAtomBE32(w, static_cast<uint32_t>(count))) return err;
    if (VYStatus err = PutU32Table(w, h, count)) return err;
    return PatchAtomSize(w, mark);
}

VYStatus PutDependencies(AtomWriter* w, const STSampleTable* t) {
    AtomMark mark;
    if (VYStatus err = OpenFull(w, &mark, FourCC("sdtp"), t->sdtpVersionFlags)) return err;
    // One byte per sample, but never more than the table holds: a table read from a file may be
    // shorter than its sample count (which can be near 2^31 for constant-size samples), and
    // padding it would turn a few bytes into gigabytes.
    const size_t held = static_cast<size_t>(GetHandleSize(t->sdtp));
    const size_t count = std::min(static_cast<size_t>(t->sampleCount), held > 0 ? held - 1 : 0);
    if (count)
        if (VYStatus err = PutAtomBytes(w, *t->sdtp + 1, count)) return err;
    return PatchAtomSize(w, mark);
}

VYStatus PutSampleToChunk(AtomWriter* w, const STSampleTable* t) {
    STEntries<STSampleToChunkEntry> e(t->stsc, t->stscCount);
    if (e.count != t->stscCount) return kErrInvalidSampleTable;
    AtomMark mark;
    if (VYStatus err = OpenFull(w, &mark, FourCC("stsc"), t->stscVersionFlags)) return err;
    if (VYStatus err = PutAtomBE32(w, static_cast<uint32_t>(e.count))) return err;
    const int16_t format = w->format;
    if (VYStatus err = PutEntries(
            w, static_cast<size_t>(e.count), SampleToChunkEntrySize(format), [&](size_t i, uint8_t* p) {
                const STSampleToChunkEntry& s = e[static_cast<int32_t>(i)];
                EncodeSampleToChunkEntry(
                    {s.firstSample, s.firstChunk, s.samplesPerChunk, s.sampleDescriptionIndex}, format, p);
            }))
        return err;
    return PatchAtomSize(w, mark);
}

VYStatus PutSampleSizes(AtomWriter* w, const STSampleTable* t) {
    AtomMark mark;
    if (VYStatus err = OpenFull(w, &mark, FourCC("stsz"), t->stszVersionFlags)) return err;
    if (VYStatus err = PutAtomBE32(w, t->constantSampleSize)) return err;
    if (VYStatus err = PutAtomBE32(w, static_cast<uint32_t>(t->sampleCount))) return err;
    if (t->constantSampleSize == 0 && t->sampleCount != 0)
        if (VYStatus err = PutU32Table(w, t->stsz, static_cast<size_t>(t->sampleCount))) return err;
    return PatchAtomSize(w, mark);
}

VYStatus PutChunkOffsets(AtomWriter* w, const STSampleTable* t) {
    const size_t count = static_cast<size_t>(t->chunkCount);
    if (count == 0 && !t->co64) {
        AtomMark mark;
        if (VYStatus err = OpenFull(w, &mark, FourCC("stco"), t->stcoVersionFlags)) return err;
        if (VYStatus err = PutAtomBE32(w, 0)) return err;
        return PatchAtomSize(w, mark);
    }
    if (!t->co64) return PutCountedU32(w, FourCC("stco"), t->stcoVersionFlags, t->stco, count);
    if (STTableCapacity<uint64_t>(t->co64) < count + 1) return kErrInvalidSampleTable;
    AtomMark mark;
    if (VYStatus err = OpenFull(w, &mark, FourCC("co64"), t->stcoVersionFlags)) return err;
    if (VYStatus err = PutAtomBE32(w, static_cast<uint32_t>(count))) return err;
    const uint64_t* v = STTable<uint64_t>(t->co64);
    if (VYStatus err = PutEntries(w, count, 8, [&](size_t i, uint8_t* p) { StoreBE64(p, v[i]); })) return err;
    return PatchAtomSize(w, mark);
}

VYStatus PutShadowSyncs(AtomWriter* w, const STSampleTable* t) {
    STEntries<STShadowSyncEntry> e(t->stsh, t->stshCount);
    if (e.count != t->stshCount) return kErrInvalidSampleTable;
    AtomMark mark;
    if (VYStatus err = OpenFull(w, &mark, FourCC("stsh"), t->stshVersionFlags)) return err;
    if (VYStatus err = PutAtomBE32(w, static_cast<uint32_t>(e.count))) return err;
    if (VYStatus err = PutEntries(w, static_cast<size_t>(e.count), 8, [&](size_t i, uint8_t* p) {
            StoreBE32(p, e[static_cast<int32_t>(i)].shadowedSample);
            StoreBE32(p + 4, e[static_cast<int32_t>(i)].syncSample);
        }))
        return err;
    return PatchAtomSize(w, mark);
}

VYStatus PutMetaData(AtomWriter* w, const STSampleTable* t) {
    Handle atom = nullptr;
    if (VYMetaDataGetContainerProperty(t->metaData, FourCC("mdta"), FourCC("meta"), FourCC("hndl"),
                                       sizeof(Handle), &atom, nullptr) != kErrNone ||
        !atom)
        return kErrNone;  // nothing serialisable: no 'meta' child
    const VYStatus err = PutSizedHandle(w, atom);
    DisposeHandle(atom);
    return err;
}

// A record is worth writing when it has a format and at least one run naming an item; its
// trailing runs without an item are not stored.
uint32_t RunsToWrite(const STSampleMetaDataRecord& rec) {
    if (rec.keyFormat == 0 || rec.keySize == 0 || !rec.key) return 0;
    STEntries<STSampleMetaDataRun> runs(rec.runs, static_cast<int32_t>(rec.runCount));
    int32_t n = runs.count;
    while (n > 0 && runs[n].itemID == 0)
        --n;
    return static_cast<uint32_t>(n);
}

VYStatus PutSampleToMetaData(AtomWriter* w, const STSampleTable* t) {
    STEntries<STSampleMetaDataRecord> records(t->smdi, static_cast<int32_t>(t->smdiCount));
    uint32_t kept = 0;
    for (int32_t i = 1; i <= records.count; ++i)
        if (RunsToWrite(records[i])) ++kept;
    if (kept == 0) return kErrNone;
    AtomMark mark;
    if (VYStatus err = PutAtomSizeID(w, &mark, FourCC("smdi"))) return err;
    if (VYStatus err = PutAtomBE32(w, 0)) return err;
    if (VYStatus err = PutAtomBE32(w, kept)) return err;
    for (int32_t i = 1; i <= records.count; ++i) {
        const STSampleMetaDataRecord& rec = records[i];
        const uint32_t pairs = RunsToWrite(rec);
        if (!pairs) continue;
        if (VYStatus err = PutAtomBE32(w, rec.keySize)) return err;
        if (VYStatus err = PutAtomBE32(w, rec.keyFormat)) return err;
        if (VYStatus err = PutAtomBytes(w, rec.key, rec.keySize)) return err;
        if (VYStatus err = PutAtomBE32(w, pairs)) return err;
        const STSampleMetaDataRun* runs = STTable<STSampleMetaDataRun>(rec.runs);
        if (VYStatus err = PutEntries(w, pairs, 8, [&](size_t k, uint8_t* p) {
                StoreBE32(p, runs[k].sampleCount);
                StoreBE32(p + 4, runs[k].itemID);
            }))
            return err;
    }
    return PatchAtomSize(w, mark);
}

}  // namespace

VYStatus STPutSampleTableAtom(AtomWriter* w, Handle table) {
    if (!w || !table || !*table) return kErrParam;
    STSampleTable* t = STRecord(table);
    if (t->sampleCount < 0 || t->chunkCount < 0 || t->stsdCount < 0 || t->sttsCount < 0 || t->stscCount < 0 ||
        t->stssCount < 0 || t->stpsCount < 0 || t->stshCount < 0)
        return kErrInvalidSampleTable;
    AtomMark stbl;
    if (VYStatus err = PutAtomSizeID(w, &stbl, FourCC("stbl"))) return err;

    // The descriptions, times, chunks, sizes and offsets are written even when empty: a media without
    // samples has them, without entries, as readers expect.
    if (VYStatus err = PutDescriptions(w, t)) return err;

    STEntries<STTimeToSampleRun> runs(t->stts, t->sttsCount);
    if (runs.count != t->sttsCount) return kErrInvalidSampleTable;
    if (runs.count > 0) {
        const bool offsets = t->hasDisplayOffsets != 0;
        // The time table splits runs wherever the display offset changes; the file does not.
        auto durations = JoinRuns(runs, offsets, [](const STTimeToSampleRun& r) {
            return static_cast<uint32_t>(r.sampleDuration);
        });
        if (VYStatus err = PutPairs(w, FourCC("stts"), t->sttsVersionFlags, durations)) return err;
        if (offsets) {
            auto shifts = JoinRuns(runs, true, [](const STTimeToSampleRun& r) {
                return static_cast<uint32_t>(r.displayOffset);
            });
            // Version 0 unless an offset is negative: readers of version 0 may take the offsets
            // as unsigned. The flags are kept.
            bool negative = false;
            for (int32_t i = 1; i <= runs.count && !negative; ++i)
                negative = runs[i].displayOffset < 0;
            const uint32_t versionFlags = (negative ? 0x01000000u : 0u) | (t->cttsVersionFlags & 0x00FFFFFFu);
            if (VYStatus err = PutPairs(w, FourCC("ctts"), versionFlags, shifts)) return err;
        }
    } else if (VYStatus err = PutPairs(w, FourCC("stts"), t->sttsVersionFlags, {})) {
        return err;
    }
    if (t->sampleCount != 0 && t->hasDisplayOffsets &&
        (t->compositionShift || t->greatestDisplayOffset || t->leastDisplayOffset || t->displayStart) &&
        CompositionFits32(t))
        if (VYStatus err = PutCompositionShift(w, t)) return err;

    if (t->syncState == kSTSyncStateUndecided) t->syncState = kSTSyncStateAuthoritative;
    if ((t->syncState == kSTSyncStateAllSync && t->stssCount != 0) ||
        (t->syncState == kSTSyncStateAuthoritative && t->stss))
        if (VYStatus err = PutCountedU32(w, FourCC("stss"), t->stssVersionFlags, t->stss,
                                      static_cast<size_t>(t->stssCount)))
            return err;
    if (t->stpsCount != 0)
        if (VYStatus err = PutCountedU32(w, FourCC("stps"), t->stpsVersionFlags, t->stps,
                                      static_cast<size_t>(t->stpsCount)))
            return err;
    if (t->sampleCount != 0 && t->sdtp && *t->sdtp)
        if (VYStatus err = PutDependencies(w, t)) return err;
    if (VYStatus err = PutSampleToChunk(w, t)) return err;
    if (VYStatus err = PutSampleSizes(w, t)) return err;
    if (VYStatus err = PutChunkOffsets(w, t)) return err;
    if (t->stshCount != 0)
        if (VYStatus err = PutShadowSyncs(w, t)) return err;
    if (const size_t ids = STTableCapacity<uint32_t>(t->stid); ids > 1)
        if (VYStatus err = PutCountedU32(w, FourCC("stid"), 0, t->stid, ids - 1)) return err;
    if (t->metaData)
        if (VYStatus err = PutMetaData(w, t)) return err;
    if (t->smdiCount != 0)
        if (VYStatus err = PutSampleToMetaData(w, t)) return err;
    // The children read without a table of their own, as they were.
    if (t->otherAtoms && GetHandleSize(t->otherAtoms) > 0)
        if (VYStatus err = PutAtomBytes(w, *t->otherAtoms, static_cast<size_t>(GetHandleSize(t->otherAtoms))))
            return err;
    return PatchAtomSize(w, stbl);
}
