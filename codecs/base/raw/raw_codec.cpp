// The raw codec: its selector table, registration rows and dispatch entry. The routines are in
// raw_codec_shell.cpp (open, close and the small selectors), raw_decompress.cpp (Preflight, BeginBand),
// raw_draw_band.cpp (DrawBand), raw_lightning.cpp (the projective path entry) and raw_compress.cpp
// (compression, trimming and the size queries).
#include "codecs/base/raw/raw_codec.h"

#include <array>
#include <iterator>

#include "codecs/base/raw/raw_codec_routines.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"

using namespace raw;

namespace {

consteval SelectorEntry Bad(SInt16 selector) {
    return SelectorEntry(selector, kSelectorRefuse);
}
consteval SelectorEntry ToBase(SInt16 selector) {
    return SelectorEntry(selector, kSelectorUnimplemented);
}

// Slots without a row: -5 and -7 to -15 and the codec calls up to 0x42 are bad selectors; the target
// call, the decompression calls the base answers, its callbacks 0x207 and up and every selector outside
// the ranges go to the base.
// clang-format off
constexpr SelectorEntry kRawSelectors[] = {
    Bad(-15), Bad(-14), Bad(-13), Bad(-12), Bad(-11), Bad(-10), Bad(-9), Bad(-8), Bad(-7),
    ToBase(-6),
    Bad(-5),
    ROW(ComponentVersion, RAW_CDVersion),
    CANDO,
    ROW(ComponentClose, RAW_CDClose),
    ROW(ComponentOpen, RAW_CDOpen),
    ROW(ImageCodecGetCodecInfo, RAW_CDGetCodecInfo),
    ROW(ImageCodecGetCompressionTime, RAW_CDGetCompressionTime),
    ROW(ImageCodecGetMaxCompressionSize, RAW_CDGetMaxCompressionSize),
    ROW(ImageCodecPreCompress, RAW_CDPreCompress),
    ROW(ImageCodecBandCompress, RAW_CDBandCompress),
    ToBase(0x5),
    ToBase(0x6),
    ROW(ImageCodecBusy, RAW_CDBusy),
    ROW(ImageCodecGetCompressedImageSize, RAW_CDGetCompressedImageSize),
    ROW(ImageCodecGetSimilarity, RAW_CDGetSimilarity),
    ROW(ImageCodecTrimImage, RAW_CDTrimImage),
    ToBase(0xE),
    ToBase(0x19),
    ToBase(0x34),
    ToBase(0x35),
    ROW(ImageCodecPreflight, RAW_CDPreflight),
    ROW(ImageCodecInitialize, RAW_CDInitialize),
    ROW(ImageCodecBeginBand, RAW_CDBeginBand),
    ROW(ImageCodecDrawBand, RAW_CDDrawBand),
    ROW(ImageCodecEndBand, RAW_CDEndBand),
    ROW(ImageCodecQueueStarting, RAW_CDQueueStarting),
    ROW(ImageCodecQueueStopping, RAW_CDQueueStopping),
};
// clang-format on

constexpr SelectorRange kRawRanges[] = {{0x43, kSelectorRefuse}, {0}, {0x7}};
constexpr SelectorTable kRawTable{kRawSelectors, 15, kRawRanges};

// The codec information record ('cdci' -19127): name, version, vendor, what it reads and writes.
constexpr std::array<uint8_t, 72> MakeCodecInfo() {
    std::array<uint8_t, 72> b{};
    constexpr char kName[] = "Raw";
    b[0] = sizeof kName - 1;
    for (size_t i = 0; i + 1 < sizeof kName; ++i)
        b[1 + i] = static_cast<uint8_t>(kName[i]);
    auto be16 = [&](size_t at, uint16_t v) {
        b[at] = static_cast<uint8_t>(v >> 8);
        b[at + 1] = static_cast<uint8_t>(v);
    };
    auto be32 = [&](size_t at, uint32_t v) {
        be16(at, static_cast<uint16_t>(v >> 16));
        be16(at + 2, static_cast<uint16_t>(v));
    };
    be16(kCodecInfoVersion, 3);
    be16(kCodecInfoRevisionLevel, 0x26);
    be32(kCodecInfoVendor, kVistrelManufacturer);
    // Depths 1, 2, 4, 8, 16, 24, 32 and the greys, both ways; scaling, masks, modes and remapping.
    be32(kCodecInfoDecompressFlags, 0x000007FF);
    // Each frame is whole: the compress flags leave out 0x400, the mark of coding against earlier frames.
    be32(kCodecInfoCompressFlags, 0x000003FF);
    be32(kCodecInfoFormatFlags, 0x0000007F);
    b[kCodecInfoCompressionAccuracy] = 100;
    b[kCodecInfoDecompressionAccuracy] = 100;
    be16(kCodecInfoCompressionSpeed, 1000);
    be16(kCodecInfoDecompressionSpeed, 1000);
    be16(kCodecInfoCompressionLevel, 0);
    be16(kCodecInfoMinimumHeight, 1);
    be16(kCodecInfoMinimumWidth, 1);
    return b;
}
constexpr std::array<uint8_t, 72> kRawCodecInfo = MakeCodecInfo();
constexpr ComponentResourceSpec kRawResources[] = {
    {kCodecInfoResourceType, kRawCodecInfoResourceID, kRawCodecInfo.data(), kRawCodecInfo.size(), true},
};

constexpr ComponentRegistration Row(OSType type, OSType subType, const char* info) {
    return ComponentRegistration{
        .description = {type, subType, kVistrelManufacturer, 0, 0},
        .entry = RAW_CDComponentDispatch,
        .name = "Raw",
        .info = info,
        .version = kRawCodecVersion,
        .resources = kRawResources,
        .sourceFolder = "codecs/base/raw",
    };
}

constexpr const char* kDecompressInfo = "Draws uncompressed frames, converting, scaling and blending pixels";
constexpr const char* kCompressInfo = "Writes frames uncompressed in the description's depth";

}  // namespace

constinit const ComponentRegistration kRawCodecRegistrations[10] = {
    Row(kImageDecompressorComponentType, kRawCodecType, kDecompressInfo),
    Row(kImageDecompressorComponentType, FourCC("24BG"), kDecompressInfo),
    Row(kImageDecompressorComponentType, FourCC("BGRA"), kDecompressInfo),
    Row(kImageDecompressorComponentType, FourCC("RGBA"), kDecompressInfo),
    Row(kImageDecompressorComponentType, FourCC("ABGR"), kDecompressInfo),
    Row(kImageCompressorComponentType, kRawCodecType, kCompressInfo),
    Row(kImageCompressorComponentType, FourCC("24BG"), kCompressInfo),
    Row(kImageCompressorComponentType, FourCC("BGRA"), kCompressInfo),
    Row(kImageCompressorComponentType, FourCC("RGBA"), kCompressInfo),
    Row(kImageCompressorComponentType, FourCC("ABGR"), kCompressInfo),
};

VYStatus RAW_CDComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kRawTable, &RAW_CDGlobals::base>(params, storage);
}
