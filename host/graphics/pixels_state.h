// The pixels' lock state of a pixel map as one word, and the drawing-finished poll of a port, for
// callers that save a pixel map's state around their own lock (the Flash engine's bit buffers).
#pragma once

#include "host/graphics/graphics.h"

// kGWorldPixelsLocked while the pixels are locked. SetPixelsState locks or unlocks as the word
// says. A null pixel map reads as 0 and is not written.
inline constexpr GWorldFlags kGWorldPixelsLocked = 1u << 7;
GWorldFlags GetPixelsState(PixMapHandle pm);
void SetPixelsState(PixMapHandle pm, GWorldFlags state);
// True once drawing queued into the port's pixels has finished: this layer draws synchronously,
// so at once.
Boolean PWDone(CGrafPtr port);
