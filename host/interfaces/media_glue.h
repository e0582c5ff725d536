// Calls on media handler components (type 'mhlr'): the movie toolbox drives a media through
// them, and derived handlers pass what they do not implement on to their base handler.
//
// Times named "&time i64" travel as pointers to 64-bit values (a parameter slot carries one
// value); outputs are pointers the callee fills. Records that mirror file layouts (sample
// descriptions, the movie-complete record) are stored big-endian.
#pragma once

#include "host/atoms/atoms.h"
#include "host/atoms/metadata.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/geometry.h"
#include "host/core/object_refs.h"
#include "host/core/timerecord.h"

// The sample table's result records (the sample-table media handler defines them).
struct STSampleTimeInfo;
// Pointers are all that the wrappers pass for these records, so a forward declaration is enough
// here; code that allocates one needs the full definition. The 32 form goes with the media-time
// lookups, while STSampleTimeInfo goes with the decode-time and display-time lookups.
struct STSampleTimeInfo32;
struct STChunkInfo;
struct STSampleQuantaAdjustment;
struct STDataAvailabilityMap;
struct OpaqueVYSampleTable;  // host/atoms/sample_table_object.h

// The component type shared by media handlers of different kinds; the subtype is what tells one
// handler from another when a component is looked up.
inline constexpr OSType kMediaHandlerComponentType = FourCC("mhlr");
// The base handler's subtype has the same four characters as the component type above. The two
// values are equal, so the compiler cannot notice one used in place of the other; only the field
// they are put in separates them.
inline constexpr OSType kBaseMediaHandlerSubType = FourCC("mhlr");
inline constexpr OSType kGenericMediaHandlerSubType = FourCC("gnrc");

// ---- 0x0xx: the media handler calls ----
inline constexpr SInt16 kMediaHandlerInitSelect = 0x01;
// These numbers are the contract between the wrappers below and the handlers that dispatch on
// them. Renumbering one without changing both ends would deliver a call's arguments to a different
// routine. They are positive because the Component Manager keeps negative selectors for its
// standard calls, such as open and close.
inline constexpr SInt16 kMediaMoviesTaskSelect = 0x02;
inline constexpr SInt16 kMediaShowSampleSelect = 0x03;
inline constexpr SInt16 kMediaPreRollSelect = 0x04;
inline constexpr SInt16 kMediaUpdateMovieSelect = 0x05;
inline constexpr SInt16 kMediaEnableSelect = 0x06;
inline constexpr SInt16 kMediaSuspendResumeSelect = 0x07;
inline constexpr SInt16 kMediaTimeChangedSelect = 0x08;
inline constexpr SInt16 kMediaRateChangedSelect = 0x09;
inline constexpr SInt16 kMediaSetVolumeSelect = 0x0a;
inline constexpr SInt16 kMediaLoadIntoRamSelect = 0x0b;
inline constexpr SInt16 kMediaLoadIntoRamCompleteSelect = 0x0c;
inline constexpr SInt16 kMediaPerformanceSelect = 0x0d;
inline constexpr SInt16 kMediaDimensionChangedSelect = 0x0e;
inline constexpr SInt16 kMediaClipChangedSelect = 0x0f;
inline constexpr SInt16 kMediaMatrixChangedSelect = 0x10;
inline constexpr SInt16 kMediaSetPreferredChunkSizeSelect = 0x11;
inline constexpr SInt16 kMediaGWorldChangedSelect = 0x12;
// This group reads, replaces, marks and counts the data references a media already has. Appending
// a new one is a separate call in the 0x2xx range, kMediaAddDataRefBlobSelect.
inline constexpr SInt16 kMediaGetDataRefBlobSelect = 0x13;
inline constexpr SInt16 kMediaSetDataRefBlobSelect = 0x14;
inline constexpr SInt16 kMediaSetDataRefBlobAttributesSelect = 0x15;
inline constexpr SInt16 kMediaGetDataRefBlobCountSelect = 0x16;
inline constexpr SInt16 kMediaBeginEditsSelect = 0x17;
inline constexpr SInt16 kMediaEndEditsSelect = 0x18;
inline constexpr SInt16 kMediaGetSampleDescriptionCountSelect = 0x19;
inline constexpr SInt16 kMediaGetSampleDescriptionSelect = 0x1a;
inline constexpr SInt16 kMediaGetSampleCountSelect = 0x1b;
inline constexpr SInt16 kMediaSampleNumToMediaTimeSelect = 0x1c;
inline constexpr SInt16 kMediaMediaTimeToSampleNumSelect = 0x1d;
// Two ways to add: this one takes a handle with the sample bytes, while 0x1f takes an offset and
// size for data that is already stored. The wrappers show the difference in their first arguments.
inline constexpr SInt16 kMediaAddSampleSelect = 0x1e;
inline constexpr SInt16 kMediaAddSampleReferenceSelect = 0x1f;
inline constexpr SInt16 kMediaGetSampleSelect = 0x20;
inline constexpr SInt16 kMediaGetSampleReferenceSelect = 0x21;
inline constexpr SInt16 kMediaGetDataSizeSelect = 0x22;
inline constexpr SInt16 kMediaNextInterestingTimeSelect = 0x23;
inline constexpr SInt16 kMediaFindFirstKeySampleTimeSelect = 0x24;
inline constexpr SInt16 kMediaGetMediaInfoAtomSelect = 0x25;
inline constexpr SInt16 kMediaPutMediaInfoAtomSelect = 0x26;
inline constexpr SInt16 kMediaCompareDataRefBlobSelect = 0x27;
inline constexpr SInt16 kMediaGetDataHandlerSelect = 0x28;
inline constexpr SInt16 kMediaChangeDataHandlerSelect = 0x29;
inline constexpr SInt16 kMediaMediaTimeScaleChangedSelect = 0x2a;
inline constexpr SInt16 kMediaTrackEditedAtTimeSelect = 0x2b;
inline constexpr SInt16 kMediaGetMovieCompleteSelect = 0x2c;
inline constexpr SInt16 kMediaGetPreRollTimeSelect = 0x2d;
inline constexpr SInt16 kMediaGetStatusSelect = 0x2e;
inline constexpr SInt16 kMediaMovieTimeScaleChangedSelect = 0x2f;
inline constexpr SInt16 kMediaCompareForCopySelect = 0x30;
inline constexpr SInt16 kMediaCopySettingsFromComponentSelect = 0x31;
inline constexpr SInt16 kMediaGetDataHandlerDescriptionSelect = 0x32;
inline constexpr SInt16 kMediaIsTrackOpaqueSelect = 0x33;
inline constexpr SInt16 kMediaGetPlayBackAbilitySelect = 0x34;
inline constexpr SInt16 kMediaSetActiveSegmentSelect = 0x35;
inline constexpr SInt16 kMediaIsDataRefOKSelect = 0x36;
inline constexpr SInt16 kMediaSetScrubModeSelect = 0x37;
inline constexpr SInt16 kMediaSetCacheModeSelect = 0x38;
inline constexpr SInt16 kMediaSetScheduleModeSelect = 0x39;
inline constexpr SInt16 kMediaSetDataCacheModeSelect = 0x3a;
inline constexpr SInt16 kMediaSetDataScheduleModeSelect = 0x3b;
// Numbering jumps from 0x3b to 0x3d here. A dispatch table indexed by selector therefore needs an
// entry for 0x3c that reports an unsupported call, or each later entry would be off by one.
inline constexpr SInt16 kMediaSetShadowSyncSelect = 0x3d;
inline constexpr SInt16 kMediaGetShadowSyncSelect = 0x3e;
inline constexpr SInt16 kMediaMovieDataRefChangedSelect = 0x3f;
inline constexpr SInt16 kMediaSetMatteReferenceSelect = 0x40;
inline constexpr SInt16 kMediaPreRollCompleteSelect = 0x41;
inline constexpr SInt16 kMediaGetNextSpatialChangeSelect = 0x42;
inline constexpr SInt16 kMediaGetSrcSpatialRgnSelect = 0x43;
inline constexpr SInt16 kMediaSetPlayHintsSelect = 0x44;
inline constexpr SInt16 kMediaGetPlayHintsSelect = 0x45;
inline constexpr SInt16 kMediaGetMediaInfoAtomListSelect = 0x46;
// The reading half of kMediaSetPreferredChunkSizeSelect, which is far away at 0x11. Related calls
// are not always neighbours, so search by name rather than by number.
inline constexpr SInt16 kMediaGetPreferredChunkSizeSelect = 0x47;
inline constexpr SInt16 kMediaSetSampleDescriptionSelect = 0x48;
// The S forms at 0x49 and 0x4a work on a range or a bounded number of records and report how many
// were handled. The plain form at 0x4b takes just a record count, so the three argument lists are
// not interchangeable.
inline constexpr SInt16 kMediaAddSampleReferencesSSelect = 0x49;
inline constexpr SInt16 kMediaGetSampleReferencesSSelect = 0x4a;
inline constexpr SInt16 kMediaAddSampleReferencesSelect = 0x4b;
inline constexpr SInt16 kMediaGetScheduleAheadTimeSelect = 0x4c;
inline constexpr SInt16 kMediaGetPropertyAtomSelect = 0x4d;
inline constexpr SInt16 kMediaSetPropertyAtomSelect = 0x4e;
// Another jump in the numbers, from 0x4e to 0x54.
inline constexpr SInt16 kMediaSetSampleIDSelect = 0x54;
inline constexpr SInt16 kMediaGetSampleIDSelect = 0x55;
inline constexpr SInt16 kMediaSampleIDToSampleNumberSelect = 0x56;
inline constexpr SInt16 kMediaMakeMediaTimeTablePrivSelect = 0x57;
// The 64-bit forms have selectors of their own beside the older ones. A handler must tell them
// apart by selector, because it writes eight bytes through the result pointer here and four for
// kMediaGetDataSizeSelect.
inline constexpr SInt16 kMediaGetDataSize64Select = 0x58;
inline constexpr SInt16 kMediaGetSampleReferencesS64Select = 0x59;
inline constexpr SInt16 kMediaGetLoadStateSelect = 0x5a;
inline constexpr SInt16 kMediaGetLatencySelect = 0x5b;
inline constexpr SInt16 kMediaGetPrivateInfoSelect = 0x5c;
inline constexpr SInt16 kMediaSetPrivateInfoSelect = 0x5d;
inline constexpr SInt16 kMediaCloneMediaSelect = 0x5e;
inline constexpr SInt16 kMediaGetIdleManagerSelect = 0x5f;
inline constexpr SInt16 kMediaSetIdleManagerSelect = 0x60;
// After a gap from 0x61 to 0x66 come the calls that separate decode time from display time. The
// two differ when samples are stored in another order than they are shown, so a result from one
// timeline must not be fed to a lookup on the other.
inline constexpr SInt16 kMediaSampleNumToDecodeTimeSelect = 0x67;
inline constexpr SInt16 kMediaMediaDecodeTimeToSampleNumSelect = 0x68;
inline constexpr SInt16 kMediaSampleNumToDisplayTimeSelect = 0x69;
inline constexpr SInt16 kMediaMediaDisplayTimeToSampleNumSelect = 0x6a;
inline constexpr SInt16 kMediaNextInterestingTime64Select = 0x6b;
inline constexpr SInt16 kMediaCopyMutableSampleTableSelect = 0x6c;
inline constexpr SInt16 kMediaAddSampleTableSelect = 0x6d;
inline constexpr SInt16 kMediaGroutSelect = 0x6e;
// The B forms take a plain buffer with a 64-bit size and carry a display offset for each sample,
// which the older kMediaAddSampleSelect has no argument for.
inline constexpr SInt16 kMediaAddSampleBSelect = 0x6f;
inline constexpr SInt16 kMediaGetDecodeDataSize64Select = 0x70;
inline constexpr SInt16 kMediaGetDisplayDataSize64Select = 0x71;
inline constexpr SInt16 kMediaGetSampleBSelect = 0x72;
// Same request as 0x72 except for where the bytes go: a handle that may grow instead of a buffer
// of fixed size.
inline constexpr SInt16 kMediaGetSampleBAsHandleSelect = 0x73;
// The numbers skip 0x74. The four cache calls share an opaque pointer that the first one returns
// and the second one disposes of, so new comes first and dispose last.
inline constexpr SInt16 kMediaNewMediaStateCacheSelect = 0x75;
inline constexpr SInt16 kMediaDisposeMediaStateCacheSelect = 0x76;
inline constexpr SInt16 kMediaRefreshMediaStateCacheSelect = 0x77;
inline constexpr SInt16 kMediaMediaStateCacheMediaTimeToSampleNumSelect = 0x78;
inline constexpr SInt16 kMediaMakeMediaTimeTable64PrivSelect = 0x79;

// ---- 0x2xx: installing the parts of a media ----
inline constexpr SInt16 kMediaSetSampleTableSelect = 0x201;
// The calls in this range give a handler the pieces it works with: sample table, chunk cache, data
// handlers and data reference container. They sit apart from the 0x0xx calls, which use those
// pieces.
inline constexpr SInt16 kMediaSetChunkCacheSelect = 0x202;
inline constexpr SInt16 kMediaSetDataHandlerSelect = 0x203;
inline constexpr SInt16 kMediaSetDataRefContainerSelect = 0x204;
inline constexpr SInt16 kMediaAddDataRefBlobSelect = 0x205;
inline constexpr SInt16 kMediaCloneDataRefContainerSelect = 0x206;

// ---- 0x3xx: sample-table operations ----
inline constexpr SInt16 kMediaSTNewSampleTableSelect = 0x301;
inline constexpr SInt16 kMediaSTDisposeSampleTableSelect = 0x302;
// 0x303 is not assigned, so the count of sample-table selectors cannot be worked out from the
// highest number.
inline constexpr SInt16 kMediaSTGetNumChunksSelect = 0x304;
// The lookups at 0x305 and 0x306 use 32-bit media times and the 32 record. Their decode-time and
// display-time counterparts are at 0x32e to 0x331.
inline constexpr SInt16 kMediaSTMediaTimeToSampleNumSelect = 0x305;
inline constexpr SInt16 kMediaSTSampleNumToMediaTimeSelect = 0x306;
inline constexpr SInt16 kMediaSTSampleNumToChunkInfoSelect = 0x307;
inline constexpr SInt16 kMediaSTChunkNumToChunkInfoSelect = 0x308;
inline constexpr SInt16 kMediaSTSampleNumToSyncSamplesSelect = 0x309;
inline constexpr SInt16 kMediaSTNumSyncSamplesSelect = 0x30a;
inline constexpr SInt16 kMediaSTSampleNumToNextDescriptionSelect = 0x30b;
inline constexpr SInt16 kMediaSTGetSampleDescriptionCntSelect = 0x30c;
inline constexpr SInt16 kMediaSTGetSampleDataSelect = 0x30d;
inline constexpr SInt16 kMediaSTGetSampleDescriptionSelect = 0x30e;
inline constexpr SInt16 kMediaSTGetSampleCountSelect = 0x30f;
inline constexpr SInt16 kMediaSTGetSizeOfSamplesSelect = 0x310;
inline constexpr SInt16 kMediaSTGetChunkOffsetSizeSelect = 0x311;
inline constexpr SInt16 kMediaSTMaxSamplesBetweenKeyFramesSelect = 0x312;
inline constexpr SInt16 kMediaSTGetSampleReferenceSelect = 0x313;
inline constexpr SInt16 kMediaSTAddSampleReferenceSelect = 0x314;
inline constexpr SInt16 kMediaSTAddSampleDescriptionSelect = 0x315;
inline constexpr SInt16 kMediaSTFindFirstKeySampleTimeSelect = 0x316;
inline constexpr SInt16 kMediaSTSampleTableGetSampleNumSelect = 0x317;
inline constexpr SInt16 kMediaSTSampleTableGetSampleInfoSelect = 0x318;
inline constexpr SInt16 kMediaSTPutSampleTableAtomSelect = 0x319;
inline constexpr SInt16 kMediaSTGetSampleTableAtomSelect = 0x31a;
inline constexpr SInt16 kMediaSTSampleTableGetChunkNumSelect = 0x31b;
inline constexpr SInt16 kMediaSTPrivateSampleTableGetSampleSelect = 0x31c;
inline constexpr SInt16 kMediaSTGetMinMaxOffsetsSelect = 0x31d;
inline constexpr SInt16 kMediaSTSampleNumToShadowSyncsSelect = 0x31e;
inline constexpr SInt16 kMediaSTSetSampleDescriptionSelect = 0x31f;
inline constexpr SInt16 kMediaSTGetSampleQuantaSelect = 0x320;
// Several selectors add references in nearly the same words. This one takes a first and last
// record and reports how many were used; 0x324 takes a plain count. Choose by argument list, not
// by the 64 in the name.
inline constexpr SInt16 kMediaSTAddSampleReferencesS64Select = 0x321;
inline constexpr SInt16 kMediaSTGetSampleReferencesS64Select = 0x322;
inline constexpr SInt16 kMediaSTGetChunkDataHandlerSelect = 0x323;
inline constexpr SInt16 kMediaSTAddSampleReferences64Select = 0x324;
inline constexpr SInt16 kMediaSTAdjustSizeOfSamplesSelect = 0x325;
inline constexpr SInt16 kMediaSTSampleDescriptionB2NSelect = 0x326;
inline constexpr SInt16 kMediaSTSampleDescriptionN2BSelect = 0x327;
// Pairs with 0x310 and has the same arguments except for the result, which is 64 bits wide. A sum
// of sample sizes above 4294967295 bytes does not fit the 32-bit form.
inline constexpr SInt16 kMediaSTGetSizeOfSamples64Select = 0x328;
inline constexpr SInt16 kMediaSTGetChunkOffset64SizeSelect = 0x329;
inline constexpr SInt16 kMediaSTGetCachedMinMaxOffsetsSelect = 0x32a;
inline constexpr SInt16 kMediaSTSampleTableSyncSelect = 0x32b;
inline constexpr SInt16 kMediaSTGetVYListRootElementSelect = 0x32c;
inline constexpr SInt16 kMediaSTGetSampleQuantaAdjustmentSelect = 0x32d;  // derived handlers only
inline constexpr SInt16 kMediaSTDecodeTimeToSampleNumSelect = 0x32e;
inline constexpr SInt16 kMediaSTSampleNumToDecodeTimeSelect = 0x32f;
inline constexpr SInt16 kMediaSTDisplayTimeToSampleNumSelect = 0x330;
inline constexpr SInt16 kMediaSTSampleNumToDisplayTimeSelect = 0x331;
inline constexpr SInt16 kMediaSTSampleNumToNextDisplayTimeSelect = 0x332;
inline constexpr SInt16 kMediaSTCopyMutableSampleTableSelect = 0x333;
inline constexpr SInt16 kMediaSTAddSampleTableSelect = 0x334;
inline constexpr SInt16 kMediaSTPreflightAddSampleTableSelect = 0x335;
inline constexpr SInt16 kMediaSTGroutSelect = 0x336;
// The decode-time search; the display-time search is at 0x33e and the 32-bit one at 0x316. The
// display form hands back two times, the other two hand back one.
inline constexpr SInt16 kMediaSTFindFirstKeySampleDecodeTimeSelect = 0x337;
inline constexpr SInt16 kMediaSTGetTimeBoundariesSelect = 0x338;
inline constexpr SInt16 kMediaSTGetTimeBoundariesExtendedInfoSelect = 0x339;
inline constexpr SInt16 kMediaSTSampleNumToPartialSyncSamplesSelect = 0x33a;
inline constexpr SInt16 kMediaSTNumPartialSyncSamplesSelect = 0x33b;
inline constexpr SInt16 kMediaSTCopyCachedSampleDataToBufferSelect = 0x33c;
inline constexpr SInt16 kMediaSTGetSampleFlagsSelect = 0x33d;
inline constexpr SInt16 kMediaSTFindFirstKeySampleDisplayTimeSelect = 0x33e;
inline constexpr SInt16 kMediaSTDisplayTimeRangeToSampleNumRangeSelect = 0x33f;
inline constexpr SInt16 kMediaSTSampleNumRangeToDisplayTimeRangeSelect = 0x340;
inline constexpr SInt16 kMediaSTFindPreviousCopyBoundarySampleDecodeTimeSelect = 0x341;
inline constexpr SInt16 kMediaSTDisplayTimeRangeToCopyBoundaryDecodeTimeRangeSelect = 0x342;
inline constexpr SInt16 kMediaSTFindPreviousCopyBoundarySampleDisplayTimeSelect = 0x343;
inline constexpr SInt16 kMediaSTSealSelect = 0x344;
inline constexpr SInt16 kMediaSTCopyMetaDataSelect = 0x345;
inline constexpr SInt16 kMediaSTSetMetaDataAssociationSelect = 0x346;
inline constexpr SInt16 kMediaSTGetMetaDataAssociationSelect = 0x347;
inline constexpr SInt16 kMediaSTGetMetaDataKeyAtIndexSelect = 0x348;
inline constexpr SInt16 kMediaSTGetSampleReusePolicySelect = 0x349;  // derived handlers only
inline constexpr SInt16 kMediaSTDisplayTimeRangeToContainedDisplayTimeRangeSelect = 0x34a;
inline constexpr SInt16 kMediaSTSampleDescriptionValidateSelect = 0x34b;

// ---- 0x4xx: the chunk cache ----
inline constexpr SInt16 kMediaCCNewChunkCacheSelect = 0x401;
inline constexpr SInt16 kMediaCCDisposeChunkCacheSelect = 0x402;
inline constexpr SInt16 kMediaCCUseChunkCacheSelect = 0x403;
inline constexpr SInt16 kMediaCCIncreaseChunkCacheSelect = 0x404;
inline constexpr SInt16 kMediaCCGetChunkCacheHandleSelect = 0x405;
inline constexpr SInt16 kMediaCCGetMasterChunkCacheHandleSelect = 0x406;
inline constexpr SInt16 kMediaCCSetChunkHeaderSizeSelect = 0x407;
inline constexpr SInt16 kMediaCCUseDataComponentSelect = 0x408;
inline constexpr SInt16 kMediaCCLockNLoadChunksSelect = 0x409;
inline constexpr SInt16 kMediaCCBlowChunksSelect = 0x40a;
inline constexpr SInt16 kMediaCCGetChunkDataHSelect = 0x40b;
inline constexpr SInt16 kMediaCCPrefetchChunkDataHSelect = 0x40c;
inline constexpr SInt16 kMediaCCEmptyChunkHSelect = 0x40d;
inline constexpr SInt16 kMediaCCPurgeChunkHSelect = 0x40e;
inline constexpr SInt16 kMediaCCBlowPurgeableChunksSelect = 0x40f;
inline constexpr SInt16 kMediaCCUnlockChunkHSelect = 0x410;
inline constexpr SInt16 kMediaCCReleaseAndForgetChunkHSelect = 0x411;
inline constexpr SInt16 kMediaCCOKtoUsePoolsSelect = 0x412;
inline constexpr SInt16 kMediaCCReleaseChunkHSelect = 0x413;
inline constexpr SInt16 kMediaCCEmptyChunkCachePoolSelect = 0x414;
// These five keep the 0x4xx range of the chunk cache although their names lack the CC prefix. Keep
// that in mind when dispatching or searching by name.
inline constexpr SInt16 kMediaSetChunkManagementFlagsSelect = 0x415;
inline constexpr SInt16 kMediaGetChunkManagementFlagsSelect = 0x416;
inline constexpr SInt16 kMediaSetPurgeableChunkMemoryAllowanceSelect = 0x417;
inline constexpr SInt16 kMediaGetPurgeableChunkMemoryAllowanceSelect = 0x418;
inline constexpr SInt16 kMediaEmptyAllPurgeableChunksSelect = 0x419;

// Flags of the next-interesting-time calls (media and track forms).
inline constexpr SInt16 kNextTimeMediaSample = 0x0001;
// The flags are single bits and can be joined with OR: media sample and description change
// together are 0x0001 | 0x0002 = 0x0003.
inline constexpr SInt16 kNextTimeMediaEdit = 0x0002;  // media: next change of sample description
inline constexpr SInt16 kNextTimeTrackEdit = 0x0004;  // track: next edit boundary
// Full sync samples have this bit and partial ones have 0x0020. A search that should stop at
// either passes 0x0008 | 0x0020 = 0x0028.
inline constexpr SInt16 kNextTimeSyncSample = 0x0008;
inline constexpr SInt16 kNextTimeStep = 0x0010;  // treated as kNextTimeMediaSample
inline constexpr SInt16 kNextTimePartialSyncSample = 0x0020;
// A modifier rather than a kind of event, so it is combined with one of the bits above: a sync
// search with it is 0x0008 | 0x4000 = 0x4008. The highest bit used here is 0x4000, which keeps a
// combined value positive in SInt16.
inline constexpr SInt16 kNextTimeEdgeOK = 0x4000;

// ---- Wrappers ----

inline ComponentResult MediaHandlerInit(ComponentInstance mh, Media media, Handle dataRef,
                                        OSType dataRefType) {
    // The data reference handle means nothing without its type, since the type says how its bytes
    // are to be read. The two travel together and in this order, here and in most calls below;
    // MediaMovieDataRefChanged reverses them.
    return CallComponent(mh, kMediaHandlerInitSelect, media, dataRef, dataRefType);
}
inline ComponentResult MediaMoviesTask(ComponentInstance mh, SInt32 flags) {
    return CallComponent(mh, kMediaMoviesTaskSelect, flags);
}
inline ComponentResult MediaEnable(ComponentInstance mh, Boolean enable) {
    return CallComponent(mh, kMediaEnableSelect, enable);
}
// Not the same call as MediaGSetVolume, which goes to selector 0x513. Both take one SInt16, so the
// compiler cannot catch one being used for the other.
inline ComponentResult MediaSetVolume(ComponentInstance mh, SInt16 volume) {
    return CallComponent(mh, kMediaSetVolumeSelect, volume);
}
// The segment is given as a start and a duration, not a start and an end: time 600 with duration
// 300 means 600 up to 900.
inline ComponentResult MediaLoadIntoRam(ComponentInstance mh, TimeValue time, TimeValue duration,
                                        SInt32 flags) {
    return CallComponent(mh, kMediaLoadIntoRamSelect, time, duration, flags);
}
inline ComponentResult MediaLoadIntoRamComplete(ComponentInstance mh) {
    return CallComponent(mh, kMediaLoadIntoRamCompleteSelect);
}
// Both arguments are SInt32, so swapping them compiles without a warning. The preferred size comes
// first, as it does in MediaGetPreferredChunkSize.
inline ComponentResult MediaSetPreferredChunkSize(ComponentInstance mh, SInt32 preferred, SInt32 maximum) {
    return CallComponent(mh, kMediaSetPreferredChunkSizeSelect, preferred, maximum);
}
// The index chooses one of the media's data references, and the three results describe that one.
// Read them only after checking the returned ComponentResult.
inline ComponentResult MediaGetDataRefBlob(ComponentInstance mh, SInt16 index, Handle* dataRef,
                                           OSType* dataRefType, SInt32* attributes) {
    return CallComponent(mh, kMediaGetDataRefBlobSelect, index, dataRef, dataRefType, attributes);
}
// Replaces the reference at an existing index and takes no attributes; those are set separately
// through MediaSetDataRefBlobAttributes.
inline ComponentResult MediaSetDataRefBlob(ComponentInstance mh, SInt16 index, Handle dataRef,
                                           OSType dataRefType) {
    return CallComponent(mh, kMediaSetDataRefBlobSelect, index, dataRef, dataRefType);
}
inline ComponentResult MediaSetDataRefBlobAttributes(ComponentInstance mh, SInt16 index, SInt32 attributes) {
    return CallComponent(mh, kMediaSetDataRefBlobAttributesSelect, index, attributes);
}
// The count is written as UInt16 while the other calls take a data reference index as SInt16. A
// loop over the references should use a wider variable for both.
inline ComponentResult MediaGetDataRefBlobCount(ComponentInstance mh, UInt16* count) {
    return CallComponent(mh, kMediaGetDataRefBlobCountSelect, count);
}
// Edits are bracketed: this call opens them for one data reference and MediaEndEdits closes them.
// Give both the same index, and make sure that error paths between them still reach the closing
// call.
inline ComponentResult MediaBeginEdits(ComponentInstance mh, SInt16 dataRefIndex) {
    return CallComponent(mh, kMediaBeginEditsSelect, dataRefIndex);
}
inline ComponentResult MediaEndEdits(ComponentInstance mh, SInt16 dataRefIndex) {
    return CallComponent(mh, kMediaEndEditsSelect, dataRefIndex);
}
inline ComponentResult MediaGetSampleDescriptionCount(ComponentInstance mh, SInt32* count) {
    return CallComponent(mh, kMediaGetSampleDescriptionCountSelect, count);
}
// The description is written into a handle the caller supplies, so it must exist before the call
// and stays the caller's. MediaSTGetSampleDescription differs: it returns the table's own handle
// through a pointer.
inline ComponentResult MediaGetSampleDescription(ComponentInstance mh, SInt32 index, Handle description) {
    return CallComponent(mh, kMediaGetSampleDescriptionSelect, index, description);
}
inline ComponentResult MediaSetSampleDescription(ComponentInstance mh, SInt32 index, Handle description) {
    return CallComponent(mh, kMediaSetSampleDescriptionSelect, index, description);
}
// A signed count here, while MediaSTGetSampleCount returns an unsigned one. Take care when
// comparing the two.
inline ComponentResult MediaGetSampleCount(ComponentInstance mh, SInt32* count) {
    return CallComponent(mh, kMediaGetSampleCountSelect, count);
}
// The reverse of MediaMediaTimeToSampleNum. Both the start and the duration come back, so the end
// of the sample is their sum: start 200 and duration 100 give 300.
inline ComponentResult MediaSampleNumToMediaTime(ComponentInstance mh, SInt32 sample, TimeValue* time,
                                                 TimeValue* duration) {
    return CallComponent(mh, kMediaSampleNumToMediaTimeSelect, sample, time, duration);
}
// The first Media in the name is the prefix of the calls and the second belongs to the time. The
// time may lie inside a sample: with samples of 100 units from time 0, time 250 falls in the
// third, which starts at 200, so the remaining offset of 50 is time minus sampleTime.
inline ComponentResult MediaMediaTimeToSampleNum(ComponentInstance mh, TimeValue time, SInt32* sample,
                                                 TimeValue* sampleTime, TimeValue* duration) {
    return CallComponent(mh, kMediaMediaTimeToSampleNumSelect, time, sample, sampleTime, duration);
}
// offset and size mark the part of the data handle that holds the samples. The duration is for one
// sample, so 30 samples of 1001 units take up 30030 units of media time. sampleTime is a result,
// not the place to insert at.
inline ComponentResult MediaAddSample(ComponentInstance mh, Handle data, SInt32 offset, SInt32 size,
                                      TimeValue durationPerSample, Handle description, SInt32 sampleCount,
                                      SInt16 sampleFlags, TimeValue* sampleTime) {
    return CallComponent(mh, kMediaAddSampleSelect, data, offset, size, durationPerSample, description,
                         sampleCount, sampleFlags, sampleTime);
}
// Takes no data handle: the bytes are named by offset and size. The offset is a signed 32-bit
// value and cannot exceed 2147483647; data further into a file needs one of the 64-bit reference
// calls.
inline ComponentResult MediaAddSampleReference(ComponentInstance mh, SInt32 dataOffset, UInt32 size,
                                               TimeValue durationPerSample, Handle description,
                                               UInt32 sampleCount, SInt16 sampleFlags,
                                               TimeValue* sampleTime) {
    return CallComponent(mh, kMediaAddSampleReferenceSelect, dataOffset, size, durationPerSample, description,
                         sampleCount, sampleFlags, sampleTime);
}
// maxSizeToGrow limits the caller's data handle, and maxSamples limits how many samples one call
// returns. The results say what was really delivered, so advance by sampleCount and not by the
// number requested. sampleTime may be earlier than time when time falls inside a sample.
inline ComponentResult MediaGetSample(ComponentInstance mh, Handle data, SInt32 maxSizeToGrow, SInt32* size,
                                      TimeValue time, TimeValue* sampleTime, TimeValue* durationPerSample,
                                      Handle description, SInt32* descriptionIndex, SInt32 maxSamples,
                                      SInt32* sampleCount, SInt16* sampleFlags) {
    return CallComponent(mh, kMediaGetSampleSelect, data, maxSizeToGrow, size, time, sampleTime,
                         durationPerSample, description, descriptionIndex, maxSamples, sampleCount,
                         sampleFlags);
}
// Like MediaGetSample, but it returns where the data lies instead of the data. The two offset and
// size pointers come before the time that selects the sample, so the argument list starts with
// outputs.
inline ComponentResult MediaGetSampleReference(ComponentInstance mh, SInt32* dataOffset, SInt32* size,
                                               TimeValue time, TimeValue* sampleTime, TimeValue* duration,
                                               Handle description, SInt32* descriptionIndex,
                                               SInt32 maxSamples, SInt32* sampleCount, SInt16* sampleFlags) {
    return CallComponent(mh, kMediaGetSampleReferenceSelect, dataOffset, size, time, sampleTime, duration,
                         description, descriptionIndex, maxSamples, sampleCount, sampleFlags);
}
// The size is unsigned 32-bit, so a segment of more than 4294967295 bytes cannot be expressed; use
// MediaGetDataSize64 when that is possible.
inline ComponentResult MediaGetDataSize(ComponentInstance mh, TimeValue time, TimeValue duration,
                                        UInt32* size) {
    return CallComponent(mh, kMediaGetDataSizeSelect, time, duration, size);
}
// `unused` is not read; `searchTime` anchors the description-change search (-1: none).
inline ComponentResult MediaNextInterestingTime(ComponentInstance mh, SInt16 flags, TimeValue time,
                                                Fixed rate, TimeValue* interestingTime, TimeValue* unused,
                                                TimeValue searchTime) {
    // The rate is Fixed, 16.16, so normal forward speed is 0x00010000 and reverse is 0xFFFF0000.
    // Passing a plain 1 would mean 1/65536. The unused pointer still takes its slot, because
    // removing it would move searchTime into the wrong position.
    return CallComponent(mh, kMediaNextInterestingTimeSelect, flags, time, rate, interestingTime, unused,
                         searchTime);
}
// A 32-bit time goes in by value and the key sample's time comes back through the pointer. The
// MediaST calls offer the same search on the decode and display timelines.
inline ComponentResult MediaFindFirstKeySampleTime(ComponentInstance mh, TimeValue time, TimeValue* keyTime) {
    return CallComponent(mh, kMediaFindFirstKeySampleTimeSelect, time, keyTime);
}
// The reader stands at the 'minf' atom's header.
inline ComponentResult MediaGetMediaInfoAtom(ComponentInstance mh, AtomReader* reader) {
    // Despite the Get in the name, the reader is the input: the handler takes its media
    // information from it. A caller that has already consumed the header would make the handler
    // take the first child for the atom itself.
    return CallComponent(mh, kMediaGetMediaInfoAtomSelect, reader);
}
// A media handler writes the whole 'minf' atom; the sample-table base, called by the derived
// handler that opened the atom, writes only the children.
inline ComponentResult MediaPutMediaInfoAtom(ComponentInstance mh, AtomWriter* writer, SInt32 flags) {
    // The order for a derived handler is to open the atom, call its base for the children, and
    // then close the atom. If both levels opened it, one 'minf' would end up inside another.
    return CallComponent(mh, kMediaPutMediaInfoAtomSelect, writer, flags);
}
// Two answers come back: the result says whether the comparison could be made, and equal says how
// it came out. Testing only the result would treat two different references as the same.
inline ComponentResult MediaCompareDataRefBlob(ComponentInstance mh, SInt16 index, Handle dataRef,
                                               OSType dataRefType, UInt8* equal) {
    return CallComponent(mh, kMediaCompareDataRefBlobSelect, index, dataRef, dataRefType, equal);
}
// The index names a data reference, and the handler returned is the one that serves it. The result
// is an instance, which can be passed to MediaCCUseDataComponent.
inline ComponentResult MediaGetDataHandler(ComponentInstance mh, SInt16 index, ComponentInstance* handler) {
    return CallComponent(mh, kMediaGetDataHandlerSelect, index, handler);
}
// Has the same argument list as MediaSetDataHandler at 0x203 but a different selector, so the
// compiler cannot tell you which of the two was meant.
inline ComponentResult MediaChangeDataHandler(ComponentInstance mh, SInt16 index, ComponentInstance handler) {
    return CallComponent(mh, kMediaChangeDataHandlerSelect, index, handler);
}
// Concerns the media's own time scale; a change of the movie's scale arrives through
// MediaMovieTimeScaleChanged. One second may be 600 units in the movie and 44100 in the media, so
// the two values must not be mixed.
inline ComponentResult MediaMediaTimeScaleChanged(ComponentInstance mh, TimeScale scale) {
    return CallComponent(mh, kMediaMediaTimeScaleChangedSelect, scale);
}
// The track's edits changed from track time `time` for `duration` (0, 0: anywhere).
inline ComponentResult MediaTrackEditedAtTime(ComponentInstance mh, TimeValue time, TimeValue duration) {
    // A pair of zeros means that the change may be anywhere, so a handler must not treat a zero
    // duration as an empty change and return early. A call with 600 and 300 limits the change to
    // track times 600 up to 900.
    return CallComponent(mh, kMediaTrackEditedAtTimeSelect, time, duration);
}
// `record` is the stored movie-complete record (kMovieCompleteRecordSize bytes, big-endian).
inline ComponentResult MediaGetMovieComplete(ComponentInstance mh, const UInt8* record) {
    // The record is input to the handler, in spite of Get, and const. Its fields need swapping on
    // a little-endian machine: a stored 600 is the bytes 00 00 02 58.
    return CallComponent(mh, kMediaGetMovieCompleteSelect, record);
}
inline ComponentResult MediaGetPreRollTime(ComponentInstance mh, TimeValue* time) {
    return CallComponent(mh, kMediaGetPreRollTimeSelect, time);
}
// The answer goes to the first argument after the instance, ahead of the media and handler being
// compared, unlike most calls here, which put results last.
inline ComponentResult MediaCompareForCopy(ComponentInstance mh, UInt8* canCopy, Media other,
                                           ComponentInstance otherHandler) {
    return CallComponent(mh, kMediaCompareForCopySelect, canCopy, other, otherHandler);
}
// name is an array parameter, which C++ passes as a plain pointer. The handler may write a length
// byte and up to 255 characters, so the caller needs a whole Str255 and not a shorter buffer.
inline ComponentResult MediaGetDataHandlerDescription(ComponentInstance mh, SInt16 index, OSType* subType,
                                                      Str255 name, OSType* manufacturer) {
    return CallComponent(mh, kMediaGetDataHandlerDescriptionSelect, index, subType, name, manufacturer);
}
inline ComponentResult MediaIsTrackOpaque(ComponentInstance mh, UInt8* opaque) {
    return CallComponent(mh, kMediaIsTrackOpaqueSelect, opaque);
}
inline ComponentResult MediaSetActiveSegment(ComponentInstance mh, TimeValue start, TimeValue duration) {
    return CallComponent(mh, kMediaSetActiveSegmentSelect, start, duration);
}
// ok is a UInt16, while the similar answer in MediaCompareDataRefBlob is a UInt8. The handler
// writes two bytes, so a pointer to a one-byte variable must not be cast to fit.
inline ComponentResult MediaIsDataRefOK(ComponentInstance mh, SInt16 index, Handle alias, UInt16* ok) {
    return CallComponent(mh, kMediaIsDataRefOKSelect, index, alias, ok);
}
// Links two samples by number, with the shadowed one first. Both arguments have the same type, so
// reversing them compiles and records the opposite relation.
inline ComponentResult MediaSetShadowSync(ComponentInstance mh, SInt32 shadowedSample, SInt32 syncSample) {
    return CallComponent(mh, kMediaSetShadowSyncSelect, shadowedSample, syncSample);
}
inline ComponentResult MediaGetShadowSync(ComponentInstance mh, SInt32 shadowedSample, SInt32* syncSample) {
    return CallComponent(mh, kMediaGetShadowSyncSelect, shadowedSample, syncSample);
}
// The type comes before the handle here, the other way round from MediaHandlerInit and
// MediaSetDataRefBlob. Keep the order when copying a call from one to the other.
inline ComponentResult MediaMovieDataRefChanged(ComponentInstance mh, OSType dataRefType, Handle dataRef) {
    return CallComponent(mh, kMediaMovieDataRefChangedSelect, dataRefType, dataRef);
}
// By toolbox convention the mask says which bits to change and flags gives their new values. With
// old hints 6, flags 1 and mask 5, bits 0 and 2 are replaced and bit 1 is kept, which gives 3. A
// mask of 0 changes nothing.
inline ComponentResult MediaSetPlayHints(ComponentInstance mh, SInt32 flags, SInt32 mask) {
    return CallComponent(mh, kMediaSetPlayHintsSelect, flags, mask);
}
// The array and its length travel as two separate slots, so recordCount must not exceed the number
// of entries that records points to. The array is const and is not a place for results.
inline ComponentResult MediaGetMediaInfoAtomList(ComponentInstance mh, AtomReader* reader, SInt32 recordCount,
                                                 const AtomListRecord* records) {
    return CallComponent(mh, kMediaGetMediaInfoAtomListSelect, reader, recordCount, records);
}
inline ComponentResult MediaGetPreferredChunkSize(ComponentInstance mh, SInt32* preferred, SInt32* maximum) {
    return CallComponent(mh, kMediaGetPreferredChunkSizeSelect, preferred, maximum);
}
// The result is in milliseconds and not in media time. Convert before adding it to a TimeValue:
// 250 ms at a time scale of 600 is 150 units.
inline ComponentResult MediaGetScheduleAheadTime(ComponentInstance mh, SInt32* milliseconds) {
    return CallComponent(mh, kMediaGetScheduleAheadTimeSelect, milliseconds);
}
// Gives a sample an identifier that MediaGetSampleID reads back and MediaSampleIDToSampleNumber
// turns into a number again. Both arguments are UInt32; the sample number comes first here, while
// the reverse lookup starts with the identifier.
inline ComponentResult MediaSetSampleID(ComponentInstance ci, UInt32 sample, UInt32 id) {
    return CallComponent(ci, kMediaSetSampleIDSelect, sample, id);
}
inline ComponentResult MediaGetSampleID(ComponentInstance ci, UInt32 sample, UInt32* id) {
    return CallComponent(ci, kMediaGetSampleIDSelect, sample, id);
}
inline ComponentResult MediaSampleIDToSampleNumber(ComponentInstance ci, UInt32 id, UInt32* sample) {
    return CallComponent(ci, kMediaSampleIDToSampleNumberSelect, id, sample);
}
// The size is 64-bit but the segment is still given in 32-bit times. At a time scale of 90000 a
// TimeValue runs out after about 23860 seconds, a little over six and a half hours; beyond that
// use the decode or display forms.
inline ComponentResult MediaGetDataSize64(ComponentInstance mh, TimeValue time, TimeValue duration,
                                          SInt64* size) {
    return CallComponent(mh, kMediaGetDataSize64Select, time, duration, size);
}
inline ComponentResult MediaGetLoadState(ComponentInstance mh, SInt32* state) {
    return CallComponent(mh, kMediaGetLoadStateSelect, state);
}
// A TimeRecord carries its own scale, so its value cannot be added directly to a media time. A
// value of 2205 at scale 44100 is 0.05 seconds, which is 30 units at scale 600.
inline ComponentResult MediaGetLatency(ComponentInstance mh, TimeRecord* latency) {
    return CallComponent(mh, kMediaGetLatencySelect, latency);
}
// The selector `which` decides what is written through the untyped pointer. Nothing passes the
// buffer's size, so the caller must know the size of the result for that selector beforehand.
inline ComponentResult MediaGetPrivateInfo(ComponentInstance mh, OSType which, SInt32 index, void* out) {
    return CallComponent(mh, kMediaGetPrivateInfoSelect, which, index, out);
}
// Not a mirror of MediaGetPrivateInfo: the value travels by itself in a RefConType instead of
// through a pointer, and the last slot is an extra number rather than an index before the data.
inline ComponentResult MediaSetPrivateInfo(ComponentInstance mh, OSType which, RefConType value,
                                           SInt32 extra) {
    return CallComponent(mh, kMediaSetPrivateInfoSelect, which, value, extra);
}
// The instance is the handler that receives the settings and the argument is the media they come
// from, so the copy runs from the second argument to the first.
inline ComponentResult MediaCloneMedia(ComponentInstance mh, Media source) {
    return CallComponent(mh, kMediaCloneMediaSelect, source);
}
inline ComponentResult MediaGetIdleManager(ComponentInstance mh, IdleManager* manager) {
    return CallComponent(mh, kMediaGetIdleManagerSelect, manager);
}
inline ComponentResult MediaSetIdleManager(ComponentInstance mh, IdleManager manager) {
    return CallComponent(mh, kMediaSetIdleManagerSelect, manager);
}
// Gives a sample's decode time and duration. Both results are 64-bit variables that the caller
// provides; a 32-bit TimeValue would be overrun by the write.
inline ComponentResult MediaSampleNumToDecodeTime(ComponentInstance mh, SInt32 sample,
                                                  TimeValue64* decodeTime, TimeValue64* duration) {
    return CallComponent(mh, kMediaSampleNumToDecodeTimeSelect, sample, decodeTime, duration);
}
// The time goes in through a const pointer and the start of the matching sample comes back through
// another, so the request stays unchanged and the offset into the sample can be worked out
// afterwards.
inline ComponentResult MediaMediaDecodeTimeToSampleNum(ComponentInstance mh, const TimeValue64* decodeTime,
                                                       SInt32* sample, TimeValue64* sampleTime,
                                                       TimeValue64* duration) {
    return CallComponent(mh, kMediaMediaDecodeTimeToSampleNumSelect, decodeTime, sample, sampleTime,
                         duration);
}
inline ComponentResult MediaSampleNumToDisplayTime(ComponentInstance mh, SInt32 sample,
                                                   TimeValue64* displayTime, TimeValue64* displayDuration) {
    return CallComponent(mh, kMediaSampleNumToDisplayTimeSelect, sample, displayTime, displayDuration);
}
// Expects a time on the display timeline and reports the sample's start and duration there too.
// When samples are reordered, successive display times can give sample numbers that go up and
// down.
inline ComponentResult MediaMediaDisplayTimeToSampleNum(ComponentInstance mh, const TimeValue64* displayTime,
                                                        SInt32* sample, TimeValue64* sampleTime,
                                                        TimeValue64* displayDuration) {
    return CallComponent(mh, kMediaMediaDisplayTimeToSampleNumSelect, displayTime, sample, sampleTime,
                         displayDuration);
}
// Compared with the 32-bit form, a displayTimes slot comes first and moves the flags along by one.
// The times, including searchTime, go through pointers while the Fixed rate still goes by value.
inline ComponentResult MediaNextInterestingTime64(ComponentInstance mh, Boolean displayTimes, SInt16 flags,
                                                  const TimeValue64* time, Fixed rate,
                                                  TimeValue64* interestingTime, TimeValue64* unused,
                                                  const TimeValue64* searchTime) {
    return CallComponent(mh, kMediaNextInterestingTime64Select, displayTimes, flags, time, rate,
                         interestingTime, unused, searchTime);
}
// Both the start and the duration are passed by pointer, so constants must first be put into
// variables. Use the display form for a segment measured on the display timeline.
inline ComponentResult MediaGetDecodeDataSize64(ComponentInstance mh, const TimeValue64* decodeTime,
                                                const TimeValue64* duration, SInt64* size) {
    return CallComponent(mh, kMediaGetDecodeDataSize64Select, decodeTime, duration, size);
}
inline ComponentResult MediaGetDisplayDataSize64(ComponentInstance mh, const TimeValue64* displayTime,
                                                 const TimeValue64* duration, SInt64* size) {
    return CallComponent(mh, kMediaGetDisplayDataSize64Select, displayTime, duration, size);
}
// The cache is opaque to the caller, who keeps the pointer, gives it back to the same handler for
// lookups and finally passes it to MediaDisposeMediaStateCache.
inline ComponentResult MediaNewMediaStateCache(ComponentInstance mh, SInt32 flags, void** cache) {
    return CallComponent(mh, kMediaNewMediaStateCacheSelect, flags, cache);
}
// Afterwards the pointer must not be used for a lookup or a refresh. Clearing the caller's copy is
// worthwhile, because the pointer is passed by value and this call cannot clear it.
inline ComponentResult MediaDisposeMediaStateCache(ComponentInstance mh, void* cache) {
    return CallComponent(mh, kMediaDisposeMediaStateCacheSelect, cache);
}
inline ComponentResult MediaRefreshMediaStateCache(ComponentInstance mh, void* cache) {
    return CallComponent(mh, kMediaRefreshMediaStateCacheSelect, cache);
}
// Mixed widths: the time goes in through a 64-bit pointer, but the sample's start and duration
// come back as 32-bit TimeValues. Do not pass TimeValue64 variables for the results, since half of
// each would be left unset.
inline ComponentResult MediaMediaStateCacheMediaTimeToSampleNum(ComponentInstance mh, void* cache,
                                                                const TimeValue64* time, SInt32* sample,
                                                                TimeValue* sampleTime, TimeValue* duration) {
    return CallComponent(mh, kMediaMediaStateCacheMediaTimeToSampleNumSelect, cache, time, sample, sampleTime,
                         duration);
}
// start, end and increment define the steps of the table; end is a time and not a duration. Data
// references are given as a first and a last index, and incrementsPerDataRef reports the length of
// each reference's part, which is needed to index the table.
inline ComponentResult MediaMakeMediaTimeTablePriv(ComponentInstance mh, Handle table, TimeValue start,
                                                   TimeValue end, TimeValue increment, SInt16 firstDataRef,
                                                   SInt16 lastDataRef, SInt32* incrementsPerDataRef) {
    return CallComponent(mh, kMediaMakeMediaTimeTablePrivSelect, table, start, end, increment, firstDataRef,
                         lastDataRef, incrementsPerDataRef);
}
// The argument list is identical to the one above and the times stay 32-bit; just the selector
// tells the handler which form of table to build. The caller must read the handle according to the
// call it made.
inline ComponentResult MediaMakeMediaTimeTable64Priv(ComponentInstance mh, Handle table, TimeValue start,
                                                     TimeValue end, TimeValue increment, SInt16 firstDataRef,
                                                     SInt16 lastDataRef, SInt32* incrementsPerDataRef) {
    return CallComponent(mh, kMediaMakeMediaTimeTable64PrivSelect, table, start, end, increment, firstDataRef,
                         lastDataRef, incrementsPerDataRef);
}

// 0x2xx.
inline ComponentResult MediaSetSampleTable(ComponentInstance mh, Handle table) {
    return CallComponent(mh, kMediaSetSampleTableSelect, table);
}
// Installs a cache that already exists; creating and disposing of caches are the MediaCC calls.
// MediaCCGetMasterChunkCacheHandle returns a handle of this kind.
inline ComponentResult MediaSetChunkCache(ComponentInstance mh, Handle cache) {
    return CallComponent(mh, kMediaSetChunkCacheSelect, cache);
}
inline ComponentResult MediaSetDataHandler(ComponentInstance mh, SInt16 index, ComponentInstance handler) {
    return CallComponent(mh, kMediaSetDataHandlerSelect, index, handler);
}
inline ComponentResult MediaSetDataRefContainer(ComponentInstance mh, Handle container) {
    return CallComponent(mh, kMediaSetDataRefContainerSelect, container);
}
// index is a result here: the handler reports where the new reference was placed. It is a UInt16,
// while calls that use the index take SInt16.
inline ComponentResult MediaAddDataRefBlob(ComponentInstance mh, UInt16* index, Handle dataRef,
                                           OSType dataRefType) {
    return CallComponent(mh, kMediaAddDataRefBlobSelect, index, dataRef, dataRefType);
}
// The container comes back through a pointer, which makes this the reading side of
// MediaSetDataRefContainer: a clone taken from one handler can be installed in another.
inline ComponentResult MediaCloneDataRefContainer(ComponentInstance mh, Handle* container) {
    return CallComponent(mh, kMediaCloneDataRefContainerSelect, container);
}

// 0x3xx: sample-table operations. Record outputs are the sample table's own records.
inline ComponentResult MediaSTNewSampleTable(ComponentInstance ci, Handle* table) {
    // The new table comes back as a handle. Creating it and installing it are separate steps:
    // MediaSetSampleTable gives it to a handler and MediaSTDisposeSampleTable gets rid of it.
    return CallComponent(ci, kMediaSTNewSampleTableSelect, table);
}
inline ComponentResult MediaSTDisposeSampleTable(ComponentInstance ci, Handle table) {
    return CallComponent(ci, kMediaSTDisposeSampleTableSelect, table);
}
inline ComponentResult MediaSTGetNumChunks(ComponentInstance ci, UInt32* count) {
    return CallComponent(ci, kMediaSTGetNumChunksSelect, count);
}
inline ComponentResult MediaSTGetSampleCount(ComponentInstance ci, UInt32* count) {
    return CallComponent(ci, kMediaSTGetSampleCountSelect, count);
}
inline ComponentResult MediaSTGetSampleDescriptionCnt(ComponentInstance ci, UInt32* count) {
    return CallComponent(ci, kMediaSTGetSampleDescriptionCntSelect, count);
}
// The table's own handle (not a copy).
inline ComponentResult MediaSTGetSampleDescription(ComponentInstance ci, UInt32 index, Handle* description) {
    // Do not dispose of this handle: the table still points to it and would be left with a
    // dangling handle. Changing its contents changes the table's description too, so copy it first
    // if a private version is needed.
    return CallComponent(ci, kMediaSTGetSampleDescriptionSelect, index, description);
}
// The table takes ownership of the handle.
inline ComponentResult MediaSTSetSampleDescription(ComponentInstance ci, UInt32 index, Handle description) {
    // After handing it over the caller must neither dispose of the handle nor install it in a
    // second place, or it would have two owners. Pass a duplicate if the original is still needed.
    return CallComponent(ci, kMediaSTSetSampleDescriptionSelect, index, description);
}
// The results arrive together in one record instead of in separate variables. The record is the
// 64-bit kind, so do not use it with MediaSTMediaTimeToSampleNum.
inline ComponentResult MediaSTDecodeTimeToSampleNum(ComponentInstance ci, const SInt64* time,
                                                    STSampleTimeInfo* info) {
    return CallComponent(ci, kMediaSTDecodeTimeToSampleNumSelect, time, info);
}
inline ComponentResult MediaSTSampleNumToDecodeTime(ComponentInstance ci, UInt32 sample,
                                                    STSampleTimeInfo* info) {
    return CallComponent(ci, kMediaSTSampleNumToDecodeTimeSelect, sample, info);
}
// The display time and duration come back beside the record, not in it, because the display
// timeline can place a sample elsewhere than its decode time does.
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
// The next sample shown need not be the next number. If samples 1, 2 and 3 are shown in the order
// 1, 3, 2, then going forward from 1 gives 3. forward chooses the direction.
inline ComponentResult MediaSTSampleNumToNextDisplayTime(ComponentInstance ci, UInt32 sample, Boolean forward,
                                                         SInt64* displayTime, UInt32* next) {
    return CallComponent(ci, kMediaSTSampleNumToNextDisplayTimeSelect, sample, forward, displayTime, next);
}
// The 32-bit lookup fills an STSampleTimeInfo32. The records have different types so that the
// compiler rejects a mix-up here, but that help is lost when CallComponent is used directly with
// the selector.
inline ComponentResult MediaSTMediaTimeToSampleNum(ComponentInstance ci, TimeValue time,
                                                   STSampleTimeInfo32* info) {
    return CallComponent(ci, kMediaSTMediaTimeToSampleNumSelect, time, info);
}
inline ComponentResult MediaSTSampleNumToMediaTime(ComponentInstance ci, UInt32 sample,
                                                   STSampleTimeInfo32* info) {
    return CallComponent(ci, kMediaSTSampleNumToMediaTimeSelect, sample, info);
}
// The record this fills is what MediaSTGetSampleData and MediaSTCopyCachedSampleDataToBuffer
// expect as their chunk argument, so this lookup normally comes before them.
inline ComponentResult MediaSTSampleNumToChunkInfo(ComponentInstance ci, UInt32 sample, STChunkInfo* info) {
    return CallComponent(ci, kMediaSTSampleNumToChunkInfoSelect, sample, info);
}
inline ComponentResult MediaSTChunkNumToChunkInfo(ComponentInstance ci, UInt32 chunk, STChunkInfo* info) {
    return CallComponent(ci, kMediaSTChunkNumToChunkInfoSelect, chunk, info);
}
// The size result comes before the offset, the opposite of the order in the name. The types differ
// here, which helps to catch a swap.
inline ComponentResult MediaSTGetChunkOffset64Size(ComponentInstance ci, UInt32 chunk, UInt32* size,
                                                   SInt64* offset) {
    return CallComponent(ci, kMediaSTGetChunkOffset64SizeSelect, chunk, size, offset);
}
// Size and offset are both UInt32 pointers, so exchanging them compiles; the size comes first. An
// offset at or above 4 GiB does not fit and needs the 64-bit form.
inline ComponentResult MediaSTGetChunkOffsetSize(ComponentInstance ci, UInt32 chunk, UInt32* size,
                                                 UInt32* offset) {
    return CallComponent(ci, kMediaSTGetChunkOffsetSizeSelect, chunk, size, offset);
}
// The samples are given as a first number and a count, not as a first and last. Samples 10 to 19
// are passed as 10 and 10.
inline ComponentResult MediaSTGetSizeOfSamples64(ComponentInstance ci, UInt32 first, UInt32 count,
                                                 SInt64* size) {
    return CallComponent(ci, kMediaSTGetSizeOfSamples64Select, first, count, size);
}
inline ComponentResult MediaSTGetSizeOfSamples(ComponentInstance ci, UInt32 first, UInt32 count,
                                               UInt32* size) {
    return CallComponent(ci, kMediaSTGetSizeOfSamplesSelect, first, count, size);
}
// The size goes in by value and the adjusted size comes back separately, so the caller still has
// the original to compare it with.
inline ComponentResult MediaSTAdjustSizeOfSamples(ComponentInstance ci, UInt32 first, UInt32 count,
                                                  UInt32 size, UInt32* outSize) {
    return CallComponent(ci, kMediaSTAdjustSizeOfSamplesSelect, first, count, size, outSize);
}
inline ComponentResult MediaSTGetSampleQuanta(ComponentInstance ci, TimeValue time, UInt32* quanta) {
    return CallComponent(ci, kMediaSTGetSampleQuantaSelect, time, quanta);
}
// One call answers three questions: whether the sample itself is a sync sample, and which ones lie
// before and after it. isSync is a UInt16 and not a Boolean, so the variable passed must be two
// bytes wide.
inline ComponentResult MediaSTSampleNumToSyncSamples(ComponentInstance ci, UInt32 sample, Boolean forward,
                                                     UInt32* previous, UInt32* next, UInt16* isSync) {
    return CallComponent(ci, kMediaSTSampleNumToSyncSamplesSelect, sample, forward, previous, next, isSync);
}
inline ComponentResult MediaSTSampleNumToPartialSyncSamples(ComponentInstance ci, UInt32 sample,
                                                            Boolean forward, UInt32* previous, UInt32* next,
                                                            UInt16* isSync) {
    return CallComponent(ci, kMediaSTSampleNumToPartialSyncSamplesSelect, sample, forward, previous, next,
                         isSync);
}
// The order differs from the two sync calls above: the flag and the shadow's number come first,
// then the neighbours. Three results are UInt32 pointers, so the compiler will not notice if they
// are exchanged.
inline ComponentResult MediaSTSampleNumToShadowSyncs(ComponentInstance ci, UInt32 sample, Boolean forward,
                                                     UInt16* isShadowed, UInt32* shadowSync, UInt32* previous,
                                                     UInt32* next) {
    return CallComponent(ci, kMediaSTSampleNumToShadowSyncsSelect, sample, forward, isShadowed, shadowSync,
                         previous, next);
}
inline ComponentResult MediaSTNumSyncSamples(ComponentInstance ci, UInt32* count) {
    return CallComponent(ci, kMediaSTNumSyncSamplesSelect, count);
}
inline ComponentResult MediaSTNumPartialSyncSamples(ComponentInstance ci, UInt32* count) {
    return CallComponent(ci, kMediaSTNumPartialSyncSamplesSelect, count);
}
inline ComponentResult MediaSTMaxSamplesBetweenKeyFrames(ComponentInstance ci, UInt32* count) {
    return CallComponent(ci, kMediaSTMaxSamplesBetweenKeyFramesSelect, count);
}
// requested names the flags the caller wants to know about, and the answer comes back in flags.
// Look at just the requested bits in the result.
inline ComponentResult MediaSTGetSampleFlags(ComponentInstance ci, UInt32 sample, UInt32 requested,
                                             UInt32* flags) {
    return CallComponent(ci, kMediaSTGetSampleFlagsSelect, sample, requested, flags);
}
// description 0: the sample's own.
inline ComponentResult MediaSTSampleNumToNextDescription(ComponentInstance ci, UInt32 sample,
                                                         UInt32 description, Boolean forward, UInt32* next) {
    // Because 0 stands for the sample's own description, real description indexes start at 1. A
    // caller holding a zero-based index must add 1, or its first entry would silently select the
    // other behaviour.
    return CallComponent(ci, kMediaSTSampleNumToNextDescriptionSelect, sample, description, forward, next);
}
// The second result is an end position, not the offset of the last item. With least 4096 and
// greatestEnd 10240, the data covers 10240 - 4096 = 6144 bytes.
inline ComponentResult MediaSTGetMinMaxOffsets(ComponentInstance ci, UInt32 dataRefIndex, SInt64* least,
                                               SInt64* greatestEnd) {
    return CallComponent(ci, kMediaSTGetMinMaxOffsetsSelect, dataRefIndex, least, greatestEnd);
}
inline ComponentResult MediaSTGetCachedMinMaxOffsets(ComponentInstance ci, UInt32 dataRefIndex, SInt64* least,
                                                     SInt64* greatestEnd) {
    return CallComponent(ci, kMediaSTGetCachedMinMaxOffsetsSelect, dataRefIndex, least, greatestEnd);
}
// This is a question to a derived handler, so a caller must expect a failure and then go on
// without an adjustment. kind tells how the adjustment record is to be understood, so read it
// first.
inline ComponentResult MediaSTGetSampleQuantaAdjustment(ComponentInstance ci, UInt32 descriptionIndex,
                                                        UInt32* kind, STSampleQuantaAdjustment* adjustment) {
    return CallComponent(ci, kMediaSTGetSampleQuantaAdjustmentSelect, descriptionIndex, kind, adjustment);
}
// The display range is given by a start and an end, whereas the decode side is given by a duration
// alone. Subtract before comparing the two lengths.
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
// Takes a start and a duration but returns a first and a last sample number. Both samples belong
// to the range, so its length is last - first + 1.
inline ComponentResult MediaSTDisplayTimeRangeToSampleNumRange(ComponentInstance ci, const SInt64* start,
                                                               const SInt64* duration, UInt32* first,
                                                               UInt32* last) {
    return CallComponent(ci, kMediaSTDisplayTimeRangeToSampleNumRangeSelect, start, duration, first, last);
}
// Expects a count, not the last number that the call above returns. To go back from samples 10 to
// 19, pass first 10 and count 19 - 10 + 1 = 10. The samples showing the earliest and latest times
// are reported too, since they need not be the first and last by number.
inline ComponentResult MediaSTSampleNumRangeToDisplayTimeRange(ComponentInstance ci, UInt32 first,
                                                               UInt32 count, SInt64* earliest, SInt64* latest,
                                                               SInt64* displayEnd, UInt32* earliestSample,
                                                               UInt32* latestSample) {
    return CallComponent(ci, kMediaSTSampleNumRangeToDisplayTimeRangeSelect, first, count, earliest, latest,
                         displayEnd, earliestSample, latestSample);
}
// Time and boundary are both decode times. The display form has the same argument types, so
// choosing the wrong one compiles and searches the wrong timeline.
inline ComponentResult MediaSTFindPreviousCopyBoundarySampleDecodeTime(ComponentInstance ci,
                                                                       const SInt64* time, SInt64* boundary) {
    return CallComponent(ci, kMediaSTFindPreviousCopyBoundarySampleDecodeTimeSelect, time, boundary);
}
inline ComponentResult MediaSTFindPreviousCopyBoundarySampleDisplayTime(ComponentInstance ci,
                                                                        const SInt64* time,
                                                                        SInt64* boundary) {
    return CallComponent(ci, kMediaSTFindPreviousCopyBoundarySampleDisplayTimeSelect, time, boundary);
}
// displayDuration may be null.
inline ComponentResult MediaSTDisplayTimeRangeToCopyBoundaryDecodeTimeRange(ComponentInstance ci,
                                                                            const SInt64* displayStart,
                                                                            const SInt64* displayDuration,
                                                                            SInt64* decodeStart,
                                                                            SInt64* decodeDuration) {
    // The input range is on the display timeline and the result is on the decode timeline. The two
    // cannot be compared with each other, even when the numbers look alike.
    return CallComponent(ci, kMediaSTDisplayTimeRangeToCopyBoundaryDecodeTimeRangeSelect, displayStart,
                         displayDuration, decodeStart, decodeDuration);
}
// The two anchor arguments belong together, flags saying how anchorTime is to be applied. Flags
// also come back in outFlags, so the returned range should be read along with them.
inline ComponentResult MediaSTDisplayTimeRangeToContainedDisplayTimeRange(
    ComponentInstance ci, const SInt64* start, const SInt64* duration, const STDataAvailabilityMap* map,
    UInt32 anchorFlags, const SInt64* anchorTime, SInt64* outStart, SInt64* outDuration, UInt32* outFlags) {
    return CallComponent(ci, kMediaSTDisplayTimeRangeToContainedDisplayTimeRangeSelect, start, duration, map,
                         anchorFlags, anchorTime, outStart, outDuration, outFlags);
}
// The table's metadata object, retained for the caller.
inline ComponentResult MediaSTCopyMetaData(ComponentInstance ci, VYMetaDataRef* metaData) {
    // Retained for the caller means that the caller must release it; without that each call leaks
    // one reference. Release it without regard to whether the table still exists.
    return CallComponent(ci, kMediaSTCopyMetaDataSelect, metaData);
}
// A run of samples, given by its first number and a count, is tied to one item under a key. The
// key is bytes with a size, not a terminated string, and keyFormat is part of what identifies it,
// so all three must match when it is looked up again.
inline ComponentResult MediaSTSetMetaDataAssociation(ComponentInstance ci, UInt32 keyFormat, const void* key,
                                                     UInt32 keySize, UInt32 firstSample, UInt32 count,
                                                     UInt32 itemID) {
    return CallComponent(ci, kMediaSTSetMetaDataAssociationSelect, keyFormat, key, keySize, firstSample,
                         count, itemID);
}
// Besides the item, the call returns the run that contains the sample, so a caller can step by
// runs. A run starting at 11 with length 5 covers 11 to 15, and the next sample to ask about is
// 16.
inline ComponentResult MediaSTGetMetaDataAssociation(ComponentInstance ci, UInt32 keyFormat, const void* key,
                                                     UInt32 keySize, UInt32 sample, UInt32* runFirstSample,
                                                     UInt32* runLength, UInt32* itemID) {
    return CallComponent(ci, kMediaSTGetMetaDataAssociationSelect, keyFormat, key, keySize, sample,
                         runFirstSample, runLength, itemID);
}
// bufferSize is the room the caller offers and keySize is what the key takes up. Use keySize to
// tell which bytes belong to the key, as there is no terminator to look for.
inline ComponentResult MediaSTGetMetaDataKeyAtIndex(ComponentInstance ci, UInt32 index, UInt32* keyFormat,
                                                    void* buffer, UInt32 bufferSize, UInt32* keySize) {
    return CallComponent(ci, kMediaSTGetMetaDataKeyAtIndexSelect, index, keyFormat, buffer, bufferSize,
                         keySize);
}
inline ComponentResult MediaSTSampleTableSync(ComponentInstance mh, ComponentInstance ownerTarget,
                                              OSType kind, const void* record) {
    return CallComponent(mh, kMediaSTSampleTableSyncSelect, ownerTarget, kind, record);
}
inline ComponentResult MediaSTGetVYListRootElement(ComponentInstance mh, void** element) {
    return CallComponent(mh, kMediaSTGetVYListRootElementSelect, element);
}
// Same arguments in the same order as MediaGetSampleReference, with another selector: this one
// asks the sample-table level directly.
inline ComponentResult MediaSTGetSampleReference(ComponentInstance mh, SInt32* dataOffset, SInt32* size,
                                                 TimeValue time, TimeValue* sampleTime, TimeValue* duration,
                                                 Handle description, SInt32* descriptionIndex,
                                                 SInt32 maxSamples, SInt32* sampleCount,
                                                 SInt16* sampleFlags) {
    return CallComponent(mh, kMediaSTGetSampleReferenceSelect, dataOffset, size, time, sampleTime, duration,
                         description, descriptionIndex, maxSamples, sampleCount, sampleFlags);
}
// Three limits apply together: a number of samples, a duration and a number of records. maxRecords
// must match the size of the array behind records, which is untyped and so gives the handler no
// other way to know. Read just the first recordCount entries afterwards.
inline ComponentResult MediaSTGetSampleReferencesS64(ComponentInstance mh, TimeValue time,
                                                     TimeValue* sampleTime, Handle description,
                                                     SInt32* descriptionIndex, SInt32 maxSamples,
                                                     TimeValue maxDuration, SInt32 maxRecords, void* records,
                                                     SInt32* recordCount) {
    return CallComponent(mh, kMediaSTGetSampleReferencesS64Select, time, sampleTime, description,
                         descriptionIndex, maxSamples, maxDuration, maxRecords, records, recordCount);
}
// Returns a table object in place of filling a caller's array, so nothing has to be sized
// beforehand; maxEntries limits the table. startDecodeTime tells where the copy really begins,
// which may be before the time asked for.
inline ComponentResult MediaSTCopyMutableSampleTable(ComponentInstance mh, const TimeValue64* decodeTime,
                                                     TimeValue64* startDecodeTime, Handle description,
                                                     SInt32* descriptionIndex, SInt32 maxSamples,
                                                     const TimeValue64* maxDecodeDuration, SInt32 maxEntries,
                                                     void** table) {
    return CallComponent(mh, kMediaSTCopyMutableSampleTableSelect, decodeTime, startDecodeTime, description,
                         descriptionIndex, maxSamples, maxDecodeDuration, maxEntries, table);
}
// offsetInChunk counts from the start of the chunk and destOffset from the start of the
// destination. They are 64-bit sizes passed by value, unlike the 64-bit times elsewhere, and three
// SInt64 in a row are easy to put in the wrong order.
inline ComponentResult MediaSTGetSampleData(ComponentInstance mh, Handle data, SInt32 sample, SInt32 count,
                                            const STChunkInfo* chunk, SInt64 offsetInChunk, SInt64 destOffset,
                                            SInt64 size) {
    return CallComponent(mh, kMediaSTGetSampleDataSelect, data, sample, count, chunk, offsetInChunk,
                         destOffset, size);
}
// Copies from the cache into plain memory. The wrapper passes no capacity for the buffer, so it
// must have room for destOffset + size bytes: 512 and 1024 need 1536.
inline ComponentResult MediaSTCopyCachedSampleDataToBuffer(ComponentInstance mh, void* buffer, SInt32 sample,
                                                           SInt32 count, const STChunkInfo* chunk,
                                                           SInt64 offsetInChunk, SInt64 destOffset,
                                                           SInt64 size) {
    return CallComponent(mh, kMediaSTCopyCachedSampleDataToBufferSelect, buffer, sample, count, chunk,
                         offsetInChunk, destOffset, size);
}
// Takes a chunk number and not a data reference index; MediaGetDataHandler is the call for the
// latter.
inline ComponentResult MediaSTGetChunkDataHandler(ComponentInstance mh, SInt32 chunk,
                                                  ComponentInstance* handler) {
    return CallComponent(mh, kMediaSTGetChunkDataHandlerSelect, chunk, handler);
}
// table null: the handler's own.
inline ComponentResult MediaSTPutSampleTableAtom(ComponentInstance mh, AtomWriter* writer, Handle table) {
    // Passing a table explicitly lets a caller write one that is not installed in the handler. The
    // writer must already be at the place where the atom belongs.
    return CallComponent(mh, kMediaSTPutSampleTableAtomSelect, writer, table);
}
inline ComponentResult MediaSTGetSampleTableAtom(ComponentInstance mh, AtomReader* reader) {
    return CallComponent(mh, kMediaSTGetSampleTableAtomSelect, reader);
}
// Any result pointer may be null; descriptionCopy receives a new handle the caller disposes.
inline ComponentResult MediaSTSampleTableGetSampleInfo(ComponentInstance mh, SInt32 sample, SInt16 forward,
                                                       UInt32* chunkNumber, UInt32* chunkOffset,
                                                       UInt32* chunkSize, Handle* descriptionCopy,
                                                       UInt32* descriptionIndex, UInt32* indexInChunk,
                                                       UInt32* samplesInChunk, UInt32* neighbourChunk) {
    // Pass null for descriptionCopy unless the copy is wanted, since a handle received and not
    // disposed of is leaked. forward is an SInt16 here and not a Boolean as in the other lookups.
    return CallComponent(mh, kMediaSTSampleTableGetSampleInfoSelect, sample, forward, chunkNumber,
                         chunkOffset, chunkSize, descriptionCopy, descriptionIndex, indexInChunk,
                         samplesInChunk, neighbourChunk);
}
// Kept for callers of the old lookup; the sample-table handler answers -50.
inline ComponentResult MediaSTSampleTableGetSampleNum(ComponentInstance mh) {
    // No sample or time is passed and no result pointer exists, so there is nothing to read but
    // the error. -50 is the toolbox's paramErr.
    return CallComponent(mh, kMediaSTSampleTableGetSampleNumSelect);
}
// The byte order must be stated because the same description bytes give different sizes and fields
// when read the other way. Use a nonzero bigEndian for a description as stored in a file, and
// check before converting it.
inline ComponentResult MediaSTSampleDescriptionValidate(ComponentInstance mh, const void* description,
                                                        SInt32 size, SInt16 bigEndian) {
    return CallComponent(mh, kMediaSTSampleDescriptionValidateSelect, description, size, bigEndian);
}
inline ComponentResult MediaSTFindFirstKeySampleTime(ComponentInstance mh, TimeValue time,
                                                     TimeValue* keyTime) {
    return CallComponent(mh, kMediaSTFindFirstKeySampleTimeSelect, time, keyTime);
}
inline ComponentResult MediaSTFindFirstKeySampleDecodeTime(ComponentInstance ci, const SInt64* time,
                                                           SInt64* keyTime) {
    return CallComponent(ci, kMediaSTFindFirstKeySampleDecodeTimeSelect, time, keyTime);
}
// The key sample is reported on both timelines. Decoding has to begin at keyDecodeTime, while
// keyDisplayTime tells where that sample is shown; the two can differ.
inline ComponentResult MediaSTFindFirstKeySampleDisplayTime(ComponentInstance mh,
                                                            const TimeValue64* displayTime,
                                                            TimeValue64* keyDisplayTime,
                                                            TimeValue64* keyDecodeTime) {
    return CallComponent(mh, kMediaSTFindFirstKeySampleDisplayTimeSelect, displayTime, keyDisplayTime,
                         keyDecodeTime);
}
// The index under which the description is found comes back through the pointer and can be used
// for later lookups by description.
inline ComponentResult MediaSTAddSampleDescription(ComponentInstance mh, Handle description, SInt32* index,
                                                   SInt16* dataRefIndex) {
    return CallComponent(mh, kMediaSTAddSampleDescriptionSelect, description, index, dataRefIndex);
}
// first and last choose a part of the array, and used reports how many records were taken. Do not
// assume the whole range was consumed: continue from the first record that was not used.
inline ComponentResult MediaSTAddSampleReferencesS64(ComponentInstance mh, Handle description, SInt16 flags,
                                                     TimeValue* sampleTime, TimeValue* duration, SInt32 first,
                                                     SInt32 last, void* references, SInt32* used) {
    return CallComponent(mh, kMediaSTAddSampleReferencesS64Select, description, flags, sampleTime, duration,
                         first, last, references, used);
}
// Takes the whole array by count, with neither a range nor a used result. Records must be in the
// 64-bit form, which the void pointer does not check.
inline ComponentResult MediaSTAddSampleReferences64(ComponentInstance mh, Handle description, SInt32 count,
                                                    void* references, TimeValue* sampleTime) {
    return CallComponent(mh, kMediaSTAddSampleReferences64Select, description, count, references, sampleTime);
}
// Entries first .. last of a host sample table. sampleTime is read first when flags hold 0x400;
// durationAdded and entriesUsed may be null.
inline ComponentResult MediaSTAddSampleTable(ComponentInstance mh, Handle description, SInt16 flags,
                                             SInt64* sampleTime, SInt64* durationAdded, SInt64 first,
                                             SInt64 last, OpaqueVYSampleTable* table, SInt64* entriesUsed) {
    // sampleTime is both input and output, so with 0x400 in the flags an uninitialised variable
    // would place the samples at a random time. Set it before each call in a loop, because the
    // result of the previous call replaces its value.
    return CallComponent(mh, kMediaSTAddSampleTableSelect, description, flags, sampleTime, durationAdded,
                         first, last, table, entriesUsed);
}
// A trial before MediaSTAddSampleTable, but it wants a count where that call wants the last entry.
// Entries 5 to 14 are 5 and 10 here, and 5 and 14 there. The answer is in ok, separate from the
// result.
inline ComponentResult MediaSTPreflightAddSampleTable(ComponentInstance mh, SInt64 first, SInt64 count,
                                                      OpaqueVYSampleTable* table, UInt8* ok) {
    return CallComponent(mh, kMediaSTPreflightAddSampleTableSelect, first, count, table, ok);
}
// amount null: 0. changed may be null.
inline ComponentResult MediaSTGrout(ComponentInstance mh, const SInt64* amount, UInt8* changed) {
    // A null amount and a pointer to 0 mean the same. Ask for changed when saved or cached
    // information has to be refreshed after the call.
    return CallComponent(mh, kMediaSTGroutSelect, amount, changed);
}
inline ComponentResult MediaSTSeal(ComponentInstance mh, UInt32 flags, UInt8* changed) {
    return CallComponent(mh, kMediaSTSealSelect, flags, changed);
}
// Answered by derived handlers only; bit 0 of the policy: never reuse this description's samples.
inline ComponentResult MediaSTGetSampleReusePolicy(ComponentInstance mh, UInt32 descriptionIndex,
                                                   UInt32* policy) {
    // Test the bit with policy & 1 rather than comparing the whole value, so that other bits do
    // not disturb the answer. Check the result first: a handler that does not answer leaves no
    // policy to read.
    return CallComponent(mh, kMediaSTGetSampleReusePolicySelect, descriptionIndex, policy);
}

// 0x4xx: the chunk cache.
inline ComponentResult MediaCCNewChunkCache(ComponentInstance mh) {
    return CallComponent(mh, kMediaCCNewChunkCacheSelect);
}
inline ComponentResult MediaCCDisposeChunkCache(ComponentInstance mh) {
    return CallComponent(mh, kMediaCCDisposeChunkCacheSelect);
}
// Makes an existing cache the one in use, where MediaCCNewChunkCache takes no handle. Several
// handlers can be given the same cache this way.
inline ComponentResult MediaCCUseChunkCache(ComponentInstance mh, Handle cache) {
    return CallComponent(mh, kMediaCCUseChunkCacheSelect, cache);
}
inline ComponentResult MediaCCIncreaseChunkCache(ComponentInstance mh, SInt32 chunkCount) {
    return CallComponent(mh, kMediaCCIncreaseChunkCacheSelect, chunkCount);
}
// 0: new or empty, 1: loaded, 2: a read is outstanding; else a failure.
inline ComponentResult MediaCCGetChunkCacheHandle(ComponentInstance mh, SInt32 chunk, Handle* chunkH,
                                                  SInt32 byteSize) {
    // 1 and 2 are not errors, so a test for nonzero would reject a chunk that is already loaded.
    // After 2 the data is not there yet, and its bytes must not be read until the read completes.
    // byteSize is passed in and does not report the size.
    return CallComponent(mh, kMediaCCGetChunkCacheHandleSelect, chunk, chunkH, byteSize);
}
inline ComponentResult MediaCCGetMasterChunkCacheHandle(ComponentInstance mh, Handle* cache) {
    return CallComponent(mh, kMediaCCGetMasterChunkCacheHandleSelect, cache);
}
// Called as a chunk read completes: the chunk's handle, the read's status and the reference
// given with the procedure.
using MediaChunkDataReadyProcPtr = void (*)(Handle chunk, OSErr status, RefConType refCon);
// The procedure runs as reads complete, which can be long after this call returns. What refCon
// points to must therefore stay alive while reads can still be outstanding.
inline ComponentResult MediaCCSetChunkHeaderSize(ComponentInstance mh, SInt32 headerSize,
                                                 MediaChunkDataReadyProcPtr proc, RefConType refCon) {
    return CallComponent(mh, kMediaCCSetChunkHeaderSizeSelect, headerSize, proc, refCon);
}
inline ComponentResult MediaCCUseDataComponent(ComponentInstance mh, ComponentInstance dataHandler) {
    return CallComponent(mh, kMediaCCUseDataComponentSelect, dataHandler);
}
// Chunks are given as first and last, so one single chunk is passed as the same number twice. What
// is locked here has to be unlocked later, or the memory cannot be reclaimed.
inline ComponentResult MediaCCLockNLoadChunks(ComponentInstance mh, SInt32 first, SInt32 last) {
    return CallComponent(mh, kMediaCCLockNLoadChunksSelect, first, last);
}
using MediaChunkProcPtr = OSErr (*)(SInt32 chunk, Handle chunkH, RefConType refCon);
// This procedure type is not the one for completed reads: it gets the chunk number before the
// handle and returns an OSErr. The two cannot be exchanged, even with a cast.
inline ComponentResult MediaCCBlowChunks(ComponentInstance mh, SInt32 first, SInt32 last, SInt16 flags,
                                         MediaChunkProcPtr proc, RefConType refCon) {
    return CallComponent(mh, kMediaCCBlowChunksSelect, first, last, flags, proc, refCon);
}
// Takes the same arguments as MediaCCBlowChunks but is limited to purgeable chunks. Use this one
// when chunks that are still in use must stay.
inline ComponentResult MediaCCBlowPurgeableChunks(ComponentInstance mh, SInt32 first, SInt32 last,
                                                  SInt16 flags, MediaChunkProcPtr proc, RefConType refCon) {
    return CallComponent(mh, kMediaCCBlowPurgeableChunksSelect, first, last, flags, proc, refCon);
}
// Here size is a result, unlike byteSize in MediaCCGetChunkCacheHandle. Pair the returned handle
// with an unlock or release call when done with it.
inline ComponentResult MediaCCGetChunkDataH(ComponentInstance mh, SInt32 chunk, Handle* chunkH, SInt32* size,
                                            void* schedule) {
    return CallComponent(mh, kMediaCCGetChunkDataHSelect, chunk, chunkH, size, schedule);
}
// Works on a range and returns neither handles nor sizes, so it just starts the loading; each
// chunk's data is still fetched through MediaCCGetChunkDataH.
inline ComponentResult MediaCCPrefetchChunkDataH(ComponentInstance mh, SInt32 first, SInt32 last,
                                                 void* schedule) {
    return CallComponent(mh, kMediaCCPrefetchChunkDataHSelect, first, last, schedule);
}
// Empty, purge, unlock, release, and release-and-forget all take the same single handle. Because
// the signatures agree, choosing the wrong one compiles, so check the name carefully.
inline ComponentResult MediaCCEmptyChunkH(ComponentInstance mh, Handle chunkH) {
    return CallComponent(mh, kMediaCCEmptyChunkHSelect, chunkH);
}
inline ComponentResult MediaCCPurgeChunkH(ComponentInstance mh, Handle chunkH) {
    return CallComponent(mh, kMediaCCPurgeChunkHSelect, chunkH);
}
inline ComponentResult MediaCCUnlockChunkH(ComponentInstance mh, Handle chunkH) {
    return CallComponent(mh, kMediaCCUnlockChunkHSelect, chunkH);
}
// After this call treat the handle as gone: it must not be unlocked, emptied or released again.
inline ComponentResult MediaCCReleaseAndForgetChunkH(ComponentInstance mh, Handle chunkH) {
    return CallComponent(mh, kMediaCCReleaseAndForgetChunkHSelect, chunkH);
}
inline ComponentResult MediaCCOKtoUsePools(ComponentInstance mh, SInt16 ok) {
    return CallComponent(mh, kMediaCCOKtoUsePoolsSelect, ok);
}
inline ComponentResult MediaCCReleaseChunkH(ComponentInstance mh, Handle chunkH) {
    return CallComponent(mh, kMediaCCReleaseChunkHSelect, chunkH);
}
// count -1: to the end.
inline ComponentResult MediaCCEmptyChunkCachePool(ComponentInstance mh, SInt32 firstSample, SInt32 count) {
    // The range is a first and a count, while the chunk calls above use first and last. A count of
    // 1 from sample 20 means just sample 20, and -1 means 20 and everything after it.
    return CallComponent(mh, kMediaCCEmptyChunkCachePoolSelect, firstSample, count);
}
// Flags and mask are separate so that a caller can change one flag without first reading the
// others. MediaGetChunkManagementFlags returns the flags with no mask.
inline ComponentResult MediaSetChunkManagementFlags(ComponentInstance mh, UInt32 flags, UInt32 mask) {
    return CallComponent(mh, kMediaSetChunkManagementFlagsSelect, flags, mask);
}
inline ComponentResult MediaGetChunkManagementFlags(ComponentInstance mh, UInt32* flags) {
    return CallComponent(mh, kMediaGetChunkManagementFlagsSelect, flags);
}
// The allowance is in bytes, not in chunks: 8 MiB is 8388608. Size keeps it as wide as other
// memory sizes on the platform.
inline ComponentResult MediaSetPurgeableChunkMemoryAllowance(ComponentInstance mh, Size bytes) {
    return CallComponent(mh, kMediaSetPurgeableChunkMemoryAllowanceSelect, bytes);
}
inline ComponentResult MediaGetPurgeableChunkMemoryAllowance(ComponentInstance mh, Size* bytes) {
    return CallComponent(mh, kMediaGetPurgeableChunkMemoryAllowanceSelect, bytes);
}
inline ComponentResult MediaEmptyAllPurgeableChunks(ComponentInstance mh) {
    return CallComponent(mh, kMediaEmptyAllPurgeableChunksSelect);
}

// Sample references and buffers. Record arrays are the sample-reference records of the
// sample-table handler (32- or 64-bit forms).
inline ComponentResult MediaAddSampleReferences(ComponentInstance mh, Handle description, SInt32 count,
                                                void* records, TimeValue* sampleTime) {
    // records is untyped, so nothing checks its layout. An array in the 64-bit form would be read
    // with the wrong spacing, and count would then cover the wrong entries.
    return CallComponent(mh, kMediaAddSampleReferencesSelect, description, count, records, sampleTime);
}
// first and last pick a part of the array, and used tells how many records were consumed, so a
// long list can be added in several calls.
inline ComponentResult MediaAddSampleReferencesS(ComponentInstance mh, Handle description, SInt16 flags,
                                                 TimeValue* sampleTime, TimeValue* second, SInt32 first,
                                                 SInt32 last, void* records, SInt32* used) {
    return CallComponent(mh, kMediaAddSampleReferencesSSelect, description, flags, sampleTime, second, first,
                         last, records, used);
}
// records must have room for maxRecords entries of the 32-bit form; recordCount says how many were
// filled. description must be a handle that exists already.
inline ComponentResult MediaGetSampleReferencesS(ComponentInstance mh, TimeValue time, TimeValue* sampleTime,
                                                 Handle description, SInt32* descriptionIndex,
                                                 SInt32 maxSamples, TimeValue maxDuration, SInt32 maxRecords,
                                                 void* records, SInt32* recordCount) {
    return CallComponent(mh, kMediaGetSampleReferencesSSelect, time, sampleTime, description,
                         descriptionIndex, maxSamples, maxDuration, maxRecords, records, recordCount);
}
// Differs from the call above just in the selector and in the record layout expected behind the
// void pointer. The larger 64-bit records need a larger array for the same maxRecords.
inline ComponentResult MediaGetSampleReferencesS64(ComponentInstance mh, TimeValue time,
                                                   TimeValue* sampleTime, Handle description,
                                                   SInt32* descriptionIndex, SInt32 maxSamples,
                                                   TimeValue maxDuration, SInt32 maxRecords, void* records,
                                                   SInt32* recordCount) {
    return CallComponent(mh, kMediaGetSampleReferencesS64Select, time, sampleTime, description,
                         descriptionIndex, maxSamples, maxDuration, maxRecords, records, recordCount);
}
// The media-level twin of MediaSTCopyMutableSampleTable, with the same arguments but selector
// 0x6c. The two 64-bit limits and times go in by pointer, while the counts go by value.
inline ComponentResult MediaCopyMutableSampleTable(ComponentInstance mh, const TimeValue64* decodeTime,
                                                   TimeValue64* startDecodeTime, Handle description,
                                                   SInt32* descriptionIndex, SInt32 maxSamples,
                                                   const TimeValue64* maxDecodeDuration, SInt32 maxEntries,
                                                   void** table) {
    return CallComponent(mh, kMediaCopyMutableSampleTableSelect, decodeTime, startDecodeTime, description,
                         descriptionIndex, maxSamples, maxDecodeDuration, maxEntries, table);
}
// Two kinds of flags travel side by side: sampleFlags describes the samples, and addFlags controls
// the adding. The display offset is added to the decode time to get the display time, so decode
// 3000 with offset 1000 is shown at 4000.
inline ComponentResult MediaAddSampleB(ComponentInstance mh, const void* data, SInt64 size,
                                       const TimeValue64* decodeDurationPerSample,
                                       const TimeValue64* displayOffset, Handle description,
                                       SInt32 sampleCount, UInt32 sampleFlags, SInt16 addFlags,
                                       TimeValue64* decodeTime) {
    return CallComponent(mh, kMediaAddSampleBSelect, data, size, decodeDurationPerSample, displayOffset,
                         description, sampleCount, sampleFlags, addFlags, decodeTime);
}
// bufferSize limits the write and dataSize reports the amount. Compare them before using the data.
// The returned duration and offset let the caller rebuild the display time of the sample without
// another lookup.
inline ComponentResult MediaGetSampleB(ComponentInstance mh, const TimeValue64* decodeTime,
                                       TimeValue64* sampleDecodeTime, Handle description,
                                       SInt32* descriptionIndex, void* buffer, SInt64 bufferSize,
                                       SInt64* dataSize, SInt32 maxSamples, SInt32* sampleCount,
                                       UInt32* sampleFlags, TimeValue64* decodeDuration,
                                       TimeValue64* displayOffset) {
    return CallComponent(mh, kMediaGetSampleBSelect, decodeTime, sampleDecodeTime, description,
                         descriptionIndex, buffer, bufferSize, dataSize, maxSamples, sampleCount, sampleFlags,
                         decodeDuration, displayOffset);
}
// The destination is a handle with a limit on how far it may grow, so its current size does not
// have to be right. As handle memory can move when it grows, pointers taken from it before the
// call must be fetched again.
inline ComponentResult MediaGetSampleBAsHandle(ComponentInstance mh, const TimeValue64* decodeTime,
                                               TimeValue64* sampleDecodeTime, Handle description,
                                               SInt32* descriptionIndex, Handle data, SInt64 maxSizeToGrow,
                                               SInt64* dataSize, SInt32 maxSamples, SInt32* sampleCount,
                                               UInt32* sampleFlags, TimeValue64* decodeDuration,
                                               TimeValue64* displayOffset) {
    return CallComponent(mh, kMediaGetSampleBAsHandleSelect, decodeTime, sampleDecodeTime, description,
                         descriptionIndex, data, maxSizeToGrow, dataSize, maxSamples, sampleCount,
                         sampleFlags, decodeDuration, displayOffset);
}

// Notifications the sample-table handler accepts and ignores; derived handlers act on them.
inline ComponentResult MediaPreRoll(ComponentInstance mh, TimeValue time, Fixed rate) {
    // Tells the handler where and how fast playback will begin so that it can prepare. The Fixed
    // rate carries a direction: 0x00010000 is normal speed and 0x00008000 half speed.
    return CallComponent(mh, kMediaPreRollSelect, time, rate);
}
// The end of what MediaPreRoll started, with no time or rate of its own. The handler must remember
// those from the earlier call if it needs them.
inline ComponentResult MediaPreRollComplete(ComponentInstance mh) {
    return CallComponent(mh, kMediaPreRollCompleteSelect);
}
// Delivers the new time alone; a change of speed arrives separately through MediaRateChanged, so a
// jump during playback need not bring both.
inline ComponentResult MediaTimeChanged(ComponentInstance mh, TimeValue time) {
    return CallComponent(mh, kMediaTimeChangedSelect, time);
}
inline ComponentResult MediaRateChanged(ComponentInstance mh, Fixed rate) {
    return CallComponent(mh, kMediaRateChangedSelect, rate);
}
inline ComponentResult MediaSuspendResume(ComponentInstance mh, SInt32 resume) {
    return CallComponent(mh, kMediaSuspendResumeSelect, resume);
}
// The matrix is const and passed by pointer. A handler that needs it after the call should copy
// it, since the caller may reuse the record.
inline ComponentResult MediaMatrixChanged(ComponentInstance mh, const MatrixRecord* matrix) {
    return CallComponent(mh, kMediaMatrixChangedSelect, matrix);
}
// Width and height are 16.16 values, not whole pixels: 320 pixels is 320 * 65536 = 0x01400000.
// Passing 320 itself would mean less than one hundredth of a pixel.
inline ComponentResult MediaDimensionChanged(ComponentInstance mh, Fixed width, Fixed height) {
    return CallComponent(mh, kMediaDimensionChangedSelect, width, height);
}
inline ComponentResult MediaMovieTimeScaleChanged(ComponentInstance mh, TimeScale scale) {
    return CallComponent(mh, kMediaMovieTimeScaleChangedSelect, scale);
}
inline ComponentResult MediaGetPlayHints(ComponentInstance mh, SInt32* flags) {
    return CallComponent(mh, kMediaGetPlayHintsSelect, flags);
}
// Get returns a handle through a pointer, and MediaSetPropertyAtom takes one by value. To change a
// single property, read the atoms, edit them and set the whole container again.
inline ComponentResult MediaGetPropertyAtom(ComponentInstance mh, Handle* atoms) {
    return CallComponent(mh, kMediaGetPropertyAtomSelect, atoms);
}
inline ComponentResult MediaSetPropertyAtom(ComponentInstance mh, Handle atoms) {
    return CallComponent(mh, kMediaSetPropertyAtomSelect, atoms);
}

// ---- 0x1xx (video media handlers) and 0x5xx (derived handlers): what the base asks of the
// media's handler for its component properties ----
struct RGBColor;
// Send these to video media handlers only. The 0x1xx range depends on the kind of handler, so the
// same number can mean something else to a handler of another subtype.
inline constexpr SInt16 kVideoMediaResetStatisticsSelect = 0x105;
inline constexpr SInt16 kVideoMediaGetStatisticsSelect = 0x106;
inline constexpr SInt16 kVideoMediaGetStallCountSelect = 0x10e;
inline constexpr SInt16 kMediaSetGraphicsModeSelect = 0x511;
inline constexpr SInt16 kMediaGetGraphicsModeSelect = 0x512;
// The extra G keeps this apart from kMediaSetVolumeSelect at 0x0a. Dropping it would clash with
// that name and lose the separate call.
inline constexpr SInt16 kMediaGSetVolumeSelect = 0x513;
inline constexpr SInt16 kMediaSetSoundBalanceSelect = 0x514;
inline constexpr SInt16 kMediaGetSoundBalanceSelect = 0x515;
inline constexpr SInt16 kMediaHasCharacteristicSelect = 0x51a;
inline constexpr SInt16 kMediaGetNameSelect = 0x51d;
inline constexpr SInt16 kMediaTrackPropertyAtomChangedSelect = 0x528;
inline constexpr SInt16 kMediaGetEffectiveVolumeSelect = 0x551;
inline constexpr SInt16 kMediaGetSoundLevelMeteringEnabledSelect = 0x553;
inline constexpr SInt16 kMediaSetSoundLevelMeteringEnabledSelect = 0x554;
inline constexpr SInt16 kMediaGetSoundLevelMeterInfoSelect = 0x555;
inline constexpr SInt16 kMediaSetSoundBassAndTrebleSelect = 0x55e;
inline constexpr SInt16 kMediaGetSoundBassAndTrebleSelect = 0x55f;
inline constexpr SInt16 kMediaGetPublicInfoSelect = 0x565;
inline constexpr SInt16 kMediaSetPublicInfoSelect = 0x566;

// The two level bytes of the sound meters (0 silent, 255 full scale).
struct LevelMeterInfo {
    // The handler fills this record through a pointer, so its layout is part of the interface: two
    // bytes for the count followed by one byte for each meter, four in all. Reordering or widening
    // a field would break handlers built against it.
    SInt16 numChannels;
    // Divide by 255, not 256, to get a fraction, since 255 is full scale: 51 is 0.2 and 255 is
    // exactly 1.
    UInt8 leftMeter;
    UInt8 rightMeter;
};

inline ComponentResult VideoMediaResetStatistics(ComponentInstance mh) {
    return CallComponent(mh, kVideoMediaResetStatisticsSelect);
}
// The frames per second drawn since the last reset, as the (16.16) result.
inline ComponentResult VideoMediaGetStatistics(ComponentInstance mh) {
    // The rate is the return value itself, so a positive result is not an error code. 30 frames
    // per second comes back as 30 * 65536 = 1966080; shift right by 16 for whole frames or divide
    // by 65536 to keep the fraction.
    return CallComponent(mh, kVideoMediaGetStatisticsSelect);
}
inline ComponentResult VideoMediaGetStallCount(ComponentInstance mh, UInt32* stalls) {
    return CallComponent(mh, kVideoMediaGetStallCountSelect, stalls);
}
// colour may be null.
inline ComponentResult MediaSetGraphicsMode(ComponentInstance mh, SInt32 mode, const RGBColor* color) {
    // Without a colour the mode is set alone, which suits modes that use none.
    // MediaGetGraphicsMode takes both as results, so give it real variables.
    return CallComponent(mh, kMediaSetGraphicsModeSelect, mode, color);
}
inline ComponentResult MediaGetGraphicsMode(ComponentInstance mh, SInt32* mode, RGBColor* color) {
    return CallComponent(mh, kMediaGetGraphicsModeSelect, mode, color);
}
inline ComponentResult MediaGSetVolume(ComponentInstance mh, SInt16 volume) {
    return CallComponent(mh, kMediaGSetVolumeSelect, volume);
}
inline ComponentResult MediaSetSoundBalance(ComponentInstance mh, SInt16 balance) {
    return CallComponent(mh, kMediaSetSoundBalanceSelect, balance);
}
inline ComponentResult MediaGetSoundBalance(ComponentInstance mh, SInt16* balance) {
    return CallComponent(mh, kMediaGetSoundBalanceSelect, balance);
}
// has is the answer and the result says whether the question was understood. Start has as false,
// so that a handler that fails is not taken to have the characteristic.
inline ComponentResult MediaHasCharacteristic(ComponentInstance mh, OSType characteristic, Boolean* has) {
    return CallComponent(mh, kMediaHasCharacteristicSelect, characteristic, has);
}
// actualLanguage may be null.
inline ComponentResult MediaGetName(ComponentInstance mh, StringPtr name, SInt32 requestedLanguage,
                                    SInt32* actualLanguage) {
    // name is a Pascal string and no size is passed with it, so the buffer should have the full
    // 256 bytes. Compare actualLanguage with the requested one to find out whether another
    // language was substituted.
    return CallComponent(mh, kMediaGetNameSelect, name, requestedLanguage, actualLanguage);
}
// Carries no data: it just reports that the atoms changed, so a handler that keeps values taken
// from them has to read them again.
inline ComponentResult MediaTrackPropertyAtomChanged(ComponentInstance mh) {
    return CallComponent(mh, kMediaTrackPropertyAtomChangedSelect);
}
inline ComponentResult MediaGetEffectiveVolume(ComponentInstance mh, SInt16* volume) {
    return CallComponent(mh, kMediaGetEffectiveVolumeSelect, volume);
}
inline ComponentResult MediaGetSoundLevelMeteringEnabled(ComponentInstance mh, Boolean* enabled) {
    return CallComponent(mh, kMediaGetSoundLevelMeteringEnabledSelect, enabled);
}
inline ComponentResult MediaSetSoundLevelMeteringEnabled(ComponentInstance mh, Boolean enable) {
    return CallComponent(mh, kMediaSetSoundLevelMeteringEnabledSelect, enable);
}
// The caller provides the LevelMeterInfo. Turn metering on with MediaSetSoundLevelMeteringEnabled
// before relying on the levels.
inline ComponentResult MediaGetSoundLevelMeterInfo(ComponentInstance mh, LevelMeterInfo* info) {
    return CallComponent(mh, kMediaGetSoundLevelMeterInfoSelect, info);
}
inline ComponentResult MediaSetSoundBassAndTreble(ComponentInstance mh, SInt16 bass, SInt16 treble) {
    return CallComponent(mh, kMediaSetSoundBassAndTrebleSelect, bass, treble);
}
inline ComponentResult MediaGetSoundBassAndTreble(ComponentInstance mh, SInt16* bass, SInt16* treble) {
    return CallComponent(mh, kMediaGetSoundBassAndTrebleSelect, bass, treble);
}
// ioDataSize: the buffer's size in, the bytes written out.
inline ComponentResult MediaGetPublicInfo(ComponentInstance mh, OSType infoSelector, void* data,
                                          Size* ioDataSize) {
    // Because ioDataSize is overwritten, set it again before each call. With 64 bytes of room and
    // 8 written, it holds 8 afterwards, and a second call would then offer just those 8.
    return CallComponent(mh, kMediaGetPublicInfoSelect, infoSelector, data, ioDataSize);
}
// The size goes by value here, not by pointer as in the Get call, and nothing is reported back
// about how much was used.
inline ComponentResult MediaSetPublicInfo(ComponentInstance mh, OSType infoSelector, void* data,
                                          Size dataSize) {
    return CallComponent(mh, kMediaSetPublicInfoSelect, infoSelector, data, dataSize);
}
// The public forms of adding host sample tables (entries 1-based; results may be null).
inline ComponentResult MediaAddSampleTable(ComponentInstance mh, Handle description, SInt64 firstEntry,
                                           SInt64 lastEntry, OpaqueVYSampleTable* table, SInt16 flags,
                                           TimeValue64* decodeTime, TimeValue64* durationAdded,
                                           SInt64* used) {
    // The order differs from MediaSTAddSampleTable: flags come after the table instead of after
    // the description, and the times follow the entry range. Going from one to the other means
    // rearranging the arguments, not just changing the name. As entries start at 1, the first ten
    // are 1 and 10, not 0 and 9.
    return CallComponent(mh, kMediaAddSampleTableSelect, description, firstEntry, lastEntry, table, flags,
                         decodeTime, durationAdded, used);
}
// Has the same arguments as MediaSTGrout but selector 0x6e. A caller at the media level uses this
// one, and the ST call addresses the sample table.
inline ComponentResult MediaGrout(ComponentInstance mh, const TimeValue64* amount, UInt8* changed) {
    return CallComponent(mh, kMediaGroutSelect, amount, changed);
}
