// The visual context and visual unit components of the bundle: their registrations, dispatch entries,
// subtypes and versions. The calls are in host/interfaces/visualcontext_glue.h, visualunit_glue.h and
// offscreenqueue_glue.h; the host objects they serve in host/visual/visual_context.h.
#pragma once

#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/interfaces/offscreenqueue_glue.h"
#include "host/interfaces/visualcontext_glue.h"
#include "host/interfaces/visualunit_glue.h"
#include "host/visual/visual_context.h"

// The offscreen image queue unit's subtype (ours: the system leaves it open).
inline constexpr OSType kVYOffscreenImageQueueUnitSubType = FourCC("pwiq");
// The visual adjustment unit's and the deinterlacer's subtypes (ours as well).
inline constexpr OSType kVYVisualAdjustmentUnitSubType = FourCC("vadj");
inline constexpr OSType kVYDeInterlaceUnitSubType = FourCC("dint");
// The visual compositor unit's subtype (ours): kVYVisualCompositorUnitSubType,
// host/interfaces/visual_compositor.h.

inline constexpr SInt32 kBaseVisualContextVersion = 0x10003;
inline constexpr SInt32 kPixelBufferVisualContextVersion = 0x10003;
inline constexpr SInt32 kOpenGLTextureVisualContextVersion = 0x10003;
inline constexpr SInt32 kBaseVisualUnitVersion = 0x10004;
inline constexpr SInt32 kImageQueueUnitVersion = 0x10004;
inline constexpr SInt32 kOffscreenImageQueueUnitVersion = 0x10004;
inline constexpr SInt32 kVisualAdjustmentUnitVersion = 0x10004;
inline constexpr SInt32 kDeInterlaceUnitVersion = 0x10004;
inline constexpr SInt32 kVisualCompositorUnitVersion = 0x10004;

// Properties of the visual adjustment unit: 32-bit floats of class 'visu' (hue in units of pi, saturation,
// brightness, contrast), the filters switch ('visu'/'vuci') and pass-through when neutral ('vunt'/'psth'),
// 1-byte Booleans.
inline constexpr OSType kVisualAdjustmentPropertyClass = FourCC("visu");
inline constexpr OSType kVisualUnitPropertyClass = FourCC("vunt");
inline constexpr OSType kVisualAdjustmentHue = FourCC("vhue");
inline constexpr OSType kVisualAdjustmentSaturation = FourCC("vsat");
inline constexpr OSType kVisualAdjustmentBrightness = FourCC("vbrt");
inline constexpr OSType kVisualAdjustmentContrast = FourCC("vcon");
inline constexpr OSType kVisualAdjustmentUseFilters = FourCC("vuci");
inline constexpr OSType kVisualUnitPassThroughWhenNeutral = FourCC("psth");
// Properties of the deinterlacer (class 'dint', 1-byte Booleans): de-interlace two-field frames, and use
// both fields averaged instead of the first alone.
inline constexpr OSType kDeInterlacePropertyClass = FourCC("dint");
inline constexpr OSType kDeInterlaceEnabled = FourCC("enbl");
inline constexpr OSType kDeInterlaceBlend = FourCC("blnd");

// Properties of the image queue unit (class 'ique').
inline constexpr OSType kImageQueueUnitPropertyClass = FourCC("ique");
inline constexpr OSType kImageQueueUnitFrameTraceProc = FourCC("bftp");    // the frame-trace procedure
inline constexpr OSType kImageQueueUnitFrameTraceRefCon = FourCC("bftr");  // its refcon
inline constexpr OSType kImageQueueUnitTimeMoving = FourCC("timo");        // 1-byte Boolean

// The frame-trace procedure a producer calls with a trace record (at least 20 bytes: its size, an event
// code, two words of its own and the producer's frame identifier) and the refcon published beside it.
using ImageQueueFrameTraceProc = void (*)(const void* record, void* refCon);

extern const ComponentRegistration kBaseVisualContextRegistration;
extern const ComponentRegistration kPixelBufferVisualContextRegistration;
extern const ComponentRegistration kOpenGLTextureVisualContextRegistration;
extern const ComponentRegistration kBaseVisualUnitRegistration;
extern const ComponentRegistration kImageQueueUnitRegistration;
extern const ComponentRegistration kOffscreenImageQueueUnitRegistration;
extern const ComponentRegistration kVisualAdjustmentUnitRegistration;
extern const ComponentRegistration kDeInterlaceUnitRegistration;
extern const ComponentRegistration kVisualCompositorUnitRegistration;

VYStatus BaseVC_ComponentDispatch(ComponentParameters* params, void* storage);
VYStatus PixelBufferVC_ComponentDispatch(ComponentParameters* params, void* storage);
VYStatus OpenGLTVC_ComponentDispatch(ComponentParameters* params, void* storage);
VYStatus BaseVU_ComponentDispatch(ComponentParameters* params, void* storage);
VYStatus ImageQueueVU_ComponentDispatch(ComponentParameters* params, void* storage);
VYStatus PWImageQueueVU_ComponentDispatch(ComponentParameters* params, void* storage);
VYStatus VisualAdjustmentVU_ComponentDispatch(ComponentParameters* params, void* storage);
VYStatus DeInterlaceVU_ComponentDispatch(ComponentParameters* params, void* storage);
VYStatus VisualCompositorVU_ComponentDispatch(ComponentParameters* params, void* storage);
