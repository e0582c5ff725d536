// The DV compressor's selector table, codec information, dialog, menus and strings, registrations and
// dispatch entry. It has no base: a selector outside the table is refused.
#include "codecs/image/dv/dv_compressor.h"

#include "codecs/image/common/still_frame.h"
#include "codecs/image/dv/dv_compressor_routines.h"
#include "host/components/dispatch.h"
#include "host/dialogs/dialog_resources.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"

namespace {

// clang-format off
constexpr SelectorEntry kDVCCompressorSelectors[] = {
    ROW(ComponentRemoveComponentPropertyListener, DVC_CRemoveComponentPropertyListener),
    ROW(ComponentAddComponentPropertyListener, DVC_CAddComponentPropertyListener),
    ROW(ComponentSetComponentProperty, DVC_CSetComponentProperty),
    ROW(ComponentGetComponentProperty, DVC_CGetComponentProperty),
    ROW(ComponentGetComponentPropertyInfo, DVC_CGetComponentPropertyInfo),
    ROW(ComponentTarget, DVC_CTarget),
    ROW(ComponentVersion, DVC_CVersion),
    CANDO,
    ROW(ComponentClose, DVC_CClose),
    ROW(ComponentOpen, DVC_COpen),
    ROW(ImageCodecGetCodecInfo, DVC_CGetCodecInfo),
    ROW(ImageCodecGetCompressionTime, DVC_CGetCompressionTime),
    ROW(ImageCodecGetMaxCompressionSize, DVC_CGetMaxCompressionSize),
    ROW(ImageCodecPreCompress, DVC_CPreCompress),
    ROW(ImageCodecBandCompress, DVC_CBandCompress),
    ROW(ImageCodecBusy, DVC_CBusy),
    ROW(ImageCodecRequestSettings, DVC_CRequestSettings),
    ROW(ImageCodecGetSettings, DVC_CGetSettings),
    ROW(ImageCodecSetSettings, DVC_CSetSettings),
    ROW(ImageCodecGetSettingsAsText, DVC_CGetSettingsAsText),
    ROW(ImageCodecGetDITLForSize, DVC_CGetDITLForSize),
    ROW(ImageCodecDITLInstall, DVC_CDITLInstall),
    ROW(ImageCodecDITLEvent, DVC_CDITLEvent),
    ROW(ImageCodecDITLItem, DVC_CDITLItem),
    ROW(ImageCodecDITLRemove, DVC_CDITLRemove),
    ROW(ImageCodecDITLValidateInput, DVC_CDITLValidateInput),
};
// clang-format on
// -15..-1, then 0x00-0x33; everything else is refused (no base).
constexpr SelectorRange kDVCCompressorRanges[] = {{0x34}};
// This has to be a compile-time constant with static storage, because DVC_CComponentDispatch
// passes it as a template argument. The 15 and the 0x34 are the bounds given above for negative
// and non-negative selectors, so a row for a selector beyond them needs the bounds changed too.
constexpr SelectorTable kDVCCompressorTable{kDVCCompressorSelectors, 15, kDVCCompressorRanges};

// Builds one codec information record; the five differ in name alone. Version 3 and revision 0x3F
// are the two halves of kDVCCompressorVersion (0x0003003F), so a version change has to be made in
// both places. The decompress flags stay 0 because the component only compresses, from 16 and 32
// bit sources.
constexpr StillCodecInfoSpec Info(std::string_view name) {
    return {.name = name,
            .version = 3,
            .revision = 0x3F,
            .decompressFlags = 0,
            .compressFlags = kStillCodecDoes16 | kStillCodecDoes32,
            .formatFlags = kStillCodecDoes16 | kStillCodecDoes32};
}
// Each name here is repeated in the matching entry of kDVCCompressorRegistrations, and nothing
// ties the two together: a renamed format has to be edited in both.
constexpr auto kInfoDVC = StillCodecInfoRecord(Info("DV 525/60"));
constexpr auto kInfoDVCP = StillCodecInfoRecord(Info("DV 625/50"));
constexpr auto kInfoDVPP = StillCodecInfoRecord(Info("DV 625/50 4:1:1"));
constexpr auto kInfoDV5N = StillCodecInfoRecord(Info("DV 50 Mb/s 525/60"));
constexpr auto kInfoDV5P = StillCodecInfoRecord(Info("DV 50 Mb/s 625/50"));

// The panel's items 1 and 2: the scan pop-up (menu -19121) and the picture pop-up (menu -19122).
template <size_t N>
constexpr void PanelItems(DialogResourceBytes<N>& b, int16_t top) {
    // Coordinates run top, left, bottom, right. With top = 10 the first pop-up covers 10 to 30 and
    // the second 38 to 58, which leaves a gap of 8 between them.
    b.Item(kDialogItemPopUp, top, 10, top + 20, 260, 1, 1, 2, kDVCScanMenuID, "Scan:");
    b.Item(kDialogItemPopUp, top + 28, 10, top + 48, 260, 1, 1, 2, kDVCAspectMenuID, "Picture:");
}
// The leading word is written by hand, 2 ahead of two items here and 4 ahead of four in
// kDialogItems, so adding an item to PanelItems means changing both words.
constexpr auto kPanelItems = [] {
    DialogResourceBytes<64> b;
    b.I16(2);
    PanelItems(b, 10);
    return b;
}();
// The dialog of RequestSettings: OK 1, Cancel 2, then the panel's items as 3 and 4.
constexpr auto kDialogItems = [] {
    DialogResourceBytes<128> b;
    b.I16(4);
    b.Item(kDialogItemButton, 70, 200, 90, 260, 0, 0, 1, 0, "OK");
    b.Item(kDialogItemButton, 70, 120, 90, 180, 0, 0, 1, 0, "Cancel");
    // Appended after the buttons because an item's number is its place in the list: the panel's
    // items 1 and 2 are shifted by 2 here. They end at 58, clear of the buttons that start at 70.
    PanelItems(b, 10);
    return b;
}();
// The bounds give a window 100 high and 280 wide (140 - 40 and 320 - 40). The item rectangles are
// relative to its corner, so the lowest button edge, 90, and the rightmost, 260, still fit.
constexpr auto kDialog = DialogTemplateBytes(40, 40, 140, 320, kDVCSettingsDialogID, "DV Options");
// Items stand in the order of the setting's values. Menu items count from 1, so item 2,
// Progressive, goes with progressive = 1; the picture menu pairs with widescreen the same way.
constexpr auto kScanMenu = MenuBytes(kDVCScanMenuID, {"Interlaced", "Progressive"});
constexpr auto kAspectMenu = MenuBytes(kDVCAspectMenuID, {"4:3", "16:9"});

// One pair per setting, each in value order: progressive = 1 with widescreen = 0 corresponds to
// the second and third strings.
constexpr const char* kSettingsStrings[] = {"Scan: interlaced", "Scan: progressive", "Picture: 4:3",
                                            "Picture: 16:9"};
constexpr ComponentStringListSpec kStringLists[] = {{kDVCSettingsStringsID, kSettingsStrings}};

// The information record goes in twice, under the public ID and under the subtype's own; the
// dialog, item lists and menus are the same bytes for all five subtypes. The entries hold
// pointers, which are constant expressions only because the arrays have static storage.
#define DV_COMPRESSOR_RESOURCES(id, info)                                                      \
    {                                                                                          \
        {kCodecInfoResourceType, kCodecInfoPublicResourceID, info.data(), info.size(), true},  \
            {kCodecInfoResourceType, id, info.data(), info.size(), false},                     \
            {FourCC("DLOG"), kDVCSettingsDialogID, kDialog.bytes.data(), kDialog.size},        \
            {FourCC("DITL"), kDVCSettingsDialogID, kDialogItems.bytes.data(), kDialogItems.size}, \
            {FourCC("dito"), kDVCSettingsDialogID, kPanelItems.bytes.data(), kPanelItems.size}, \
            {FourCC("MENU"), kDVCScanMenuID, kScanMenu.bytes.data(), kScanMenu.size},          \
            {FourCC("MENU"), kDVCAspectMenuID, kAspectMenu.bytes.data(), kAspectMenu.size},    \
    }
constexpr ComponentResourceSpec kResourcesDVC[] = DV_COMPRESSOR_RESOURCES(-19107, kInfoDVC);
constexpr ComponentResourceSpec kResourcesDVCP[] = DV_COMPRESSOR_RESOURCES(-19091, kInfoDVCP);
constexpr ComponentResourceSpec kResourcesDVPP[] = DV_COMPRESSOR_RESOURCES(-18068, kInfoDVPP);
constexpr ComponentResourceSpec kResourcesDV5N[] = DV_COMPRESSOR_RESOURCES(-18065, kInfoDV5N);
constexpr ComponentResourceSpec kResourcesDV5P[] = DV_COMPRESSOR_RESOURCES(-18064, kInfoDV5P);
#undef DV_COMPRESSOR_RESOURCES

// The registration keeps a span, not a copy, so the resource list passed in must outlive it. All
// five subtypes share one entry point and one set of strings.
constexpr ComponentRegistration Registration(OSType subtype, const char* name,
                                             std::span<const ComponentResourceSpec> resources) {
    return {.description = {kImageCompressorComponentType, subtype, kVistrelManufacturer, 0, 0},
            .entry = DVC_CComponentDispatch,
            .name = name,
            .info = "Writes DV frames of the 525/60 and 625/50 systems at 25 and 50 Mb/s",
            .version = kDVCCompressorVersion,
            .resources = resources,
            .stringLists = kStringLists,
            .sourceFolder = "codecs/image/dv"};
}

}  // namespace

// constinit guarantees the array is filled in before any dynamic initialisation runs, so start-up
// code elsewhere can read it. External linkage comes from the extern declaration in
// dv_compressor.h, since a const array at namespace scope would otherwise be local to this source.
constinit const ComponentRegistration kDVCCompressorRegistrations[5] = {
    Registration(FourCC("dvc "), "DV 525/60", kResourcesDVC),
    Registration(FourCC("dvcp"), "DV 625/50", kResourcesDVCP),
    Registration(FourCC("dvpp"), "DV 625/50 4:1:1", kResourcesDVPP),
    Registration(FourCC("dv5n"), "DV 50 Mb/s 525/60", kResourcesDV5N),
    Registration(FourCC("dv5p"), "DV 50 Mb/s 625/50", kResourcesDV5P),
};

VYStatus DVC_CComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kDVCCompressorTable>(params, storage);
}
