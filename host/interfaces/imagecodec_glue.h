// Calls on image codec components (type 'imdc' for decompressors, 'imco' for compressors): the image
// compression manager drives codecs through them, derived codecs reach their base through them, and the
// codec base calls back into its target through the band selectors (0x200 and up).
//
// One selector constant and one wrapper per call; each wrapper is one CallComponent with the
// parameters in their published order. Records are in host/interfaces/imagecodec_records.h.
#pragma once

#include "host/atoms/atom_container.h"
#include "host/interfaces/imagecodec_records.h"

// User-interface records the settings and dialog calls pass along (the dialog layer defines them).
struct EventRecord;
struct OpaqueDialogPtr;
using DialogRef = OpaqueDialogPtr*;
using ModalFilterProcPtr = Boolean (*)(DialogRef dialog, EventRecord* event, int16_t* itemHit);
// Told when memory a codec handed out for image buffers goes away.
using ICMMemoryDisposedProcPtr = void (*)(Ptr memoryBlock, void* refCon);

// ---- 0x00-0x36: the codec calls ----
inline constexpr SInt16 kImageCodecGetCodecInfoSelect = 0x00;
inline constexpr SInt16 kImageCodecGetCompressionTimeSelect = 0x01;
inline constexpr SInt16 kImageCodecGetMaxCompressionSizeSelect = 0x02;
inline constexpr SInt16 kImageCodecPreCompressSelect = 0x03;
inline constexpr SInt16 kImageCodecBandCompressSelect = 0x04;
inline constexpr SInt16 kImageCodecPreDecompressSelect = 0x05;
inline constexpr SInt16 kImageCodecBandDecompressSelect = 0x06;
inline constexpr SInt16 kImageCodecBusySelect = 0x07;
inline constexpr SInt16 kImageCodecGetCompressedImageSizeSelect = 0x08;
inline constexpr SInt16 kImageCodecGetSimilaritySelect = 0x09;
inline constexpr SInt16 kImageCodecTrimImageSelect = 0x0A;
inline constexpr SInt16 kImageCodecRequestSettingsSelect = 0x0B;
inline constexpr SInt16 kImageCodecGetSettingsSelect = 0x0C;
inline constexpr SInt16 kImageCodecSetSettingsSelect = 0x0D;
inline constexpr SInt16 kImageCodecFlushSelect = 0x0E;
// Selector values are not contiguous: 0x0E is followed by 0x10, and 0x11 is skipped as well. A new
// selector needs its number written out, because counting lines from the top gives the wrong
// value.
inline constexpr SInt16 kImageCodecIsImageDescriptionEquivalentSelect = 0x10;
inline constexpr SInt16 kImageCodecDisposeMemorySelect = 0x12;
inline constexpr SInt16 kImageCodecHitTestDataSelect = 0x13;
inline constexpr SInt16 kImageCodecNewImageBufferMemorySelect = 0x14;
inline constexpr SInt16 kImageCodecExtractAndCombineFieldsSelect = 0x15;
inline constexpr SInt16 kImageCodecGetMaxCompressionSizeWithSourcesSelect = 0x16;
inline constexpr SInt16 kImageCodecSetTimeBaseSelect = 0x17;
inline constexpr SInt16 kImageCodecSourceChangedSelect = 0x18;
inline constexpr SInt16 kImageCodecFlushFrameSelect = 0x19;
inline constexpr SInt16 kImageCodecGetSettingsAsTextSelect = 0x1A;
inline constexpr SInt16 kImageCodecGetParameterListHandleSelect = 0x1B;
inline constexpr SInt16 kImageCodecGetParameterListSelect = 0x1C;
inline constexpr SInt16 kImageCodecCreateStandardParameterDialogSelect = 0x1D;
inline constexpr SInt16 kImageCodecIsStandardParameterDialogEventSelect = 0x1E;
inline constexpr SInt16 kImageCodecDismissStandardParameterDialogSelect = 0x1F;
inline constexpr SInt16 kImageCodecStandardParameterDialogDoActionSelect = 0x20;
// Another gap: the numbers jump here from 0x20 to 0x23, and later from 0x24 to 0x28 and from 0x2A
// to 0x2E. Closing a gap by renumbering would send each later call to a different handler.
inline constexpr SInt16 kImageCodecHitTestDataWithFlagsSelect = 0x23;
inline constexpr SInt16 kImageCodecValidateParametersSelect = 0x24;
inline constexpr SInt16 kImageCodecRequestGammaLevelSelect = 0x28;
inline constexpr SInt16 kImageCodecGetSourceDataGammaLevelSelect = 0x29;
inline constexpr SInt16 kImageCodecChangeLastFrameDataPtrHACKSelect = 0x2A;
inline constexpr SInt16 kImageCodecGetDITLForSizeSelect = 0x2E;
inline constexpr SInt16 kImageCodecDITLInstallSelect = 0x2F;
inline constexpr SInt16 kImageCodecDITLEventSelect = 0x30;
inline constexpr SInt16 kImageCodecDITLItemSelect = 0x31;
inline constexpr SInt16 kImageCodecDITLRemoveSelect = 0x32;
inline constexpr SInt16 kImageCodecDITLValidateInputSelect = 0x33;
inline constexpr SInt16 kImageCodecTriggerExtraDecompressSelect = 0x34;
inline constexpr SInt16 kImageCodecFlushFrameAtTimeSelect = 0x35;
inline constexpr SInt16 kImageCodecGetPreferredChunkSizeAndAlignmentSelect = 0x36;

// ---- 0x200-0x20F: the band calls between the codec base and its target ----
inline constexpr SInt16 kImageCodecPreflightSelect = 0x200;
// The band selectors start a range of their own at 0x200, well above the last codec call (0x36),
// so one dispatcher can tell the two groups apart by value alone.
inline constexpr SInt16 kImageCodecInitializeSelect = 0x201;
inline constexpr SInt16 kImageCodecBeginBandSelect = 0x202;
inline constexpr SInt16 kImageCodecDrawBandSelect = 0x203;
inline constexpr SInt16 kImageCodecEndBandSelect = 0x204;
inline constexpr SInt16 kImageCodecQueueStartingSelect = 0x205;
inline constexpr SInt16 kImageCodecQueueStoppingSelect = 0x206;
inline constexpr SInt16 kImageCodecDroppingFrameSelect = 0x207;
inline constexpr SInt16 kImageCodecScheduleFrameSelect = 0x208;
inline constexpr SInt16 kImageCodecCancelTriggerSelect = 0x209;
inline constexpr SInt16 kImageCodecSetDataMonitorSelect = 0x20A;
inline constexpr SInt16 kImageCodecDataMonitorInitializeSelect = 0x20B;
inline constexpr SInt16 kImageCodecDataMonitorBeginBandSelect = 0x20C;
inline constexpr SInt16 kImageCodecDataMonitorEndBandSelect = 0x20D;
inline constexpr SInt16 kImageCodecDisplayExtraFrameSelect = 0x20E;
inline constexpr SInt16 kImageCodecDecodeBandSelect = 0x20F;

// ---- 0x300-0x305: effects ----
inline constexpr SInt16 kImageCodecEffectSetupSelect = 0x300;
inline constexpr SInt16 kImageCodecEffectBeginSelect = 0x301;
inline constexpr SInt16 kImageCodecEffectRenderFrameSelect = 0x302;
inline constexpr SInt16 kImageCodecEffectConvertEffectSourceToFormatSelect = 0x303;
inline constexpr SInt16 kImageCodecEffectCancelSelect = 0x304;
inline constexpr SInt16 kImageCodecEffectGetSpeedSelect = 0x305;

// ---- Wrappers ----

inline ComponentResult ImageCodecGetCodecInfo(ComponentInstance ci, CodecInfo* info) {
    // The caller supplies the 72-byte record. Its contents are in stored big-endian form, so they
    // are read through the accessors: CodecInfoCompressFlags, for example, loads four bytes at
    // offset 44. Reading them as native integers gives swapped values on a little-endian machine.
    return CallComponent(ci, kImageCodecGetCodecInfoSelect, info);
}
// Both qualities go by address, so the codec can write back to them. Pass variables that may
// change, not the addresses of shared settings.
inline ComponentResult ImageCodecGetCompressionTime(ComponentInstance ci, PixMapHandle src,
                                                    const Rect* srcRect, int16_t depth,
                                                    CodecQ* spatialQuality, CodecQ* temporalQuality,
                                                    uint32_t* time) {
    return CallComponent(ci, kImageCodecGetCompressionTimeSelect, src, srcRect, depth, spatialQuality,
                         temporalQuality, time);
}
// Unlike the compression-time call, quality goes by value here, so the codec cannot report an
// adjusted quality; its one output is the size.
inline ComponentResult ImageCodecGetMaxCompressionSize(ComponentInstance ci, PixMapHandle src,
                                                       const Rect* srcRect, int16_t depth, CodecQ quality,
                                                       int32_t* size) {
    return CallComponent(ci, kImageCodecGetMaxCompressionSizeSelect, src, srcRect, depth, quality, size);
}
// Sent once for a sequence, ahead of its bands. The compressor answers inside the record, through
// capabilities and wantedSourcePixelType, so the caller must read those back before it prepares
// the source pixels for BandCompress.
inline ComponentResult ImageCodecPreCompress(ComponentInstance ci, CodecCompressParams* params) {
    return CallComponent(ci, kImageCodecPreCompressSelect, params);
}
// Takes the same record type as PreCompress, now describing one band by startLine, stopLine and
// conditionFlags. A frame sent as a single band is both first and last, so it carries 0x1 | 0x2 =
// 0x3. The compressor writes similarity into the record, so read it after the call.
inline ComponentResult ImageCodecBandCompress(ComponentInstance ci, CodecCompressParams* params) {
    return CallComponent(ci, kImageCodecBandCompressSelect, params);
}
// The codec answers in the record: capabilities, the two needUpdate flags and
// wantedDestinationPixelTypes. That last handle stays the codec's own, so the caller reads the
// list up to its 0 entry and does not dispose of it.
inline ComponentResult ImageCodecPreDecompress(ComponentInstance ci, CodecDecompressParams* params) {
    return CallComponent(ci, kImageCodecPreDecompressSelect, params);
}
// Sent for each frame. A null frameTime marks a frame without a display time; syncFrameTime may
// then still hold the time it was scheduled with. If the caller set kCodecConditionMakeMask, it
// must test conditionFlags for kCodecConditionMaskMade afterwards before it relies on maskBits.
inline ComponentResult ImageCodecBandDecompress(ComponentInstance ci, CodecDecompressParams* params) {
    return CallComponent(ci, kImageCodecBandDecompressSelect, params);
}
// There is no output parameter, so whatever the codec says about being busy comes back in the
// ComponentResult itself.
inline ComponentResult ImageCodecBusy(ComponentInstance ci, ImageSequence seq) {
    return CallComponent(ci, kImageCodecBusySelect, seq);
}
// The data need not be wholly in memory: bufferSize bytes are at data, and the data procedure
// brings in more. That procedure may move the pointer, so a codec must go on from the updated
// pointer and not from the one it was given.
inline ComponentResult ImageCodecGetCompressedImageSize(ComponentInstance ci, ImageDescriptionHandle desc,
                                                        Ptr data, int32_t bufferSize,
                                                        ICMDataProcRecord* dataProc, int32_t* dataSize) {
    return CallComponent(ci, kImageCodecGetCompressedImageSizeSelect, desc, data, bufferSize, dataProc,
                         dataSize);
}
// The similarity comes back as a 16.16 fixed-point number: 0x00010000 is 1.0 and 0x00008000 is
// 0.5. Reading it as a plain integer makes it 65536 times too large.
inline ComponentResult ImageCodecGetSimilarity(ComponentInstance ci, PixMapHandle src, const Rect* srcRect,
                                               ImageDescriptionHandle desc, Ptr data, Fixed* similarity) {
    return CallComponent(ci, kImageCodecGetSimilaritySelect, src, srcRect, desc, data, similarity);
}
// Input (buffer, size, data procedure) comes before output (buffer, size, flush procedure). The
// two buffers and the two sizes have the same types, so swapped arguments still compile. trimRect
// is not const: the codec may adjust it, and the caller should use the rectangle as it stands
// after the call.
inline ComponentResult ImageCodecTrimImage(ComponentInstance ci, ImageDescriptionHandle desc, Ptr inData,
                                           int32_t inBufferSize, ICMDataProcRecord* dataProc, Ptr outData,
                                           int32_t outBufferSize, ICMFlushProcRecord* flushProc,
                                           Rect* trimRect, ICMProgressProcRecord* progressProc) {
    return CallComponent(ci, kImageCodecTrimImageSelect, desc, inData, inBufferSize, dataProc, outData,
                         outBufferSize, flushProc, trimRect, progressProc);
}
inline ComponentResult ImageCodecRequestSettings(ComponentInstance ci, Handle settings, Rect* parentRect,
                                                 ModalFilterProcPtr filterProc) {
    return CallComponent(ci, kImageCodecRequestSettingsSelect, settings, parentRect, filterProc);
}
// Takes a Handle, not a Handle*, so the caller creates the handle first and the codec resizes and
// fills it. The caller's handle value stays good even if the block behind it moves.
inline ComponentResult ImageCodecGetSettings(ComponentInstance ci, Handle settings) {
    return CallComponent(ci, kImageCodecGetSettingsSelect, settings);
}
// The counterpart of GetSettings: a handle filled there can be passed here to put the same
// settings back.
inline ComponentResult ImageCodecSetSettings(ComponentInstance ci, Handle settings) {
    return CallComponent(ci, kImageCodecSetSettingsSelect, settings);
}
inline ComponentResult ImageCodecFlush(ComponentInstance ci) {
    return CallComponent(ci, kImageCodecFlushSelect);
}
// Just the new description is passed, so the codec has to compare it with what this instance
// already holds. The verdict is in *equivalent; the returned result tells whether the question
// could be answered at all, so check it first.
inline ComponentResult ImageCodecIsImageDescriptionEquivalent(ComponentInstance ci,
                                                              ImageDescriptionHandle newDesc,
                                                              Boolean* equivalent) {
    return CallComponent(ci, kImageCodecIsImageDescriptionEquivalentSelect, newDesc, equivalent);
}
// The pointer travels without a size, so the codec must be able to recognise the block by its
// address. Send it to the instance that handed the block out.
inline ComponentResult ImageCodecDisposeMemory(ComponentInstance ci, Ptr data) {
    return CallComponent(ci, kImageCodecDisposeMemorySelect, data);
}
// The answer is a one-byte Boolean here, while the WithFlags variant writes an int32_t. A handler
// serving both selectors must write the width that belongs to each: four bytes stored through this
// pointer would overrun the caller's variable.
inline ComponentResult ImageCodecHitTestData(ComponentInstance ci, ImageDescriptionHandle desc, void* data,
                                             Size dataSize, Point where, Boolean* hit) {
    return CallComponent(ci, kImageCodecHitTestDataSelect, desc, data, dataSize, where, hit);
}
// There is no separate output for the buffer, so the codec reports it through params.
// memoryGoneProc is called with refCon when the memory goes away, which can be long after this
// call returns; refCon must stay valid until then.
inline ComponentResult ImageCodecNewImageBufferMemory(ComponentInstance ci, CodecDecompressParams* params,
                                                      int32_t flags, ICMMemoryDisposedProcPtr memoryGoneProc,
                                                      void* refCon) {
    return CallComponent(ci, kImageCodecNewImageBufferMemorySelect, params, flags, memoryGoneProc, refCon);
}
// Each input field has its own data, size and description, so the two may differ in format. The
// output buffer's capacity has no parameter by value: outDataSize is the one place where an output
// size can travel.
inline ComponentResult ImageCodecExtractAndCombineFields(ComponentInstance ci, int32_t fieldFlags,
                                                         void* data1, int32_t dataSize1,
                                                         ImageDescriptionHandle desc1, void* data2,
                                                         int32_t dataSize2, ImageDescriptionHandle desc2,
                                                         void* outputData, int32_t* outDataSize,
                                                         ImageDescriptionHandle descOut) {
    return CallComponent(ci, kImageCodecExtractAndCombineFieldsSelect, fieldFlags, data1, dataSize1, desc1,
                         data2, dataSize2, desc2, outputData, outDataSize, descOut);
}
// Adds the source list just before size, so size moves from fifth to sixth argument after the
// instance. sourceData is the head of a list linked through next, not an array.
inline ComponentResult ImageCodecGetMaxCompressionSizeWithSources(ComponentInstance ci, PixMapHandle src,
                                                                  const Rect* srcRect, int16_t depth,
                                                                  CodecQ quality,
                                                                  CDSequenceDataSourcePtr sourceData,
                                                                  int32_t* size) {
    return CallComponent(ci, kImageCodecGetMaxCompressionSizeWithSourcesSelect, src, srcRect, depth, quality,
                         sourceData, size);
}
inline ComponentResult ImageCodecSetTimeBase(ComponentInstance ci, TimeBase base) {
    return CallComponent(ci, kImageCodecSetTimeBaseSelect, base);
}
// The decompress and compress parameters keep these seeds as uint16_t; they are widened here. A
// seed that counts up there goes from 65535 to 0, so a codec should test whether it differs from
// the last one seen, not whether it is larger.
inline ComponentResult ImageCodecSourceChanged(ComponentInstance ci, uint32_t majorSourceChangeSeed,
                                               uint32_t minorSourceChangeSeed,
                                               CDSequenceDataSourcePtr sourceData, int32_t* flagsOut) {
    return CallComponent(ci, kImageCodecSourceChangedSelect, majorSourceChangeSeed, minorSourceChangeSeed,
                         sourceData, flagsOut);
}
inline ComponentResult ImageCodecFlushFrame(ComponentInstance ci, uint32_t flags) {
    return CallComponent(ci, kImageCodecFlushFrameSelect, flags);
}
// Takes a Handle*, unlike GetSettings: the codec supplies the handle and stores it at text, so the
// caller passes the address of an empty variable and not a handle it has made.
inline ComponentResult ImageCodecGetSettingsAsText(ComponentInstance ci, Handle* text) {
    return CallComponent(ci, kImageCodecGetSettingsAsTextSelect, text);
}
inline ComponentResult ImageCodecGetParameterListHandle(ComponentInstance ci, Handle* parameterDescription) {
    return CallComponent(ci, kImageCodecGetParameterListHandleSelect, parameterDescription);
}
// Its neighbour GetParameterListHandle returns a plain Handle under a different selector; this one
// returns an atom container. The two selectors are not interchangeable even though both describe
// the parameters.
inline ComponentResult ImageCodecGetParameterList(ComponentInstance ci,
                                                  VYAtomContainer* parameterDescription) {
    return CallComponent(ci, kImageCodecGetParameterListSelect, parameterDescription);
}
// Starts the life of a parameter dialog. The ID written to createdDialogID is what the event,
// action and dismiss calls take, so keep it until the dialog is dismissed. The description and the
// parameter values are both atom containers, description first; the compiler does not notice them
// swapped.
inline ComponentResult ImageCodecCreateStandardParameterDialog(
    ComponentInstance ci, VYAtomContainer parameterDescription, VYAtomContainer parameters,
    uint32_t dialogOptions, DialogRef existingDialog, int16_t existingUserItem, int32_t* createdDialogID) {
    return CallComponent(ci, kImageCodecCreateStandardParameterDialogSelect, parameterDescription, parameters,
                         dialogOptions, existingDialog, existingUserItem, createdDialogID);
}
// The event is not const and no separate output exists, so whether the event belonged to the
// dialog, and what came of it, is carried by the result. An event loop must look at that result
// before it handles the event itself.
inline ComponentResult ImageCodecIsStandardParameterDialogEvent(ComponentInstance ci, EventRecord* event,
                                                                int32_t createdDialogID) {
    return CallComponent(ci, kImageCodecIsStandardParameterDialogEventSelect, event, createdDialogID);
}
// Ends what CreateStandardParameterDialog began. The ID must not be used in further event or
// action calls after this.
inline ComponentResult ImageCodecDismissStandardParameterDialog(ComponentInstance ci,
                                                                int32_t createdDialogID) {
    return CallComponent(ci, kImageCodecDismissStandardParameterDialogSelect, createdDialogID);
}
// params is untyped, and what it points to depends on action; a caller must match the two itself,
// since the compiler cannot check the pair.
inline ComponentResult ImageCodecStandardParameterDialogDoAction(ComponentInstance ci,
                                                                 int32_t createdDialogID, int32_t action,
                                                                 void* params) {
    return CallComponent(ci, kImageCodecStandardParameterDialogDoActionSelect, createdDialogID, action,
                         params);
}
inline ComponentResult ImageCodecHitTestDataWithFlags(ComponentInstance ci, ImageDescriptionHandle desc,
                                                      void* data, Size dataSize, Point where, int32_t* hit,
                                                      int32_t hitFlags) {
    return CallComponent(ci, kImageCodecHitTestDataWithFlagsSelect, desc, data, dataSize, where, hit,
                         hitFlags);
}
// errorString is a Pascal string: a length byte followed by the characters. The caller supplies
// the space, and 256 bytes hold the longest one (1 + 255).
inline ComponentResult ImageCodecValidateParameters(ComponentInstance ci, VYAtomContainer parameters,
                                                    int32_t validationFlags, StringPtr errorString) {
    return CallComponent(ci, kImageCodecValidateParametersSelect, parameters, validationFlags, errorString);
}
// Gamma levels are 16.16 fixed point: 2.2 is about 144179, or 0x00023333. The codec's answer
// arrives in *codecCanMatch, apart from the call's own result, so success of the call alone does
// not mean the levels can be matched.
inline ComponentResult ImageCodecRequestGammaLevel(ComponentInstance ci, Fixed srcGammaLevel,
                                                   Fixed dstGammaLevel, int32_t* codecCanMatch) {
    return CallComponent(ci, kImageCodecRequestGammaLevelSelect, srcGammaLevel, dstGammaLevel, codecCanMatch);
}
inline ComponentResult ImageCodecGetSourceDataGammaLevel(ComponentInstance ci, Fixed* sourceDataGammaLevel) {
    return CallComponent(ci, kImageCodecGetSourceDataGammaLevelSelect, sourceDataGammaLevel);
}
// No frame is named, so the call applies to whichever frame the codec received last. Make it
// before another frame is handed over, or the new pointer lands on the wrong one.
inline ComponentResult ImageCodecChangeLastFrameDataPtrHACK(ComponentInstance ci, Ptr newDataPtr) {
    return CallComponent(ci, kImageCodecChangeLastFrameDataPtrHACKSelect, newDataPtr);
}
// requestedSize goes by address, so the codec can answer with another size than the one asked for;
// lay the dialog out from the value found there afterwards.
inline ComponentResult ImageCodecGetDITLForSize(ComponentInstance ci, Handle* ditl, Point* requestedSize) {
    return CallComponent(ci, kImageCodecGetDITLForSizeSelect, ditl, requestedSize);
}
// Adds the codec's items to a dialog that already has items of its own. itemOffset is the number
// of items before them: with an offset of 5, the codec's item 2 is dialog item 7. Pass the same
// dialog and offset to the event, item and remove calls, or they act on the wrong controls.
inline ComponentResult ImageCodecDITLInstall(ComponentInstance ci, DialogRef dialog, int16_t itemOffset) {
    return CallComponent(ci, kImageCodecDITLInstallSelect, dialog, itemOffset);
}
// Two answers come back: *handled tells whether the codec used the event, and *itemHit names an
// item. Test handled before passing the event on, so that it is not processed twice.
inline ComponentResult ImageCodecDITLEvent(ComponentInstance ci, DialogRef dialog, int16_t itemOffset,
                                           const EventRecord* event, int16_t* itemHit, Boolean* handled) {
    return CallComponent(ci, kImageCodecDITLEventSelect, dialog, itemOffset, event, itemHit, handled);
}
inline ComponentResult ImageCodecDITLItem(ComponentInstance ci, DialogRef dialog, int16_t itemOffset,
                                          int16_t itemNum) {
    return CallComponent(ci, kImageCodecDITLItemSelect, dialog, itemOffset, itemNum);
}
inline ComponentResult ImageCodecDITLRemove(ComponentInstance ci, DialogRef dialog, int16_t itemOffset) {
    return CallComponent(ci, kImageCodecDITLRemoveSelect, dialog, itemOffset);
}
// No dialog or offset is passed, so the codec has to work from what it kept at DITLInstall; the
// items must still be installed. A rejected input shows in *ok, not necessarily as an error
// result.
inline ComponentResult ImageCodecDITLValidateInput(ComponentInstance ci, Boolean* ok) {
    return CallComponent(ci, kImageCodecDITLValidateInputSelect, ok);
}
inline ComponentResult ImageCodecTriggerExtraDecompress(ComponentInstance ci, int32_t first, int32_t second) {
    return CallComponent(ci, kImageCodecTriggerExtraDecompressSelect, first, second);
}
inline ComponentResult ImageCodecFlushFrameAtTime(ComponentInstance ci, const TimeRecord* time,
                                                  uint32_t flags) {
    return CallComponent(ci, kImageCodecFlushFrameAtTimeSelect, time, flags);
}
// frameRate is 16.16 fixed point: 25 frames per second is 25 * 65536 = 1638400 (0x00190000).
// dataRate is a plain integer, so the two neighbouring numbers must not be scaled alike.
inline ComponentResult ImageCodecGetPreferredChunkSizeAndAlignment(ComponentInstance ci,
                                                                   ImageDescriptionHandle desc,
                                                                   Fixed frameRate, uint32_t dataRate,
                                                                   int32_t* chunkSize, int32_t* alignment) {
    return CallComponent(ci, kImageCodecGetPreferredChunkSizeAndAlignmentSelect, desc, frameRate, dataRate,
                         chunkSize, alignment);
}

// From here on the calls run the other way: the codec base sends them to its target. Preflight
// takes the same record as PreDecompress, and the target answers through params->capabilities.
inline ComponentResult ImageCodecPreflight(ComponentInstance ci, CodecDecompressParams* params) {
    return CallComponent(ci, kImageCodecPreflightSelect, params);
}
// The base has filled in defaults, so the target changes just the fields it cares about. Before
// writing a field it compares recordSize with the field's end: decodeSmoothing sits at byte 27, so
// it needs a recordSize of at least 28. The frameStorageSize chosen here sets how much
// frameStorage each band record carries.
inline ComponentResult ImageCodecInitialize(ComponentInstance ci, BaseCodecCapabilities* capabilities) {
    return CallComponent(ci, kImageCodecInitializeSelect, capabilities);
}
// The one band call in the draw sequence that also gets the full decompress parameters. DrawBand
// and EndBand receive just the band record, so whatever they need from params must be saved in
// band->frameStorage here. The target also sets band->frameType here: 1 for a key frame, 2 for a
// difference, 3 for a droppable difference.
inline ComponentResult ImageCodecBeginBand(ComponentInstance ci, CodecDecompressParams* params,
                                           BaseCodecBandRecord* band, uint32_t flags) {
    return CallComponent(ci, kImageCodecBeginBandSelect, params, band, flags);
}
// The result counts for an ordinary draw. When the base has armed band->drawBandCompleteProc, it
// ignores this result, and the target must call that procedure exactly once per draw, failures
// included, or the frame is never reported as finished.
inline ComponentResult ImageCodecDrawBand(ComponentInstance ci, BaseCodecBandRecord* band) {
    return CallComponent(ci, kImageCodecDrawBandSelect, band);
}
// Carries the outcome of the frame's work to the target, so it can clean up after a failure as
// well as a success. What BeginBand attached to frameStorage is released here.
inline ComponentResult ImageCodecEndBand(ComponentInstance ci, BaseCodecBandRecord* band, OSErr result,
                                         int16_t flags) {
    return CallComponent(ci, kImageCodecEndBandSelect, band, result, flags);
}
inline ComponentResult ImageCodecQueueStarting(ComponentInstance ci) {
    return CallComponent(ci, kImageCodecQueueStartingSelect);
}
inline ComponentResult ImageCodecQueueStopping(ComponentInstance ci) {
    return CallComponent(ci, kImageCodecQueueStoppingSelect);
}
// The band is const: the target may read which frame is being dropped, but must not alter the
// record.
inline ComponentResult ImageCodecDroppingFrame(ComponentInstance ci, const BaseCodecBandRecord* band) {
    return CallComponent(ci, kImageCodecDroppingFrameSelect, band);
}
// For a target that times its own frames (providesTrigger in its capabilities). It keeps
// triggerProc and triggerRefCon and calls the procedure when the frame is due, so the reference
// must stay valid until the trigger fires or is cancelled.
inline ComponentResult ImageCodecScheduleFrame(ComponentInstance ci, const BaseCodecBandRecord* band,
                                               ImageCodecTimeTriggerProcPtr triggerProc,
                                               void* triggerRefCon) {
    return CallComponent(ci, kImageCodecScheduleFrameSelect, band, triggerProc, triggerRefCon);
}
// Names no frame, so it covers what this instance has scheduled. After it, the target must not
// call a stored trigger procedure, whose reference may no longer be valid.
inline ComponentResult ImageCodecCancelTrigger(ComponentInstance ci) {
    return CallComponent(ci, kImageCodecCancelTriggerSelect);
}
inline ComponentResult ImageCodecSetDataMonitor(ComponentInstance ci, ComponentInstance monitor) {
    return CallComponent(ci, kImageCodecSetDataMonitorSelect, monitor);
}
// Plays the part of ImageCodecInitialize for a data monitor, with a smaller record: three int32_t
// fields, 12 bytes. monitorStorageSize is the monitor's counterpart of frameStorageSize.
inline ComponentResult ImageCodecDataMonitorInitialize(ComponentInstance ci,
                                                       BaseCodecMonitorCapabilities* capabilities) {
    return CallComponent(ci, kImageCodecDataMonitorInitializeSelect, capabilities);
}
// The monitor gets two records: the codec's band record and its own, whose monitorStorage is
// separate from band->frameStorage. Per-frame monitor state belongs in the former; writing to
// frameStorage would overwrite the codec's data.
inline ComponentResult ImageCodecDataMonitorBeginBand(ComponentInstance ci, CodecDecompressParams* params,
                                                      BaseCodecBandRecord* band,
                                                      BaseCodecMonitorRecord* monitor, uint32_t flags) {
    return CallComponent(ci, kImageCodecDataMonitorBeginBandSelect, params, band, monitor, flags);
}
// flags is a uint32_t here but an int16_t in ImageCodecEndBand, so a handler cannot share one
// signature between the two calls.
inline ComponentResult ImageCodecDataMonitorEndBand(ComponentInstance ci, BaseCodecBandRecord* band,
                                                    BaseCodecMonitorRecord* monitor, OSErr result,
                                                    uint32_t flags) {
    return CallComponent(ci, kImageCodecDataMonitorEndBandSelect, band, monitor, result, flags);
}
inline ComponentResult ImageCodecDisplayExtraFrame(ComponentInstance ci, const BaseCodecBandRecord* band,
                                                   uint32_t flags) {
    return CallComponent(ci, kImageCodecDisplayExtraFrameSelect, band, flags);
}
// The band is not const: the codec may advance codecData as it reads. Decoding has a call of its
// own so that a frame can be decoded apart from its display, as kCodecCallerDecodeOnly asks.
inline ComponentResult ImageCodecDecodeBand(ComponentInstance ci, BaseCodecBandRecord* band, uint32_t flags) {
    return CallComponent(ci, kImageCodecDecodeBandSelect, band, flags);
}

inline ComponentResult ImageCodecEffectSetup(ComponentInstance ci, CodecDecompressParams* params) {
    return CallComponent(ci, kImageCodecEffectSetupSelect, params);
}
// Starts one frame of an effect. The effect may hang its own state on frame->refCon, which stays
// with the frame until RenderFrame or Cancel; each of those two must therefore release it.
inline ComponentResult ImageCodecEffectBegin(ComponentInstance ci, CodecDecompressParams* params,
                                             EffectFrameRecord* frame) {
    return CallComponent(ci, kImageCodecEffectBeginSelect, params, frame);
}
inline ComponentResult ImageCodecEffectRenderFrame(ComponentInstance ci, EffectFrameRecord* frame) {
    return CallComponent(ci, kImageCodecEffectRenderFrameSelect, frame);
}
// Asks for a source's frame in a format the effect can read. The source may be a data source of
// the sequence (effectType 0) or a nested effect. The description last asked for stays in
// source->srcDesc, which the base effect component disposes of, so the effect must not.
inline ComponentResult ImageCodecEffectConvertEffectSourceToFormat(ComponentInstance ci,
                                                                   EffectSourceRecord* source,
                                                                   ImageDescriptionHandle requestedDesc) {
    return CallComponent(ci, kImageCodecEffectConvertEffectSourceToFormatSelect, source, requestedDesc);
}
// Takes the place of RenderFrame for a frame that was begun but will not be drawn, and is the last
// chance to free what Begin stored in frame->refCon.
inline ComponentResult ImageCodecEffectCancel(ComponentInstance ci, EffectFrameRecord* frame) {
    return CallComponent(ci, kImageCodecEffectCancelSelect, frame);
}
// The speed is a 16.16 fixed-point rate: 30 frames per second is 30 * 65536 = 1966080
// (0x001E0000). It is asked for a given set of parameters, so a rate obtained for one set should
// not be reused for another.
inline ComponentResult ImageCodecEffectGetSpeed(ComponentInstance ci, VYAtomContainer parameters,
                                                Fixed* pFPS) {
    return CallComponent(ci, kImageCodecEffectGetSpeedSelect, parameters, pFPS);
}
