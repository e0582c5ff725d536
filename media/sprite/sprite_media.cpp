// The sprite media handler: its selector table, registration and dispatch entry, and the message
// entry points outside the table. The frame's routines are in sprite_frame.cpp.
#include <tuple>

#include "host/components/dispatch.h"
#include "host/core/status.h"
#include "host/interfaces/component_types.h"
#include "media/sprite/sprite_media.h"

namespace {

using namespace sprite;

// The sprite calls whose routines (sprites and their properties, images, hit testing, wired actions and
// variables) are not in the handler yet: each answers kErrUnimplemented with the interface's own
// parameters, so that CanDo and the table already say what the handler takes.
template <class Sel, class Params = typename Sel::Params>
struct NotYet;
template <class Sel, class... A>
struct NotYet<Sel, std::tuple<A...>> {
    static VYStatus Run(G*, A...) { return kErrUnimplemented; }
};
#define SPRITE_NOT_YET(selector) (::InterfaceRow<::selectors::selector, &NotYet<::selectors::selector>::Run>())

// clang-format off
constexpr SelectorEntry kSpriteSelectors[] = {
    ROW(ComponentTarget, Target),
    ROW(ComponentVersion, Version),
    CANDO,
    ROW(ComponentClose, Close),
    ROW(ComponentOpen, Open),
    // 0x1xx
    SPRITE_NOT_YET(SpriteMediaSetProperty),
    SPRITE_NOT_YET(SpriteMediaGetProperty),
    SPRITE_NOT_YET(SpriteMediaHitTestSprites),
    SPRITE_NOT_YET(SpriteMediaCountSprites),
    SPRITE_NOT_YET(SpriteMediaCountImages),
    SPRITE_NOT_YET(SpriteMediaGetIndImageDescription),
    ROW(SpriteMediaGetDisplayedSampleNumber, GetDisplayedSampleNumber),
    SPRITE_NOT_YET(SpriteMediaGetSpriteName),
    SPRITE_NOT_YET(SpriteMediaGetImageName),
    SPRITE_NOT_YET(SpriteMediaSetSpriteProperty),
    SPRITE_NOT_YET(SpriteMediaGetSpriteProperty),
    SPRITE_NOT_YET(SpriteMediaHitTestAllSprites),
    SPRITE_NOT_YET(SpriteMediaHitTestOneSprite),
    SPRITE_NOT_YET(SpriteMediaSpriteIndexToID),
    SPRITE_NOT_YET(SpriteMediaSpriteIDToIndex),
    SPRITE_NOT_YET(SpriteMediaGetSpriteActionsForVYEvent),
    SPRITE_NOT_YET(SpriteMediaSetActionVariable),
    SPRITE_NOT_YET(SpriteMediaGetActionVariable),
    SPRITE_NOT_YET(SpriteMediaGetIndImageProperty),
    SPRITE_NOT_YET(SpriteMediaNewSprite),
    SPRITE_NOT_YET(SpriteMediaDisposeSprite),
    SPRITE_NOT_YET(SpriteMediaSetActionVariableToString),
    SPRITE_NOT_YET(SpriteMediaGetActionVariableAsString),
    // 0x118-0x11a are the base's.
    SPRITE_NOT_YET(SpriteMediaNewImage),
    SPRITE_NOT_YET(SpriteMediaDisposeImage),
    SPRITE_NOT_YET(SpriteMediaImageIndexToID),
    SPRITE_NOT_YET(SpriteMediaImageIDToIndex),
    // 0x5xx: the frame's; idle, drawing, geometry, hit testing, wired actions and modifier inputs go to
    // the generic base's defaults until the handler has them.
    ROW(MediaInitialize, Initialize),
    ROW(MediaSetActive, SetActive),
    ROW(MediaGGetStatus, GGetStatus),
    ROW(MediaGetTrackOpaque, GetTrackOpaque),
    ROW(MediaHasCharacteristic, HasCharacteristic),
    ROW(MediaSetHints, SetHints),
    ROW(MediaGetName, GetName),
    ROW(MediaTrackReferencesChanged, TrackReferencesChanged),
    ROW(MediaTrackPropertyAtomChanged, TrackPropertyAtomChanged),
    ROW(MediaSetTrackInputMapReference, SetTrackInputMapReference),
    ROW(MediaCompare, Compare),
    ROW(MediaGetPublicInfo, GetPublicInfo),
    ROW(MediaSetPublicInfo, SetPublicInfo),
    ROW(MediaGGetIdleManager, GGetIdleManager),
    ROW(MediaGSetIdleManager, GSetIdleManager),
};
// clang-format on

// Negative selectors 16 deep; six ranges of 256: the sprite calls in the second, the derived-handler
// protocol in the sixth.
constexpr SelectorRange kSpriteRanges[] = {{0x00}, {0x1f}, {0x00}, {0x00}, {0x00}, {0x6e}};
constexpr SelectorTable kSpriteTable{kSpriteSelectors, 16, kSpriteRanges};

constexpr const char* kSpriteStrings[] = {"0", "Sprite"};
constexpr ComponentStringListSpec kSpriteStringLists[] = {{kSpriteStringListID, kSpriteStrings}};

}  // namespace

constinit const ComponentRegistration kSpriteMediaHandlerRegistration{
    .description = {kMediaHandlerComponentType, kSpriteMediaSubType, kVistrelManufacturer, 0, 0},
    .entry = SpriteMediaComponentDispatch,
    .name = "Sprite Media Handler",
    .info = "Plays sprite tracks: sprites composed by the host's sprite world",
    .version = kSpriteHandlerVersion,
    .stringLists = kSpriteStringLists,
    .sourceFolder = "media/sprite",
};

VYStatus SpriteMediaComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kSpriteTable, &SpriteGlobals::base>(params, storage);
}

VYStatus SpriteExecuteVYiMessage(SpriteGlobals*, void*) { return kSpriteMessageNotHandled; }
VYStatus SpriteGetMessageRefCons(SpriteGlobals*, void*) { return kSpriteMessageNotHandled; }
VYStatus SpriteGetSuperclass(SpriteGlobals*, void*) { return kSpriteMessageNotHandled; }
VYStatus SpriteLoadTellMeAboutData(SpriteGlobals*, void*) { return kSpriteMessageNotHandled; }
VYStatus SpriteGetMessageDispatchTable(SpriteGlobals*, void*) { return kSpriteMessageNotHandled; }
