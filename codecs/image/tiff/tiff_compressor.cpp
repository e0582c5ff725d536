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
constexpr SelectorTable kTIFFCompressorTable{kTIFFCompressorRows.Rows(), kTIFFCompressorNegativeCount,
                                             kTIFFCompressorRanges};

constexpr uint32_t kTIFFCompressDepths =
    kStillCodecDoes1 | kStillCodecDoes2 | kStillCodecDoes4 | kStillCodecDoes8 | kStillCodecDoes32;
constexpr auto kTIFFCompressorInfo = StillCodecInfoRecord({
    .name = "TIFF",
    .version = 2,
    .revision = 0x1F,
    .decompressFlags = 0,
    .compressFlags = kTIFFCompressDepths,
    .formatFlags = kTIFFCompressDepths,
});

// The settings dialog's resources in their stored forms (host/dialogs/dialogs.h).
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

// OK 1, Cancel 2, the byte-order check box 3, a label 4, the compression pop-up 5.
constexpr auto kDialogItems = [] {
    Blob<160> b;
    b.I16(5);
    b.Item(kDialogItemButton, 80, 190, 100, 250, 0, 0, 1, 0, "OK");
    b.Item(kDialogItemButton, 80, 110, 100, 170, 0, 0, 1, 0, "Cancel");
    b.Item(kDialogItemCheckBox, 10, 10, 28, 250, 0, 0, 1, 0, "Little-endian byte order");
    b.Item(kDialogItemStaticText, 40, 10, 58, 100, 0, 0, 0, 0, "Compression:");
    b.Item(kDialogItemPopUp, 40, 100, 60, 250, 2, 1, 2, kTIFFCompressionMenuID, "");
    return b;
}();
constexpr auto kDialog = [] {
    Blob<32> b;
    b.I16(40);
    b.I16(40);
    b.I16(150);
    b.I16(300);
    b.I16(kTIFFSettingsID);
    b.Text("TIFF Options");
    return b;
}();
constexpr auto kCompressionMenu = [] {
    Blob<32> b;
    b.I16(kTIFFCompressionMenuID);
    b.U8(2);
    b.Text("None");
    b.Text("PackBits");
    return b;
}();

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
constexpr ComponentStringListSpec kTIFFCompressorStringLists[] = {{kTIFFSettingsID, kTIFFSettingsStrings}};

}  // namespace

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

ComponentResult TIFF_CComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kTIFFCompressorTable>(params, storage);
}
