// The tween media handler: its selector table, registration and dispatch entry. The routines are
// in tween_handler.cpp and tween_walk.cpp.
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/media_glue.h"
#include "media/tween/tween_handler.h"

namespace {

using namespace tween;

// clang-format off
constexpr SelectorEntry kTweenSelectors[] = {
    ROW(ComponentTarget, Target),
    ROW(ComponentVersion, Version),
    CANDO,
    ROW(ComponentClose, Close),
    ROW(ComponentOpen, Open),
    // 0x0xx
    ROW(MediaPreRollComplete, PreRollComplete),
    ROW(MediaGetPrivateInfo, GetPrivateInfo),
    // 0x5xx
    ROW(MediaInitialize, Initialize),
    ROW(MediaIdle, Idle),
    ROW(MediaSetActive, SetActive),
    ROW(MediaSetRate, SetRate),
    ROW(MediaTrackEdited, TrackEdited),
    ROW(MediaHasCharacteristic, HasCharacteristic),
    ROW(MediaGetName, GetName),
    ROW(MediaGSetActiveSegment, SetActiveSegment),
    ROW(MediaGetNextStepTime, GetNextStepTime),
    ROW(MediaTrackReferencesChanged, TrackReferencesChanged),
    ROW(MediaGGetIdleManager, GetIdleManager),
    ROW(MediaGSetIdleManager, SetIdleManager),
};
// clang-format on

// Six ranges of 256; the media calls in the first, the derived-handler protocol in the sixth.
constexpr SelectorRange kTweenRanges[] = {{0x5d}, {0x00}, {0x00}, {0x00}, {0x00}, {0x6e}};
constexpr SelectorTable kTweenTable{kTweenSelectors, 6, kTweenRanges};

constexpr const char* kTweenStrings[] = {"0", "Tween"};
constexpr ComponentStringListSpec kTweenStringLists[] = {{kTweenStringListID, kTweenStrings}};

}  // namespace

constinit const ComponentRegistration kTweenMediaHandlerRegistration{
    .description = {kMediaHandlerComponentType, kTweenMediaSubType, kVistrelManufacturer, 0, 0},
    .entry = TweenComponentDispatch,
    .name = "Tween Media Handler",
    .info = "Feeds the values of a tween track's tweens to the tracks that take it as a modifier",
    .version = kTweenHandlerVersion,
    .stringLists = kTweenStringLists,
    .sourceFolder = "media/tween",
};

VYStatus TweenComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kTweenTable, &TweenInstance::base>(params, storage);
}
