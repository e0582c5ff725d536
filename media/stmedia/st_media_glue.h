// Calls on the sample-table operations of a media handler ('mhlr'), one wrapper per
// operation: the selector and the parameters, as one component call. A derived handler
// stacked on the sample-table base answers the ones it takes over; the rest reach the base.
#pragma once

#include "host/components.h"
#include "host/metadata.h"
#include "media/stmedia/st_sample_table.h"

inline constexpr SInt16 kMediaSetSampleIDSelect = 0x54;
inline constexpr SInt16 kMediaGetSampleIDSelect = 0x55;
inline constexpr SInt16 kMediaSampleIDToSampleNumberSelect = 0x56;
inline constexpr SInt16 kMediaSTNewSampleTableSelect = 0x301;
inline constexpr SInt16 kMediaSTDisposeSampleTableSelect = 0x302;
inline constexpr SInt16 kMediaSTGetNumChunksSelect = 0x304;
inline constexpr SInt16 kMediaSTMediaTimeToSampleNumSelect = 0x305;
inline constexpr SInt16 kMediaSTSampleNumToMediaTimeSelect = 0x306;
inline constexpr SInt16 kMediaSTSampleNumToChunkInfoSelect = 0x307;
inline constexpr SInt16 kMediaSTChunkNumToChunkInfoSelect = 0x308;
inline constexpr SInt16 kMediaSTSampleNumToSyncSamplesSelect = 0x309;
inline constexpr SInt16 kMediaSTNumSyncSamplesSelect = 0x30a;
inline constexpr SInt16 kMediaSTSampleNumToNextDescriptionSelect = 0x30b;
inline constexpr SInt16 kMediaSTGetSampleDescriptionCntSelect = 0x30c;
inline constexpr SInt16 kMediaSTGetSampleDescriptionSelect = 0x30e;
inline constexpr SInt16 kMediaSTGetSampleCountSelect = 0x30f;
inline constexpr SInt16 kMediaSTGetSizeOfSamplesSelect = 0x310;
inline constexpr SInt16 kMediaSTGetChunkOffsetSizeSelect = 0x311;
inline constexpr SInt16 kMediaSTMaxSamplesBetweenKeyFramesSelect = 0x312;
inline constexpr SInt16 kMediaSTGetMinMaxOffsetsSelect = 0x31d;
inline constexpr SInt16 kMediaSTSampleNumToShadowSyncsSelect = 0x31e;
inline constexpr SInt16 kMediaSTSetSampleDescriptionSelect = 0x31f;
inline constexpr SInt16 kMediaSTGetSampleQuantaSelect = 0x320;
inline constexpr SInt16 kMediaSTAdjustSizeOfSamplesSelect = 0x325;
inline constexpr SInt16 kMediaSTGetSizeOfSamples64Select = 0x328;
inline constexpr SInt16 kMediaSTGetChunkOffset64SizeSelect = 0x329;
inline constexpr SInt16 kMediaSTGetCachedMinMaxOffsetsSelect = 0x32a;
inline constexpr SInt16 kMediaSTGetSampleQuantaAdjustmentSelect = 0x32d;
inline constexpr SInt16 kMediaSTDecodeTimeToSampleNumSelect = 0x32e;
inline constexpr SInt16 kMediaSTSampleNumToDecodeTimeSelect = 0x32f;
inline constexpr SInt16 kMediaSTDisplayTimeToSampleNumSelect = 0x330;
inline constexpr SInt16 kMediaSTSampleNumToDisplayTimeSelect = 0x331;
inline constexpr SInt16 kMediaSTSampleNumToNextDisplayTimeSelect = 0x332;
inline constexpr SInt16 kMediaSTFindFirstKeySampleDecodeTimeSelect = 0x337;
inline constexpr SInt16 kMediaSTGetTimeBoundariesSelect = 0x338;
inline constexpr SInt16 kMediaSTGetTimeBoundariesExtendedInfoSelect = 0x339;
inline constexpr SInt16 kMediaSTSampleNumToPartialSyncSamplesSelect = 0x33a;
inline constexpr SInt16 kMediaSTNumPartialSyncSamplesSelect = 0x33b;
inline constexpr SInt16 kMediaSTGetSampleFlagsSelect = 0x33d;
inline constexpr SInt16 kMediaSTDisplayTimeRangeToSampleNumRangeSelect = 0x33f;
inline constexpr SInt16 kMediaSTSampleNumRangeToDisplayTimeRangeSelect = 0x340;
inline constexpr SInt16 kMediaSTFindPreviousCopyBoundarySampleDecodeTimeSelect = 0x341;
inline constexpr SInt16 kMediaSTDisplayTimeRangeToCopyBoundaryDecodeTimeRangeSelect = 0x342;
inline constexpr SInt16 kMediaSTFindPreviousCopyBoundarySampleDisplayTimeSelect = 0x343;
inline constexpr SInt16 kMediaSTCopyMetaDataSelect = 0x345;
inline constexpr SInt16 kMediaSTDisplayTimeRangeToContainedDisplayTimeRangeSelect = 0x34a;

inline ComponentResult MediaSetSampleID(ComponentInstance ci, UInt32 sample, UInt32 id) {
    return CallComponent(ci, kMediaSetSampleIDSelect, sample, id);
}
inline ComponentResult MediaGetSampleID(ComponentInstance ci, UInt32 sample, UInt32* id) {
    return CallComponent(ci, kMediaGetSampleIDSelect, sample, id);
}
inline ComponentResult MediaSampleIDToSampleNumber(ComponentInstance ci, UInt32 id, UInt32* sample) {
    return CallComponent(ci, kMediaSampleIDToSampleNumberSelect, id, sample);
}
inline ComponentResult MediaSTNewSampleTable(ComponentInstance ci, Handle* table) {
    return CallComponent(ci, kMediaSTNewSampleTableSelect, table);
}
inline ComponentResult MediaSTDisposeSampleTable(ComponentInstance ci, Handle table) {
    return CallComponent(ci, kMediaSTDisposeSampleTableSelect, table);
}
inline ComponentResult MediaSTGetNumChunks(ComponentInstance ci, UInt32* count) {
    return CallComponent(ci, kMediaSTGetNumChunksSelect, count);
}
inline ComponentResult MediaSTMediaTimeToSampleNum(ComponentInstance ci, TimeValue time,
                                                   STSampleTimeInfo32* info) {
    return CallComponent(ci, kMediaSTMediaTimeToSampleNumSelect, time, info);
}
inline ComponentResult MediaSTSampleNumToMediaTime(ComponentInstance ci, UInt32 sample,
                                                   STSampleTimeInfo32* info) {
    return CallComponent(ci, kMediaSTSampleNumToMediaTimeSelect, sample, info);
}
inline ComponentResult MediaSTSampleNumToChunkInfo(ComponentInstance ci, UInt32 sample, STChunkInfo* info) {
    return CallComponent(ci, kMediaSTSampleNumToChunkInfoSelect, sample, info);
}
inline ComponentResult MediaSTChunkNumToChunkInfo(ComponentInstance ci, UInt32 chunk, STChunkInfo* info) {
    return CallComponent(ci, kMediaSTChunkNumToChunkInfoSelect, chunk, info);
}
inline ComponentResult MediaSTSampleNumToSyncSamples(ComponentInstance ci, UInt32 sample, Boolean forward,
                                                     UInt32* previous, UInt32* next, UInt16* isSync) {
    return CallComponent(ci, kMediaSTSampleNumToSyncSamplesSelect, sample, forward, previous, next, isSync);
}
inline ComponentResult MediaSTNumSyncSamples(ComponentInstance ci, UInt32* count) {
    return CallComponent(ci, kMediaSTNumSyncSamplesSelect, count);
}
inline ComponentResult MediaSTSampleNumToNextDescription(ComponentInstance ci, UInt32 sample,
                                                         UInt32 description, Boolean forward, UInt32* next) {
    return CallComponent(ci, kMediaSTSampleNumToNextDescriptionSelect, sample, description, forward, next);
}
inline ComponentResult MediaSTGetSampleDescriptionCnt(ComponentInstance ci, UInt32* count) {
    return CallComponent(ci, kMediaSTGetSampleDescriptionCntSelect, count);
}
inline ComponentResult MediaSTGetSampleDescription(ComponentInstance ci, UInt32 index, Handle* description) {
    return CallComponent(ci, kMediaSTGetSampleDescriptionSelect, index, description);
}
inline ComponentResult MediaSTGetSampleCount(ComponentInstance ci, UInt32* count) {
    return CallComponent(ci, kMediaSTGetSampleCountSelect, count);
}
inline ComponentResult MediaSTGetSizeOfSamples(ComponentInstance ci, UInt32 first, UInt32 count,
                                               UInt32* size) {
    return CallComponent(ci, kMediaSTGetSizeOfSamplesSelect, first, count, size);
}
inline ComponentResult MediaSTGetChunkOffsetSize(ComponentInstance ci, UInt32 chunk, UInt32* size,
                                                 UInt32* offset) {
    return CallComponent(ci, kMediaSTGetChunkOffsetSizeSelect, chunk, size, offset);
}
inline ComponentResult MediaSTMaxSamplesBetweenKeyFrames(ComponentInstance ci, UInt32* count) {
    return CallComponent(ci, kMediaSTMaxSamplesBetweenKeyFramesSelect, count);
}
inline ComponentResult MediaSTGetMinMaxOffsets(ComponentInstance ci, UInt32 dataRefIndex, SInt64* least,
                                               SInt64* greatestEnd) {
    return CallComponent(ci, kMediaSTGetMinMaxOffsetsSelect, dataRefIndex, least, greatestEnd);
}
inline ComponentResult MediaSTSampleNumToShadowSyncs(ComponentInstance ci, UInt32 sample, Boolean forward,
                                                     UInt16* isShadowed, UInt32* shadowSync, UInt32* previous,
                                                     UInt32* next) {
    return CallComponent(ci, kMediaSTSampleNumToShadowSyncsSelect, sample, forward, isShadowed, shadowSync,
                         previous, next);
}
inline ComponentResult MediaSTSetSampleDescription(ComponentInstance ci, UInt32 index, Handle description) {
    return CallComponent(ci, kMediaSTSetSampleDescriptionSelect, index, description);
}
inline ComponentResult MediaSTGetSampleQuanta(ComponentInstance ci, TimeValue time, UInt32* quanta) {
    return CallComponent(ci, kMediaSTGetSampleQuantaSelect, time, quanta);
}
inline ComponentResult MediaSTAdjustSizeOfSamples(ComponentInstance ci, UInt32 first, UInt32 count,
                                                  UInt32 size, UInt32* outSize) {
    return CallComponent(ci, kMediaSTAdjustSizeOfSamplesSelect, first, count, size, outSize);
}
inline ComponentResult MediaSTGetSizeOfSamples64(ComponentInstance ci, UInt32 first, UInt32 count,
                                                 SInt64* size) {
    return CallComponent(ci, kMediaSTGetSizeOfSamples64Select, first, count, size);
}
inline ComponentResult MediaSTGetChunkOffset64Size(ComponentInstance ci, UInt32 chunk, UInt32* size,
                                                   SInt64* offset) {
    return CallComponent(ci, kMediaSTGetChunkOffset64SizeSelect, chunk, size, offset);
}
inline ComponentResult MediaSTGetCachedMinMaxOffsets(ComponentInstance ci, UInt32 dataRefIndex, SInt64* least,
                                                     SInt64* greatestEnd) {
    return CallComponent(ci, kMediaSTGetCachedMinMaxOffsetsSelect, dataRefIndex, least, greatestEnd);
}
inline ComponentResult MediaSTGetSampleQuantaAdjustment(ComponentInstance ci, UInt32 descriptionIndex,
                                                        UInt32* kind, STSampleQuantaAdjustment* adjustment) {
    return CallComponent(ci, kMediaSTGetSampleQuantaAdjustmentSelect, descriptionIndex, kind, adjustment);
}
inline ComponentResult MediaSTDecodeTimeToSampleNum(ComponentInstance ci, const SInt64* time,
                                                    STSampleTimeInfo* info) {
    return CallComponent(ci, kMediaSTDecodeTimeToSampleNumSelect, time, info);
}
inline ComponentResult MediaSTSampleNumToDecodeTime(ComponentInstance ci, UInt32 sample,
                                                    STSampleTimeInfo* info) {
    return CallComponent(ci, kMediaSTSampleNumToDecodeTimeSelect, sample, info);
}
inline ComponentResult MediaSTDisplayTimeToSampleNum(ComponentInstance ci, const SInt64* time,
                                                     STSampleTimeInfo* info, SInt64* displayTime,
                                                     SInt64* displayDuration) {
    return CallComponent(ci, kMediaSTDisplayTimeToSampleNumSelect, time, info, displayTime, displayDuration);
}
inline ComponentResult MediaSTSampleNumToDisplayTime(ComponentInstance ci, UInt32 sample,
                                                     STSampleTimeInfo* info, SInt64* displayTime,
                                                     SInt64* displayDuration) {
    return CallComponent(ci, kMediaSTSampleNumToDisplayTimeSelect, sample, info, displayTime,
                         displayDuration);
}
inline ComponentResult MediaSTSampleNumToNextDisplayTime(ComponentInstance ci, UInt32 sample, Boolean forward,
                                                         SInt64* displayTime, UInt32* next) {
    return CallComponent(ci, kMediaSTSampleNumToNextDisplayTimeSelect, sample, forward, displayTime, next);
}
inline ComponentResult MediaSTFindFirstKeySampleDecodeTime(ComponentInstance ci, const SInt64* time,
                                                           SInt64* keyTime) {
    return CallComponent(ci, kMediaSTFindFirstKeySampleDecodeTimeSelect, time, keyTime);
}
inline ComponentResult MediaSTGetTimeBoundaries(ComponentInstance ci, UInt8* hasDisplayOffsets,
                                                SInt64* displayStart, SInt64* displayEnd,
                                                SInt64* decodeDuration) {
    return CallComponent(ci, kMediaSTGetTimeBoundariesSelect, hasDisplayOffsets, displayStart, displayEnd,
                         decodeDuration);
}
inline ComponentResult MediaSTGetTimeBoundariesExtendedInfo(ComponentInstance ci, SInt64* compositionShift,
                                                            SInt64* least, SInt64* greatest) {
    return CallComponent(ci, kMediaSTGetTimeBoundariesExtendedInfoSelect, compositionShift, least, greatest);
}
inline ComponentResult MediaSTSampleNumToPartialSyncSamples(ComponentInstance ci, UInt32 sample,
                                                            Boolean forward, UInt32* previous, UInt32* next,
                                                            UInt16* isSync) {
    return CallComponent(ci, kMediaSTSampleNumToPartialSyncSamplesSelect, sample, forward, previous, next,
                         isSync);
}
inline ComponentResult MediaSTNumPartialSyncSamples(ComponentInstance ci, UInt32* count) {
    return CallComponent(ci, kMediaSTNumPartialSyncSamplesSelect, count);
}
inline ComponentResult MediaSTGetSampleFlags(ComponentInstance ci, UInt32 sample, UInt32 requested,
                                             UInt32* flags) {
    return CallComponent(ci, kMediaSTGetSampleFlagsSelect, sample, requested, flags);
}
inline ComponentResult MediaSTDisplayTimeRangeToSampleNumRange(ComponentInstance ci, const SInt64* start,
                                                               const SInt64* duration, UInt32* first,
                                                               UInt32* last) {
    return CallComponent(ci, kMediaSTDisplayTimeRangeToSampleNumRangeSelect, start, duration, first, last);
}
inline ComponentResult MediaSTSampleNumRangeToDisplayTimeRange(ComponentInstance ci, UInt32 first,
                                                               UInt32 count, SInt64* earliest, SInt64* latest,
                                                               SInt64* displayEnd, UInt32* earliestSample,
                                                               UInt32* latestSample) {
    return CallComponent(ci, kMediaSTSampleNumRangeToDisplayTimeRangeSelect, first, count, earliest, latest,
                         displayEnd, earliestSample, latestSample);
}
inline ComponentResult MediaSTFindPreviousCopyBoundarySampleDecodeTime(ComponentInstance ci,
                                                                       const SInt64* time, SInt64* boundary) {
    return CallComponent(ci, kMediaSTFindPreviousCopyBoundarySampleDecodeTimeSelect, time, boundary);
}
inline ComponentResult MediaSTDisplayTimeRangeToCopyBoundaryDecodeTimeRange(ComponentInstance ci,
                                                                            const SInt64* displayStart,
                                                                            const SInt64* displayDuration,
                                                                            SInt64* decodeStart,
                                                                            SInt64* decodeDuration) {
    return CallComponent(ci, kMediaSTDisplayTimeRangeToCopyBoundaryDecodeTimeRangeSelect, displayStart,
                         displayDuration, decodeStart, decodeDuration);
}
inline ComponentResult MediaSTFindPreviousCopyBoundarySampleDisplayTime(ComponentInstance ci,
                                                                        const SInt64* time,
                                                                        SInt64* boundary) {
    return CallComponent(ci, kMediaSTFindPreviousCopyBoundarySampleDisplayTimeSelect, time, boundary);
}
inline ComponentResult MediaSTCopyMetaData(ComponentInstance ci, VYMetaDataRef* metaData) {
    return CallComponent(ci, kMediaSTCopyMetaDataSelect, metaData);
}
inline ComponentResult MediaSTDisplayTimeRangeToContainedDisplayTimeRange(
    ComponentInstance ci, const SInt64* start, const SInt64* duration, const STDataAvailabilityMap* map,
    UInt32 anchorFlags, const SInt64* anchorTime, SInt64* outStart, SInt64* outDuration, UInt32* outFlags) {
    return CallComponent(ci, kMediaSTDisplayTimeRangeToContainedDisplayTimeRangeSelect, start, duration, map,
                         anchorFlags, anchorTime, outStart, outDuration, outFlags);
}
