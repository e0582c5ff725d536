// The skin media handler's instance record and routines (skin_handler.cpp); the selector table and
// registration are in skin_media.cpp.
#pragma once

#include "host/components/components.h"
#include "host/core/geometry.h"
#include "host/core/object_refs.h"
#include "host/core/timerecord.h"
#include "host/core/types.h"
#include "misc/skin/skin_media.h"

namespace misc {

struct SkinMediaGlobals {
    ComponentInstance self;
    ComponentInstance target;  // receives the calls made on the handler itself
    ComponentInstance base;    // the generic base media handler
    Media media;
    Track track;
    Movie movie;
    Fixed width;
    Fixed height;
    MatrixRecord matrix;
    Handle info;  // the skin info record, or none
};

using SkinG = SkinMediaGlobals;

VYStatus SkinMediaOpen(SkinG*, ComponentInstance self);
VYStatus SkinMediaClose(SkinG*, ComponentInstance self);
VYStatus SkinMediaVersion(SkinG*);
VYStatus SkinMediaTarget(SkinG*, ComponentInstance target);

VYStatus SkinMediaSTAddSampleReferencesS64(SkinG*, Handle description, SInt16 flags, TimeValue* sampleTime,
                                           TimeValue* duration, SInt32 first, SInt32 last, void* references,
                                           SInt32* used);
VYStatus SkinMediaInitialize(SkinG*, const UInt8* record);
VYStatus SkinMediaIdle(SkinG*, TimeValue mediaTime, SInt32 flagsIn, SInt32* flagsOut, const TimeRecord* movieTime);
VYStatus SkinMediaGetMediaInfo(SkinG*, Handle info);
VYStatus SkinMediaPutMediaInfo(SkinG*, Handle info);
VYStatus SkinMediaSetDimensions(SkinG*, Fixed width, Fixed height);
VYStatus SkinMediaSetMatrix(SkinG*, const MatrixRecord* matrix);
VYStatus SkinMediaHasCharacteristic(SkinG*, OSType characteristic, Boolean* has);
VYStatus SkinMediaGetName(SkinG*, StringPtr name, SInt32 requestedLanguage, SInt32* actualLanguage);
VYStatus SkinMediaGetPublicInfo(SkinG*, OSType selector, void* data, Size* ioDataSize);
VYStatus SkinMediaSetPublicInfo(SkinG*, OSType selector, void* data, Size dataSize);

}  // namespace misc
