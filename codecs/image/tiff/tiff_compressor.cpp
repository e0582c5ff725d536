// The TIFF compressor ('imco'/'tiff'): its selector table, codec information, dialog and strings,
// registration and dispatch entry. The routines are in tiff_compress_band.cpp, tiff_compress_directory.cpp,
// tiff_compress_strips.cpp and tiff_compress_settings.cpp.
#include "codecs/image/tiff/tiff_compressor.h"

#include <array>
#include <string_view>

#include "codecs/image/common/still_frame.h"
#include "codecs/image/common/still_tables.h"
#include "codecs/image/tiff/tiff_compress_routines.h"
#include "codecs/image/tiff/tiff_decompressor.h"
#include "host/components/dispatch.h"
#include "host/core/fourcc.h"
#include "host/dialogs/dialog_resources.h"
#include "host/dialogs/dialogs.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"

namespace {

// clang-format off
constexpr SelectorEntry kTIFFCompressorSelectors[] = {
    ROW(ComponentVersion, TIFF_CVersion),
    CANDO,
    ROW(ComponentClose, TIFF_CClose),
    ROW(ComponentOpen, TIFF_COpen),
    ROW(ImageCodecGetCodecInfo, TIFF_CGetCodecInfo),
    ROW(ImageCodecGetCompressionTime, TIFF_CGetCompressionTime),
    ROW(ImageCodecGetMaxCompressionSize, TIFF_CGetMaxCompressionSize),
    ROW(ImageCodecPreCompress, TIFF_CPreCompress),
    ROW(ImageCodecBandCompress, TIFF_CBandCompress),
    ROW(ImageCodecBusy, TIFF_CBusy),
    ROW(ImageCodecRequestSettings, TIFF_CRequestSettings),
    ROW(ImageCodecGetSettings, TIFF_CGetSettings),
    ROW(ImageCodecSetSettings, TIFF_CSetSettings),
    ROW(ImageCodecGetSettingsAsText, TIFF_CGetSettingsAsText),
    ROW(VYTIFFBuildExifDirectory, TIFF_CBuildExifDirectory),
};
// clang-format on

constexpr auto kTIFFCompressorRows = StillCodecRows(kTIFFCompressorSelectors, StillPattern::kRefuseRest);
// The table is constexpr because TIFF_CComponentDispatch passes it as a template argument; a new
// routine is added as a selector row above, not at run time.
constexpr SelectorTable kTIFFCompressorTable{kTIFFCompressorRows.Rows(), kTIFFCompressorNegativeCount,
                                             kTIFFCompressorRanges};

// The 16-bit flag that the decompressor sets is absent here, and ConvertRow has no case for depth
// 16 either.
constexpr uint32_t kTIFFCompressDepths =
    kStillCodecDoes1 | kStillCodecDoes2 | kStillCodecDoes4 | kStillCodecDoes8 | kStillCodecDoes32;
// Both flag fields take the same mask, so they cannot drift apart; decompressFlags is 0 because
// reading belongs to the separate decompressor component.
constexpr auto kTIFFCompressorInfo = StillCodecInfoRecord({
    .name = "TIFF",
    .version = 2,
    .revision = 0x1F,
    .decompressFlags = 0,
    .compressFlags = kTIFFCompressDepths,
    .formatFlags = kTIFFCompressDepths,
});

// The settings dialog's resources in their stored forms.

// OK 1, Cancel 2, the byte-order check box 3, a label 4, the compression pop-up 5.
constexpr auto kDialogItems = [] {
    DialogResourceBytes<160> b;
    b.I16(5);
    // Item numbers follow the order of these calls, so an item inserted between them renumbers
    // those after it. Rectangles are top, left, bottom, right: OK runs from 80 to 100 down and 190
    // to 250 across, 20 high and 60 wide.
    b.Item(kDialogItemButton, 80, 190, 100, 250, 0, 0, 1, 0, "OK");
    b.Item(kDialogItemButton, 80, 110, 100, 170, 0, 0, 1, 0, "Cancel");
    b.Item(kDialogItemCheckBox, 10, 10, 28, 250, 0, 0, 1, 0, "Little-endian byte order");
    b.Item(kDialogItemStaticText, 40, 10, 58, 100, 0, 0, 0, 0, "Compression:");
    // The pop-up names its menu by ID, so this constant must match the MENU resource below. Its
    // title is empty because item 4 is the label.
    b.Item(kDialogItemPopUp, 40, 100, 60, 250, 2, 1, 2, kTIFFCompressionMenuID, "");
    return b;
}();
// Bounds of 40, 40, 150, 300 give a window 110 high and 260 wide, which leaves 10 beyond the
// items' lowest edge at 100 and rightmost edge at 250.
constexpr auto kDialog = DialogTemplateBytes(40, 40, 150, 300, kTIFFSettingsID, "TIFF Options");
constexpr auto kCompressionMenu = MenuBytes(kTIFFCompressionMenuID, {"None", "PackBits"});

// The dialog and its item list share one ID and are told apart by resource type. The entries point
// at namespace-scope constants, which live as long as the program.
constexpr ComponentResourceSpec kTIFFCompressorResources[] = {
    {kCodecInfoResourceType, kTIFFCompressorInfoID, kTIFFCompressorInfo.data(), kTIFFCompressorInfo.size(),
     true},
    {FourCC("DLOG"), kTIFFSettingsID, kDialog.bytes.data(), kDialog.size},
    {FourCC("DITL"), kTIFFSettingsID, kDialogItems.bytes.data(), kDialogItems.size},
    {FourCC("MENU"), kTIFFCompressionMenuID, kCompressionMenu.bytes.data(), kCompressionMenu.size},
};

// The settings as text: the byte-order lines, the compression line and the compressions' names.
constexpr const char* kTIFFSettingsStrings[] = {
    "Byte order: big-endian (\"MM\")",
    "Byte order: little-endian (\"II\")",
    "Compression: ^0",
    "none",
    "PackBits",
};
// The strings carry no keys, only positions, so inserting one shifts those after it.
constexpr ComponentStringListSpec kTIFFCompressorStringLists[] = {{kTIFFSettingsID, kTIFFSettingsStrings}};

}  // namespace

// constinit demands compile-time initialisation, so the record is ready before any dynamic
// initialiser runs. The decompressor registers the same subtype and manufacturer; the component
// type tells the two apart.
constinit const ComponentRegistration kTIFFCompressorRegistration{
    .description = {kImageCompressorComponentType, kTIFFCodecSubType, kVistrelManufacturer, 0, 0},
    .entry = TIFF_CComponentDispatch,
    .name = "TIFF",
    .info = "Writes TIFF images",
    .version = kTIFFCodecVersion,
    .resources = kTIFFCompressorResources,
    .stringLists = kTIFFCompressorStringLists,
    .sourceFolder = "codecs/image/tiff",
};

VYStatus TIFF_CComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kTIFFCompressorTable>(params, storage);
}
