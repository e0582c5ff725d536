// Calls between the generic base media handler ('mhlr'/'gnrc') and the handlers built on it.
//
// A derived handler opens the generic handler, makes itself its target and passes on what it does not
// implement. The generic handler turns the movie toolbox's media calls into the smaller protocol below
// (selectors 0x501 to 0x57d), made on its target; the target may also call the generic defaults by
// passing a call down. A few media-level calls only the generic handler answers are here too.
#pragma once

#include "host/atoms/atom_container.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/media_glue.h"

// ---- Media calls answered by the generic handler ----
inline constexpr SInt16 kMediaGetMediaMatrixSelect = 0x50;
inline constexpr SInt16 kMediaTrackInputMapChangedSelect = 0x51;
inline constexpr SInt16 kMediaReferencesChangedSelect = 0x52;
inline constexpr SInt16 kMediaSetSoundLocalizationSelect = 0x53;
// The visual and audio context calls exist at two levels, in the same order: set and get visual
// context, set parent and get audio context. Here they are 0x63 to 0x66; in the derived-handler
// protocol they are 0x575 to 0x578, with an extra G in the name. The argument types match pair by
// pair, so the compiler can't catch a call sent to the wrong level.
inline constexpr SInt16 kMediaSetVisualContextSelect = 0x63;
inline constexpr SInt16 kMediaGetVisualContextSelect = 0x64;
inline constexpr SInt16 kMediaSetParentAudioContextSelect = 0x65;
inline constexpr SInt16 kMediaGetAudioContextSelect = 0x66;
inline constexpr SInt16 kMediaSetForceSrcCopyTransferModeSelect = 0x74;

// ---- The derived-handler protocol ----
inline constexpr SInt16 kMediaInitializeSelect = 0x501;
inline constexpr SInt16 kMediaSetHandlerCapabilitiesSelect = 0x502;
inline constexpr SInt16 kMediaIdleSelect = 0x503;
inline constexpr SInt16 kMediaGetMediaInfoSelect = 0x504;
inline constexpr SInt16 kMediaPutMediaInfoSelect = 0x505;
inline constexpr SInt16 kMediaSetActiveSelect = 0x506;
inline constexpr SInt16 kMediaSetRateSelect = 0x507;
// The G keeps this name apart from the media-level kMediaGetStatusSelect. Both calls answer
// through the same kind of pointer and differ only in the number sent.
inline constexpr SInt16 kMediaGGetStatusSelect = 0x508;
inline constexpr SInt16 kMediaTrackEditedSelect = 0x509;
inline constexpr SInt16 kMediaSetMediaTimeScaleSelect = 0x50a;
inline constexpr SInt16 kMediaSetMovieTimeScaleSelect = 0x50b;
inline constexpr SInt16 kMediaSetGWorldSelect = 0x50c;
inline constexpr SInt16 kMediaSetDimensionsSelect = 0x50d;
inline constexpr SInt16 kMediaSetClipSelect = 0x50e;
inline constexpr SInt16 kMediaSetMatrixSelect = 0x50f;
inline constexpr SInt16 kMediaGetTrackOpaqueSelect = 0x510;
// The numbers jump here from 0x510 to 0x516, and there are more gaps below. Each value is a fixed
// part of the call protocol, so write a new one out in full and never derive it by counting on
// from its neighbour.
inline constexpr SInt16 kMediaGetNextBoundsChangeSelect = 0x516;
inline constexpr SInt16 kMediaGetSrcRgnSelect = 0x517;
inline constexpr SInt16 kMediaPrerollSelect = 0x518;
inline constexpr SInt16 kMediaSampleDescriptionChangedSelect = 0x519;
inline constexpr SInt16 kMediaGetOffscreenBufferSizeSelect = 0x51b;
inline constexpr SInt16 kMediaSetHintsSelect = 0x51c;
inline constexpr SInt16 kMediaForceUpdateSelect = 0x51e;
inline constexpr SInt16 kMediaGetDrawingRgnSelect = 0x51f;
inline constexpr SInt16 kMediaGSetActiveSegmentSelect = 0x520;
inline constexpr SInt16 kMediaInvalidateRegionSelect = 0x521;
inline constexpr SInt16 kMediaGetNextStepTimeSelect = 0x522;
inline constexpr SInt16 kMediaSetNonPrimarySourceDataSelect = 0x523;
inline constexpr SInt16 kMediaTrackReferencesChangedSelect = 0x525;
inline constexpr SInt16 kMediaGetSampleDataPointerSelect = 0x526;
inline constexpr SInt16 kMediaReleaseSampleDataPointerSelect = 0x527;
inline constexpr SInt16 kMediaSetTrackInputMapReferenceSelect = 0x529;
inline constexpr SInt16 kMediaSetGWorldsSelect = 0x52a;
inline constexpr SInt16 kMediaCompareSelect = 0x52d;
inline constexpr SInt16 kMediaSetSoundLocalizationDataSelect = 0x531;
inline constexpr SInt16 kMediaFixSampleDescriptionSelect = 0x532;
// The list runs in order of value, so the three forms of the time table call lie apart: 0x53d,
// 0x545 and 0x57d.
inline constexpr SInt16 kMediaMakeMediaTimeTableOldSelect = 0x53d;
inline constexpr SInt16 kMediaMakeMediaTimeTableSelect = 0x545;
inline constexpr SInt16 kMediaEnterEmptyEditSelect = 0x54f;
inline constexpr SInt16 kMediaGetEffectiveSoundBalanceSelect = 0x556;
inline constexpr SInt16 kMediaGetMediaLoadStateSelect = 0x562;
inline constexpr SInt16 kMediaGGetIdleManagerSelect = 0x56c;
inline constexpr SInt16 kMediaGSetIdleManagerSelect = 0x56d;
inline constexpr SInt16 kMediaGetCustomMediaHeaderTypeSelect = 0x56e;
inline constexpr SInt16 kMediaGetCustomMediaAtomSelect = 0x56f;
inline constexpr SInt16 kMediaPutCustomMediaAtomSelect = 0x570;
inline constexpr SInt16 kMediaGGetLatencySelect = 0x571;
inline constexpr SInt16 kMediaGSetVisualContextSelect = 0x575;
inline constexpr SInt16 kMediaGGetVisualContextSelect = 0x576;
inline constexpr SInt16 kMediaGSetParentAudioContextSelect = 0x577;
inline constexpr SInt16 kMediaGGetAudioContextSelect = 0x578;
inline constexpr SInt16 kMediaMakeMediaTimeTable64Select = 0x57d;

// Handler capability bits (MediaSetHandlerCapabilities).
inline constexpr UInt32 kMediaHandlerCapDraws = 0x1;
// Each capability is a bit of its own, so they combine with OR: a handler that draws and clips has
// 0x1 | 0x2 = 0x3.
inline constexpr UInt32 kMediaHandlerCapClips = 0x2;
inline constexpr UInt32 kMediaHandlerCapMattes = 0x4;
inline constexpr UInt32 kMediaHandlerCapTransferModes = 0x8;
inline constexpr UInt32 kMediaHandlerCapAlwaysOffscreen = 0x10;
inline constexpr UInt32 kMediaHandlerCapNeverIdles = 0x20;
inline constexpr UInt32 kMediaHandlerCapNotSampleDriven = 0x40;
inline constexpr UInt32 kMediaHandlerCapIdleEveryTask = 0x80;
inline constexpr UInt32 kMediaHandlerCapDrawsToMoviePort = 0x100;
inline constexpr UInt32 kMediaHandlerCapNoModifierSource = 0x200;
inline constexpr UInt32 kMediaHandlerCapAnyMatrix = 0x400;
inline constexpr UInt32 kMediaHandlerCapNeedsDestination = 0x800;
inline constexpr UInt32 kMediaHandlerCapNeverFeedsVideo = 0x1000;
inline constexpr UInt32 kMediaHandlerCapSwapsPortForShowSample = 0x2000;

// Idle and movies-task flags. In:
inline constexpr SInt32 kMediaIdleShowingSample = 0x4;
// The flags going in and those coming out reuse the same bits with other meanings: 0x4 is "showing
// sample" in and "would draw" out, 0x8 is "must draw" in and "draw again" out, 0x10 is "at end" in
// and "drawing region valid" out. Never pass an answer back in unchanged: 0x9 out means drew and
// draw again, but its 0x8 read as input means must draw.
inline constexpr SInt32 kMediaIdleMustDraw = 0x8;
inline constexpr SInt32 kMediaIdleAtEnd = 0x10;
inline constexpr SInt32 kMediaIdleReportOnly = 0x20;
// Out:
inline constexpr SInt32 kMediaIdleDrew = 0x1;
// This has the value of kMediaIdleShowingSample, so a test on a flags word has to use the names of
// its own direction.
inline constexpr SInt32 kMediaIdleWouldDraw = 0x4;
inline constexpr SInt32 kMediaIdleDrawAgain = 0x8;
inline constexpr SInt32 kMediaIdleDrawingRgnValid = 0x10;

// MediaForceUpdate flags.
inline constexpr SInt32 kMediaForceUpdateRedraw = 0x1;
// This is a separate bit from the redraw flag, so one MediaForceUpdate call can carry both, as
// 0x3.
inline constexpr SInt32 kMediaForceUpdateNewBuffer = 0x2;

// Completion of data handed to another track's handler (MediaSetNonPrimarySourceData). The consumer
// calls the procedure once it is done with the data; flags bit 0: the data may be released. The
// procedure may run on any thread.
inline constexpr SInt16 kMediaSourceDataDone = 0x1;
// Test the bits one by one, not for equality: a call with 0x3 carries both, while 0x2 alone
// doesn't say that the data may be released.
inline constexpr SInt16 kMediaSourceDataDestDone = 0x2;
using MediaSourceDataDoneProcPtr = void (*)(OSErr status, SInt16 flags, RefConType refCon);
// Pairs the procedure with the reference it is given as refCon. Since the procedure may run on any
// thread, whatever completionRefCon points to must stay valid until the call has come, and needs
// its own protection if other threads use it.
struct MediaSourceDataCompletion {
    MediaSourceDataDoneProcPtr completionProc;
    RefConType completionRefCon;
};

// Modifier input types a track's input map names.
inline constexpr OSType kTrackModifierTypeMatrix = 1;
// The types from matrix to sound localization are small plain numbers although they are declared
// OSType; only the image type is a four-character code. Compare them as whole 32-bit values and
// don't expect readable characters.
inline constexpr OSType kTrackModifierTypeClip = 2;
inline constexpr OSType kTrackModifierTypeVolume = 3;
inline constexpr OSType kTrackModifierTypeBalance = 4;
inline constexpr OSType kTrackModifierTypeGraphicsMode = 5;
inline constexpr OSType kTrackModifierTypeSoundLocalization = 10;
inline constexpr OSType kTrackModifierTypeImage = FourCC("vide");
// Atom types of an input map: one input atom per input (ID = input index), holding a type atom.
inline constexpr VYAtomType kTrackModifierInput = 0x696E;
// This is the type of the atom itself, not one of the modifier types above, in spite of the
// similar name. For a matrix coming in on input 2, the map has a kTrackModifierInput atom with ID
// 2, and the kTrackModifierType atom inside it names kTrackModifierTypeMatrix.
inline constexpr VYAtomType kTrackModifierType = 0x7479;
// Track reference type of a modifier source.
inline constexpr OSType kTrackModifierReference = FourCC("ssrc");

// ---- Wrappers: media calls ----

// The full movies task: flags in, flags out, the track time and the movie's time.
inline ComponentResult MediaMoviesTask(ComponentInstance mh, SInt32 flags, SInt32* flagsOut,
                                       TimeValue trackTime, const TimeRecord* movieTime) {
    // The returned ComponentResult is the outcome of the call; what the handler did comes back
    // separately in *flagsOut, as the "Out" bits above. The order of arguments also differs from
    // MediaIdle, which takes the time first. Times and flags are both integers, so swapped
    // arguments would still compile.
    return CallComponent(mh, kMediaMoviesTaskSelect, flags, flagsOut, trackTime, movieTime);
}
// Takes a media time, where MediaMoviesTask takes a track time. The edits of a track can make the
// two differ, so one can't stand in for the other.
inline ComponentResult MediaShowSample(ComponentInstance mh, TimeValue mediaTime,
                                       const TimeRecord* movieTime) {
    return CallComponent(mh, kMediaShowSampleSelect, mediaTime, movieTime);
}
inline ComponentResult MediaUpdateMovie(ComponentInstance mh, RgnHandle region) {
    return CallComponent(mh, kMediaUpdateMovieSelect, region);
}
// `taken` (may be null) is set when the handler keeps the region; otherwise the caller disposes it.
inline ComponentResult MediaClipChanged(ComponentInstance mh, RgnHandle clip, Boolean* taken) {
    // The handler sets *taken when it keeps the region, so clear it before the call; otherwise an
    // old true value would make the caller leak a region it still owns. If it comes back false,
    // the caller disposes the clip; if true, the caller must leave it alone.
    return CallComponent(mh, kMediaClipChangedSelect, clip, taken);
}
inline ComponentResult MediaGWorldChanged(ComponentInstance mh, CGrafPtr port, GDHandle device) {
    return CallComponent(mh, kMediaGWorldChangedSelect, port, device);
}
inline ComponentResult MediaSetMatteReference(ComponentInstance mh, PixMapHandle matte) {
    return CallComponent(mh, kMediaSetMatteReferenceSelect, matte);
}
inline ComponentResult MediaGetNextSpatialChange(ComponentInstance mh, TimeValue* when) {
    return CallComponent(mh, kMediaGetNextSpatialChangeSelect, when);
}
// The region is passed as a plain handle, so the caller creates it beforehand and still owns it
// afterwards. MediaGetSrcRgn is the protocol call with the same arguments.
inline ComponentResult MediaGetSrcSpatialRgn(ComponentInstance mh, RgnHandle rgn, TimeValue atMediaTime) {
    return CallComponent(mh, kMediaGetSrcSpatialRgnSelect, rgn, atMediaTime);
}
// Two results come back: the return value is that of the call, and *status is the state the
// handler reports. Check the first before reading the second.
inline ComponentResult MediaGetStatus(ComponentInstance mh, ComponentResult* status) {
    return CallComponent(mh, kMediaGetStatusSelect, status);
}
inline ComponentResult MediaCopySettingsFromComponent(ComponentInstance mh, ComponentInstance other) {
    return CallComponent(mh, kMediaCopySettingsFromComponentSelect, other);
}
inline ComponentResult MediaGetMediaMatrix(ComponentInstance mh, SInt32* seed, MatrixRecord* matrix) {
    return CallComponent(mh, kMediaGetMediaMatrixSelect, seed, matrix);
}
// Takes the same container type as MediaSetTrackInputMapReference, but is the media-level call
// (0x51) and not the protocol one (0x529).
inline ComponentResult MediaTrackInputMapChanged(ComponentInstance mh, VYAtomContainer inputMap) {
    return CallComponent(mh, kMediaTrackInputMapChangedSelect, inputMap);
}
// Carries no arguments, so it only signals that something changed; the handler has to look up the
// references itself. The protocol has MediaTrackReferencesChanged with the same shape.
inline ComponentResult MediaReferencesChanged(ComponentInstance mh) {
    return CallComponent(mh, kMediaReferencesChangedSelect);
}
inline ComponentResult MediaSetSoundLocalization(ComponentInstance mh, Handle settings) {
    return CallComponent(mh, kMediaSetSoundLocalizationSelect, settings);
}
// The context is an untyped pointer here and in the other context calls, so the compiler accepts a
// visual context where an audio context belongs. The getters take a void** and hand the pointer
// back through it.
inline ComponentResult MediaSetVisualContext(ComponentInstance mh, void* context) {
    return CallComponent(mh, kMediaSetVisualContextSelect, context);
}
inline ComponentResult MediaGetVisualContext(ComponentInstance mh, void** context) {
    return CallComponent(mh, kMediaGetVisualContextSelect, context);
}
inline ComponentResult MediaSetParentAudioContext(ComponentInstance mh, void* context) {
    return CallComponent(mh, kMediaSetParentAudioContextSelect, context);
}
inline ComponentResult MediaGetAudioContext(ComponentInstance mh, void** context) {
    return CallComponent(mh, kMediaGetAudioContextSelect, context);
}
inline ComponentResult MediaSetForceSrcCopyTransferMode(ComponentInstance mh, Boolean on) {
    return CallComponent(mh, kMediaSetForceSrcCopyTransferModeSelect, on);
}

// ---- Wrappers: the derived-handler protocol ----

// `record` is the stored movie-complete record (host/movies/movies.h).
inline ComponentResult MediaInitialize(ComponentInstance mh, const UInt8* record) {
    // The record is passed as raw bytes and not as a struct, so the handler has to pick out fields
    // by their stored layout. It is const: the handler reads from it and doesn't change it.
    return CallComponent(mh, kMediaInitializeSelect, record);
}
// The mask names the bits to change and flags gives their new values. With flags 0x1 and mask 0x3,
// drawing is turned on, clipping is turned off, and the other capabilities stay as they were. A
// bit set in flags but not in mask has no effect.
inline ComponentResult MediaSetHandlerCapabilities(ComponentInstance mh, UInt32 flags, UInt32 mask) {
    return CallComponent(mh, kMediaSetHandlerCapabilitiesSelect, flags, mask);
}
// The protocol's counterpart of MediaMoviesTask: the time is in media time and comes before the
// flags. flagsIn takes the "In" bits, and the answer in *flagsOut uses the "Out" bits.
inline ComponentResult MediaIdle(ComponentInstance mh, TimeValue mediaTime, SInt32 flagsIn, SInt32* flagsOut,
                                 const TimeRecord* movieTime) {
    return CallComponent(mh, kMediaIdleSelect, mediaTime, flagsIn, flagsOut, movieTime);
}
// Get and put are seen from the caller: here the handler fills the handle with its private
// information to be stored, and MediaPutMediaInfo later gives the stored information back to it.
inline ComponentResult MediaGetMediaInfo(ComponentInstance mh, Handle info) {
    return CallComponent(mh, kMediaGetMediaInfoSelect, info);
}
inline ComponentResult MediaPutMediaInfo(ComponentInstance mh, Handle info) {
    return CallComponent(mh, kMediaPutMediaInfoSelect, info);
}
inline ComponentResult MediaSetActive(ComponentInstance mh, Boolean enabled) {
    return CallComponent(mh, kMediaSetActiveSelect, enabled);
}
// The rate is 16.16 fixed point: 0x00010000 is normal speed, 0x00008000 half speed, 0 stopped, and
// a negative value plays backwards. A plain 1 would compile but mean 1/65536 of normal speed.
inline ComponentResult MediaSetRate(ComponentInstance mh, Fixed rate) {
    return CallComponent(mh, kMediaSetRateSelect, rate);
}
inline ComponentResult MediaGGetStatus(ComponentInstance mh, ComponentResult* status) {
    return CallComponent(mh, kMediaGGetStatusSelect, status);
}
inline ComponentResult MediaTrackEdited(ComponentInstance mh) {
    return CallComponent(mh, kMediaTrackEditedSelect);
}
// The scale is the number of time units in a second, and media times are counted in it: at 600, a
// media time of 300 is half a second. The movie's scale is set by a call of its own because the
// two can differ, so the same number may mean different moments in media and movie time.
inline ComponentResult MediaSetMediaTimeScale(ComponentInstance mh, TimeScale scale) {
    return CallComponent(mh, kMediaSetMediaTimeScaleSelect, scale);
}
inline ComponentResult MediaSetMovieTimeScale(ComponentInstance mh, TimeScale scale) {
    return CallComponent(mh, kMediaSetMovieTimeScaleSelect, scale);
}
inline ComponentResult MediaSetGWorld(ComponentInstance mh, CGrafPtr port, GDHandle device) {
    return CallComponent(mh, kMediaSetGWorldSelect, port, device);
}
// Width and height are 16.16 fixed point as well: 320 pixels is 0x01400000. An unshifted 320 would
// be a tiny fraction of a pixel.
inline ComponentResult MediaSetDimensions(ComponentInstance mh, Fixed width, Fixed height) {
    return CallComponent(mh, kMediaSetDimensionsSelect, width, height);
}
inline ComponentResult MediaSetClip(ComponentInstance mh, RgnHandle clip) {
    return CallComponent(mh, kMediaSetClipSelect, clip);
}
inline ComponentResult MediaSetMatrix(ComponentInstance mh, const MatrixRecord* matrix) {
    return CallComponent(mh, kMediaSetMatrixSelect, matrix);
}
// The answer is a byte written through the pointer, not the return value, which only tells how the
// call went.
inline ComponentResult MediaGetTrackOpaque(ComponentInstance mh, UInt8* opaque) {
    return CallComponent(mh, kMediaGetTrackOpaqueSelect, opaque);
}
inline ComponentResult MediaGetNextBoundsChange(ComponentInstance mh, TimeValue* when) {
    return CallComponent(mh, kMediaGetNextBoundsChangeSelect, when);
}
// Fills a region the caller has made, unlike MediaGetDrawingRgn, which takes a RgnHandle* and
// hands back a new one. Mixing up the two ownership rules leaks a region or disposes one twice.
inline ComponentResult MediaGetSrcRgn(ComponentInstance mh, RgnHandle rgn, TimeValue atMediaTime) {
    return CallComponent(mh, kMediaGetSrcRgnSelect, rgn, atMediaTime);
}
// The rate is passed along with the time because the handler needs the direction and speed to know
// which data to get ready; a negative rate asks for data before the given time.
inline ComponentResult MediaPreroll(ComponentInstance mh, TimeValue time, Fixed rate) {
    return CallComponent(mh, kMediaPrerollSelect, time, rate);
}
inline ComponentResult MediaSampleDescriptionChanged(ComponentInstance mh, SInt32 index) {
    return CallComponent(mh, kMediaSampleDescriptionChangedSelect, index);
}
// The rectangle isn't const: the handler may change it to the size it needs, so read it again
// after the call before making the buffer.
inline ComponentResult MediaGetOffscreenBufferSize(ComponentInstance mh, Rect* bounds, SInt16 depth,
                                                   CTabHandle ctab) {
    return CallComponent(mh, kMediaGetOffscreenBufferSizeSelect, bounds, depth, ctab);
}
inline ComponentResult MediaSetHints(ComponentInstance mh, SInt32 hints) {
    return CallComponent(mh, kMediaSetHintsSelect, hints);
}
inline ComponentResult MediaForceUpdate(ComponentInstance mh, SInt32 flags) {
    return CallComponent(mh, kMediaForceUpdateSelect, flags);
}
// The callee makes *rgn; the caller disposes it.
inline ComponentResult MediaGetDrawingRgn(ComponentInstance mh, RgnHandle* rgn) {
    return CallComponent(mh, kMediaGetDrawingRgnSelect, rgn);
}
// The segment is given as start and duration, not start and end: for 600 to 900, pass 600 and 300.
// The time table calls below do take an end, so don't carry values over from one to the other.
inline ComponentResult MediaGSetActiveSegment(ComponentInstance mh, TimeValue start, TimeValue duration) {
    return CallComponent(mh, kMediaGSetActiveSegmentSelect, start, duration);
}
inline ComponentResult MediaInvalidateRegion(ComponentInstance mh, RgnHandle invalRgn) {
    return CallComponent(mh, kMediaInvalidateRegionSelect, invalRgn);
}
// The starting time goes in by value and the answer comes out through a separate pointer, so
// stepping on means passing the last *mediaTimeOut as the next mediaTimeIn.
inline ComponentResult MediaGetNextStepTime(ComponentInstance mh, SInt16 flags, TimeValue mediaTimeIn,
                                            TimeValue* mediaTimeOut, Fixed rate) {
    return CallComponent(mh, kMediaGetNextStepTimeSelect, flags, mediaTimeIn, mediaTimeOut, rate);
}
// Hands one track's output to another track's handler. inputIndex is the ID of the input atom in
// the receiving track's input map. The data must stay valid until the completion procedure reports
// with bit 0 set, which can be after this call returns. There are two references: completionRefCon
// in the completion record goes with completionProc, while the last argument belongs to
// transferProc. The latter is a void*, so its signature isn't checked.
inline ComponentResult MediaSetNonPrimarySourceData(ComponentInstance mh, SInt32 inputIndex,
                                                    SInt32 dataDescriptionSeed, Handle dataDescription,
                                                    void* data, SInt32 dataSize,
                                                    const MediaSourceDataCompletion* completion,
                                                    void* transferProc, RefConType refCon) {
    return CallComponent(mh, kMediaSetNonPrimarySourceDataSelect, inputIndex, dataDescriptionSeed,
                         dataDescription, data, dataSize, completion, transferProc, refCon);
}
inline ComponentResult MediaTrackReferencesChanged(ComponentInstance mh) {
    return CallComponent(mh, kMediaTrackReferencesChangedSelect);
}
// The handler lends the data: the caller reads through *dataPtr and then calls
// MediaReleaseSampleDataPointer. That call takes the sample number and not the pointer, so keep
// sampleNum, and balance each successful get with one release.
inline ComponentResult MediaGetSampleDataPointer(ComponentInstance mh, SInt32 sampleNum, Ptr* dataPtr,
                                                 SInt32* dataSize, SInt32* sampleDescIndex) {
    return CallComponent(mh, kMediaGetSampleDataPointerSelect, sampleNum, dataPtr, dataSize, sampleDescIndex);
}
inline ComponentResult MediaReleaseSampleDataPointer(ComponentInstance mh, SInt32 sampleNum) {
    return CallComponent(mh, kMediaReleaseSampleDataPointerSelect, sampleNum);
}
inline ComponentResult MediaSetTrackInputMapReference(ComponentInstance mh, VYAtomContainer inputMap) {
    return CallComponent(mh, kMediaSetTrackInputMapReferenceSelect, inputMap);
}
// Passes the drawing port and the offscreen world together, each with its device, where
// MediaSetGWorld passes only the port and device.
inline ComponentResult MediaSetGWorlds(ComponentInstance mh, CGrafPtr port, GDHandle device,
                                       GWorldPtr offscreen, GDHandle offscreenDevice) {
    return CallComponent(mh, kMediaSetGWorldsSelect, port, device, offscreen, offscreenDevice);
}
// mh is the handler being asked; srcMedia and srcHandler describe the other side. The verdict is
// in *isOK and the return value reports only the call, so a successful call can still answer no.
inline ComponentResult MediaCompare(ComponentInstance mh, UInt8* isOK, Media srcMedia,
                                    ComponentInstance srcHandler) {
    return CallComponent(mh, kMediaCompareSelect, isOK, srcMedia, srcHandler);
}
inline ComponentResult MediaSetSoundLocalizationData(ComponentInstance mh, Handle data) {
    return CallComponent(mh, kMediaSetSoundLocalizationDataSelect, data);
}
// The description is passed as a handle, so changes are made in the caller's own block, which may
// also be resized. Don't hold a dereferenced pointer into it across the call.
inline ComponentResult MediaFixSampleDescription(ComponentInstance mh, SInt32 index, Handle description) {
    return CallComponent(mh, kMediaFixSampleDescriptionSelect, index, description);
}
// Media time tables: offsets, per time increment, of how far into each data reference the file must be
// loaded. The old form answers its own entry count and skew.
inline ComponentResult MediaMakeMediaTimeTableOld(ComponentInstance mh, Handle table, TimeValue start,
                                                  TimeValue end, TimeValue increment, SInt32* entryCount,
                                                  SInt32* skew) {
    return CallComponent(mh, kMediaMakeMediaTimeTableOldSelect, table, start, end, increment, entryCount,
                         skew);
}
// Here the caller picks the range of data references, first to last, and gets only the skew back,
// where the old form reports an entry count too. Start, end and increment set the times covered:
// 0, 600 and 100 ask for offsets at steps of 100 units.
inline ComponentResult MediaMakeMediaTimeTable(ComponentInstance mh, Handle table, TimeValue start,
                                               TimeValue end, TimeValue increment, SInt16 firstDataRefIndex,
                                               SInt16 lastDataRefIndex, SInt32* skew) {
    return CallComponent(mh, kMediaMakeMediaTimeTableSelect, table, start, end, increment, firstDataRefIndex,
                         lastDataRefIndex, skew);
}
// The arguments have the same types as those of MediaMakeMediaTimeTable, and only the selector
// differs. The table is an untyped Handle, so the caller must remember which call filled it and
// read the entries at that call's width.
inline ComponentResult MediaMakeMediaTimeTable64(ComponentInstance mh, Handle table, TimeValue start,
                                                 TimeValue end, TimeValue increment, SInt16 firstDataRefIndex,
                                                 SInt16 lastDataRefIndex, SInt32* skew) {
    return CallComponent(mh, kMediaMakeMediaTimeTable64Select, table, start, end, increment,
                         firstDataRefIndex, lastDataRefIndex, skew);
}
inline ComponentResult MediaEnterEmptyEdit(ComponentInstance mh) {
    return CallComponent(mh, kMediaEnterEmptyEditSelect);
}
inline ComponentResult MediaGetEffectiveSoundBalance(ComponentInstance mh, SInt16* balance) {
    return CallComponent(mh, kMediaGetEffectiveSoundBalanceSelect, balance);
}
inline ComponentResult MediaGetMediaLoadState(ComponentInstance mh, SInt32* state) {
    return CallComponent(mh, kMediaGetMediaLoadStateSelect, state);
}
inline ComponentResult MediaGGetIdleManager(ComponentInstance mh, IdleManager* manager) {
    return CallComponent(mh, kMediaGGetIdleManagerSelect, manager);
}
inline ComponentResult MediaGSetIdleManager(ComponentInstance mh, IdleManager manager) {
    return CallComponent(mh, kMediaGSetIdleManagerSelect, manager);
}
// Flags bit 0: the handler writes and reads the whole media header atom itself.
inline constexpr UInt32 kMediaCustomHeaderWholeAtom = 0x1;
// The type and flags come back separately. Look at bit 0 of the flags before handling the header:
// it decides whether the handler takes care of the whole atom or only of part of it.
inline ComponentResult MediaGetCustomMediaHeaderType(ComponentInstance mh, OSType* type, UInt32* flags) {
    return CallComponent(mh, kMediaGetCustomMediaHeaderTypeSelect, type, flags);
}
// The handler gets an AtomReader and so loads its data from the file here; MediaPutCustomMediaAtom
// gives it an AtomWriter to save with. This is the reverse of MediaGetMediaInfo, where get means
// taking information out of the handler.
inline ComponentResult MediaGetCustomMediaAtom(ComponentInstance mh, AtomReader* reader) {
    return CallComponent(mh, kMediaGetCustomMediaAtomSelect, reader);
}
inline ComponentResult MediaPutCustomMediaAtom(ComponentInstance mh, AtomWriter* writer) {
    return CallComponent(mh, kMediaPutCustomMediaAtomSelect, writer);
}
// The answer is a TimeRecord, which carries its own time scale, so convert it before adding it to
// a time counted in media or movie units.
inline ComponentResult MediaGGetLatency(ComponentInstance mh, TimeRecord* latency) {
    return CallComponent(mh, kMediaGGetLatencySelect, latency);
}
inline ComponentResult MediaGSetVisualContext(ComponentInstance mh, void* context) {
    return CallComponent(mh, kMediaGSetVisualContextSelect, context);
}
// The protocol form of MediaGetVisualContext: it has the same arguments but sends 0x576 instead of
// 0x64.
inline ComponentResult MediaGGetVisualContext(ComponentInstance mh, void** context) {
    return CallComponent(mh, kMediaGGetVisualContextSelect, context);
}
inline ComponentResult MediaGSetParentAudioContext(ComponentInstance mh, void* context) {
    return CallComponent(mh, kMediaGSetParentAudioContextSelect, context);
}
inline ComponentResult MediaGGetAudioContext(ComponentInstance mh, void** context) {
    return CallComponent(mh, kMediaGGetAudioContextSelect, context);
}
