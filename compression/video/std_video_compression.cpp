// The standard video compression component ('scdi'/'vide'): its selector table, registration and
// dispatch entry. The routines are in the folder's other files (std_video_internal.h).
//
// Each selector is the component's own, passed on unchanged to the image component below it (the
// slots the table leaves empty, and every selector outside it), or refused: the compression
// operations, positioning, the size dialog and the panel role are not this component's to offer.
#include "compression/video/std_video_compression.h"

#include "compression/video/dialog/std_video_dialog_resources.h"
#include "compression/video/std_video_internal.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"

namespace {

using namespace stdvideo;

// clang-format off
constexpr SelectorEntry kStdVideoSelectors[] = {
    REFUSE(ComponentDispatchMessage),
    REFUSE(ComponentRemoveComponentPropertyListener),
    REFUSE(ComponentAddComponentPropertyListener),
    ROW(ComponentSetComponentProperty, StdVideo_SetComponentProperty),
    ROW(ComponentGetComponentProperty, StdVideo_GetComponentProperty),
    ROW(ComponentGetComponentPropertyInfo, StdVideo_GetComponentPropertyInfo),
    REFUSE(ComponentGetPublicResource),
    SelectorEntry(-9, kSelectorRefuse),
    REFUSE(ComponentGetMPWorkFunction),
    REFUSE(ComponentUnregister),
    ROW(ComponentTarget, StdVideo_Target),
    REFUSE(ComponentRegister),
    ROW(ComponentVersion, StdVideo_Version),
    ROW(ComponentCanDo, StdVideo_CanDo),
    ROW(ComponentClose, StdVideo_Close),
    ROW(ComponentOpen, StdVideo_Open),
    SelectorEntry(0x00, kSelectorRefuse),
    REFUSE(SCGetCompressionExtended),
    REFUSE(SCPositionRect),
    REFUSE(SCPositionDialog),
    ROW(SCSetTestImagePictHandle, StdVideo_SetTestImagePictHandle),
    ROW(SCSetTestImagePictFile, StdVideo_SetTestImagePictFile),
    ROW(SCSetTestImagePixMap, StdVideo_SetTestImagePixMap),
    REFUSE(SCGetBestDeviceRect),
    REFUSE(SCAddSpecial),
    SelectorEntry(0x09, kSelectorRefuse),
    // 0x0a SCRequestImageSettings: the base's
    REFUSE(SCCompressImage),
    REFUSE(SCCompressPicture),
    REFUSE(SCCompressPictureFile),
    ROW(SCRequestSequenceSettings, StdVideo_RequestSequenceSettings),
    REFUSE(SCCompressSequenceBegin),
    REFUSE(SCCompressSequenceFrame),
    REFUSE(SCCompressSequenceEnd),
    ROW(SCDefaultPictHandleSettings, StdVideo_DefaultPictHandleSettings),
    ROW(SCDefaultPictFileSettings, StdVideo_DefaultPictFileSettings),
    ROW(SCDefaultPixMapSettings, StdVideo_DefaultPixMapSettings),
    // 0x15, 0x16 SCGetInfo, SCSetInfo: the base's
    REFUSE(SCNewGWorld),
    // 0x18, 0x19 SCSetCompressFlags, SCGetCompressFlags: the base's
    ROW(SCGetSettingsAsText, StdVideo_GetSettingsAsText),
    ROW(SCGetSettingsAsAtomContainer, StdVideo_GetSettingsAsAtomContainer),
    ROW(SCSetSettingsFromAtomContainer, StdVideo_SetSettingsFromAtomContainer),
    REFUSE(SCCompressSequenceFrameAsync),
    REFUSE(SCAsyncIdle),
    ROW(SCCopyCompressionSessionOptions, StdVideo_CopyCompressionSessionOptions),
    ROW(SCCopySettingsAsBKString, StdVideo_CopySettingsAsBKString),
};
// clang-format on

// Ranges of 128: 0x00-0x20 (0x21-0x7f outside: the base's), 0x80-0x81 refused, two empty ranges,
// the panel selectors 0x200-0x20d refused (0x20e and above: the base's).
constexpr SelectorRange kStdVideoRanges[] = {
    {0x21}, {0x02, kSelectorRefuse}, {0, kSelectorRefuse}, {0, kSelectorRefuse}, {0x0e, kSelectorRefuse},
};
constexpr SelectorTable kStdVideoTable{kStdVideoSelectors, 16, kStdVideoRanges, 128};

// Settings-text labels, size words and scaling modes. Strings 3 and 4 of the size words carry the
// placeholders "^0" and "^1".
constexpr const char* kLabelStrings[] = {"", "", "Scaling:", "Size:"};
constexpr const char* kSizeStrings[] = {
    "(the compressor's own frame size)", "(the source's size)", "(^0 x ^1)", "^0 x ^1",
};
constexpr const char* kScalingStrings[] = {
    "Clean aperture to clean aperture", "Production aperture to production aperture", "Letterbox", "Trim",
    "Fit within", "Fit within, not enlarging",
};
constexpr ComponentStringListSpec kStringLists[] = {
    {kVideoTextLabelStrings, kLabelStrings},
    {kVideoSizeStrings, kSizeStrings},
    {kVideoScalingStrings, kScalingStrings},
    {dialog::kDepthNameStrings, dialog::kDepthNames},
    {dialog::kQualityTitleStrings, dialog::kQualityTitles},
    {dialog::kHelpAnchorStrings, dialog::kHelpAnchors},
};

}  // namespace

VYStatus StdVideo_ComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kStdVideoTable, &StdVideoGlobals::baseInstance>(params, storage);
}

namespace stdvideo {

// A selector with a routine of this component's own answers 1; every other, refused ones included,
// answers as the base does.
VYStatus StdVideo_CanDo(StdVideoGlobals* g, SInt16 selector) {
    const SelectorTable::Lookup found = kStdVideoTable.Find(selector);
    if (found.inTable && found.routine.kind == SelectorKind::kRoutine) return 1;
    if (!g || !g->baseInstance) return 0;
    return CallComponentCanDo(g->baseInstance, selector);
}

}  // namespace stdvideo

constinit const ComponentRegistration kStdVideoCompressionRegistration{
    .description = {kStandardCompressionType, kStandardVideoCompressionSubType, kVistrelManufacturer, 0, 0},
    .entry = StdVideo_ComponentDispatch,
    .name = "Standard Video Compression",
    .info = "Chooses, keeps and restores video compression settings and compression-session options",
    .version = stdvideo::kStdVideoCompressionVersion,
    .resources = dialog::kVideoDialogResources,
    .stringLists = kStringLists,
    .sourceFolder = "compression/video",
};
