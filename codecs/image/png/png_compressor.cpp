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
constexpr SelectorTable kPNGCompressorTable{kPNGCompressorRows.Rows(), kStillImageCodecNegativeCount,
                                            kStillImageCodecRanges};

constexpr uint32_t kPNGCompressDepths =
    kStillCodecDoes1 | kStillCodecDoes2 | kStillCodecDoes4 | kStillCodecDoes8 | kStillCodecDoes32;
constexpr auto kPNGCompressorInfo = StillCodecInfoRecord({
    .name = "PNG",
    .version = 2,
    .revision = 0x19,
    .decompressFlags = 0,
    .compressFlags = kPNGCompressDepths,
    .formatFlags = kPNGCompressDepths,
});
// The settings dialog's and panel's resources in their stored forms (host/dialogs/dialogs.h).
template <size_t N>
struct Blob {
    std::array<uint8_t, N> bytes{};
    size_t size = 0;
    constexpr void U8(uint32_t v) { bytes[size++] = static_cast<uint8_t>(v); }
    constexpr void I16(int32_t v) {
        U8(static_cast<uint32_t>(v) >> 8 & 0xFF);
        U8(static_cast<uint32_t>(v) & 0xFF);
    }
    constexpr void Text(std::string_view s) {
        U8(static_cast<uint32_t>(s.size()));
        for (char c : s)
            U8(static_cast<uint8_t>(c));
    }
    constexpr void Item(uint8_t kind, int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t value,
                        int16_t minimum, int16_t maximum, int16_t menuID, std::string_view text) {
        U8(kind);
        I16(top);
        I16(left);
        I16(bottom);
        I16(right);
        I16(value);
        I16(minimum);
        I16(maximum);
        I16(menuID);
        Text(text);
    }
};

// Items 1 and 2 of the panel: the interlace check box and the filter pop-up (menu -19127).
template <size_t N>
constexpr void PanelItems(Blob<N>& b, int16_t top) {
    b.Item(kDialogItemCheckBox, top, 10, top + 18, 200, 0, 0, 1, 0, "Interlaced");
    b.Item(kDialogItemPopUp, top + 26, 10, top + 46, 250, 1, 1, 8, kPNGFilterMenuID, "Filter:");
}

constexpr auto kPanelItems = [] {
    Blob<64> b;
    b.I16(2);
    PanelItems(b, 10);
    return b;
}();
// The dialog of RequestSettings: OK 1, Cancel 2, then the panel's items as 3 and 4.
constexpr auto kDialogItems = [] {
    Blob<128> b;
    b.I16(4);
    b.Item(kDialogItemButton, 70, 190, 90, 250, 0, 0, 1, 0, "OK");
    b.Item(kDialogItemButton, 70, 110, 90, 170, 0, 0, 1, 0, "Cancel");
    PanelItems(b, 10);
    return b;
}();
constexpr auto kDialog = [] {
    Blob<32> b;
    b.I16(40);
    b.I16(40);
    b.I16(140);
    b.I16(300);
    b.I16(kPNGSettingsPanelID);
    b.Text("PNG Options");
    return b;
}();
// Item 2 stands for no setting.
constexpr auto kFilterMenu = [] {
    Blob<64> b;
    b.I16(kPNGFilterMenuID);
    b.U8(8);
    for (std::string_view s : {"Best", "-", "None", "Sub", "Up", "Average", "Paeth", "Adaptive"})
        b.Text(s);
    return b;
}();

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
constexpr ComponentStringListSpec kPNGCompressorStringLists[] = {
    {kPNGSettingsStringsID, kPNGSettingsStrings}};

}  // namespace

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

ComponentResult PNG_CComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kPNGCompressorTable>(params, storage);
}
