// Drawing helpers of the capture channels: bit copies between two pixel maps without a port, and a
// component's error drawn in place of its picture.
#pragma once

#include <string>
#include <vector>

#include "host/components/components.h"
#include "host/graphics/graphics.h"

// CopyBits of srcRect of src into dstRect of dst, limited by mask only (the current port's clip and
// visible regions are not applied, whichever port is current). mode carries the codec copy bits:
// 0x40 (kVYCodecCopyDither) dithers; 0x80 (kVYCodecCopyNoPort) is this call's own mark and is
// ignored; the rest is a transfer mode. PWError tells the result.
inline constexpr int16_t kVYCodecCopyDither = 0x40;
inline constexpr int16_t kVYCodecCopyNoPort = 0x80;
void CodecCopyBits(PixMapHandle src, PixMapHandle dst, const Rect* srcRect, const Rect* dstRect, int16_t mode,
                   RgnHandle mask);

// Draws a text box for the component's error into rect of port: the component's name on the first
// line, "Error " and the status on the second, in the port's current colours and font. The text is
// also recorded for this thread. flags are kept for the caller's future use (pass 0).
VYStatus VYDrawErrorIntoGWorld(CGrafPtr port, const Rect* rect, Component component, VYStatus error, int32_t flags);
struct VYDrawnError {
    std::string text;  // the two lines, joined by a carriage return
    Rect rect;
    VYStatus error;
};
const std::vector<VYDrawnError>& VYGetDrawnErrors();
void VYClearDrawnErrors();
