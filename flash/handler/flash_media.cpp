// The Flash media handler: its selector table, registration and dispatch entry. The routines
// are in flash_handler.cpp; events, hit tests, ref-cons and button actions are the player's
// (flash/player/flash_handler_routines.h), reached through the thin adapters below.
#include "flash/handler/flash_handler.h"
#include "flash/player/flash_handler_routines.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/flashmedia_glue.h"
#include "host/interfaces/generic_glue.h"

namespace {

using namespace flash_handler;

// Gives the player's routine the short name that its row in kFlashSelectors uses, as do the
// adapters below. Each one keeps no state, passes its arguments on and returns the player's status
// unchanged; nothing is checked here, neither g nor the output pointers.
VYStatus GetRefConBounds(G* g, RefConType refCon, SInt32* left, SInt32* top, SInt32* right, SInt32* bottom) {
    return FlashGetRefConBounds(g, refCon, left, top, right, bottom);
}
VYStatus GetRefConID(G* g, RefConType refCon, SInt32* id) { return FlashGetRefConID(g, refCon, id); }
VYStatus IDToRefCon(G* g, SInt32 id, RefConType* refCon) { return FlashIDToRefCon(g, id, refCon); }
VYStatus DoButtonActions(G* g, const char* path, SInt32 buttonID, SInt32 transition) {
    return FlashDoButtonActions(g, path, buttonID, transition);
}
// Searches by point: the refCon is an output for the player to fill in. HitTestTargetRefCon below
// asks the opposite question, taking a refCon the caller already has and reporting through wasHit.
VYStatus HitTestForTargetRefCon(G* g, SInt32 flags, Point loc, RefConType* refCon) {
    return FlashHitTestForTargetRefCon(g, flags, loc, refCon);
}
VYStatus HitTestTargetRefCon(G* g, RefConType refCon, SInt32 flags, Point loc, Boolean* wasHit) {
    return FlashHitTestTargetRefCon(g, refCon, flags, loc, wasHit);
}
// The event arrives as an untyped pointer and the cast checks nothing: the caller must pass a
// FlashHostEvent, since a record of another layout would be read as if it were one.
VYStatus GetActionsForVYEvent(G* g, const void* event, RefConType refCon, VYAtomContainer* container,
                              VYAtom* atom) {
    return FlashGetActionsForVYEvent(g, static_cast<const FlashHostEvent*>(event), refCon, container, atom);
}
// property comes in as a signed 32-bit number while the player takes an OSType. The cast keeps the
// bits, so a code whose first byte is above 0x7F, negative as SInt32, still arrives as the same
// four bytes. value stays untyped, so what it points to has to suit the property.
VYStatus RefConSetProperty(G* g, RefConType refCon, SInt32 property, void* value) {
    return FlashRefConSetProperty(g, refCon, static_cast<OSType>(property), value);
}
VYStatus RefConGetProperty(G* g, RefConType refCon, SInt32 property, void* value) {
    return FlashRefConGetProperty(g, refCon, static_cast<OSType>(property), value);
}
// refCon goes through as a pointer, neither preset nor cleared here, so the player's routine sees
// whatever value the caller left in it.
VYStatus NavigateTargetRefCon(G* g, SInt32 navigation, RefConType* refCon) {
    return FlashNavigateTargetRefCon(g, navigation, refCon);
}

// clang-format off
constexpr SelectorEntry kFlashSelectors[] = {
    ROW(ComponentTarget, Target),
    ROW(ComponentVersion, Version),
    CANDO,
    ROW(ComponentClose, Close),
    ROW(ComponentOpen, Open),
    // 0x1xx: the Flash media calls
    ROW(FlashMediaSetPan, SetPan),
    ROW(FlashMediaSetZoom, SetZoom),
    ROW(FlashMediaSetZoomRect, SetZoomRect),
    ROW(FlashMediaGetRefConBounds, GetRefConBounds),
    ROW(FlashMediaGetRefConID, GetRefConID),
    ROW(FlashMediaIDToRefCon, IDToRefCon),
    ROW(FlashMediaGetDisplayedFrameNumber, GetDisplayedFrameNumber),
    ROW(FlashMediaFrameNumberToMovieTime, FrameNumberToMovieTime),
    ROW(FlashMediaFrameLabelToMovieTime, FrameLabelToMovieTime),
    ROW(FlashMediaGetFlashVariable, GetFlashVariable),
    ROW(FlashMediaSetFlashVariable, SetFlashVariable),
    ROW(FlashMediaDoButtonActions, DoButtonActions),
    ROW(FlashMediaGetSupportedSwfVersion, GetSupportedSwfVersion),
    // 0x5xx: the derived-handler protocol
    ROW(MediaInitialize, Initialize),
    ROW(MediaIdle, Idle),
    ROW(MediaSetActive, SetActive),
    ROW(MediaSetRate, SetRate),
    ROW(MediaSetGWorld, SetDrawingPort),
    ROW(MediaSetDimensions, SetDimensions),
    ROW(MediaSetClip, SetClip),
    ROW(MediaSetMatrix, SetMatrix),
    ROW(MediaSetGraphicsMode, SetGraphicsMode),
    ROW(MediaGSetVolume, SetVolume),
    ROW(MediaSetSoundBalance, SetSoundBalance),
    ROW(MediaHasCharacteristic, HasCharacteristic),
    ROW(MediaSetHints, SetHints),
    ROW(MediaGetName, GetName),
    ROW(MediaInvalidateRegion, InvalidateRegion),
    ROW(MediaGetNextStepTime, GetNextStepTime),
    ROW(MediaMakeMediaTimeTable, MakeMediaTimeTable),
    ROW(MediaHitTestForTargetRefCon, HitTestForTargetRefCon),
    ROW(MediaHitTestTargetRefCon, HitTestTargetRefCon),
    ROW(MediaGetActionsForVYEvent, GetActionsForVYEvent),
    ROW(MediaSetActionsCallback, SetActionsCallback),
    ROW(MediaSetDoMCActionCallback, SetDoMCActionCallback),
    ROW(MediaGetMediaLoadState, GetLoadState),
    ROW(MediaRefConSetProperty, RefConSetProperty),
    ROW(MediaRefConGetProperty, RefConGetProperty),
    ROW(MediaNavigateTargetRefCon, NavigateTargetRefCon),
    ROW(MediaGGetIdleManager, GetIdleManager),
    ROW(MediaGSetIdleManager, SetIdleManager),
};
// clang-format on

// Six ranges of 256: the Flash media calls in the second, the derived-handler protocol in the sixth.
constexpr SelectorRange kFlashRanges[] = {{0x00}, {0x0e}, {0x00}, {0x00}, {0x00}, {0x6e}};
// Ties the rows to the ranges. The 6 repeats the length of kFlashRanges, so adding or dropping a
// range means changing both. A selector's high byte gives its range: 0x5xx >> 8 = 5 is the last of
// the six entries.
constexpr SelectorTable kFlashTable{kFlashSelectors, 6, kFlashRanges};

// The strings and the list that names them have static storage, as constexpr objects at namespace
// scope do, so the constant registration below can refer to them.
constexpr const char* kFlashStrings[] = {"0", "Flash"};
constexpr ComponentStringListSpec kFlashStringLists[] = {{kFlashStringListID, kFlashStrings}};

}  // namespace

// constinit makes the compiler reject an initializer that would need code at startup, so this
// record is complete before dynamic initializers run. Each value put in here therefore has to be a
// constant expression.
constinit const ComponentRegistration kFlashMediaHandlerRegistration{
    .description = {kMediaHandlerComponentType, kFlashMediaSubType, kVistrelManufacturer, 0, 0},
    .entry = FlashComponentDispatch,
    .name = "Flash Media Handler",
    .info = "Plays tracks whose samples are SWF movies",
    .version = kFlashHandlerVersion,
    .stringLists = kFlashStringLists,
    .sourceFolder = "flash/handler",
};

// The entry named in the registration above. The table and the member pointer are template
// arguments, so the dispatcher is instantiated for this handler at compile time and both must stay
// constant expressions. storage is handed on untyped.
VYStatus FlashComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kFlashTable, &FlashMediaGlobals::base>(params, storage);
}
