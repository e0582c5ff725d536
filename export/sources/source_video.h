// The video data procedures. videoTrackGetData: the source is one video track; each request returns
// the media sample at the requested time untouched, with its own description, descriptions that the
// decompressor takes as equivalent merged (so the seed changes only where the codec really changes);
// in an empty section, a picture that erases the track's frame under a 'pwrw' description and seed -1.
#pragma once

#include "export/sources/source_movie.h"

VYStatus videoTrackGetData(void* record, SourceDataRequest* request);
// videoGetData: the whole movie rendered at the requested time into a 32-bit ARGB offscreen world
// (made on the first request that wants pixels and kept until disposal) and its pixels handed out
// in place, description seed 1; the duration is the movie's next step.
VYStatus videoGetData(void* record, SourceDataRequest* request);
// videoGetDataVisualContext: the whole movie rendered into a pixel-buffer visual context (made on the
// first request that wants pixels) and the current pixel buffer's bytes handed out, held until the next
// request; the description seed counts the changes of the frame description.
VYStatus videoGetDataVisualContext(void* record, SourceDataRequest* request);
// A pixel-buffer visual context asking for the formats in order (none for a count of 0), of the
// size of `size` when given, rows aligned to 64 bytes, opaque white for empty images.
VYStatus setupVisualContext(const OSType* pixelFormats, SInt32 count, const Rect* size, VYVisualContextRef* context);
// The debug key "VideoExportLeaveVCOnGWSwitch" (false when absent): a movie's visual context stays
// attached while the export draws it into a world.
Boolean ISOUtils_CheckLeaveVCMediaKeyEnabled();
// The 86-byte description of an empty section: 'pwrw', the track's size, 72 dpi, depth 24.
inline constexpr OSType kEmptySectionCodecType = FourCC("pwrw");
