// The text decompressor ('imdc'/'text'): its selector table, registration and dispatch entry. The
// routines are in text_decompressor_frame.cpp, text_decompressor_draw.cpp and
// text_decompressor_hittest.cpp.
#include "media/text/decompressor/text_decompressor.h"

#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "media/text/decompressor/text_decompressor_globals.h"

namespace {

// clang-format off
constexpr SelectorEntry kTextGlypherySelectors[] = {
    ROW(ComponentVersion, TextGlypheryVersion),
    CANDO,
    ROW(ComponentClose, TextGlypheryClose),
    ROW(ComponentOpen, TextGlypheryOpen),
    ROW(ImageCodecGetCodecInfo, TextGlypheryGetCodecInfo),
    ROW(ImageCodecPreDecompress, TextGlypheryPreDecompress),
    ROW(ImageCodecBandDecompress, TextGlypheryBandDecompress),
    ROW(ImageCodecSourceChanged, TextGlypherySourceChanged),
    ROW(ImageCodecHitTestDataWithFlags, TextGlypheryHitTestDataWithFlags),
};
// clang-format on

// Selectors -8 to -1 and 0x00 to 0x25; every slot no row lists is refused (there is no base).
constexpr SelectorRange kTextGlypheryRanges[] = {{0x26, kSelectorRefuse}};
constexpr SelectorTable kTextGlypheryTable{kTextGlypherySelectors, 8, kTextGlypheryRanges};

}  // namespace

constinit const ComponentRegistration kTextDecompressorRegistration{
    .description = {kImageDecompressorComponentType, kTextDecompressorSubType, kVistrelManufacturer, 0, 0},
    .entry = TextGlypheryComponentDispatch,
    .name = "Text",
    .info = "Lays out and draws the text media handler's frames with Glyphery, answers hit tests on them",
    .version = kTextDecompressorVersion,
    .sourceFolder = "media/text/decompressor",
};

VYStatus TextGlypheryComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kTextGlypheryTable>(params, storage);
}
