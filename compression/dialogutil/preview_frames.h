// What the previews of the standard image and video compression dialogs share: keeping the picture over
// its world as it pans, the frame a compression session hands back kept as a description and data, the
// source pixels let go by the session, and the whole image a description names.
#pragma once

#include <cstdint>

#include "host/core/status.h"
#include "host/core/types.h"
#include "host/icm/compression_session.h"

// Keeps the picture's edges over a world of `world` pixels on one axis: centred in a world smaller than
// the preview, else its far edge pulled out to the world's or its near edge back to 0.
void ClampPreviewAxis(int16_t world, int32_t preview, int16_t* nearEdge, int16_t* farEdge);

// The encoded frame's description (a copy, its data size set) and data into *desc and *data, which the
// caller then owns; nothing is given back on failure. A failed allocation answers the memory manager's
// status when `memoryStatus`, else kErrMemFull.
VYStatus CopyEncodedPreviewFrame(ICMEncodedFrameRef frame, bool memoryStatus, Handle* desc, Handle* data);

// The source tracking callback of a preview compression: the pixel map given as the frame's reference
// is unlocked once the session lets go of it.
void UnlockPreviewSourcePixels(void* refCon, ICMSourceTrackingFlags flags, void* sourceFrameRefCon,
                               void* unused);

// The whole image a stored image description describes.
Rect PreviewWholeImage(Handle desc);
