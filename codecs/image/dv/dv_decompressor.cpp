// The DV decompressor's selector table, codec information, registrations and dispatch entry.
#include "codecs/image/dv/dv_decompressor.h"

#include "codecs/image/dv/dv_decompressor_routines.h"

#include "codecs/image/common/still_frame.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"

namespace {

// clang-format off
constexpr SelectorEntry kDVCSelectors[] = {
    ROW(ComponentTarget, DVC_DTarget),
    ROW(ComponentVersion, DVC_DVersion),
    CANDO,
    ROW(ComponentClose, DVC_DClose),
    ROW(ComponentOpen, DVC_DOpen),
    ROW(ImageCodecGetCodecInfo, DVC_DGetCodecInfo),
    ROW(ImageCodecBusy, DVC_DBusy),
    ROW(ImageCodecGetCompressedImageSize, DVC_DGetCompressedImageSize),
    ROW(ImageCodecIsImageDescriptionEquivalent, DVC_DIsImageDescriptionEquivalent),
    ROW(ImageCodecRequestGammaLevel, DVC_DRequestGammaLevel),
    ROW(ImageCodecGetSourceDataGammaLevel, DVC_DGetSourceDataGammaLevel),
    ROW(ImageCodecGetPreferredChunkSizeAndAlignment, DVC_DGetPreferredChunkSizeAndAlignment),
    ROW(ImageCodecPreflight, DVC_DPreflight),
    ROW(ImageCodecInitialize, DVC_DInitialize),
    ROW(ImageCodecBeginBand, DVC_DBeginBand),
    ROW(ImageCodecDrawBand, DVC_DDrawBand),
    ROW(ImageCodecEndBand, DVC_DEndBand),
    ROW(ImageCodecQueueStarting, DVC_DQueueStarting),
    ROW(ImageCodecQueueStopping, DVC_DQueueStopping),
};
// clang-format on
// -6..-1; 0x00-0x36 and 0x200-0x206: the base's unless listed.
constexpr SelectorRange kDVCRanges[] = {{0x37}, {0}, {0x07}};
// The first and last range entries are counts: 0x37 covers selectors 0x00 to 0x36, and 0x07 covers
// 0x200 to 0x206. The table is a template argument of DispatchFromTable below, so it has to be a
// compile-time constant.
constexpr SelectorTable kDVCTable{kDVCSelectors, 6, kDVCRanges};

// Builds the description that the five systems share, with only the name differing. Version 3 and
// revision 0x3F are the two halves of kDVCDecompressorVersion, 0x0003003F, so a version change has
// to be made in both places.
constexpr StillCodecInfoSpec Info(std::string_view name) {
    return {.name = name,
            .version = 3,
            .revision = 0x3F,
            .decompressFlags = kStillCodecDoes16 | kStillCodecDoes32,
            .compressFlags = 0,
            .formatFlags = kStillCodecDoes16};
}
// The records stay at namespace scope because the resource entries below take their data pointers,
// which must remain valid and be constant expressions.
constexpr auto kInfoDVC = StillCodecInfoRecord(Info("DV 525/60"));
constexpr auto kInfoDVCP = StillCodecInfoRecord(Info("DV 625/50"));
constexpr auto kInfoDVPP = StillCodecInfoRecord(Info("DV 625/50 4:1:1"));
constexpr auto kInfoDV5N = StillCodecInfoRecord(Info("DV 50 Mb/s 525/60"));
constexpr auto kInfoDV5P = StillCodecInfoRecord(Info("DV 50 Mb/s 625/50"));

// Each system's information under its own ID (what GetCodecInfo reads) and as the public resource the
// image compression manager reads without opening the component.
#define DV_INFO_RESOURCES(id, info)                                                   \
    {                                                                                 \
        {kCodecInfoResourceType, kCodecInfoPublicResourceID, info.data(), info.size(), true}, \
            {kCodecInfoResourceType, id, info.data(), info.size(), false}             \
    }
// Expands to two entries over the same bytes: one under kCodecInfoPublicResourceID, the other
// under -19107. The public ID is common to all five arrays, so the private one is what tells the
// systems apart.
constexpr ComponentResourceSpec kResourcesDVC[] = DV_INFO_RESOURCES(-19107, kInfoDVC);
constexpr ComponentResourceSpec kResourcesDVCP[] = DV_INFO_RESOURCES(-19091, kInfoDVCP);
constexpr ComponentResourceSpec kResourcesDVPP[] = DV_INFO_RESOURCES(-18068, kInfoDVPP);
constexpr ComponentResourceSpec kResourcesDV5N[] = DV_INFO_RESOURCES(-18065, kInfoDV5N);
constexpr ComponentResourceSpec kResourcesDV5P[] = DV_INFO_RESOURCES(-18064, kInfoDV5P);
#undef DV_INFO_RESOURCES

// Fills in what the five components have in common, including the single entry point; the subtype,
// name and resources are the parts that vary. The span is a view of an array above and does not
// own it.
constexpr ComponentRegistration Registration(OSType subtype, const char* name,
                                             std::span<const ComponentResourceSpec> resources) {
    return {.description = {kImageDecompressorComponentType, subtype, kVistrelManufacturer, 0, 0},
            .entry = DVC_DComponentDispatch,
            .name = name,
            .info = "Decompresses DV frames of the 525/60 and 625/50 systems at 25 and 50 Mb/s",
            .version = kDVCDecompressorVersion,
            .resources = resources,
            .sourceFolder = "codecs/image/dv"};
}

}  // namespace

// With constinit the array is complete before any dynamic initialiser runs, so start-up code can
// read it whatever the order of initialisation. A sixth system needs the bound raised both here
// and in the header's declaration. Subtypes are four characters, hence the trailing space in 'dvc
// '.
constinit const ComponentRegistration kDVCDecompressorRegistrations[5] = {
    Registration(FourCC("dvc "), "DV 525/60", kResourcesDVC),
    Registration(FourCC("dvcp"), "DV 625/50", kResourcesDVCP),
    Registration(FourCC("dvpp"), "DV 625/50 4:1:1", kResourcesDVPP),
    Registration(FourCC("dv5n"), "DV 50 Mb/s 525/60", kResourcesDV5N),
    Registration(FourCC("dv5p"), "DV 50 Mb/s 625/50", kResourcesDV5P),
};

// Calls for all five subtypes arrive here, so the selector alone picks the routine and the system
// plays no part. The member pointer names the field that holds the base instance, to which
// selectors without a row of their own are passed.
VYStatus DVC_DComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kDVCTable, &DVCDecompressorGlobals::delegateComponent>(params, storage);
}
