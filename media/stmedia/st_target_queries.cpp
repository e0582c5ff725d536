/*
 * Answers each sample-table query in one of two ways: the base class's own routine run on the
 * local table, or a component call on target_. Flags set in the constructor make the choice, and
 * arguments, outputs and status pass through unchanged. The base routines call one another
 * unqualified, so their nested lookups are virtual and come back to these overrides, where the
 * choice is made again for each one.
 */
#include "media/stmedia/st_target_queries.h"

#include "host/interfaces/media_glue.h"

VYStatus STTargetQueries::GetSampleDescription(uint32_t index, Handle* description) {
    // The class qualifier turns off virtual dispatch; an unqualified call would re-enter this
    // override without end.
    if (own_) return STSampleTableQueries::GetSampleDescription(index, description);
    return MediaSTGetSampleDescription(target_, index, description);
}
// Base display-time searches use this to find the sample where a scan starts. It follows own_,
// because ownDecodeTimes_ covers only the opposite direction, from number to time.
VYStatus STTargetQueries::DecodeTimeToSampleNum(const int64_t* decodeTime, STSampleTimeInfo* info) {
    if (own_) return STSampleTableQueries::DecodeTimeToSampleNum(decodeTime, info);
    return MediaSTDecodeTimeToSampleNum(target_, decodeTime, info);
}
VYStatus STTargetQueries::SampleNumToDecodeTime(uint32_t sample, STSampleTimeInfo* info) {
    // The constructor sets this flag whenever own_ is set, so testing it alone is enough. With
    // own_ false and this flag true, a display-time query can still read decode times locally
    // while its other lookups go to the target.
    if (ownDecodeTimes_) return STSampleTableQueries::SampleNumToDecodeTime(sample, info);
    return MediaSTSampleNumToDecodeTime(target_, sample, info);
}
VYStatus STTargetQueries::DisplayTimeToSampleNum(const int64_t* displayTime, STSampleTimeInfo* info,
                                              int64_t* sampleDisplayTime, int64_t* displayDuration) {
    // With display offsets, the base search nests further queries: a decode-time lookup for the
    // start, one for the answer and, if displayDuration is non-null, a next-display-time lookup.
    if (own_)
        return STSampleTableQueries::DisplayTimeToSampleNum(displayTime, info, sampleDisplayTime,
                                                            displayDuration);
    return MediaSTDisplayTimeToSampleNum(target_, displayTime, info, sampleDisplayTime, displayDuration);
}
VYStatus STTargetQueries::SampleNumToDisplayTime(uint32_t sample, STSampleTimeInfo* info, int64_t* displayTime,
                                              int64_t* displayDuration) {
    // The base accepts a null info and uses a local one. With display offsets, the duration is the
    // gap to the next shown sample: shown at 100 with the next at 140 gives 40.
    if (own_) return STSampleTableQueries::SampleNumToDisplayTime(sample, info, displayTime, displayDuration);
    return MediaSTSampleNumToDisplayTime(target_, sample, info, displayTime, displayDuration);
}
VYStatus STTargetQueries::SampleNumToNextDisplayTime(uint32_t sample, bool forward, int64_t* displayTime,
                                                  uint32_t* nextSample) {
    // Going backward with display offsets, the base asks DisplayTimeToSampleNum for one unit
    // earlier, so 99 for a sample shown at 100. It passes a null duration there, which keeps the
    // two queries from calling each other in a loop.
    if (own_)
        return STSampleTableQueries::SampleNumToNextDisplayTime(sample, forward, displayTime, nextSample);
    return MediaSTSampleNumToNextDisplayTime(target_, sample, forward, displayTime, nextSample);
}
VYStatus STTargetQueries::DisplayTimeRangeToSampleNumRange(const int64_t* start, const int64_t* duration,
                                                        uint32_t* firstSample, uint32_t* lastSample) {
    // The base treats the range as half-open: start 100 with duration 50 looks up 100 and 149. A
    // zero duration is rejected.
    if (own_)
        return STSampleTableQueries::DisplayTimeRangeToSampleNumRange(start, duration, firstSample,
                                                                      lastSample);
    return MediaSTDisplayTimeRangeToSampleNumRange(target_, start, duration, firstSample, lastSample);
}
VYStatus STTargetQueries::SampleNumToChunkInfo(uint32_t sample, STChunkInfo* info) {
    if (own_) return STSampleTableQueries::SampleNumToChunkInfo(sample, info);
    return MediaSTSampleNumToChunkInfo(target_, sample, info);
}
VYStatus STTargetQueries::ChunkNumToChunkInfo(uint32_t chunk, STChunkInfo* info) {
    if (own_) return STSampleTableQueries::ChunkNumToChunkInfo(chunk, info);
    return MediaSTChunkNumToChunkInfo(target_, chunk, info);
}
VYStatus STTargetQueries::GetChunkOffset64Size(uint32_t chunk, uint32_t* size, int64_t* offset) {
    if (own_) return STSampleTableQueries::GetChunkOffset64Size(chunk, size, offset);
    return MediaSTGetChunkOffset64Size(target_, chunk, size, offset);
}
// The offset here is 32-bit, so positions above 4294967295 need GetChunkOffset64Size.
VYStatus STTargetQueries::GetChunkOffsetSize(uint32_t chunk, uint32_t* size, uint32_t* offset) {
    if (own_) return STSampleTableQueries::GetChunkOffsetSize(chunk, size, offset);
    return MediaSTGetChunkOffsetSize(target_, chunk, size, offset);
}
VYStatus STTargetQueries::GetSizeOfSamples64(uint32_t firstSample, uint32_t count, int64_t* size) {
    if (own_) return STSampleTableQueries::GetSizeOfSamples64(firstSample, count, size);
    return MediaSTGetSizeOfSamples64(target_, firstSample, count, size);
}
// The total must fit 32 bits: 70000 samples of 65536 bytes make 4587520000, which needs
// GetSizeOfSamples64.
VYStatus STTargetQueries::GetSizeOfSamples(uint32_t firstSample, uint32_t count, uint32_t* size) {
    if (own_) return STSampleTableQueries::GetSizeOfSamples(firstSample, count, size);
    return MediaSTGetSizeOfSamples(target_, firstSample, count, size);
}
VYStatus STTargetQueries::SampleNumToNextDescription(uint32_t sample, uint32_t descriptionIndex, bool forward,
                                                  uint32_t* nextSample) {
    if (own_)
        return STSampleTableQueries::SampleNumToNextDescription(sample, descriptionIndex, forward,
                                                                nextSample);
    return MediaSTSampleNumToNextDescription(target_, sample, descriptionIndex, forward, nextSample);
}
VYStatus STTargetQueries::GetMinMaxOffsets(uint32_t dataRefIndex, int64_t* leastOffset, int64_t* greatestEnd) {
    if (own_) return STSampleTableQueries::GetMinMaxOffsets(dataRefIndex, leastOffset, greatestEnd);
    return MediaSTGetMinMaxOffsets(target_, dataRefIndex, leastOffset, greatestEnd);
}
VYStatus STTargetQueries::SampleNumToSyncSamples(uint32_t sample, bool forward, uint32_t* previous,
                                              uint32_t* next, uint16_t* isSync) {
    if (ownSync_)
        return STSampleTableQueries::SampleNumToSyncSamples(sample, forward, previous, next, isSync);
    return MediaSTSampleNumToSyncSamples(target_, sample, forward, previous, next, isSync);
}
VYStatus STTargetQueries::SampleNumToPartialSyncSamples(uint32_t sample, bool forward, uint32_t* previous,
                                                     uint32_t* next, uint16_t* isSync) {
    // Shares ownSync_ with SampleNumToSyncSamples, so the flag may be set only if the target takes
    // over neither query; otherwise its version would be bypassed here.
    if (ownSync_)
        return STSampleTableQueries::SampleNumToPartialSyncSamples(sample, forward, previous, next, isSync);
    return MediaSTSampleNumToPartialSyncSamples(target_, sample, forward, previous, next, isSync);
}
VYStatus STTargetQueries::FindFirstKeySampleDecodeTime(const int64_t* decodeTime, int64_t* keyDecodeTime) {
    // Tests own_, not ownSync_: having the sync queries local does not make this search local.
    if (own_) return STSampleTableQueries::FindFirstKeySampleDecodeTime(decodeTime, keyDecodeTime);
    return MediaSTFindFirstKeySampleDecodeTime(target_, decodeTime, keyDecodeTime);
}
VYStatus STTargetQueries::FindPreviousCopyBoundarySampleDecodeTime(const int64_t* decodeTime,
                                                                int64_t* boundary) {
    if (own_) return STSampleTableQueries::FindPreviousCopyBoundarySampleDecodeTime(decodeTime, boundary);
    return MediaSTFindPreviousCopyBoundarySampleDecodeTime(target_, decodeTime, boundary);
}
VYStatus STTargetQueries::SampleIDToSampleNumber(uint32_t id, uint32_t* sample) {
    if (own_) return STSampleTableQueries::SampleIDToSampleNumber(id, sample);
    return MediaSampleIDToSampleNumber(target_, id, sample);
}
