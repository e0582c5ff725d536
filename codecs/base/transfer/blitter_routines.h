// The routines the blitter's selector table names (blitter_routines.cpp); the table itself is in
// blitter.cpp.
#pragma once

#include "host/components/components.h"
#include "host/interfaces/imagecodec_glue.h"

struct BlitGlobals;

ComponentResult Blit_CDOpen(BlitGlobals*, ComponentInstance self);
ComponentResult Blit_CDClose(BlitGlobals* g, ComponentInstance self);
ComponentResult Blit_CDVersion(BlitGlobals*);
ComponentResult Blit_CDGetCodecInfo(BlitGlobals*, CodecInfo*);
ComponentResult Blit_CDBusy(BlitGlobals*, ImageSequence);
ComponentResult Blit_CDGetCompressedImageSize(BlitGlobals*, ImageDescriptionHandle, Ptr, int32_t,
                                              ICMDataProcRecord*, int32_t*);
ComponentResult Blit_CDGetSimilarity(BlitGlobals*, PixMapHandle, const Rect*, ImageDescriptionHandle, Ptr,
                                     Fixed*);
ComponentResult Blit_CDTrimImage(BlitGlobals*, ImageDescriptionHandle, Ptr, int32_t, ICMDataProcRecord*, Ptr,
                                 int32_t, ICMFlushProcRecord*, Rect*, ICMProgressProcRecord*);
// Reads the source format from the description's 'pxfm' extension and answers the capabilities.
ComponentResult Blit_CDPreDecompress(BlitGlobals* g, CodecDecompressParams* p);
// Draws one frame: copies, paints or copies over the background, in the blocks the mask marks.
ComponentResult Blit_CDBandDecompress(BlitGlobals* g, CodecDecompressParams* p);
