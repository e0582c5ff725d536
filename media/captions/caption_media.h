// The caption media handler ('mhlr'/'clcp' for closed captions in 'c608' samples, 'mhlr'/'sbtl' for
// subtitles in 'tx3g' samples). At idle time it keeps a parser and its renderer for the format of the
// sample description in force, advances the parser to the media time and, when the renderer's
// display changed, draws the captions into the track's port. It stands on the generic base media
// handler ('mhlr'/'gnrc'), is its target and passes on what it does not implement.
#pragma once

#include <atomic>

#include "host/bedrock/bkdictionary.h"
#include "host/components/component_properties.h"
#include "host/components/components.h"
#include "host/core/geometry.h"
#include "host/core/types.h"
#include "host/graphics/graphics.h"
#include "host/movies/movies.h"
#include "host/pixelbuffer/pixel_buffer.h"
#include "host/visual/visual_context.h"
#include "host/threads/threads.h"
#include "host/timebase/idle_manager.h"
#include "media/captions/text_parser.h"

inline constexpr UInt32 kCaptionHandlerVersion = 0x00040002;
inline constexpr SInt16 kCaptionStringListID = -20003;
inline constexpr UInt32 kCaptionHandlerCapabilities = 0x4D89;
inline constexpr OSType kCaptionDisplayProperty = FourCC("disp");
inline constexpr OSType kCaptionRenderCallbackProperty = FourCC("rcbk");
// The render callback: a procedure and its reference constant, a pointer each.
inline constexpr ByteCount kCaptionRenderCallbackSize = 2 * sizeof(void*);

// Idle flags in: draw now (8), a query whether a draw is needed (0x20), no direct drawing (4); out:
// drawn (1), a draw is needed (4).
inline constexpr SInt32 kCaptionIdleNoDirect = 0x04;
inline constexpr SInt32 kCaptionIdleDraw = 0x08;
inline constexpr SInt32 kCaptionIdleQuery = 0x20;
inline constexpr SInt32 kCaptionIdleDrawn = 0x01;
inline constexpr SInt32 kCaptionIdleNeedsDraw = 0x04;

struct CaptionInstance {
    ComponentInstance self;
    ComponentInstance target;
    ComponentInstance base;
    // From the movie-complete record.
    Movie movie;
    Track track;
    Media media;
    VYTimeScale movieTimeScale;
    VYTimeScale mediaTimeScale;
    Fixed rate;
    Fixed width;
    Fixed height;
    MatrixRecord matrix;
    CGrafPtr port;
    GDHandle device;

    IdleManager idleManager;
    OSType mediaType;
    Boolean active;
    Handle description;  // receives sample descriptions in the sample-data callback
    std::atomic<bool> redraw;

    // Under poolLock: the client's visual context (retained), the image queue connected to it and
    // the pool render buffers come from. Taken inside the parser lock, never around queue calls.
    VYMLMutex poolLock;
    VYVisualContextRef visualContext;
    VYImageQueueRef imageQueue;
    FWPixelBufferPoolRef pool;
    std::atomic<bool> hasVisualContext;

    // Under parserLock: the parser (owning its renderer), its format and description, the kind of
    // renderer asked for and the properties every new renderer gets.
    VYMLMutex parserLock;
    TextParserBase* parser;
    TextRendererBase* renderer;
    OSType format;
    SInt32 descriptionIndex;
    OSType rendererKind;
    BKMutableDictionaryRef rendererProperties;
    Boolean display;
    UInt8 callback[kCaptionRenderCallbackSize];
    Boolean hasCallback;
};

extern const ComponentRegistration kClosedCaptionMediaHandlerRegistration;
extern const ComponentRegistration kSubtitleMediaHandlerRegistration;
VYStatus Text3ComponentDispatch(ComponentParameters* params, void* storage);

// The parsers' sample-data callback over the handler's media; the reference constant is the instance.
VYStatus CaptionSampleData(SInt64 decodeTime, SInt64* sampleDecodeTime, SInt64* sampleDuration,
                           BKMutableDataRef sampleData, BKMutableDataRef sampleDescription, void* refCon);

namespace captionmedia {
using G = CaptionInstance;

// The image queue unit's attribute-changed callback; the reference constant is the instance.
VYStatus CaptionAttributeChanged(ComponentInstance unit, BKStringRef key, void* refCon);

VYStatus Open(G*, ComponentInstance self);
VYStatus Close(G*, ComponentInstance self);
VYStatus Version(G*);
VYStatus Register(G*);
VYStatus Target(G*, ComponentInstance target);
VYStatus GetPropertyInfo(G*, ComponentPropertyClass propClass, ComponentPropertyID id, ComponentValueType* type,
                         ByteCount* size, UInt32* flags);
VYStatus GetProperty(G*, ComponentPropertyClass propClass, ComponentPropertyID id, ByteCount size, void* value,
                     ByteCount* sizeOut);
VYStatus SetProperty(G*, ComponentPropertyClass propClass, ComponentPropertyID id, ByteCount size,
                     const void* value);
VYStatus Initialize(G*, const UInt8* record);
VYStatus Idle(G*, TimeValue time, SInt32 flagsIn, SInt32* flagsOut, const TimeRecord* movieTime);
VYStatus SetActive(G*, Boolean active);
VYStatus SetRate(G*, Fixed rate);
VYStatus GGetStatus(G*, VYStatus* status);
VYStatus TrackEdited(G*);
VYStatus StoreMediaTimeScale(G*, VYTimeScale scale);
VYStatus StoreMovieTimeScale(G*, VYTimeScale scale);
VYStatus StorePort(G*, CGrafPtr port, GDHandle device);
VYStatus SetDimensions(G*, Fixed width, Fixed height);
VYStatus SetClip(G*, RgnHandle clip);
VYStatus SetMatrix(G*, const MatrixRecord* matrix);
VYStatus GetTrackOpaque(G*, UInt8* opaque);
VYStatus SetGraphicsMode(G*, SInt32 mode, const RGBColor* color);
VYStatus GetNextBoundsChange(G*, TimeValue* when);
VYStatus GetSrcRgn(G*, RgnHandle region, TimeValue time);
VYStatus SampleDescriptionChanged(G*, SInt32 index);
VYStatus HasCharacteristic(G*, OSType characteristic, Boolean* has);
VYStatus SetHints(G*, SInt32 hints);
VYStatus GetName(G*, StringPtr name, SInt32 requestedLanguage, SInt32* actualLanguage);
VYStatus EmptySampleCache(G*, SInt32 sampleNum, SInt32 sampleCount);
VYStatus GGetIdleManager(G*, IdleManager* manager);
VYStatus GSetIdleManager(G*, IdleManager manager);
VYStatus GGetVisualContext(G*, void** context);
VYStatus GSetVisualContext(G*, void* context);
}  // namespace captionmedia
