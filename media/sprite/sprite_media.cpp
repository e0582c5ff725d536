// The sprite media handler: its selector table, registration and dispatch entry, and the message
// entry points outside the table. The frame's routines are in sprite_frame.cpp.
#include "host/components/dispatch.h"
#include "host/core/status.h"
#include "host/interfaces/component_types.h"
#include "media/sprite/sprite_media.h"
#include "media/sprite/sprite_routines.h"

namespace {

using namespace sprite;

// clang-format off
constexpr SelectorEntry kSpriteSelectors[] = {
    ROW(ComponentDispatchMessage, DispatchComponentMessage),
    ROW(ComponentSetComponentProperty, SetComponentProperty),
    ROW(ComponentGetComponentProperty, GetComponentProperty),
    ROW(ComponentGetComponentPropertyInfo, GetComponentPropertyInfo),
    ROW(ComponentTarget, Target),
    ROW(ComponentVersion, Version),
    CANDO,
    ROW(ComponentClose, Close),
    ROW(ComponentOpen, Open),
    // 0x1xx
    ROW(SpriteMediaSetProperty, SetProperty),
    ROW(SpriteMediaGetProperty, GetProperty),
    ROW(SpriteMediaHitTestSprites, HitTestSprites),
    ROW(SpriteMediaCountSprites, CountSprites),
    ROW(SpriteMediaCountImages, CountImages),
    ROW(SpriteMediaGetIndImageDescription, GetIndImageDescription),
    ROW(SpriteMediaGetDisplayedSampleNumber, GetDisplayedSampleNumber),
    ROW(SpriteMediaGetSpriteName, GetSpriteName),
    ROW(SpriteMediaGetImageName, GetImageName),
    ROW(SpriteMediaSetSpriteProperty, SetProperty),
    ROW(SpriteMediaGetSpriteProperty, GetProperty),
    ROW(SpriteMediaHitTestAllSprites, HitTestAllSprites),
    ROW(SpriteMediaHitTestOneSprite, HitTestOneSprite),
    ROW(SpriteMediaSpriteIndexToID, SpriteIndexToID),
    ROW(SpriteMediaSpriteIDToIndex, SpriteIDToIndex),
    ROW(SpriteMediaGetSpriteActionsForVYEvent, GetSpriteActionsForVYEvent),
    ROW(SpriteMediaSetActionVariable, SetActionVariable),
    ROW(SpriteMediaGetActionVariable, GetActionVariable),
    ROW(SpriteMediaGetIndImageProperty, GetIndImageProperty),
    ROW(SpriteMediaNewSprite, NewSpriteCall),
    ROW(SpriteMediaDisposeSprite, DisposeSpriteCall),
    ROW(SpriteMediaSetActionVariableToString, SetActionVariableToString),
    ROW(SpriteMediaGetActionVariableAsString, GetActionVariableAsString),
    // 0x118-0x11a are the base's.
    ROW(SpriteMediaNewImage, NewImage),
    ROW(SpriteMediaDisposeImage, DisposeImage),
    ROW(SpriteMediaImageIndexToID, ImageIndexToID),
    ROW(SpriteMediaImageIDToIndex, ImageIDToIndex),
    // 0x5xx
    ROW(MediaInitialize, Initialize),
    ROW(MediaIdle, Idle),
    ROW(MediaSetActive, SetActive),
    ROW(MediaGGetStatus, GGetStatus),
    ROW(MediaSetGWorld, SetDrawingGWorld),
    ROW(MediaSetDimensions, SetDimensions),
    ROW(MediaSetClip, SetClip),
    ROW(MediaSetMatrix, SetMatrix),
    ROW(MediaGetTrackOpaque, GetTrackOpaque),
    ROW(MediaSetGraphicsMode, SetGraphicsMode),
    ROW(MediaHasCharacteristic, HasCharacteristic),
    ROW(MediaSetHints, SetHints),
    ROW(MediaGetName, GetName),
    ROW(MediaInvalidateRegion, InvalidateRegion),
    ROW(MediaSetNonPrimarySourceData, SetNonPrimarySourceData),
    ROW(MediaTrackReferencesChanged, TrackReferencesChanged),
    ROW(MediaTrackPropertyAtomChanged, TrackPropertyAtomChanged),
    ROW(MediaSetTrackInputMapReference, SetTrackInputMapReference),
    ROW(MediaCompare, Compare),
    ROW(MediaHitTestForTargetRefCon, HitTestForTargetRefCon),
    ROW(MediaHitTestTargetRefCon, HitTestTargetRefCon),
    ROW(MediaGetActionsForVYEvent, GetActionsForVYEvent),
    ROW(MediaSetActionsCallback, SetActionsCallback),
    ROW(MediaResolveTargetRefCon, ResolveTargetRefCon),
    ROW(MediaDoIdleActions, DoIdleActions),
    ROW(MediaGetPublicInfo, GetPublicInfo),
    ROW(MediaSetPublicInfo, SetPublicInfo),
    ROW(MediaRefConSetProperty, RefConSetProperty),
    ROW(MediaRefConGetProperty, RefConGetProperty),
    ROW(MediaNavigateTargetRefCon, NavigateTargetRefCon),
    ROW(MediaGGetIdleManager, GGetIdleManager),
    ROW(MediaGSetIdleManager, GSetIdleManager),
};
// clang-format on

// Negative selectors 16 deep; six ranges of 256: the sprite calls in the second, the derived-handler
// protocol in the sixth.
constexpr SelectorRange kSpriteRanges[] = {{0x00}, {0x1f}, {0x00}, {0x00}, {0x00}, {0x6e}};
// A range's place in kSpriteRanges gives the high part of its selectors: the second entry serves
// 0x1xx and the sixth 0x5xx. Inserting or removing an entry would therefore shift all the ranges
// after it. The table has to stay constexpr at namespace scope, since the dispatch entry takes it
// as a template argument.
constexpr SelectorTable kSpriteTable{kSpriteSelectors, 16, kSpriteRanges};

// The registration refers to these strings rather than owning them, so they live in static storage
// for the whole run. Their order is part of the list, as strings in a list are told apart by
// position.
constexpr const char* kSpriteStrings[] = {"0", "Sprite"};
// Ties the strings to the list ID declared in the header. A further list would be one more element
// here, with its own ID, and the registration would need no change.
constexpr ComponentStringListSpec kSpriteStringLists[] = {{kSpriteStringListID, kSpriteStrings}};

}  // namespace

// constinit makes the compiler refuse an initialiser that would have to run at startup. The record
// is thus complete before any dynamic initialisation, and start-up code in other files can read it
// without depending on initialisation order. The header's extern declaration gives this const
// object external linkage, so it can be reached from outside.
constinit const ComponentRegistration kSpriteMediaHandlerRegistration{
    .description = {kMediaHandlerComponentType, kSpriteMediaSubType, kVistrelManufacturer, 0, 0},
    .entry = SpriteMediaComponentDispatch,
    .name = "Sprite Media Handler",
    .info = "Plays sprite tracks: sprites composed by the host's sprite world",
    .version = kSpriteHandlerVersion,
    .stringLists = kSpriteStringLists,
    .sourceFolder = "media/sprite",
};

// The one entry for all calls in the table; `storage` is the instance's SpriteGlobals, passed
// untyped. The member pointer tells the dispatcher which field holds the base handler, for
// selectors that have no row of their own. 0x118, for example, is absent from the table and
// belongs to the base.
VYStatus SpriteMediaComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kSpriteTable, &SpriteGlobals::base>(params, storage);
}

// Neither argument is named or read, so this and the four functions below accept any pointers,
// null included, and leave the instance unchanged.
VYStatus SpriteExecuteVYiMessage(SpriteGlobals*, void*) { return kSpriteMessageNotHandled; }
// Nothing is written through the pointer. A caller has to check the status before it reads the
// output, which still holds whatever it held before the call.
VYStatus SpriteGetMessageRefCons(SpriteGlobals*, void*) { return kSpriteMessageNotHandled; }
VYStatus SpriteGetSuperclass(SpriteGlobals*, void*) { return kSpriteMessageNotHandled; }
VYStatus SpriteLoadTellMeAboutData(SpriteGlobals*, void*) { return kSpriteMessageNotHandled; }
// As no table is supplied, the caller's pointer keeps its former value here too. To start handling
// messages, this function and the ones above would have to change together, since each answers on
// its own and they share no state.
VYStatus SpriteGetMessageDispatchTable(SpriteGlobals*, void*) { return kSpriteMessageNotHandled; }
