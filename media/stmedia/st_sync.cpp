// Sync, partial-sync and shadow-sync samples, sample flags and the first key sample.
#include <algorithm>

#include "host/core/status.h"
#include "media/stmedia/st_lookup.h"
#include "media/stmedia/st_sample_table.h"

namespace {

// The neighbours of sample n in an ascending list of sample numbers.
void SyncNeighbours(const STEntries<uint32_t>& list, int32_t* cursor, uint32_t n, uint32_t sampleCount,
                    bool forward, uint16_t isSyncValue, uint32_t* previous, uint32_t* next,
                    uint16_t* isSync) {
    // The branches below rely on this being the last entry at or before n, or entry 1 when n lies
    // ahead of the whole list. The cursor makes the next lookup nearby cheap.
    const int32_t e =
        STFindEntry(list.count, cursor, n, n == 1, n == sampleCount, [&list](int32_t i) { return list[i]; });
    uint32_t p, x;
    uint16_t s;
    if (list[e] == n) {
        s = isSyncValue;
        // On a hit, n itself fills the side the caller comes from. With the list 1, 31, 61 and n =
        // 31, forward gives 31 and 61, backward gives 1 and 31. At either end of the list n stands
        // in for the missing neighbour.
        if (forward) {
            p = n;
            x = e == list.count ? n : list[e + 1];
        } else {
            p = e == 1 ? n : list[e - 1];
            x = n;
        }
    } else {
        // Between entries the direction plays no part: n = 40 in 1, 31, 61 gives 31 and 61.
        // Outside the list both outputs name the nearest entry, so n = 70 gives 61 twice.
        s = 0;
        if (e == list.count) {
            p = x = list[e];
        } else if (e == 1 && n < list[1]) {
            p = x = list[1];
        } else {
            p = list[e];
            x = list[e + 1];
        }
    }
    if (previous) *previous = p;
    if (next) *next = x;
    if (isSync) *isSync = s;
}

// Sample numbers start at 1, so 0 can stand for "no such sample".
void ClearSyncOutputs(uint32_t* previous, uint32_t* next, uint16_t* isSync) {
    if (previous) *previous = 0;
    if (next) *next = 0;
    if (isSync) *isSync = 0;
}

// An existing but empty sync table decides the state the first time it is met.
void SettleEmptySyncTable(STSampleTable* t) {
    // Only an undecided state is settled. The all-sync state, left by adding samples without a
    // sync table, has to survive, or those samples would stop counting as sync samples.
    if (t->syncState == kSTSyncStateUndecided) t->syncState = kSTSyncStateAuthoritative;
}

}  // namespace

VYStatus STSampleTableQueries::SampleNumToSyncSamples(uint32_t sample, bool forward, uint32_t* previous,
                                                   uint32_t* next, uint16_t* isSync) {
    if (!table_) return kErrInvalidSampleTable;
    STSampleTable* t = STRecord(table_);
    bool haveTable = t->stss != nullptr;
    // This test comes before the range check, so with an authoritative empty table even an
    // out-of-range sample number answers kErrNoSyncTable.
    if (haveTable && t->stssCount == 0) {
        SettleEmptySyncTable(t);
        if (t->syncState == kSTSyncStateAuthoritative) {
            ClearSyncOutputs(previous, next, isSync);
            return kErrNoSyncTable;
        }
        // An empty table in the all-sync state is treated from here on as if there were no table.
        haveTable = false;
    }
    // A negative count is raised to 0 before the cast; otherwise it would turn into a huge
    // unsigned number and let any sample through the range check.
    const uint32_t count = static_cast<uint32_t>(std::max(t->sampleCount, 0));
    if (sample < 1 || sample > count) return kErrSampleNumberOutOfRange;
    STEntries<uint32_t> list(t->stss, t->stssCount);
    if (!haveTable || list.count == 0) {
        // Every sample is a sync sample.
        if (isSync) *isSync = 1;
        // The neighbours are simply the adjacent samples. Going backward from sample 1 gives a
        // previous of 0, while going forward from the last sample gives that sample again.
        if (previous) *previous = forward ? sample : sample - 1;
        if (next) *next = forward ? (sample == count ? sample : sample + 1) : sample;
        return kErrNone;
    }
    SyncNeighbours(list, &t->stssCursor, sample, count, forward, 1, previous, next, isSync);
    return kErrNone;
}

VYStatus STSampleTableQueries::SampleNumToPartialSyncSamples(uint32_t sample, bool forward, uint32_t* previous,
                                                          uint32_t* next, uint16_t* isSync) {
    if (!table_) return kErrInvalidSampleTable;
    STSampleTable* t = STRecord(table_);
    STEntries<uint32_t> list(t->stps, t->stpsCount);
    // Unlike the sync query, a missing and an empty table mean the same here: no partial-sync
    // samples. No state is consulted or settled.
    if (list.count == 0) {
        ClearSyncOutputs(previous, next, isSync);
        return kErrNoSyncTable;
    }
    const uint32_t count = static_cast<uint32_t>(std::max(t->sampleCount, 0));
    if (sample < 1 || sample > count) return kErrSampleNumberOutOfRange;
    // The 4 is the value reported on a hit; GetSampleFlags tests for that bit, so the two have to
    // change together.
    SyncNeighbours(list, &t->stpsCursor, sample, count, forward, 4, previous, next, isSync);
    return kErrNone;
}

VYStatus STSampleTableQueries::SampleNumToShadowSyncs(uint32_t sample, bool forward, uint16_t* isShadowed,
                                                   uint32_t* shadowSync, uint32_t* previous, uint32_t* next) {
    if (!table_) return kErrInvalidSampleTable;
    STSampleTable* t = STRecord(table_);
    const uint32_t count = static_cast<uint32_t>(std::max(t->sampleCount, 0));
    if (sample < 1 || sample > count) return kErrSampleNumberOutOfRange;
    STEntries<STShadowSyncEntry> list(t->stsh, t->stshCount);
    // 0xFFFF tells a media without shadow entries apart from a sample that merely is not shadowed,
    // which gives 0. Both report success.
    if (list.count == 0) {
        if (isShadowed) *isShadowed = 0xFFFF;
        if (shadowSync) *shadowSync = 0;
        if (previous) *previous = 0;
        if (next) *next = 0;
        return kErrNone;
    }
    const int32_t e = STFindEntry(list.count, &t->stshCursor, sample, sample == 1, sample == count,
                                  [&list](int32_t i) { return list[i].shadowedSample; });
    const STShadowSyncEntry& entry = list[e];
    uint32_t p, x;
    uint16_t shadowed;
    // With entries for samples 10 and 20, sample 20 going backward gives 10 and 20, while sample
    // 15 is not shadowed and gives 10 and 20 in both directions.
    if (entry.shadowedSample == sample) {
        shadowed = 1;
        if (forward) {
            p = sample;
            x = e == list.count ? sample : list[e + 1].shadowedSample;
        } else {
            p = e == 1 ? sample : list[e - 1].shadowedSample;
            x = sample;
        }
    } else {
        shadowed = 0;
        p = entry.shadowedSample;
        x = e == list.count ? entry.shadowedSample : list[e + 1].shadowedSample;
    }
    if (isShadowed) *isShadowed = shadowed;
    // Filled from the entry found even when the sample itself is not shadowed, so isShadowed has
    // to be checked before this value is used.
    if (shadowSync) *shadowSync = entry.syncSample;
    if (previous) *previous = p;
    if (next) *next = x;
    return kErrNone;
}

VYStatus STSampleTableQueries::NumSyncSamples(uint32_t* count) {
    if (!table_) return kErrInvalidSampleTable;
    STSampleTable* t = STRecord(table_);
    uint32_t answer;
    // For 100 samples and no entries, the answer is 100 without a table or in the all-sync state,
    // and 0 when the empty table is authoritative.
    if (t->stssCount != 0) {
        answer = static_cast<uint32_t>(t->stssCount);
    } else if (t->stss) {
        SettleEmptySyncTable(t);
        answer = t->syncState == kSTSyncStateAllSync ? static_cast<uint32_t>(t->sampleCount) : 0;
    } else {
        answer = static_cast<uint32_t>(t->sampleCount);
    }
    if (count) *count = answer;
    return kErrNone;
}

VYStatus STSampleTableQueries::NumPartialSyncSamples(uint32_t* count) {
    if (!table_) return kErrInvalidSampleTable;
    if (count) *count = static_cast<uint32_t>(STRecord(table_)->stpsCount);
    return kErrNone;
}

VYStatus STSampleTableQueries::MaxSamplesBetweenKeyFrames(uint32_t* count) {
    if (!table_) return kErrInvalidSampleTable;
    STSampleTable* t = STRecord(table_);
    uint32_t answer = 0;
    VYStatus status = kErrNone;
    STEntries<uint32_t> list(t->stss, t->stssCount);
    // Without a table the answer is 0, not 1; an empty table in the all-sync state gives 0 as
    // well.
    if (!t->stss) {
        answer = 0;
    } else if (list.count == 0) {
        SettleEmptySyncTable(t);
        if (t->syncState != kSTSyncStateAllSync) {
            // With no sync sample at all, the whole media counts as one stretch. The count is
            // still written although the status is an error.
            answer = static_cast<uint32_t>(t->sampleCount);
            status = kErrNoSyncTable;
        }
    } else {
        // Starting from sample 1 makes samples ahead of the first sync sample count too. For sync
        // samples 1, 31 and 91 among 100 samples, the gaps are 30, 60 and a tail of 10, so the
        // answer is 60.
        uint32_t previousKey = 1;
        for (int32_t i = 1; i <= list.count; ++i) {
            // The comparison guards the unsigned subtraction: an entry not above the one before
            // would otherwise wrap to a huge gap.
            if (list[i] > previousKey) answer = std::max(answer, list[i] - previousKey);
            previousKey = list[i];
        }
        // One past the last sample, so the stretch after the last sync sample is measured like the
        // others.
        const uint32_t end = static_cast<uint32_t>(t->sampleCount) + 1;
        if (end > previousKey) answer = std::max(answer, end - previousKey);
    }
    if (count) *count = answer;
    return status;
}

VYStatus STSampleTableQueries::GetSampleFlags(uint32_t sample, uint32_t requested, uint32_t* flags) {
    if (!table_) return kErrInvalidSampleTable;
    if (sample < 1 || sample > static_cast<uint32_t>(std::max(STRecord(table_)->sampleCount, 0)))
        return kErrSampleNumberOutOfRange;
    uint32_t result = 0;
    if (requested & kSTSampleFlagNotSync) {
        uint32_t previous = 0, next = 0;
        uint16_t isSync = 0;
        // A virtual call, so a derived handler's own idea of sync samples decides the flag.
        // kErrNoSyncTable is a usable answer: isSync is then 0 and the sample is flagged as not
        // sync.
        const VYStatus err = SampleNumToSyncSamples(sample, true, &previous, &next, &isSync);
        if (err != kErrNone && err != kErrNoSyncTable) {
            if (flags) *flags = 0;
            return kErrNone;
        }
        if (!(isSync & 1)) result |= kSTSampleFlagNotSync;
    }
    if (requested & kSTSampleFlagPartialSync) {
        uint32_t previous = 0, next = 0;
        uint16_t isSync = 0;
        const VYStatus err = SampleNumToPartialSyncSamples(sample, true, &previous, &next, &isSync);
        if (err != kErrNone && err != kErrNoSyncTable) {
            // Any other failure still reports success and hands back what was gathered so far,
            // without the dependency bits.
            if (flags) *flags = result & requested;
            return kErrNone;
        }
        if (isSync & 4) result |= kSTSampleFlagPartialSync;
    }
    if (requested & kSTSampleFlagDependencyMask) {
        const STSampleTable* t = STRecord(table_);
        // The bytes are indexed by sample number with byte 0 unused, so 100 samples need 101
        // bytes. A sample beyond a shorter table simply gets no dependency bits.
        if (t->sdtp && *t->sdtp && static_cast<Size>(sample) < GetHandleSize(t->sdtp)) {
            const uint8_t dependency = static_cast<uint8_t>((*t->sdtp)[sample]);
            result |= static_cast<uint32_t>(dependency) << kSTSampleFlagDependencyShift;
        }
    }
    // The dependency byte was merged in whole, so the mask removes the bits the caller did not ask
    // for.
    if (flags) *flags = result & requested;
    return kErrNone;
}

VYStatus STSampleTableQueries::FindFirstKeySampleDecodeTime(const int64_t* decodeTime, int64_t* keyDecodeTime) {
    if (!table_) return kErrInvalidSampleTable;
    if (!decodeTime) return kErrParam;
    int64_t result = -1;
    VYStatus err = kErrNone;
    // Time 0 is answered as 0 without a lookup, so it succeeds even when the table holds no
    // samples.
    if (*decodeTime == 0) {
        result = 0;
    } else {
        STSampleTimeInfo at{};
        err = DecodeTimeToSampleNum(decodeTime, &at);
        uint32_t previous = 0, next = 0;
        uint16_t isSync = 0;
        // Backward on a sync sample would name the sync sample before it, which is why a hit uses
        // the sample's own time below. With sync samples 1 and 31 and a duration of 10 each, time
        // 355 falls in sample 36, whose previous is 31, giving 300.
        if (!err) err = SampleNumToSyncSamples(at.sampleNumber, false, &previous, &next, &isSync);
        if (!err) {
            if (isSync) {
                result = at.decodeTime;
            } else {
                STSampleTimeInfo key{};
                err = SampleNumToDecodeTime(previous, &key);
                if (!err) result = key.decodeTime;
            }
        }
        if (err) result = -1;
    }
    // On failure the output is still written, as -1, and the error is returned with it;
    // kErrNoSyncTable counts as a failure here, unlike in GetSampleFlags.
    if (keyDecodeTime) *keyDecodeTime = result;
    return err;
}
