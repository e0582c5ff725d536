// The PNG compressor ('imco'/'png '): its selector table, codec information, strings, registration and
// dispatch entry. The routines are in png_compress_routines.cpp, png_compress_rows.cpp, png_write.cpp and
// png_settings.cpp.
#include "codecs/still/png/png_compressor.h"

#include "codecs/still/common/still_frame.h"
#include "codecs/still/common/still_tables.h"
#include "codecs/still/png/png_compress_routines.h"
#include "codecs/still/png/png_decompressor.h"
#include "host/components/dispatch.h"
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
    ROW(ImageCodecGetSettings, PNG_CGetSettings),
    ROW(ImageCodecSetSettings, PNG_CSetSettings),
    ROW(ImageCodecGetSettingsAsText, PNG_CGetSettingsAsText),
};
// clang-format on

constexpr auto kPNGCompressorRows = StillCodecRows(kPNGCompressorSelectors, StillPattern::kSelfContained);
// Built at compile time from the selector rows above, because the dispatch entry takes the table
// as a template argument. A new routine needs its row in kPNGCompressorSelectors to be reachable
// through this table.
constexpr SelectorTable kPNGCompressorTable{kPNGCompressorRows.Rows(), kStillImageCodecNegativeCount,
                                            kStillImageCodecRanges};

// One mask serves as both the compress flags and the format flags below, so a change of depth
// shows in both.
constexpr uint32_t kPNGCompressDepths =
    kStillCodecDoes1 | kStillCodecDoes2 | kStillCodecDoes4 | kStillCodecDoes8 | kStillCodecDoes32;
// The decompress flags are 0 because this component just compresses.
constexpr auto kPNGCompressorInfo = StillCodecInfoRecord({
    .name = "PNG",
    .version = 2,
    .revision = 0x19,
    .decompressFlags = 0,
    .compressFlags = kPNGCompressDepths,
    .formatFlags = kPNGCompressDepths,
});
// The entry points at the bytes of the constexpr record and does not copy them here; the record's
// static storage keeps that pointer valid.
constexpr ComponentResourceSpec kPNGCompressorResources[] = {
    {kCodecInfoResourceType, kPNGCodecInfoID, kPNGCompressorInfo.data(), kPNGCompressorInfo.size(), true},
};

// The settings as text: the interlace lines, the filter line and the filter names.
constexpr const char* kPNGSettingsStrings[] = {
    "Interlace: none", "Interlace: Adam7", "Filter: ^0", "best", "adaptive", "none", "sub", "up", "average",
    "Paeth",
};
// The strings are told apart by position alone: two interlace lines, the filter line, then seven
// filter names. Inserting one in the middle shifts those after it.
constexpr ComponentStringListSpec kPNGCompressorStringLists[] = {
    {kPNGSettingsStringsID, kPNGSettingsStrings}};

}  // namespace

// constinit makes the compiler reject an initializer that would need code at start-up, so the
// registration is complete before dynamic initialization runs. Everything it refers to here has
// static storage.
constinit const ComponentRegistration kPNGCompressorRegistration{
    .description = {kImageCompressorComponentType, kPNGCodecSubType, kVistrelManufacturer, 0, 0},
    .entry = PNG_CComponentDispatch,
    .name = "PNG",
    .info = "Writes PNG images",
    .version = kPNGCodecVersion,
    .resources = kPNGCompressorResources,
    .stringLists = kPNGCompressorStringLists,
    .sourceFolder = "codecs/still/png",
};

// The host reaches the PNG_C routines through this one entry, which passes the parameters and the
// instance storage on unchanged; the table decides which routine gets the call.
ComponentResult PNG_CComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kPNGCompressorTable>(params, storage);
}
