// The blitter transfer codec ('imdc'/'blit'): its selector table, registration and dispatch entry. The
// routines are in blitter_routines.cpp.
#include "codecs/base/transfer/blitter.h"

#include "codecs/base/transfer/blitter_routines.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"

namespace {

// clang-format off
constexpr SelectorEntry kBlitSelectors[] = {
    ROW(ComponentVersion, Blit_CDVersion),
    CANDO,
    ROW(ComponentClose, Blit_CDClose),
    ROW(ComponentOpen, Blit_CDOpen),
    ROW(ImageCodecGetCodecInfo, Blit_CDGetCodecInfo),
    ROW(ImageCodecPreDecompress, Blit_CDPreDecompress),
    ROW(ImageCodecBandDecompress, Blit_CDBandDecompress),
    ROW(ImageCodecBusy, Blit_CDBusy),
    ROW(ImageCodecGetCompressedImageSize, Blit_CDGetCompressedImageSize),
    ROW(ImageCodecGetSimilarity, Blit_CDGetSimilarity),
    ROW(ImageCodecTrimImage, Blit_CDTrimImage),
};
// clang-format on

// Selectors 1 to 4 (the compressor calls) are refused.
constexpr SelectorRange kBlitRanges[] = {{11, kSelectorRefuse}};
// Must remain a constant expression, because Blit_CDComponentDispatch passes it to
// DispatchFromTable as a template argument.
constexpr SelectorTable kBlitTable{kBlitSelectors, 4, kBlitRanges};

}  // namespace

// constinit makes the build fail if the initialiser stops being constant. The record is therefore
// complete before any dynamic initialisation runs, whatever the order of static constructors
// elsewhere.
constinit const ComponentRegistration kBlitterCodecRegistration{
    .description = {kImageDecompressorComponentType, kBlitterCodecSubType, kVistrelManufacturer, 0, 0},
    .entry = Blit_CDComponentDispatch,
    .name = "Blitter",
    .info = "Copies raw frames of a pixel format to the destination, by mask, over a background or painted",
    .version = kBlitterCodecVersion,
    .sourceFolder = "codecs/base/transfer",
};

// Installed as the entry of kBlitterCodecRegistration, so its signature has to keep matching that
// field. It does no codec work of its own: the table decides what a selector leads to, and the
// resulting status is returned unchanged.
VYStatus Blit_CDComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kBlitTable>(params, storage);
}
