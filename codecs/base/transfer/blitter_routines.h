// The routines the blitter's selector table names (blitter_routines.cpp); the table itself is in
// blitter.cpp.
#pragma once

#include "host/components/components.h"
#include "host/interfaces/imagecodec_glue.h"

struct BlitGlobals;

VYStatus Blit_CDOpen(BlitGlobals*, ComponentInstance self);
VYStatus Blit_CDClose(BlitGlobals* g, ComponentInstance self);
VYStatus Blit_CDVersion(BlitGlobals*);
VYStatus Blit_CDGetCodecInfo(BlitGlobals*, CodecInfo*);
VYStatus Blit_CDBusy(BlitGlobals*, ImageSequence);
VYStatus Blit_CDGetCompressedImageSize(BlitGlobals*, ImageDescriptionHandle, Ptr, int32_t,
                                              ICMDataProcRecord*, int32_t*);
VYStatus Blit_CDGetSimilarity(BlitGlobals*, PixMapHandle, const Rect*, ImageDescriptionHandle, Ptr,
                                     Fixed*);
VYStatus Blit_CDTrimImage(BlitGlobals*, ImageDescriptionHandle, Ptr, int32_t, ICMDataProcRecord*, Ptr,
                                 int32_t, ICMFlushProcRecord*, Rect*, ICMProgressProcRecord*);
// Reads the source format from the description's 'pxfm' extension and answers the capabilities.
VYStatus Blit_CDPreDecompress(BlitGlobals* g, CodecDecompressParams* p);
// Draws one frame: copies, paints or copies over the background, in the blocks the mask marks.
VYStatus Blit_CDBandDecompress(BlitGlobals* g, CodecDecompressParams* p);
