// The Sorenson Video (SVQ1) compressor's selector table, resources, registration and dispatch entry.
#include "codecs/image/sorenson/sv1_compressor.h"

#include "codecs/image/sorenson/sorenson_codec_info.h"
#include "host/components/dispatch.h"
#include "host/dialogs/dialog_resources.h"
#include "host/dialogs/dialogs.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"

namespace {

// clang-format off
constexpr SelectorEntry kSVCSelectors[] = {
    ROW(ComponentVersion, SVC_Version),
    CANDO,
    ROW(ComponentClose, SVC_Close),
    ROW(ComponentOpen, SVC_Open),
    ROW(ImageCodecGetCodecInfo, SVC_GetCodecInfo),
    ROW(ImageCodecGetCompressionTime, SVC_GetCompressionTime),
    ROW(ImageCodecGetMaxCompressionSize, SVC_GetMaxCompressionSize),
    ROW(ImageCodecPreCompress, SVC_PreCompress),
    ROW(ImageCodecBandCompress, SVC_BandCompress),
    ROW(ImageCodecBusy, SVC_Busy),
    ROW(ImageCodecRequestSettings, SVC_RequestSettings),
    ROW(ImageCodecGetSettings, SVC_GetSettings),
    ROW(ImageCodecSetSettings, SVC_SetSettings),
};
// clang-format on

// -4..-1 and 0x00-0x0D; every other selector answers the bad-selector status (CanDo 0).
constexpr SelectorRange kSVCRanges[] = {{0x0E, kSelectorRefuse}};
// The 4 counts the component-level rows, ComponentVersion to ComponentOpen, which stand ahead of
// the codec's own.
constexpr SelectorTable kSVCTable{kSVCSelectors, 4, kSVCRanges};

// RequestSettings' dialog: OK, Cancel, and a line on the coder.
constexpr auto kSVCDialogItems = [] {
    DialogResourceBytes<160> b;
    b.I16(3);
    // An item's number is its place in this list: OK is 1 and Cancel 2, the numbers that end
    // RequestSettings' loop and that it passes to SVSetControlString. Moving an item changes what
    // those calls reach.
    b.Item(kDialogItemButton, 90, 200, 110, 260, 0, 0, 1, 0, "OK");
    b.Item(kDialogItemButton, 90, 120, 110, 180, 0, 0, 1, 0, "Cancel");
    b.Item(kDialogItemStaticText, 10, 10, 70, 260, 0, 0, 0, 0, "Sorenson Video");
    return b;
}();
constexpr auto kSVCDialog = DialogTemplateBytes(40, 40, 160, 310, kSVCDialogID, "Sorenson Video Options");
// Both templates name kSVCDialogID as their item list, so the single 'DITL' below serves whichever
// dialog RequestSettings picks.
constexpr auto kSVCAppearanceDialog =
    DialogTemplateBytes(40, 40, 160, 310, kSVCDialogID, "Sorenson Video Options");

// The codec information is listed under two IDs with the same bytes: the public one, and
// kSVCCodecInfoID, which SVC_Open loads into the shared record.
constexpr ComponentResourceSpec kSVCResources[] = {
    {kCodecInfoResourceType, kCodecInfoPublicResourceID, kSVQ1CompressorInfo.data(), kSVQ1CompressorInfo.size(),
     true},
    {kCodecInfoResourceType, kSVCCodecInfoID, kSVQ1CompressorInfo.data(), kSVQ1CompressorInfo.size()},
    {FourCC("DLOG"), kSVCAppearanceDialogID, kSVCAppearanceDialog.bytes.data(), kSVCAppearanceDialog.size},
    {FourCC("DLOG"), kSVCDialogID, kSVCDialog.bytes.data(), kSVCDialog.size},
    {FourCC("DITL"), kSVCDialogID, kSVCDialogItems.bytes.data(), kSVCDialogItems.size},
};

// Item texts of the dialog: 1 the Cancel button's, 9 the OK button's.
constexpr const char* kSVCStrings[] = {"Cancel", "Sorenson Video", "", "", "", "", "", "", "OK"};
constexpr ComponentStringListSpec kSVCStringLists[] = {{kSVCStringListID, kSVCStrings}};

}  // namespace

// Built at compile time, with pointers to the constant arrays above rather than copies. Its
// version has to agree with the version and revision in kSVQ1CompressorInfo: 0x00020020 is 2 and
// 0x20.
constinit const ComponentRegistration kSVCRegistration{
    .description = {kImageCompressorComponentType, kSVQ1CodecType, kVistrelManufacturer, 0, 0},
    .entry = SVC_ComponentDispatch,
    .name = "Sorenson Video",
    .info = "Compresses Sorenson Video ('SVQ1') frames",
    .version = kSVCVersion,
    .resources = kSVCResources,
    .stringLists = kSVCStringLists,
    .sourceFolder = "codecs/image/sorenson",
};

// The one entry for all calls to the component; the table fixed at compile time picks the routine
// for the selector in params.
VYStatus SVC_ComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kSVCTable>(params, storage);
}
