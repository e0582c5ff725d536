// The RPZA decompressor's selector table, codec information, registration and dispatch entry.
#include "codecs/image/rpza/rpza_decompressor.h"

#include "codecs/image/common/still_tables.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"

namespace {

// clang-format off
constexpr SelectorEntry kRPZADecompressorSelectors[] = {
    ROW(ComponentVersion, RPZA_DVersion),
    CANDO,
    ROW(ComponentClose, RPZA_DClose),
    ROW(ComponentOpen, RPZA_DOpen),
    ROW(ImageCodecGetCodecInfo, RPZA_DGetCodecInfo),
    ROW(ImageCodecBusy, RPZA_DBusy),
    ROW(ImageCodecGetCompressedImageSize, RPZA_DGetCompressedImageSize),
    ROW(ImageCodecGetSimilarity, RPZA_DGetSimilarity),
    ROW(ImageCodecTrimImage, RPZA_DTrimImage),
    ROW(ImageCodecIsImageDescriptionEquivalent, RPZA_DIsImageDescriptionEquivalent),
    ROW(ImageCodecPreflight, RPZA_DPreflight),
    ROW(ImageCodecInitialize, RPZA_DInitialize),
    ROW(ImageCodecBeginBand, RPZA_DBeginBand),
    ROW(ImageCodecDrawBand, RPZA_DDrawBand),
    ROW(ImageCodecEndBand, RPZA_DEndBand),
    ROW(ImageCodecQueueStarting, RPZA_DQueueStarting),
    ROW(ImageCodecQueueStopping, RPZA_DQueueStopping),
};
// clang-format on

constexpr auto kRPZADecompressorRows =
    StillCodecRows(kRPZADecompressorSelectors, StillPattern::kBaseDelegating);
// The table has to be a compile-time constant with a fixed identity, because
// RPZA_DComponentDispatch passes it as a template argument.
constexpr SelectorTable kRPZADecompressorTable{kRPZADecompressorRows.Rows(), kStillImageCodecNegativeCount,
                                               kStillImageCodecRanges};

}  // namespace

// The version is stated twice and the two must agree: version 3 and revision 0x1F here are the
// upper and lower halves of kRPZACodecVersion, 0x0003001F. The decompress flags name the three
// destination depths for which rpza_format.h declares decoders.
constexpr auto kRPZACodecInfo = StillCodecInfoRecord({
    .name = "Video",
    .version = 3,
    .revision = 0x1F,
    .decompressFlags = kStillCodecDoes8 | kStillCodecDoes16 | kStillCodecDoes32,
    .compressFlags = kStillCodecDoes16 | kStillCodecDoes32,
    .formatFlags = kStillCodecDoes16,
});
// The entry stores a pointer to the record's bytes and their size, so the record must stay a
// namespace-scope object that lives as long as the registration.
constexpr ComponentResourceSpec kRPZAResources[] = {
    {kCodecInfoResourceType, kRPZACodecInfoID, kRPZACodecInfo.data(), kRPZACodecInfo.size(), true},
};

// constinit makes the compiler reject any initializer that would have to run at start-up, so the
// registration is complete before dynamic initialization in any source file begins.
constinit const ComponentRegistration kRPZADecompressorRegistration{
    .description = {kImageDecompressorComponentType, kRPZACodecSubType, kVistrelManufacturer, 0, 0},
    .entry = RPZA_DComponentDispatch,
    .name = "Video",
    .info = "Decompresses RPZA video frames",
    .version = kRPZACodecVersion,
    .resources = kRPZAResources,
    .sourceFolder = "codecs/image/rpza",
};

// The member pointer tells the generic dispatcher which field of the globals holds the base
// instance, so it needs no knowledge of the rest of the structure.
VYStatus RPZA_DComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kRPZADecompressorTable, &RPZADecompressorGlobals::base>(params, storage);
}
