// The base effect component's routines (effects/base/generic_effect.cpp holds the table).
#pragma once

#include "effects/base/generic_effect.h"
#include "host/atoms/atom_container.h"
#include "host/interfaces/component.h"
#include "host/interfaces/imagecodec_types.h"

using GE = GenericEffectGlobals;

// The globals argument is unused because this call is what creates them.
VYStatus GEOpen(GE*, ComponentInstance self);
// Accepts null globals and then does nothing.
VYStatus GEClose(GE* g, ComponentInstance self);
VYStatus GECanDo(GE* g, SInt16 selector);
VYStatus GEVersion(GE*);
// Null selects the component itself as target again.
VYStatus GETarget(GE* g, ComponentInstance target);
// Any of type, size and flags may be null. They are written only on success.
VYStatus GEGetPropertyInfo(GE* g, ComponentPropertyClass propClass, ComponentPropertyID propID,
                           ComponentValueType* type, ByteCount* size, UInt32* flags);
VYStatus GEGetCodecInfo(GE*, CodecInfo* info);
VYStatus GEBusy(GE* g, ImageSequence seq);
VYStatus GEGetCompressedImageSize(GE*, ImageDescriptionHandle, Ptr, int32_t, ICMDataProcRecord*, int32_t* size);
VYStatus GESetTimeBase(GE* g, TimeBase base);
// The list is kept by pointer, not copied. Flags may be null.
VYStatus GESourceChanged(GE* g, uint32_t major, uint32_t minor, CDSequenceDataSourcePtr list, int32_t* flags);
// On success the caller owns the handle and must dispose of it, even when it came from the
// override.
VYStatus GEGetParameterListHandle(GE* g, Handle* description);
// The caller disposes of the container with VYDisposeAtomContainer. It is null if the resource
// could not be fetched.
VYStatus GEGetParameterList(GE* g, VYAtomContainer* description);
VYStatus GECreateDialog(GE*, VYAtomContainer, VYAtomContainer, uint32_t, DialogRef, int16_t, VYParameterDialog*);
VYStatus GEIsDialogEvent(GE*, EventRecord*, VYParameterDialog);
VYStatus GEDismissDialog(GE*, VYParameterDialog);
VYStatus GEDialogDoAction(GE*, VYParameterDialog, int32_t, void*);
// The error text may be null. Otherwise it comes back as an empty Pascal string.
VYStatus GEValidateParameters(GE*, VYAtomContainer, int32_t, StringPtr errorText);
VYStatus GEPreflight(GE* g, CodecDecompressParams* p);
VYStatus GEInitialize(GE*, BaseCodecCapabilities* caps);
VYStatus GEBeginBand(GE* g, CodecDecompressParams* p, BaseCodecBandRecord* band, uint32_t flags);
VYStatus GEDrawBand(GE* g, BaseCodecBandRecord* band);
VYStatus GEEndBand(GE* g, BaseCodecBandRecord* band, VYStatus result, int16_t flags);
VYStatus GEQueueStarting(GE*);
VYStatus GEQueueStopping(GE*);
// This and GEEffectRenderFrame always return kErrEffectNotImplemented here and leave their
// arguments untouched.
VYStatus GEEffectBegin(GE*, CodecDecompressParams*, EffectFrameRecord*);
VYStatus GEEffectRenderFrame(GE*, EffectFrameRecord*);
VYStatus GEConvertSource(GE*, EffectSourceRecord* source, ImageDescriptionHandle desc);

// Disposes of a slot's array and the requested formats in it.
void GEDisposeSlot(GenericEffectSlot* slot);
