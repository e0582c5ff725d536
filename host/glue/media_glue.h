// Calls on media handler components (type 'mhlr'): the movie toolbox drives a media through
// them, and derived handlers pass what they do not implement on to their base handler.
//
// Times named "&time i64" travel as pointers to 64-bit values (a parameter slot carries one
// value); outputs are pointers the callee fills. Records that mirror file layouts (sample
// descriptions, the movie-complete record) are stored big-endian.
#pragma once

#include "host/atoms.h"
#include "host/components.h"
#include "host/fourcc.h"
#include "host/movies.h"
#include "host/timerecord.h"

// Gives each media handler operation a selector number and, for most of the plainly typed ones, an
// inline wrapper that sends it to a handler through CallComponent. Control runs one way: a caller
// passes a component instance and typed arguments, the wrapper adds the selector, and the handler
// behind the instance does the work and returns a ComponentResult. The wrappers hold no state and
// check nothing, so their value lies in fixing the order and width of the parameters. The
// selectors fall in two ranges, everyday calls below 0x100 and calls from 0x201 up that install
// the parts a media is built from.
inline constexpr OSType kMediaHandlerComponentType = FourCC("mhlr");
// The base handler's subtype has the same code as the component type. The two sit in different
// fields when a component is looked up, so 'mhlr' with subtype 'mhlr' names the base handler,
// while 'mhlr' with 'gnrc' names the generic one.
inline constexpr OSType kBaseMediaHandlerSubType = FourCC("mhlr");
inline constexpr OSType kGenericMediaHandlerSubType = FourCC("gnrc");

// ---- 0x0xx: the media handler calls ----
inline constexpr SInt16 kMediaHandlerInitSelect = 0x01;
inline constexpr SInt16 kMediaMoviesTaskSelect = 0x02;
inline constexpr SInt16 kMediaShowSampleSelect = 0x03;
// Preroll is spread over three distant numbers: this one, kMediaGetPreRollTimeSelect (0x2d) and
// kMediaPreRollCompleteSelect (0x41). A handler that changes how it prerolls should be checked
// against all three.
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
// The doubled word is deliberate in the naming scheme: the first Media is the prefix of the call,
// the second belongs to "media time". This is the inverse of kMediaSampleNumToMediaTimeSelect just
// above.
inline constexpr SInt16 kMediaMediaTimeToSampleNumSelect = 0x1d;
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
// The numbering jumps from 0x3b to 0x3d here, and again over 0x4f to 0x53, 0x5f to 0x66 and 0x74.
// A dispatch table indexed by selector needs empty places there; closing the gaps would shift
// later selectors and send calls to the wrong routine.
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
inline constexpr SInt16 kMediaGetPreferredChunkSizeSelect = 0x47;
inline constexpr SInt16 kMediaSetSampleDescriptionSelect = 0x48;
// The extra S before Select is part of the name: 0x49 and 0x4a are the "ReferencesS" pair, while
// 0x4b below, without that S, is a separate call. The constants differ by one letter, so compare
// the numbers when routing them.
inline constexpr SInt16 kMediaAddSampleReferencesSSelect = 0x49;
inline constexpr SInt16 kMediaGetSampleReferencesSSelect = 0x4a;
inline constexpr SInt16 kMediaAddSampleReferencesSelect = 0x4b;
inline constexpr SInt16 kMediaGetScheduleAheadTimeSelect = 0x4c;
inline constexpr SInt16 kMediaGetPropertyAtomSelect = 0x4d;
inline constexpr SInt16 kMediaSetPropertyAtomSelect = 0x4e;
inline constexpr SInt16 kMediaSetSampleIDSelect = 0x54;
inline constexpr SInt16 kMediaGetSampleIDSelect = 0x55;
inline constexpr SInt16 kMediaSampleIDToSampleNumberSelect = 0x56;
inline constexpr SInt16 kMediaMakeMediaTimeTablePrivSelect = 0x57;
inline constexpr SInt16 kMediaGetDataSize64Select = 0x58;
inline constexpr SInt16 kMediaGetSampleReferencesS64Select = 0x59;
inline constexpr SInt16 kMediaGetLoadStateSelect = 0x5a;
inline constexpr SInt16 kMediaGetLatencySelect = 0x5b;
inline constexpr SInt16 kMediaGetPrivateInfoSelect = 0x5c;
inline constexpr SInt16 kMediaSetPrivateInfoSelect = 0x5d;
inline constexpr SInt16 kMediaCloneMediaSelect = 0x5e;
// From here on the sample lookups are split into decode time and display time. The two differ when
// frames are stored in another order than they are shown, so a number found on one timeline must
// not be looked up with the other's selector.
inline constexpr SInt16 kMediaSampleNumToDecodeTimeSelect = 0x67;
inline constexpr SInt16 kMediaMediaDecodeTimeToSampleNumSelect = 0x68;
inline constexpr SInt16 kMediaSampleNumToDisplayTimeSelect = 0x69;
inline constexpr SInt16 kMediaMediaDisplayTimeToSampleNumSelect = 0x6a;
inline constexpr SInt16 kMediaNextInterestingTime64Select = 0x6b;
inline constexpr SInt16 kMediaCopyMutableSampleTableSelect = 0x6c;
inline constexpr SInt16 kMediaAddSampleTableSelect = 0x6d;
inline constexpr SInt16 kMediaGroutSelect = 0x6e;
inline constexpr SInt16 kMediaAddSampleBSelect = 0x6f;
inline constexpr SInt16 kMediaGetDecodeDataSize64Select = 0x70;
inline constexpr SInt16 kMediaGetDisplayDataSize64Select = 0x71;
inline constexpr SInt16 kMediaGetSampleBSelect = 0x72;
inline constexpr SInt16 kMediaGetSampleBAsHandleSelect = 0x73;
inline constexpr SInt16 kMediaNewMediaStateCacheSelect = 0x75;
inline constexpr SInt16 kMediaDisposeMediaStateCacheSelect = 0x76;
inline constexpr SInt16 kMediaRefreshMediaStateCacheSelect = 0x77;
inline constexpr SInt16 kMediaMediaStateCacheMediaTimeToSampleNumSelect = 0x78;
inline constexpr SInt16 kMediaMakeMediaTimeTable64PrivSelect = 0x79;

// ---- 0x2xx: installing the parts of a media ----
inline constexpr SInt16 kMediaSetSampleTableSelect = 0x201;
// The low byte repeats numbers of the first range: 0x202 & 0xff is 0x02, which is
// kMediaMoviesTaskSelect. A dispatcher has to look at the whole selector, or at the high byte
// first, or installing a chunk cache would run the idle task.
inline constexpr SInt16 kMediaSetChunkCacheSelect = 0x202;
inline constexpr SInt16 kMediaSetDataHandlerSelect = 0x203;
inline constexpr SInt16 kMediaSetDataRefContainerSelect = 0x204;
inline constexpr SInt16 kMediaAddDataRefBlobSelect = 0x205;
inline constexpr SInt16 kMediaCloneDataRefContainerSelect = 0x206;

// Flags of the next-interesting-time calls (media and track forms).
inline constexpr SInt16 kNextTimeMediaSample = 0x0001;
// The flags are single bits and can be joined: kNextTimeMediaSample | kNextTimeMediaEdit is
// 0x0003.
inline constexpr SInt16 kNextTimeMediaEdit = 0x0002;  // media: next change of sample description
inline constexpr SInt16 kNextTimeTrackEdit = 0x0004;  // track: next edit boundary
inline constexpr SInt16 kNextTimeSyncSample = 0x0008;
inline constexpr SInt16 kNextTimeStep = 0x0010;  // treated as kNextTimeMediaSample
inline constexpr SInt16 kNextTimePartialSyncSample = 0x0020;
// Modifies a search rather than naming something to search for, so it is joined with one of the
// flags above: kNextTimeSyncSample | kNextTimeEdgeOK is 0x4008. It is the highest value bit an
// SInt16 can hold without turning negative.
inline constexpr SInt16 kNextTimeEdgeOK = 0x4000;

// ---- Wrappers ----

inline ComponentResult MediaHandlerInit(ComponentInstance mh, Media media, Handle dataRef,
                                        OSType dataRefType) {
    // The arguments are handed over in exactly this order, and the handler must take them in the
    // same order and widths. This holds for the other wrappers too: changing a parameter here
    // means changing every handler that answers the selector.
    return CallComponent(mh, kMediaHandlerInitSelect, media, dataRef, dataRefType);
}
inline ComponentResult MediaMoviesTask(ComponentInstance mh, SInt32 flags) {
    return CallComponent(mh, kMediaMoviesTaskSelect, flags);
}
inline ComponentResult MediaEnable(ComponentInstance mh, Boolean enable) {
    return CallComponent(mh, kMediaEnableSelect, enable);
}
inline ComponentResult MediaSetVolume(ComponentInstance mh, SInt16 volume) {
    return CallComponent(mh, kMediaSetVolumeSelect, volume);
}
// The range is a start and a length, not a start and an end: time 600 with duration 300 asks for
// 600 up to 900.
inline ComponentResult MediaLoadIntoRam(ComponentInstance mh, TimeValue time, TimeValue duration,
                                        SInt32 flags) {
    return CallComponent(mh, kMediaLoadIntoRamSelect, time, duration, flags);
}
inline ComponentResult MediaLoadIntoRamComplete(ComponentInstance mh) {
    return CallComponent(mh, kMediaLoadIntoRamCompleteSelect);
}
inline ComponentResult MediaSetPreferredChunkSize(ComponentInstance mh, SInt32 preferred, SInt32 maximum) {
    return CallComponent(mh, kMediaSetPreferredChunkSizeSelect, preferred, maximum);
}
// The three results come back through pointers that the wrapper neither clears nor checks. Look at
// the returned ComponentResult before reading them, or give them known values first, since a
// handler that fails may leave them untouched.
inline ComponentResult MediaGetDataRefBlob(ComponentInstance mh, SInt16 index, Handle* dataRef,
                                           OSType* dataRefType, SInt32* attributes) {
    return CallComponent(mh, kMediaGetDataRefBlobSelect, index, dataRef, dataRefType, attributes);
}
// Takes no attributes, although MediaGetDataRefBlob returns them with the reference. To carry a
// complete entry from one handler to another, follow this call with MediaSetDataRefBlobAttributes
// for the same index.
inline ComponentResult MediaSetDataRefBlob(ComponentInstance mh, SInt16 index, Handle dataRef,
                                           OSType dataRefType) {
    return CallComponent(mh, kMediaSetDataRefBlobSelect, index, dataRef, dataRefType);
}
inline ComponentResult MediaSetDataRefBlobAttributes(ComponentInstance mh, SInt16 index, SInt32 attributes) {
    return CallComponent(mh, kMediaSetDataRefBlobAttributesSelect, index, attributes);
}
// The count is unsigned 16-bit, while the calls that take an index use SInt16. A loop over the
// entries should therefore count in a wider type and stay within 32767 when it passes the index
// on.
inline ComponentResult MediaGetDataRefBlobCount(ComponentInstance mh, UInt16* count) {
    return CallComponent(mh, kMediaGetDataRefBlobCountSelect, count);
}
// Opens editing for one data reference, not for the whole media; the matching MediaEndEdits must
// name the same index.
inline ComponentResult MediaBeginEdits(ComponentInstance mh, SInt16 dataRefIndex) {
    return CallComponent(mh, kMediaBeginEditsSelect, dataRefIndex);
}
inline ComponentResult MediaEndEdits(ComponentInstance mh, SInt16 dataRefIndex) {
    return CallComponent(mh, kMediaEndEditsSelect, dataRefIndex);
}
inline ComponentResult MediaGetSampleDescriptionCount(ComponentInstance mh, SInt32* count) {
    return CallComponent(mh, kMediaGetSampleDescriptionCountSelect, count);
}
// The Handle is passed by value, so the handler cannot return a new one: the caller supplies an
// existing handle to be filled. MediaGetDataRefBlob differs, as it takes a Handle* and can set the
// caller's variable.
inline ComponentResult MediaGetSampleDescription(ComponentInstance mh, SInt32 index, Handle description) {
    return CallComponent(mh, kMediaGetSampleDescriptionSelect, index, description);
}
inline ComponentResult MediaSetSampleDescription(ComponentInstance mh, SInt32 index, Handle description) {
    return CallComponent(mh, kMediaSetSampleDescriptionSelect, index, description);
}
inline ComponentResult MediaGetSampleCount(ComponentInstance mh, SInt32* count) {
    return CallComponent(mh, kMediaGetSampleCountSelect, count);
}
inline ComponentResult MediaSampleNumToMediaTime(ComponentInstance mh, SInt32 sample, TimeValue* time,
                                                 TimeValue* duration) {
    return CallComponent(mh, kMediaSampleNumToMediaTimeSelect, sample, time, duration);
}
// Needs three outputs because a time usually falls inside a sample rather than on its start. With
// samples of 100 units each, time 250 lies in the third sample, whose start is 200 and whose
// duration is 100.
inline ComponentResult MediaMediaTimeToSampleNum(ComponentInstance mh, TimeValue time, SInt32* sample,
                                                 TimeValue* sampleTime, TimeValue* duration) {
    return CallComponent(mh, kMediaMediaTimeToSampleNumSelect, time, sample, sampleTime, duration);
}
// The duration is that of one sample, not of the whole run: 1024 samples of duration 1 lengthen
// the media by 1024 units. Passing the total as durationPerSample would stretch the run by a
// factor of sampleCount.
inline ComponentResult MediaAddSample(ComponentInstance mh, Handle data, SInt32 offset, SInt32 size,
                                      TimeValue durationPerSample, Handle description, SInt32 sampleCount,
                                      SInt16 sampleFlags, TimeValue* sampleTime) {
    return CallComponent(mh, kMediaAddSampleSelect, data, offset, size, durationPerSample, description,
                         sampleCount, sampleFlags, sampleTime);
}
// Describes data already stored, so it takes an offset instead of a handle to the bytes. Note the
// widths: size and sampleCount are unsigned here but signed in MediaAddSample, and the signed
// 32-bit offset reaches no further than 2147483647.
inline ComponentResult MediaAddSampleReference(ComponentInstance mh, SInt32 dataOffset, UInt32 size,
                                               TimeValue durationPerSample, Handle description,
                                               UInt32 sampleCount, SInt16 sampleFlags,
                                               TimeValue* sampleTime) {
    return CallComponent(mh, kMediaAddSampleReferenceSelect, dataOffset, size, durationPerSample, description,
                         sampleCount, sampleFlags, sampleTime);
}
// Inputs and outputs are mixed: time is the moment asked for, sampleTime receives where the
// returned data really starts. maxSizeToGrow and maxSamples are limits given by the caller, while
// size and sampleCount report what was delivered, which can be less than the limits.
inline ComponentResult MediaGetSample(ComponentInstance mh, Handle data, SInt32 maxSizeToGrow, SInt32* size,
                                      TimeValue time, TimeValue* sampleTime, TimeValue* durationPerSample,
                                      Handle description, SInt32* descriptionIndex, SInt32 maxSamples,
                                      SInt32* sampleCount, SInt16* sampleFlags) {
    return CallComponent(mh, kMediaGetSampleSelect, data, maxSizeToGrow, size, time, sampleTime,
                         durationPerSample, description, descriptionIndex, maxSamples, sampleCount,
                         sampleFlags);
}
inline ComponentResult MediaGetSampleReference(ComponentInstance mh, SInt32* dataOffset, SInt32* size,
                                               TimeValue time, TimeValue* sampleTime, TimeValue* duration,
                                               Handle description, SInt32* descriptionIndex,
                                               SInt32 maxSamples, SInt32* sampleCount, SInt16* sampleFlags) {
    return CallComponent(mh, kMediaGetSampleReferenceSelect, dataOffset, size, time, sampleTime, duration,
                         description, descriptionIndex, maxSamples, sampleCount, sampleFlags);
}
// The total comes back in 32 unsigned bits, so a range holding 4 GiB or more cannot be expressed.
// MediaGetDataSize64 takes the same arguments and has room for the larger sum.
inline ComponentResult MediaGetDataSize(ComponentInstance mh, TimeValue time, TimeValue duration,
                                        UInt32* size) {
    return CallComponent(mh, kMediaGetDataSizeSelect, time, duration, size);
}
// `unused` is not read; `searchTime` anchors the description-change search (-1: none).
inline ComponentResult MediaNextInterestingTime(ComponentInstance mh, SInt16 flags, TimeValue time,
                                                Fixed rate, TimeValue* interestingTime, TimeValue* unused,
                                                TimeValue searchTime) {
    // rate is a Fixed number with 16 fraction bits, so normal speed is 0x00010000 and a plain
    // integer 1 would mean 1/65536. The slot of the unread argument is still passed, because
    // dropping it would move searchTime into its place.
    return CallComponent(mh, kMediaNextInterestingTimeSelect, flags, time, rate, interestingTime, unused,
                         searchTime);
}
inline ComponentResult MediaFindFirstKeySampleTime(ComponentInstance mh, TimeValue time, TimeValue* keyTime) {
    return CallComponent(mh, kMediaFindFirstKeySampleTimeSelect, time, keyTime);
}
// The reader stands at the 'minf' atom's header.
inline ComponentResult MediaGetMediaInfoAtom(ComponentInstance mh, AtomReader* reader) {
    return CallComponent(mh, kMediaGetMediaInfoAtomSelect, reader);
}
// The writer is inside an open 'minf' atom: the handler writes its children.
inline ComponentResult MediaPutMediaInfoAtom(ComponentInstance mh, AtomWriter* writer, SInt32 flags) {
    return CallComponent(mh, kMediaPutMediaInfoAtomSelect, writer, flags);
}
// The answer is in *equal, not in the return value: a successful result only says that the
// comparison was made. Test the result first and the byte second.
inline ComponentResult MediaCompareDataRefBlob(ComponentInstance mh, SInt16 index, Handle dataRef,
                                               OSType dataRefType, UInt8* equal) {
    return CallComponent(mh, kMediaCompareDataRefBlobSelect, index, dataRef, dataRefType, equal);
}
inline ComponentResult MediaGetDataHandler(ComponentInstance mh, SInt16 index, ComponentInstance* handler) {
    return CallComponent(mh, kMediaGetDataHandlerSelect, index, handler);
}
inline ComponentResult MediaChangeDataHandler(ComponentInstance mh, SInt16 index, ComponentInstance handler) {
    return CallComponent(mh, kMediaChangeDataHandlerSelect, index, handler);
}
inline ComponentResult MediaMediaTimeScaleChanged(ComponentInstance mh, TimeScale scale) {
    return CallComponent(mh, kMediaMediaTimeScaleChangedSelect, scale);
}
inline ComponentResult MediaTrackEditedAtTime(ComponentInstance mh, TimeValue time) {
    return CallComponent(mh, kMediaTrackEditedAtTimeSelect, time);
}
// `record` is the stored movie-complete record (kMovieCompleteRecordSize bytes, big-endian).
inline ComponentResult MediaGetMovieComplete(ComponentInstance mh, const UInt8* record) {
    // Despite the Get in the name, the record travels towards the handler, as the const pointer
    // shows. On a little-endian host its multi-byte fields must be swapped before use.
    return CallComponent(mh, kMediaGetMovieCompleteSelect, record);
}
inline ComponentResult MediaGetPreRollTime(ComponentInstance mh, TimeValue* time) {
    return CallComponent(mh, kMediaGetPreRollTimeSelect, time);
}
inline ComponentResult MediaCompareForCopy(ComponentInstance mh, UInt8* canCopy, Media other,
                                           ComponentInstance otherHandler) {
    return CallComponent(mh, kMediaCompareForCopySelect, canCopy, other, otherHandler);
}
// name is a Pascal string buffer: as a parameter Str255 is only a pointer, so the caller must
// provide the full 256 bytes, one for the length and up to 255 for the text.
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
// The result is 16 bits wide here, unlike the UInt8 answers of MediaCompareDataRefBlob and
// MediaIsTrackOpaque. Once inside the component call the width is no longer checked, so handler
// and caller have to agree on it.
inline ComponentResult MediaIsDataRefOK(ComponentInstance mh, SInt16 index, Handle alias, UInt16* ok) {
    return CallComponent(mh, kMediaIsDataRefOKSelect, index, alias, ok);
}
inline ComponentResult MediaSetShadowSync(ComponentInstance mh, SInt32 shadowedSample, SInt32 syncSample) {
    return CallComponent(mh, kMediaSetShadowSyncSelect, shadowedSample, syncSample);
}
inline ComponentResult MediaGetShadowSync(ComponentInstance mh, SInt32 shadowedSample, SInt32* syncSample) {
    return CallComponent(mh, kMediaGetShadowSyncSelect, shadowedSample, syncSample);
}
// The type comes before the reference here, the reverse of MediaHandlerInit and
// MediaSetDataRefBlob. A handler that reuses their parameter order would read a type code as a
// handle.
inline ComponentResult MediaMovieDataRefChanged(ComponentInstance mh, OSType dataRefType, Handle dataRef) {
    return CallComponent(mh, kMediaMovieDataRefChangedSelect, dataRefType, dataRef);
}
// The mask says which bits of flags count: flags 0 with mask 0x4 turns that one hint off and
// leaves the rest, whereas mask 0 changes nothing.
inline ComponentResult MediaSetPlayHints(ComponentInstance mh, SInt32 flags, SInt32 mask) {
    return CallComponent(mh, kMediaSetPlayHintsSelect, flags, mask);
}
// The array pointer carries no length, so recordCount must not exceed the number of records it
// points to.
inline ComponentResult MediaGetMediaInfoAtomList(ComponentInstance mh, AtomReader* reader, SInt32 recordCount,
                                                 const AtomListRecord* records) {
    return CallComponent(mh, kMediaGetMediaInfoAtomListSelect, reader, recordCount, records);
}
inline ComponentResult MediaGetPreferredChunkSize(ComponentInstance mh, SInt32* preferred, SInt32* maximum) {
    return CallComponent(mh, kMediaGetPreferredChunkSizeSelect, preferred, maximum);
}
inline ComponentResult MediaGetScheduleAheadTime(ComponentInstance mh, SInt32* milliseconds) {
    return CallComponent(mh, kMediaGetScheduleAheadTimeSelect, milliseconds);
}
inline ComponentResult MediaSetSampleID(ComponentInstance mh, SInt32 sample, SInt32 id) {
    return CallComponent(mh, kMediaSetSampleIDSelect, sample, id);
}
inline ComponentResult MediaGetSampleID(ComponentInstance mh, SInt32 sample, SInt32* id) {
    return CallComponent(mh, kMediaGetSampleIDSelect, sample, id);
}
// The inverse of MediaGetSampleID, which goes from number to ID. Both are SInt32, so the compiler
// cannot tell one from the other.
inline ComponentResult MediaSampleIDToSampleNumber(ComponentInstance mh, SInt32 id, SInt32* sample) {
    return CallComponent(mh, kMediaSampleIDToSampleNumberSelect, id, sample);
}
// Only the size is 64-bit; time and duration are still plain TimeValue. Ranges whose times need 64
// bits go through MediaGetDecodeDataSize64 or MediaGetDisplayDataSize64.
inline ComponentResult MediaGetDataSize64(ComponentInstance mh, TimeValue time, TimeValue duration,
                                          SInt64* size) {
    return CallComponent(mh, kMediaGetDataSize64Select, time, duration, size);
}
inline ComponentResult MediaGetLoadState(ComponentInstance mh, SInt32* state) {
    return CallComponent(mh, kMediaGetLoadStateSelect, state);
}
// A TimeRecord holds its own time scale beside the value, so read both: the value alone does not
// give a length in seconds.
inline ComponentResult MediaGetLatency(ComponentInstance mh, TimeRecord* latency) {
    return CallComponent(mh, kMediaGetLatencySelect, latency);
}
// out is untyped and no size is passed. The caller must know from `which` what will be written and
// supply storage large enough for it.
inline ComponentResult MediaGetPrivateInfo(ComponentInstance mh, OSType which, SInt32 index, void* out) {
    return CallComponent(mh, kMediaGetPrivateInfoSelect, which, index, out);
}
inline ComponentResult MediaSetPrivateInfo(ComponentInstance mh, OSType which, RefConType value,
                                           SInt32 extra) {
    return CallComponent(mh, kMediaSetPrivateInfoSelect, which, value, extra);
}
inline ComponentResult MediaCloneMedia(ComponentInstance mh, Media source) {
    return CallComponent(mh, kMediaCloneMediaSelect, source);
}
inline ComponentResult MediaSampleNumToDecodeTime(ComponentInstance mh, SInt32 sample,
                                                  TimeValue64* decodeTime, TimeValue64* duration) {
    return CallComponent(mh, kMediaSampleNumToDecodeTimeSelect, sample, decodeTime, duration);
}
// decodeTime is an input although it is a pointer; const marks it apart from the outputs after it.
// The variable must stay alive until the call returns.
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
inline ComponentResult MediaMediaDisplayTimeToSampleNum(ComponentInstance mh, const TimeValue64* displayTime,
                                                        SInt32* sample, TimeValue64* sampleTime,
                                                        TimeValue64* displayDuration) {
    return CallComponent(mh, kMediaMediaDisplayTimeToSampleNumSelect, displayTime, sample, sampleTime,
                         displayDuration);
}
// displayTimes selects the timeline for the search. searchTime is an address here, so the plain -1
// that means "none" in the 32-bit form cannot be passed directly.
inline ComponentResult MediaNextInterestingTime64(ComponentInstance mh, Boolean displayTimes, SInt16 flags,
                                                  const TimeValue64* time, Fixed rate,
                                                  TimeValue64* interestingTime, TimeValue64* unused,
                                                  const TimeValue64* searchTime) {
    return CallComponent(mh, kMediaNextInterestingTime64Select, displayTimes, flags, time, rate,
                         interestingTime, unused, searchTime);
}
inline ComponentResult MediaGetDecodeDataSize64(ComponentInstance mh, const TimeValue64* decodeTime,
                                                const TimeValue64* duration, SInt64* size) {
    return CallComponent(mh, kMediaGetDecodeDataSize64Select, decodeTime, duration, size);
}
inline ComponentResult MediaGetDisplayDataSize64(ComponentInstance mh, const TimeValue64* displayTime,
                                                 const TimeValue64* duration, SInt64* size) {
    return CallComponent(mh, kMediaGetDisplayDataSize64Select, displayTime, duration, size);
}
// The cache is an opaque pointer belonging to the handler that made it. Pass it only to that same
// handler for refreshing, lookups and disposal, and do not use it after
// MediaDisposeMediaStateCache.
inline ComponentResult MediaNewMediaStateCache(ComponentInstance mh, SInt32 flags, void** cache) {
    return CallComponent(mh, kMediaNewMediaStateCacheSelect, flags, cache);
}
inline ComponentResult MediaDisposeMediaStateCache(ComponentInstance mh, void* cache) {
    return CallComponent(mh, kMediaDisposeMediaStateCacheSelect, cache);
}
inline ComponentResult MediaRefreshMediaStateCache(ComponentInstance mh, void* cache) {
    return CallComponent(mh, kMediaRefreshMediaStateCacheSelect, cache);
}
// Mixes widths: the time goes in as a pointer to 64 bits, but the sample's start and duration come
// back as 32-bit TimeValue.
inline ComponentResult MediaMediaStateCacheMediaTimeToSampleNum(ComponentInstance mh, void* cache,
                                                                const TimeValue64* time, SInt32* sample,
                                                                TimeValue* sampleTime, TimeValue* duration) {
    return CallComponent(mh, kMediaMediaStateCacheMediaTimeToSampleNumSelect, cache, time, sample, sampleTime,
                         duration);
}
// The table is delivered in a handle the caller already has. The number of increments for each
// data reference is returned separately, since the handle alone does not tell how its entries are
// divided.
inline ComponentResult MediaMakeMediaTimeTablePriv(ComponentInstance mh, Handle table, TimeValue start,
                                                   TimeValue end, TimeValue increment, SInt16 firstDataRef,
                                                   SInt16 lastDataRef, SInt32* incrementsPerDataRef) {
    return CallComponent(mh, kMediaMakeMediaTimeTablePrivSelect, table, start, end, increment, firstDataRef,
                         lastDataRef, incrementsPerDataRef);
}
// The parameter types match the form above exactly, with start, end and increment still TimeValue;
// only the selector differs, so keep the two calls apart by name.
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
inline ComponentResult MediaSetChunkCache(ComponentInstance mh, Handle cache) {
    return CallComponent(mh, kMediaSetChunkCacheSelect, cache);
}
// Takes the same arguments as MediaChangeDataHandler but sends 0x203 instead of 0x29, so the
// compiler accepts one in place of the other.
inline ComponentResult MediaSetDataHandler(ComponentInstance mh, SInt16 index, ComponentInstance handler) {
    return CallComponent(mh, kMediaSetDataHandlerSelect, index, handler);
}
inline ComponentResult MediaSetDataRefContainer(ComponentInstance mh, Handle container) {
    return CallComponent(mh, kMediaSetDataRefContainerSelect, container);
}
// index is a pointer because the position of the new entry is reported back through it.
// MediaSetDataRefBlob, by contrast, is told the index by its caller.
inline ComponentResult MediaAddDataRefBlob(ComponentInstance mh, UInt16* index, Handle dataRef,
                                           OSType dataRefType) {
    return CallComponent(mh, kMediaAddDataRefBlobSelect, index, dataRef, dataRefType);
}
// The copy is returned as a Handle through the pointer, the form MediaSetDataRefContainer accepts,
// so a container can be cloned from one handler and installed in another.
inline ComponentResult MediaCloneDataRefContainer(ComponentInstance mh, Handle* container) {
    return CallComponent(mh, kMediaCloneDataRefContainerSelect, container);
}
