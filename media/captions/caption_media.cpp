// The caption media handler: its selector table, registrations and dispatch entry. The routines are
// in caption_handler.cpp.
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_types.h"
#include "media/captions/caption_media.h"

namespace {

using namespace captionmedia;

// clang-format off
constexpr SelectorEntry kCaptionSelectors[] = {
    ROW(ComponentSetComponentProperty, SetProperty),
    ROW(ComponentGetComponentProperty, GetProperty),
    ROW(ComponentGetComponentPropertyInfo, GetPropertyInfo),
    ROW(ComponentTarget, Target),
    ROW(ComponentRegister, Register),
    ROW(ComponentVersion, Version),
    CANDO,
    ROW(ComponentClose, Close),
    ROW(ComponentOpen, Open),
    // 0x5xx
    ROW(MediaInitialize, Initialize),
    ROW(MediaIdle, Idle),
    ROW(MediaSetActive, SetActive),
    ROW(MediaSetRate, SetRate),
    ROW(MediaGGetStatus, GGetStatus),
    ROW(MediaTrackEdited, TrackEdited),
    ROW(MediaSetMediaTimeScale, StoreMediaTimeScale),
    ROW(MediaSetMovieTimeScale, StoreMovieTimeScale),
    ROW(MediaSetGWorld, StorePort),
    ROW(MediaSetDimensions, SetDimensions),
    ROW(MediaSetClip, SetClip),
    ROW(MediaSetMatrix, SetMatrix),
    ROW(MediaGetTrackOpaque, GetTrackOpaque),
    ROW(MediaSetGraphicsMode, SetGraphicsMode),
    ROW(MediaGetNextBoundsChange, GetNextBoundsChange),
    ROW(MediaGetSrcRgn, GetSrcRgn),
    ROW(MediaSampleDescriptionChanged, SampleDescriptionChanged),
    ROW(MediaHasCharacteristic, HasCharacteristic),
    ROW(MediaSetHints, SetHints),
    ROW(MediaGetName, GetName),
    ROW(MediaEmptySampleCache, EmptySampleCache),
    ROW(MediaGGetIdleManager, GGetIdleManager),
    ROW(MediaGSetIdleManager, GSetIdleManager),
    ROW(MediaGSetVisualContext, GSetVisualContext),
    ROW(MediaGGetVisualContext, GGetVisualContext),
};
// clang-format on

constexpr SelectorRange kCaptionRanges[] = {{0x00}, {0x0f}, {0x00}, {0x00}, {0x00}, {0x77}};
constexpr SelectorTable kCaptionTable{kCaptionSelectors, 13, kCaptionRanges};

// Per kind (closed captions, subtitles, other): the language number, then the name.
constexpr const char* kCaptionStrings[] = {"0", "Closed Caption", "0", "Subtitle", "0", "Caption"};
constexpr ComponentStringListSpec kCaptionStringLists[] = {{kCaptionStringListID, kCaptionStrings}};

}  // namespace

constinit const ComponentRegistration kClosedCaptionMediaHandlerRegistration{
    .description = {kMediaHandlerComponentType, kCaptionMediaType, kVistrelManufacturer, 0, 0},
    .entry = Text3ComponentDispatch,
    .name = "Closed Caption Media Handler",
    .info = "Shows the CEA-608 closed captions of caption tracks",
    .version = kCaptionHandlerVersion,
    .stringLists = kCaptionStringLists,
    .sourceFolder = "media/captions",
};

constinit const ComponentRegistration kSubtitleMediaHandlerRegistration{
    .description = {kMediaHandlerComponentType, kSubtitleMediaType, kVistrelManufacturer, 0, 0},
    .entry = Text3ComponentDispatch,
    .name = "Subtitle Media Handler",
    .info = "Shows the 3GPP timed text of subtitle tracks",
    .version = kCaptionHandlerVersion,
    .stringLists = kCaptionStringLists,
    .sourceFolder = "media/captions",
};

VYStatus Text3ComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kCaptionTable, &CaptionInstance::base>(params, storage);
}
