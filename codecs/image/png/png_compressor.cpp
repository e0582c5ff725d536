// The PNG compressor ('imco'/'png '): its selector table, codec information, strings, registration and
// dispatch entry. The routines are in png_compress_routines.cpp, png_compress_rows.cpp, png_write.cpp and
// png_settings.cpp.
#include "codecs/image/png/png_compressor.h"

#include <array>
#include <string_view>

#include "codecs/image/common/still_frame.h"
#include "codecs/image/common/still_tables.h"
#include "codecs/image/png/png_compress_routines.h"
#include "codecs/image/png/png_decompressor.h"
#include "host/components/dispatch.h"
#include "host/core/fourcc.h"
#include "host/dialogs/dialog_resources.h"
#include "host/dialogs/dialogs.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"

namespace {

// clang-format off
constexpr SelectorEntry kPNGCompressorSelectors[] = {
    ROW(ComponentVersion, PNG_CVersion),
    CANDO,
    ROW(ComponentClose, PNG_CClose),
    ROW(ComponentOpen, PNG_COpen),
    ROW(ImageCodecGetCodecInfo, PNG_CGetCodecInfo),
    ROW(ImageCodecGetCompressionTime, PNG_CGetCompressionTime),
    ROW(ImageCodecGetMaxCompressionSize, PNG_CGetMaxCompressionSize),
    ROW(ImageCodecPreCompress, PNG_CPreCompress),
    ROW(ImageCodecBandCompress, PNG_CBandCompress),
    ROW(ImageCodecBusy, PNG_CBusy),
    ROW(ImageCodecRequestSettings, PNG_CRequestSettings),
    ROW(ImageCodecGetSettings, PNG_CGetSettings),
    ROW(ImageCodecSetSettings, PNG_CSetSettings),
    ROW(ImageCodecGetSettingsAsText, PNG_CGetSettingsAsText),
    ROW(ImageCodecGetDITLForSize, PNG_CGetDITLForSize),
    ROW(ImageCodecDITLInstall, PNG_CDITLInstall),
    ROW(ImageCodecDITLEvent, PNG_CDITLEvent),
    ROW(ImageCodecDITLItem, PNG_CDITLItem),
    ROW(ImageCodecDITLRemove, PNG_CDITLRemove),
    ROW(ImageCodecDITLValidateInput, PNG_CDITLValidateInput),
};
// clang-format on

constexpr auto kPNGCompressorRows = StillCodecRows(kPNGCompressorSelectors, StillPattern::kSelfContained);
// PNG_CComponentDispatch passes this table as a template argument, so it has to stay a
// compile-time constant declared outside any function.
constexpr SelectorTable kPNGCompressorTable{kPNGCompressorRows.Rows(), kStillImageCodecNegativeCount,
                                            kStillImageCodecRanges};

// One set serves as both compressFlags and formatFlags below, so a depth added here is announced
// in both. It has no bit for 16, which the decompressor's set does have.
constexpr uint32_t kPNGCompressDepths =
    kStillCodecDoes1 | kStillCodecDoes2 | kStillCodecDoes4 | kStillCodecDoes8 | kStillCodecDoes32;
// Only the compress side is filled; the decompressor's record is the mirror image. Version 2 and
// revision 0x19 are the two halves of kPNGCodecVersion, 0x00020019, and have to change together
// with it.
constexpr auto kPNGCompressorInfo = StillCodecInfoRecord({
    .name = "PNG",
    .version = 2,
    .revision = 0x19,
    .decompressFlags = 0,
    .compressFlags = kPNGCompressDepths,
    .formatFlags = kPNGCompressDepths,
});
// The settings dialog's and panel's resources in their stored forms.
// Items 1 and 2 of the panel: the interlace check box and the filter pop-up (menu -19127).
template <size_t N>
constexpr void PanelItems(DialogResourceBytes<N>& b, int16_t top) {
    // Positions run top, left, bottom, right and are all taken from `top`. With top = 10 the check
    // box covers rows 10 to 28 and the pop-up 36 to 56, which leaves a gap of 8.
    b.Item(kDialogItemCheckBox, top, 10, top + 18, 200, 0, 0, 1, 0, "Interlaced");
    b.Item(kDialogItemPopUp, top + 26, 10, top + 46, 250, 1, 1, 8, kPNGFilterMenuID, "Filter:");
}

// Built from the same PanelItems call as the dialog, with the same top, so the panel and the
// dialog cannot drift apart in layout.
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
    // OK comes first to be item 1, although it stands to the right of Cancel. Both buttons start
    // at row 70, clear of the pop-up that ends at 56.
    b.Item(kDialogItemButton, 70, 190, 90, 250, 0, 0, 1, 0, "OK");
    b.Item(kDialogItemButton, 70, 110, 90, 170, 0, 0, 1, 0, "Cancel");
    // Has to follow both buttons: item numbers come from the order of the calls, and a button
    // added after this line would leave 3 and 4 to the panel's items.
    PanelItems(b, 10);
    return b;
}();
// 100 rows by 260 columns, enough for the buttons' lower edge at 90 and the right edges at 250.
constexpr auto kDialog = DialogTemplateBytes(40, 40, 140, 300, kPNGSettingsPanelID, "PNG Options");
// Item 2 stands for no setting.
constexpr auto kFilterMenu =
    MenuBytes(kPNGFilterMenuID, {"Best", "-", "None", "Sub", "Up", "Average", "Paeth", "Adaptive"});

// The dialog, its items and the panel's items share one ID and are told apart by type. The entries
// point into the constants above, which last as long as the program.
constexpr ComponentResourceSpec kPNGCompressorResources[] = {
    {kCodecInfoResourceType, kPNGCodecInfoID, kPNGCompressorInfo.data(), kPNGCompressorInfo.size(), true},
    {FourCC("DLOG"), kPNGSettingsPanelID, kDialog.bytes.data(), kDialog.size},
    {FourCC("DITL"), kPNGSettingsPanelID, kDialogItems.bytes.data(), kDialogItems.size},
    {FourCC("dito"), kPNGSettingsPanelID, kPanelItems.bytes.data(), kPanelItems.size},
    {FourCC("MENU"), kPNGFilterMenuID, kFilterMenu.bytes.data(), kFilterMenu.size},
};

// The settings as text: the interlace lines, the filter line and the filter names.
constexpr const char* kPNGSettingsStrings[] = {
    "Interlace: none", "Interlace: Adam7", "Filter: ^0", "best", "adaptive", "none", "sub", "up", "average",
    "Paeth",
};
// Strings in such a list are found by position, so inserting one shifts those after it. The filter
// names are not in menu order: "adaptive" follows "best" here but is the last item, 8, of the
// menu, so a menu item number cannot serve as an index.
constexpr ComponentStringListSpec kPNGCompressorStringLists[] = {
    {kPNGSettingsStringsID, kPNGSettingsStrings}};

}  // namespace

// constinit makes the compiler refuse any initialiser that would need code at start-up, so the
// record is complete before other files' static objects are constructed.
constinit const ComponentRegistration kPNGCompressorRegistration{
    .description = {kImageCompressorComponentType, kPNGCodecSubType, kVistrelManufacturer, 0, 0},
    .entry = PNG_CComponentDispatch,
    .name = "PNG",
    .info = "Writes PNG images",
    .version = kPNGCodecVersion,
    .resources = kPNGCompressorResources,
    .stringLists = kPNGCompressorStringLists,
    .sourceFolder = "codecs/image/png",
};

VYStatus PNG_CComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kPNGCompressorTable>(params, storage);
}
