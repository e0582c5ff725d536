// Where a copy of media must start, and which part of a display range has its data available.
#include <algorithm>
#include <cstring>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "media/stmedia/st_lookup.h"
#include "media/stmedia/st_sample_table.h"

// Starts from the key sample for the time and, when the media has partial-sync samples, tries to
// move forward to a later one. It steps back through two of them: with the key at sample 1,
// partial-sync samples at 10, 20 and 30 and the time in sample 25, p is 20 and p2 is 10, so the
// boundary is sample 10's decode time.
VYStatus STSampleTableQueries::FindPreviousCopyBoundarySampleDecodeTime(const int64_t* decodeTime,
                                                                     int64_t* boundary) {
    if (!table_) return kErrInvalidSampleTable;
    if (!decodeTime || !boundary) return kErrParam;
    const int64_t t = *decodeTime;
    const bool partialSync =
        STEntries<uint32_t>(STRecord(table_)->stps, STRecord(table_)->stpsCount).count > 0;
    // Nothing lies before time 0, so it is its own boundary and the lookups are skipped.
    if (partialSync && t == 0) {
        *boundary = 0;
        return kErrNone;
    }
    int64_t key = 0;
    VYStatus err = FindFirstKeySampleDecodeTime(&t, &key);
    // With no sync table, or a key sample that lies after t, the boundary falls back to time 0;
    // other errors go to the caller.
    if (err == kErrNoSyncTable || (err == kErrNone && key > t)) {
        key = 0;
    } else if (err) {
        return err;
    }
    if (!partialSync) {
        *boundary = key;
        return kErrNone;
    }
    // A partial-sync sample needs the partial-sync sample before it to decode; the boundary
    // moves back to that one when it lies after the key sample.
    uint32_t low = 1;
    if (key > 0) {
        STSampleTimeInfo atKey{};
        // If the key time can't be turned into a sample number, sample 1 is the lower limit, which
        // lets any partial-sync sample after the first compete.
        low = DecodeTimeToSampleNum(&key, &atKey) == kErrNone ? atKey.sampleNumber : 1;
    }
    STSampleTimeInfo at{};
    if ((err = DecodeTimeToSampleNum(&t, &at))) return err;
    const uint32_t s = at.sampleNumber;
    int64_t result = key;
    uint32_t p = 0, next = 0;
    uint16_t isSync = 0;
    err = SampleNumToPartialSyncSamples(s, true, &p, &next, &isSync);
    if (err && err != kErrNoSyncTable) return err;
    // p must be after the key sample, or the key is already the better boundary, and above 1 so
    // that p - 1 is a valid sample. A missing table at either lookup simply leaves the key as the
    // result.
    if (!err && p <= s && p > low && p > 1) {
        uint32_t p2 = 0;
        err = SampleNumToPartialSyncSamples(p - 1, true, &p2, &next, &isSync);
        if (err && err != kErrNoSyncTable) return err;
        if (!err && p2 <= p - 1 && p2 > low) {
            STSampleTimeInfo candidate{};
            if ((err = SampleNumToDecodeTime(p2, &candidate))) return err;
            // The maximum keeps the boundary from ever moving back before the key sample.
            result = std::max(result, candidate.decodeTime);
        }
    }
    *boundary = result;
    return kErrNone;
}

// Copy boundaries are found in decode time, so the display time is first mapped to its sample's
// decode time. Without display offsets the two times are the same and no lookup is made.
VYStatus STSampleTableQueries::FindPreviousCopyBoundarySampleDisplayTime(const int64_t* displayTime,
                                                                      int64_t* boundary) {
    if (!table_) return kErrInvalidSampleTable;
    if (!displayTime || !boundary) return kErrParam;
    int64_t decode = *displayTime;
    if (STRecord(table_)->hasDisplayOffsets) {
        STSampleTimeInfo shown{};
        if (VYStatus err = DisplayTimeToSampleNum(displayTime, &shown, nullptr, nullptr)) return err;
        decode = shown.decodeTime;
    }
    return FindPreviousCopyBoundarySampleDecodeTime(&decode, boundary);
}

// Turns a display range into sample numbers, then widens its start back to a copy boundary. If
// displayStart is given, *decodeDuration reads -1 on any failure, while *decodeStart may already
// be set when only the last sample's lookup fails.
VYStatus STSampleTableQueries::DisplayTimeRangeToCopyBoundaryDecodeTimeRange(const int64_t* displayStart,
                                                                          const int64_t* displayDuration,
                                                                          int64_t instanceDisplayEnd,
                                                                          int64_t* decodeStart,
                                                                          int64_t* decodeDuration) {
    if (!table_) return kErrInvalidSampleTable;
    if (!displayStart) return kErrParam;
    if (decodeDuration) *decodeDuration = -1;
    const int64_t start = std::max<int64_t>(0, *displayStart);
    int64_t duration = displayDuration ? *displayDuration : 1;
    // Trims the range to the instance's end: start 900 with duration 200 and an end of 1000
    // becomes duration 100.
    if (start + duration > instanceDisplayEnd) duration = instanceDisplayEnd - start;
    uint32_t first = 0, last = 0;
    if (VYStatus err = DisplayTimeRangeToSampleNumRange(&start, &duration, &first, &last)) return err;
    STSampleTimeInfo firstInfo{};
    if (VYStatus err = SampleNumToDecodeTime(first, &firstInfo)) return err;
    int64_t boundary = 0;
    if (VYStatus err = FindPreviousCopyBoundarySampleDecodeTime(&firstInfo.decodeTime, &boundary)) return err;
    if (decodeStart) *decodeStart = boundary;
    // The duration runs from the boundary, not from the first sample shown, to the end of sample
    // `last`. With the boundary at 400 and that sample at 980 lasting 20, it is 600.
    if (decodeDuration) {
        STSampleTimeInfo lastInfo{};
        if (VYStatus err = SampleNumToDecodeTime(last, &lastInfo)) return err;
        *decodeDuration = lastInfo.decodeTime + lastInfo.duration - boundary;
    }
    return kErrNone;
}

namespace {

// The chunk must fit whole within a single range; adjoining ranges are not joined.
bool ChunkInRecord(const STDataAvailabilityRecord& record, int64_t offset, int64_t size) {
    if (record.allAvailable) return true;
    if (!record.ranges || record.rangeCount <= 0) return false;
    for (int32_t i = 0; i < record.rangeCount; ++i) {
        const STDataAvailabilityRange& r = record.ranges[i];
        // Compares by subtraction, so offset + size is never formed and cannot overflow. In a
        // range starting at 1000 with length 500, a chunk at 1200 may have up to 300 bytes.
        if (offset >= r.start && offset - r.start <= r.length && size <= r.length - (offset - r.start))
            return true;
    }
    return false;
}

}  // namespace

// Maps the display range to chunks S to E and looks for the unbroken run of available chunks
// around the anchor's chunk A. The answer is the display time of that whole run, so it can begin
// before the range asked for or end after it. Where no such run can be given, the range comes back
// as asked and the flags tell the cases apart.
VYStatus STSampleTableQueries::DisplayTimeRangeToContainedDisplayTimeRange(
    const int64_t* start, const int64_t* duration, const STDataAvailabilityMap* map, uint32_t anchorFlags,
    const int64_t* anchorTime, int64_t* outStart, int64_t* outDuration, uint32_t* outFlags) {
    if (!table_) return kErrInvalidSampleTable;
    if (!start || !(anchorFlags & (kSTAnchorGivenTime | kSTAnchorStart | kSTAnchorEnd))) return kErrParam;
    if ((anchorFlags & kSTAnchorGivenTime) && !anchorTime) return kErrParam;
    const int64_t s = std::max<int64_t>(0, *start);
    const int64_t d = duration ? *duration : 1;
    auto answer = [&](int64_t resultStart, int64_t resultDuration, uint32_t flagWord, VYStatus status) {
        if (outStart) *outStart = resultStart;
        if (outDuration) *outDuration = resultDuration;
        if (outFlags) *outFlags = flagWord;
        return status;
    };
    if (!map || map->recordCount == 0 || map->refCount == 0)
        return answer(s, d, kSTContainedRangePartial, kErrNone);

    // The last time unit inside the range, not the first one after it: start 100 with duration 50
    // gives 149.
    const int64_t endTime = s + d - 1;
    // A given time takes precedence over the end, and the end over the start, when several anchor
    // flags are set.
    const int64_t anchor = (anchorFlags & kSTAnchorGivenTime) ? *anchorTime
                           : (anchorFlags & kSTAnchorEnd)     ? endTime
                                                              : s;
    auto chunkShownAt = [this](int64_t time, uint32_t* chunk) -> VYStatus {
        STSampleTimeInfo info{};
        if (VYStatus err = DisplayTimeToSampleNum(&time, &info, nullptr, nullptr)) return err;
        STChunkInfo c{};
        if (VYStatus err = SampleNumToChunkInfo(info.sampleNumber, &c)) return err;
        *chunk = c.chunkNumber;
        return kErrNone;
    };
    uint32_t A = 0, S = 0, E = 0;
    // Errors from these three lookups return directly and leave the outputs unwritten; later
    // errors go through `answer`, which stores the range as asked.
    if (VYStatus err = chunkShownAt(anchor, &A)) return err;
    if (VYStatus err = chunkShownAt(s, &S)) return err;
    if (anchor == endTime)
        E = A;
    else if (VYStatus err = chunkShownAt(endTime, &E))
        return err;
    if (E < S) return answer(s, d, 0, kErrNone);

    // The index list holds 16-bit values, so its size in bytes is halved to get the number of
    // entries.
    const size_t indexCount =
        map->recordIndexes ? static_cast<size_t>(GetHandleSize(map->recordIndexes)) / 2 : 0;
    const STDataAvailabilityRecord* inForce = nullptr;
    uint32_t previousDescription = 0, previousDataRef = 0;
    bool runOpen = false, counted = false;
    uint32_t runFirst = 0, runLast = 0;
    for (uint32_t c = S; c <= E; ++c) {
        STChunkInfo info{};
        if (VYStatus err = ChunkNumToChunkInfo(c, &info)) return answer(s, d, kSTContainedRangePartial, err);
        // The data reference can change only with the description, so it is looked up again just
        // at the first chunk and at description changes.
        if (c == S || info.sampleDescriptionIndex != previousDescription) {
            previousDescription = info.sampleDescriptionIndex;
            Handle description = nullptr;
            if (VYStatus err = GetSampleDescription(info.sampleDescriptionIndex, &description))
                return answer(s, d, kSTContainedRangePartial, err);
            uint32_t dataRef = 0;
            if (description && *description && GetHandleSize(description) >= 16)
                dataRef = LoadBE16(*description + 14);
            if (dataRef == 0) dataRef = 1;
            if (dataRef != previousDataRef &&
                dataRef <= static_cast<uint32_t>(std::max<int16_t>(map->refCount, 0)) &&
                dataRef <= indexCount) {
                // The index list holds one entry per data-reference index, index 1 first.
                int16_t recordIndex = -1;
                std::memcpy(&recordIndex, *map->recordIndexes + (dataRef - 1) * 2, sizeof recordIndex);
                if (recordIndex != -1 && recordIndex >= 0 && recordIndex < map->recordCount && map->records)
                    inForce = &map->records[recordIndex];
            }
            previousDataRef = dataRef;
        }
        // With no record in force nothing says the data is missing, so the chunk counts as
        // available and its size is not needed.
        bool available = inForce == nullptr;
        if (!available) {
            uint32_t size = 0;
            int64_t offset = 0;
            if (VYStatus err = GetChunkOffset64Size(c, &size, &offset))
                return answer(s, d, kSTContainedRangePartial, err);
            available = ChunkInRecord(*inForce, offset, size);
        }
        // A gap before A closes the run so that a later chunk can open a new one, a gap at A ends
        // the walk with no run, and a gap after A ends it with the run kept. With S = 1, A = 4, E
        // = 8 and chunks 2 and 7 missing, the run is 3 to 6.
        if (available) {
            if (!runOpen) runFirst = c;
            runOpen = true;
            runLast = c;
            counted = true;
        } else if (c > A) {
            break;
        } else {
            runOpen = false;
            if (c == A) break;
        }
    }
    // `counted` stays set after a run closes. It separates no available chunk at all, answered
    // with flags 0, from available chunks that stop short of the anchor, answered as partial
    // below.
    if (!counted) return answer(s, d, 0, kErrNone);
    if (!runOpen || runFirst < 1 || runFirst > static_cast<uint32_t>(STRecord(table_)->chunkCount))
        return answer(s, d, kSTContainedRangePartial, kErrNone);

    STChunkInfo first{}, last{};
    if (VYStatus err = ChunkNumToChunkInfo(runFirst, &first)) return answer(s, d, kSTContainedRangePartial, err);
    if (VYStatus err = ChunkNumToChunkInfo(runLast, &last)) return answer(s, d, kSTContainedRangePartial, err);
    int64_t ds = 0, de = 0, dd = 0;
    if (VYStatus err = SampleNumToDisplayTime(first.firstSampleInChunk, nullptr, &ds, nullptr))
        return answer(s, d, kSTContainedRangePartial, err);
    // The media's last chunk may hold fewer samples than its entry gives.
    const uint32_t lastSample =
        std::min<uint32_t>(last.firstSampleInChunk + std::max<uint32_t>(last.samplesPerChunk, 1) - 1,
                           static_cast<uint32_t>(STRecord(table_)->sampleCount));
    if (VYStatus err = SampleNumToDisplayTime(lastSample, nullptr, &de, &dd))
        return answer(s, d, kSTContainedRangePartial, err);
    const uint32_t flagWord = (ds <= s || de + dd > s + d) ? kSTContainedRangePartial : 0;
    // The run's length is the end of its last sample less the start of its first: samples shown
    // from 90 to 160 give start 90 and duration 70.
    return answer(ds, de + dd - ds, flagWord, kErrNone);
}
