// The frame shared by the effects that draw two sources by their own pixel loops into 16-bit (16BE555)
// and 32-bit (32ARGB) destinations: the instance fields that hold the destination and the two sources,
// Setup, the source hand-over and parameter reset of Begin, its end, and the source refresh of
// RenderFrame.
//
// An effect keeps a SourceFrame right after its record's head (self, target, base) and calls, in Begin:
//
//     if (VYStatus err = SourceFrameBeginSources(&g->frame, g->target, p, frame)) return err;
//     if (SourceFrameParametersReset(&g->frame, frame)) { ... dispose of its own tween records ... }
//     ... load parameters once, evaluate them at SourceFrameTweenTime(frame) ...
//     return SourceFrameEndBegin(&g->frame, p, status);
//
// and in RenderFrame SourceFrameRefresh, then its loop, then SourceFrameEndRender.
#pragma once

#include <cstdint>

#include "effects/framework/tweening.h"
#include "host/core/types.h"
#include "host/interfaces/imagecodec_types.h"

struct SourceFrameSlot {
    CDSequenceDataSource* source;  // bound in Begin, or null
    Ptr data;                      // its pixels, refreshed in RenderFrame
    int32_t rowBytes;
};

struct SourceFrame {
    SourceFrameSlot sources[2];  // A, then B
    Ptr destination;             // the destination rectangle's top-left pixel
    int32_t destinationRowBytes;
    int32_t height;
    int32_t width;
    OSType destinationFormat;  // the pixel map's format, or its pixel size when the format is 0
    Handle pixelTypes;         // 132 bytes: the destination formats offered in Setup
    int32_t parametersLoaded;
    int32_t lastFrameNumber;
    int32_t lastVirtualDuration;
    uint16_t lastSourceSeed;
    EffectTweenGlobals tweens;
    int16_t framesInFlight;
};

// Open's part: the pixel type list allocated (a memory error is returned).
VYStatus SourceFrameOpen(SourceFrame* f);
// Close's part: the tween globals and the pixel type list disposed of.
void SourceFrameClose(SourceFrame* f);

// Setup: the destination's format alone when it is 16 or 32, else 16 and 32, offered; wanted pixel size
// 0; capability bit 0; the rectangle's width and height kept.
void SourceFrameSetup(SourceFrame* f, CodecDecompressParams* p);

// Begin's first part for a one-source filter (no asynchronous mark, no frames in flight counted): the
// destination under a condition change, which also clears the last frame number and source seed, then the
// first source in the destination's format. A conversion's failure clears the source slot. Returns -1 for
// a destination neither 16 nor 32 bits, or the conversion's status.
VYStatus SourceFrameBeginFilter(SourceFrame* f, ComponentInstance target, CodecDecompressParams* p,
                                EffectFrameRecord* frame);

// Begin's first part: the asynchronous mark (only when no frame is in flight), the destination under a
// condition change, the first two sources in the destination's format. A failure (-1 for a destination
// neither 16 nor 32 bits, a conversion's status) lowers frames in flight and is returned, the seed not
// stored.
VYStatus SourceFrameBeginSources(SourceFrame* f, ComponentInstance target, CodecDecompressParams* p,
                                 EffectFrameRecord* frame);
// True when the frame number or virtual duration changed: the tween globals are disposed of and
// parameters loaded cleared; the caller disposes of its own tween records.
bool SourceFrameParametersReset(SourceFrame* f, const EffectFrameRecord* frame);
// The time the tweens are evaluated at: the low 32 bits of frame time less virtual start.
inline int64_t SourceFrameTweenTime(const EffectFrameRecord* frame) {
    return static_cast<int32_t>(static_cast<uint32_t>(frame->frameTimeValue - frame->virtualStartTime));
}
// Begin's end: the update flags from the animated flag; a non-zero status lowers frames in flight.
VYStatus SourceFrameEndBegin(SourceFrame* f, CodecDecompressParams* p, VYStatus status);

// RenderFrame's refresh: each bound slot's data and row bytes (data size / height). Returns the bytes per
// pixel (2 or 4) when the frame can be drawn, 0 when it cannot: a destination of another format or
// without pointer, a height or width below 1. A source holding fewer than height rows of width pixels
// is unbound for this frame (its data left null), so it is not drawn.
int SourceFrameRefresh(SourceFrame* f);
inline void SourceFrameEndRender(SourceFrame* f) {
    --f->framesInFlight;
}
