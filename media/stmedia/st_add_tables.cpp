// Adding entries of host sample tables, the preflight that finds display-time collisions
// before such an add, and grouting and sealing a media with display offsets.
#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#include "host/atoms/sample_table_object.h"
#include "host/components/component_kit.h"
#include "host/core/status.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "media/stmedia/st_add_samples.h"
#include "media/stmedia/st_append.h"
#include "media/stmedia/st_lookup.h"

namespace stmedia {
namespace {

using append::Context;
using append::Entry;

// The host's mark for samples the collision check passes over.
constexpr UInt32 kPreflightIgnoredFlag = 0x40000000;
// Grout amounts beyond this are refused: the gap they give could not be added to a time.
constexpr int64_t kMaxTimeMagnitude = int64_t{1} << 62;

// Both the handle and the pointer inside it must be non-null, so callers test this before they
// read the record through STRecord.
bool HasTable(const STMediaGlobals* g) {
    return g->sampleTable && *g->sampleTable;
}

}  // namespace

// Works in a fixed order: read and check the host entries, register the description, look for
// samples the media already has, grout if asked, then append what is left. The results are written
// only on success, and sampleTime is also an input when kSTAddExpectedStart is set.
VYStatus STAddSampleTable(STMediaGlobals* g, Handle description, SInt16 flags, SInt64* sampleTime,
                                 SInt64* durationAdded, SInt64 first, SInt64 last, VYSampleTableRef table,
                                 SInt64* entriesUsed) {
    if (VYStatus err = append::LockedStatus(g)) return err;
    // Fails when the media has no data references, and turns a data reference index of 0 in the
    // description into 1 before the description is registered.
    if (VYStatus err = append::PrepareDataRef(g, description)) return err;
    if (!HasTable(g)) return kErrInvalidSampleTable;
    {
        // An empty sync list left by samples that were all sync would read as "none are sync"
        // once the list is authoritative.
        STSampleTable* t = STRecord(g->sampleTable);
        if (t->stss && t->stssCount == 0 && t->syncState == kSTSyncStateAllSync) {
            DisposeHandle(t->stss);
            t->stss = nullptr;
        }
        t->syncState = kSTSyncStateAuthoritative;
    }
    if (!table || first < 1 || last < first || last > VYSampleTableGetNumberOfEntries(table))
        return kErrParam;
    if ((flags & kSTAddExpectedStart) && !sampleTime) return kErrParam;
    // Keeps the entry count within a signed 32-bit integer: a difference of 2147483646 still
    // passes and gives 2147483647 entries.
    if (last - first >= std::numeric_limits<int32_t>::max()) return kErrParam;

    std::vector<Entry> entries;
    try {
        entries.reserve(static_cast<size_t>(last - first + 1));
        for (SInt64 i = first; i <= last; ++i) {
            Entry e;
            if (VYStatus err = static_cast<VYStatus>(VYSampleTableGetEntryInfo(
                    table, i, &e.offset, &e.size, &e.duration, &e.displayOffset, &e.count, &e.flags)))
                return err;
            // Guarantees a positive duration and at least one byte per sample, so the divisions of
            // size by count in the append code neither divide by zero nor yield 0.
            if (VYStatus err = append::CheckEntry(e)) return err;
            entries.push_back(e);
        }
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }

    Context c;
    // Has to come before the search for existing samples, which matches on the description index
    // and data reference that this call puts in the context.
    if (VYStatus err = append::Begin(g, description, &c)) return err;
    // Makes the append honour partial-sync and dependency flags, and makes the search compare
    // display offsets and 64-bit decode times as well as durations.
    c.tableEntries = true;
    c.oneChunkPerEntry = (flags & kSTAddOneChunkPerEntry) != 0;

    // Reuse: all of the entries, or with the partial flag the media's tail and then the rest.
    size_t reused = 0;
    int64_t reusedTime = 0, reusedDuration = 0;
    const bool partial = (flags & kSTAddPartialReuse) != 0;
    // Without sampleTime there is nowhere to return a found time, so no search is made. The
    // media's reuse policy is asked only when flags is 0; a caller passing any flag has the search
    // run unless kSTAddNeverReuse is among them.
    if (sampleTime && !(flags & kSTAddNeverReuse) && (flags != 0 || append::PolicyAllowsReuse(c))) {
        append::Reuse reuse;
        if (VYStatus err = append::FindExisting(c, entries, partial, &reuse)) return err;
        if (reuse.matched > 0) {
            // Without the partial flag a match may cover only the first entries, and nothing is
            // appended. If 6 of 10 entries are found, entriesUsed is 6 and the caller has to add
            // the other 4 itself.
            if (!partial || reuse.matched == entries.size()) {
                *sampleTime = reuse.time;
                if (durationAdded) *durationAdded = reuse.duration;
                if (entriesUsed) *entriesUsed = static_cast<SInt64>(reuse.matched);
                return kErrNone;
            }
            reused = reuse.matched;
            reusedTime = reuse.time;
            // A partial match that falls short of all entries ends exactly at the media's end, so
            // its duration is the distance to there: a match at 600 in a media of 900 gives 300.
            reusedDuration = g->mediaDuration - reuse.time;
        }
    }
    if (!reused && (flags & kSTAddMustReuse)) return kErrCantReuseSamples;
    // Holds at least one entry, because a complete match has already returned; Append refuses an
    // empty list.
    const std::vector<Entry> rest(entries.begin() + static_cast<std::ptrdiff_t>(reused), entries.end());
    const SInt64 restFirst = first + static_cast<SInt64>(reused);
    const SInt64 restCount = static_cast<SInt64>(rest.size());
    bool restOffsets = false;
    for (const Entry& e : rest)
        if (e.displayOffset != 0) restOffsets = true;

    // Grout first: stretch the media's last sample so that the new samples, which start to
    // show `lead` after they start to decode, show after everything already there.
    if ((flags & kSTAddGroutFirst) && (STRecord(g->sampleTable)->hasDisplayOffsets || restOffsets)) {
        VYSampleNumber s0 = 0;
        int64_t samples = 0, shownFrom = 0, shownTo = 0, decodeFrom = 0;
        // The range calls work on the host table's own timeline, so only differences between their
        // results are used. If one of them fails, the grout is skipped and the add goes on.
        if (VYSampleTableEntryRangeToSampleNumRange(table, restFirst, restCount, &s0, &samples) == kErrNone &&
            samples > 0 &&
            VYSampleTableSampleNumRangeToDisplayTimeRange(table, s0, samples, &shownFrom, &shownTo) ==
                kErrNone &&
            VYSampleTableSampleNumToDecodeTime(table, s0, &decodeFrom, nullptr, nullptr) == kErrNone) {
            const int64_t lead = shownFrom - decodeFrom;
            const STSampleTable* t = STRecord(g->sampleTable);
            const int64_t overhang = t->hasDisplayOffsets ? t->displayEnd - t->decodeDuration : 0;
            const bool expected = (flags & kSTAddExpectedStart) && *sampleTime == t->decodeDuration;
            // With the media decoding to 1000 and showing to 1100, a lead of 40 makes the grout
            // move the decode end to 1060, and the new samples first show at 1060 + 40 = 1100. No
            // grout is made after a partial reuse, since it would stretch a reused sample, nor
            // when the caller expects the current decode end as the start, since it would move
            // that.
            if (!reused && !expected && lead != overhang)
                if (VYStatus err = StatusOf(MediaSTGrout(c.target, &lead, nullptr))) return err;
        }
    }

    append::Appended added;
    if (VYStatus err = append::Append(c, rest, &added)) return err;
    if (sampleTime) *sampleTime = reused ? reusedTime : added.startTime;
    // Covers reused and appended time together: 300 reused and 500 appended are reported as 800.
    if (durationAdded) *durationAdded = reusedDuration + added.durationAdded;
    if (entriesUsed) *entriesUsed = static_cast<SInt64>(reused) + restCount;
    return kErrNone;
}

VYStatus STPreflightAddSampleTable(STMediaGlobals* g, SInt64 first, SInt64 count,
                                          VYSampleTableRef table, UInt8* ok) {
    if (g->sampleTableOwner)
        return MediaSTPreflightAddSampleTable(g->sampleTableOwner, first, count, table, ok);
    UInt8 spare = 0;
    if (!ok) ok = &spare;
    if (!HasTable(g)) return kErrInvalidSampleTable;
    if (!table || first < 1 || count < 0 || VYSampleTableGetNumberOfEntries(table) < first + count - 1)
        return kErrParam;
    *ok = 1;
    if (count == 0) return kErrNone;
    Boolean newOffsets = false;
    if (VYStatus err = static_cast<VYStatus>(
            VYSampleTableGetAnyNonZeroDisplayOffsetsExist(table, first, count, &newOffsets)))
        return err;
    const STSampleTable* t = STRecord(g->sampleTable);
    // With no display offsets on either side samples show in decode order, so appended ones cannot
    // show before or on top of earlier ones.
    if (!t->hasDisplayOffsets && !newOffsets) return kErrNone;

    // How far the media shows past its decode end, and how late the new samples start to show.
    const int64_t end = t->decodeDuration;
    const int64_t overhang = t->hasDisplayOffsets ? t->displayEnd - end : 0;
    const int64_t greatest = t->greatestDisplayOffset;
    VYSampleNumber s0 = 0;
    int64_t samples = 0;
    if (VYStatus err =
            static_cast<VYStatus>(VYSampleTableEntryRangeToSampleNumRange(table, first, count, &s0, &samples)))
        return err;
    if (samples <= 0) return kErrNone;
    int64_t d0 = 0, lastDecode = 0, lastDuration = 0;
    if (VYStatus err = static_cast<VYStatus>(VYSampleTableSampleNumToDecodeTime(table, s0, &d0, nullptr, nullptr)))
        return err;
    if (VYStatus err = static_cast<VYStatus>(
            VYSampleTableSampleNumToDecodeTime(table, s0 + samples - 1, &lastDecode, &lastDuration, nullptr)))
        return err;
    const int64_t decodeEnd = lastDecode + lastDuration;
    // These defaults stand for new samples without offsets, which show exactly when they decode.
    int64_t lead = 0, shownEnd = decodeEnd, leastNew = 0;
    if (newOffsets) {
        int64_t shownStart = 0, greatestNew = 0;
        if (VYStatus err = static_cast<VYStatus>(
                VYSampleTableSampleNumRangeToDisplayTimeRange(table, s0, samples, &shownStart, &shownEnd)))
            return err;
        if (VYStatus err = static_cast<VYStatus>(
                VYSampleTableGetMinAndMaxDisplayOffsets(table, first, count, &leastNew, &greatestNew)))
            return err;
        lead = shownStart - d0;
    }
    // The first new sample then shows at or after the media's display end, so no collision is
    // possible.
    if (overhang <= lead) return kErrNone;
    const int64_t startsShowing = end + lead;
    if (startsShowing < 0) {
        *ok = 0;
        return kErrDisplayTimeOutOfOrder;
    }

    // The media's samples that show at or after that point: the latest of their display times,
    // and every display time from the sample showing it on.
    const ComponentInstance target = g->refs.target;
    int64_t latest = startsShowing;
    std::vector<std::pair<uint32_t, int64_t>> shown;  // sample, display time
    // A sample shows at most `greatest` after it decodes, so earlier ones cannot reach the point.
    // With startsShowing 1000 and greatest 60 the scan begins at decode time 940.
    const int64_t from = std::max<int64_t>(0, startsShowing - greatest);
    uint32_t latestSample = 0;
    if (from < end) {
        STSampleTimeInfo at{};
        if (VYStatus err = StatusOf(MediaSTDecodeTimeToSampleNum(target, &from, &at))) return err;
        const uint32_t sampleCount = static_cast<uint32_t>(std::max(t->sampleCount, 0));
        try {
            for (uint32_t s = at.sampleNumber; s >= 1 && s <= sampleCount; ++s) {
                STSampleTimeInfo info{};
                if (VYStatus err = StatusOf(MediaSTSampleNumToDecodeTime(target, s, &info))) return err;
                const int64_t display = info.decodeTime + info.displayOffset;
                // Recorded before the tests below, so that samples passed over by them still count
                // when their display times are collected into `taken`.
                shown.emplace_back(s, display);
                if (display < startsShowing) continue;
                UInt32 sampleFlags = 0;
                if (MediaSTGetSampleFlags(target, s, kPreflightIgnoredFlag, &sampleFlags) == kErrNone &&
                    (sampleFlags & kPreflightIgnoredFlag))
                    continue;
                // Equality counts, so a sample showing exactly at startsShowing is noticed, and of
                // two samples with the same display time the later one is kept.
                if (display >= latest) {
                    latest = display;
                    latestSample = s;
                }
            }
        } catch (const std::bad_alloc&) {
            return kErrMemFull;
        }
    }
    std::vector<int64_t> taken;
    try {
        if (latestSample)
            for (const auto& [s, display] : shown)
                if (s >= latestSample) taken.push_back(display);
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    // The binary search further down needs sorted times.
    std::sort(taken.begin(), taken.end());

    // Only the new samples that can show inside the overhang need checking.
    int64_t reach = std::min(overhang, shownEnd - d0 - 1);
    // A sample decoding after this cannot show within the reach, even with the least offset. With
    // d0 0, a reach of 100 and a least offset of -20, decode times up to 120 are checked.
    int64_t lastChecked = std::min(d0 + reach - leastNew, decodeEnd - 1);
    if (lastChecked < d0) return kErrNone;
    VYSampleNumber s1 = 0;
    if (VYStatus err =
            static_cast<VYStatus>(VYSampleTableDecodeTimeToSampleNum(table, lastChecked, &s1, nullptr, nullptr)))
        return err;
    for (VYSampleNumber s = s0; s <= s1; ++s) {
        int64_t decode = 0, offset = 0;
        if (VYStatus err =
                static_cast<VYStatus>(VYSampleTableSampleNumToDecodeTime(table, s, &decode, nullptr, &offset)))
            return err;
        // Moves the sample from the host table's timeline to the media's: with end 1000, d0 500,
        // decode 510 and offset 20 it shows at 1030.
        const int64_t display = end + decode + offset - d0;
        if (display < latest) {
            *ok = 0;
            return kErrDisplayTimeOutOfOrder;
        }
        // A time equal to `latest` passes the test above and is caught here, as are the times of
        // passed-over samples that follow latestSample.
        if (std::binary_search(taken.begin(), taken.end(), display)) {
            *ok = 0;
            return kErrDisplayTimeTaken;
        }
    }
    return kErrNone;
}

// Lengthens the media's last sample until the display end lies only `amount` past the decode end.
// It never shortens anything, and a media without display offsets is left alone with success.
VYStatus STGrout(STMediaGlobals* g, const SInt64* amount, UInt8* changed) {
    if (changed) *changed = 0;
    if (VYStatus err = append::LockedStatus(g)) return err;
    if (!HasTable(g)) return kErrInvalidSampleTable;
    if (!g->hasDisplayOffsets) return kErrNone;
    // A null amount means 0, which brings the decode end all the way up to the display end.
    const int64_t a = amount ? *amount : 0;
    if (a > kMaxTimeMagnitude || a < -kMaxTimeMagnitude) return kErrParam;
    const Handle table = g->sampleTable;
    STSampleTable* t = STRecord(table);
    const int64_t gap = (t->displayEnd - t->decodeDuration) - a;
    if (gap <= 0) return kErrNone;
    STEntries<STTimeToSampleRun> runs(t->stts, t->sttsCount);
    const int32_t n = runs.count;
    if (n == 0 || runs[n].count == 0) return kErrNone;
    // Compared by subtraction so that the sums made below cannot overflow.
    if (runs[n].sampleDuration > kMaxTimeMagnitude - gap || t->decodeDuration > kMaxTimeMagnitude - gap)
        return kErrParam;
    if (runs[n].count == 1) {
        runs[n].sampleDuration += gap;
    } else {
        // The last sample leaves its run for one of its own.
        Handle list = t->stts;
        // Growing comes before any change to the runs, so a failure leaves them intact. The record
        // and run pointers are taken again afterwards, because growing may move memory.
        if (VYStatus err = STGrowTable(&list, static_cast<size_t>(n) + 1, sizeof(STTimeToSampleRun))) return err;
        t = STRecord(table);
        t->stts = list;
        STTimeToSampleRun* r = STTable<STTimeToSampleRun>(list);
        STTimeToSampleRun& old = r[n];
        // The count drops first, so that firstSample + count then names the removed sample: a run
        // of 5 from sample 11 becomes 4, and the last sample is 15.
        --old.count;
        const uint32_t lastSample = old.firstSample + old.count;
        // The display offset is carried over, so the sample still starts to show when it did
        // before.
        r[n + 1] = {STRunDecodeTime(old, lastSample), lastSample, 1, old.sampleDuration + gap,
                    old.displayOffset};
        t->sttsCount = n + 1;
    }
    // displayEnd stays as it is, which leaves the overhang at exactly the requested amount.
    t->decodeDuration += gap;
    // Copies the new bounds into the globals and passes them to the media and its dependents,
    // which would otherwise keep the old duration.
    append::ReportBoundaries(g);
    if (changed) *changed = 1;
    return kErrNone;
}

VYStatus STSeal(STMediaGlobals* g, UInt32 flags, UInt8* changed) {
    if (changed) *changed = 0;
    if (flags != 0) return kErrParam;
    if (VYStatus err = append::LockedStatus(g)) return err;
    if (!HasTable(g)) return kErrInvalidSampleTable;
    STSampleTable* t = STRecord(g->sampleTable);
    // Only raises the display end: decoding to 1000 but showing to 960 becomes showing to 1000.
    // The sample runs are not touched, and a second call changes nothing.
    if (g->hasDisplayOffsets && t->decodeDuration > t->displayEnd) {
        t->displayEnd = t->decodeDuration;
        append::ReportBoundaries(g);
        if (changed) *changed = 1;
    }
    return kErrNone;
}

}  // namespace stmedia
