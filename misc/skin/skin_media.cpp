// The skin media handler ('mhlr' 'skin'): its selector table, string list and registration. The
// routines are in skin_handler.cpp.
#include "misc/skin/skin_media.h"

#include "host/components/dispatch.h"
#include "host/core/fourcc.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_glue.h"
#include "misc/skin/skin_routines.h"

namespace {

using namespace misc;

// clang-format off
constexpr SelectorEntry kSkinMediaSelectors[] = {
    ROW(ComponentTarget, SkinMediaTarget),
    ROW(ComponentVersion, SkinMediaVersion),
    CANDO,
    ROW(ComponentClose, SkinMediaClose),
    ROW(ComponentOpen, SkinMediaOpen),
    // 0x3xx
    ROW(MediaSTAddSampleReferencesS64, SkinMediaSTAddSampleReferencesS64),
    // 0x5xx
    ROW(MediaInitialize, SkinMediaInitialize),
    ROW(MediaIdle, SkinMediaIdle),
    ROW(MediaGetMediaInfo, SkinMediaGetMediaInfo),
    ROW(MediaPutMediaInfo, SkinMediaPutMediaInfo),
    ROW(MediaSetDimensions, SkinMediaSetDimensions),
    ROW(MediaSetMatrix, SkinMediaSetMatrix),
    ROW(MediaHasCharacteristic, SkinMediaHasCharacteristic),
    ROW(MediaGetName, SkinMediaGetName),
    ROW(MediaGetPublicInfo, SkinMediaGetPublicInfo),
    ROW(MediaSetPublicInfo, SkinMediaSetPublicInfo),
};
// clang-format on

// Six ranges of 256 (0x0xx to 0x5xx); whatever no row lists goes to the generic base.
constexpr SelectorRange kSkinMediaRanges[] = {{0x00}, {0x00}, {0x00}, {0x22}, {0x00}, {0x67}};
constexpr SelectorTable kSkinMediaTable{kSkinMediaSelectors, 6, kSkinMediaRanges};

// String 1: the language of the name (0); string 2: the handler's name.
constexpr const char* kSkinMediaStrings[] = {"0", "Skin"};
constexpr ComponentStringListSpec kSkinMediaStringLists[] = {{kVYSkinMediaStringListID, kSkinMediaStrings}};

}  // namespace

constinit const ComponentRegistration kSkinMediaHandlerRegistration{
    .description = {kMediaHandlerComponentType, misc::kVYSkinMediaType, kVistrelManufacturer, 0, 0},
    .entry = SkinMediaComponentDispatch,
    .name = "Skin Media Handler",
    .info = "Keeps the pieces of a window skin in a skin track, found by their selectors",
    .version = misc::kVYSkinMediaHandlerVersion,
    .stringLists = kSkinMediaStringLists,
    .sourceFolder = "misc/skin",
};

VYStatus SkinMediaComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kSkinMediaTable, &SkinMediaGlobals::base>(params, storage);
}
