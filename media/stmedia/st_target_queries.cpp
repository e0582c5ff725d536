#include "media/stmedia/st_target_queries.h"

#include "host/interfaces/media_glue.h"

OSErr STTargetQueries::GetSampleDescription(uint32_t index, Handle* description) {
    return MediaSTGetSampleDescription(target_, index, description);
}
OSErr STTargetQueries::DecodeTimeToSampleNum(const int64_t* decodeTime, STSampleTimeInfo* info) {
    return MediaSTDecodeTimeToSampleNum(target_, decodeTime, info);
}
OSErr STTargetQueries::SampleNumToDecodeTime(uint32_t sample, STSampleTimeInfo* info) {
    return MediaSTSampleNumToDecodeTime(target_, sample, info);
}
OSErr STTargetQueries::DisplayTimeToSampleNum(const int64_t* displayTime, STSampleTimeInfo* info,
                                              int64_t* sampleDisplayTime, int64_t* displayDuration) {
    return MediaSTDisplayTimeToSampleNum(target_, displayTime, info, sampleDisplayTime, displayDuration);
}
OSErr STTargetQueries::SampleNumToDisplayTime(uint32_t sample, STSampleTimeInfo* info, int64_t* displayTime,
                                              int64_t* displayDuration) {
    return MediaSTSampleNumToDisplayTime(target_, sample, info, displayTime, displayDuration);
}
OSErr STTargetQueries::SampleNumToNextDisplayTime(uint32_t sample, bool forward, int64_t* displayTime,
                                                  uint32_t* nextSample) {
    return MediaSTSampleNumToNextDisplayTime(target_, sample, forward, displayTime, nextSample);
}
OSErr STTargetQueries::DisplayTimeRangeToSampleNumRange(const int64_t* start, const int64_t* duration,
                                                        uint32_t* firstSample, uint32_t* lastSample) {
    return MediaSTDisplayTimeRangeToSampleNumRange(target_, start, duration, firstSample, lastSample);
}
OSErr STTargetQueries::SampleNumToChunkInfo(uint32_t sample, STChunkInfo* info) {
    return MediaSTSampleNumToChunkInfo(target_, sample, info);
}
OSErr STTargetQueries::ChunkNumToChunkInfo(uint32_t chunk, STChunkInfo* info) {
    return MediaSTChunkNumToChunkInfo(target_, chunk, info);
}
OSErr STTargetQueries::GetChunkOffset64Size(uint32_t chunk, uint32_t* size, int64_t* offset) {
    return MediaSTGetChunkOffset64Size(target_, chunk, size, offset);
}
OSErr STTargetQueries::GetChunkOffsetSize(uint32_t chunk, uint32_t* size, uint32_t* offset) {
    return MediaSTGetChunkOffsetSize(target_, chunk, size, offset);
}
OSErr STTargetQueries::GetSizeOfSamples64(uint32_t firstSample, uint32_t count, int64_t* size) {
    return MediaSTGetSizeOfSamples64(target_, firstSample, count, size);
}
OSErr STTargetQueries::GetSizeOfSamples(uint32_t firstSample, uint32_t count, uint32_t* size) {
    return MediaSTGetSizeOfSamples(target_, firstSample, count, size);
}
OSErr STTargetQueries::SampleNumToNextDescription(uint32_t sample, uint32_t descriptionIndex, bool forward,
                                                  uint32_t* nextSample) {
    return MediaSTSampleNumToNextDescription(target_, sample, descriptionIndex, forward, nextSample);
}
OSErr STTargetQueries::GetMinMaxOffsets(uint32_t dataRefIndex, int64_t* leastOffset, int64_t* greatestEnd) {
    return MediaSTGetMinMaxOffsets(target_, dataRefIndex, leastOffset, greatestEnd);
}
OSErr STTargetQueries::SampleNumToSyncSamples(uint32_t sample, bool forward, uint32_t* previous,
                                              uint32_t* next, uint16_t* isSync) {
    return MediaSTSampleNumToSyncSamples(target_, sample, forward, previous, next, isSync);
}
OSErr STTargetQueries::SampleNumToPartialSyncSamples(uint32_t sample, bool forward, uint32_t* previous,
                                                     uint32_t* next, uint16_t* isSync) {
    return MediaSTSampleNumToPartialSyncSamples(target_, sample, forward, previous, next, isSync);
}
OSErr STTargetQueries::FindFirstKeySampleDecodeTime(const int64_t* decodeTime, int64_t* keyDecodeTime) {
    return MediaSTFindFirstKeySampleDecodeTime(target_, decodeTime, keyDecodeTime);
}
OSErr STTargetQueries::FindPreviousCopyBoundarySampleDecodeTime(const int64_t* decodeTime,
                                                                int64_t* boundary) {
    return MediaSTFindPreviousCopyBoundarySampleDecodeTime(target_, decodeTime, boundary);
}
OSErr STTargetQueries::SampleIDToSampleNumber(uint32_t id, uint32_t* sample) {
    return MediaSampleIDToSampleNumber(target_, id, sample);
}
