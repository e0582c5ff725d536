// The video data procedures. videoTrackGetData: the source is one video track; each request returns
// the media sample at the requested time untouched, with its own description, descriptions that the
// decompressor takes as equivalent merged (so the seed changes only where the codec really changes);
// in an empty section, a picture that erases the track's frame under a 'pwrw' description and seed -1.
#pragma once

#include "export/sources/source_movie.h"

VYStatus videoTrackGetData(void* record, SourceDataRequest* request);
// The 86-byte description of an empty section: 'pwrw', the track's size, 72 dpi, depth 24.
inline constexpr OSType kEmptySectionCodecType = FourCC("pwrw");
