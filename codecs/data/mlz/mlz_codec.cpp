// The MLZ data codecs ('ddec'/'mlz ' and 'dcom'/'mlz '): their selector tables, registrations and dispatch
// entries. The routines are in mlz_routines.cpp.
#include "codecs/data/mlz/mlz_codec.h"

#include "codecs/data/mlz/mlz_routines.h"
#include "codecs/image/common/still_tables.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/datacodec_glue.h"

namespace {

// clang-format off
constexpr SelectorEntry kMLZDecompressorSelectors[] = {
    ROW(ComponentVersion, MLZDecompressorVersion),
    CANDO,
    ROW(ComponentClose, MLZDecompressorClose),
    ROW(ComponentOpen, MLZDecompressorOpen),
    ROW(DataCodecDecompress, MLZDecompressorDecompress),
    ROW(DataCodecBeginInterruptSafe, MLZDecompressorBeginInterruptSafe),
    ROW(DataCodecEndInterruptSafe, MLZDecompressorEndInterruptSafe),
};
// Unlike the decompressor's list, this one has a row for the compress buffer size and none for the
// interrupt-safe pair.
constexpr SelectorEntry kMLZCompressorSelectors[] = {
    ROW(ComponentVersion, MLZCompressorVersion),
    CANDO,
    ROW(ComponentClose, MLZCompressorClose),
    ROW(ComponentOpen, MLZCompressorOpen),
    ROW(DataCodecGetCompressBufferSize, MLZCompressorGetCompressBufferSize),
    ROW(DataCodecCompress, MLZCompressorCompress),
};
// clang-format on

constexpr auto kMLZDecompressorRows = StillCodecRows(kMLZDecompressorSelectors, StillPattern::kRefuseRest);
// Built at compile time from the list above, so a new routine gets its row there and not here.
constexpr auto kMLZCompressorRows = StillCodecRows(kMLZCompressorSelectors, StillPattern::kRefuseRest);
// Has to be a constant expression, because DispatchFromTable takes the table as a template
// argument.
constexpr SelectorTable kMLZDecompressorTable{kMLZDecompressorRows.Rows(), kDataCodecNegativeCount,
                                              kMLZDecompressorRanges};
constexpr SelectorTable kMLZCompressorTable{kMLZCompressorRows.Rows(), kDataCodecNegativeCount,
                                            kMLZCompressorRanges};

}  // namespace

// A const object at namespace scope is normally local to its file; the extern declaration in
// mlz_codec.h is what lets other files link to it. The same header declares the dispatch function,
// so the entry can be named before its definition below.
constinit const ComponentRegistration kMLZDecompressorRegistration{
    .description = {kDataDecompressorComponentType, kMLZDataCodecSubType, kVistrelManufacturer, 0, 0},
    .entry = MLZDecompressorComponentDispatch,
    .name = "MLZ Decompressor",
    .info = "Decompresses data in the MLZ format",
    .version = kMLZDataCodecVersion,
    .sourceFolder = "codecs/data/mlz",
};

// The description differs from the decompressor's in the component type alone, so that field tells
// the two apart. Both take their version from kMLZDataCodecVersion, and changing it moves both.
constinit const ComponentRegistration kMLZCompressorRegistration{
    .description = {kDataCompressorComponentType, kMLZDataCodecSubType, kVistrelManufacturer, 0, 0},
    .entry = MLZCompressorComponentDispatch,
    .name = "MLZ Compressor",
    .info = "Compresses data into the MLZ format",
    .version = kMLZDataCodecVersion,
    .sourceFolder = "codecs/data/mlz",
};

// Gives the decompressor's table an ordinary function address for the registration to hold. The
// parameters pass through unchanged and the dispatcher's status is returned as it comes.
VYStatus MLZDecompressorComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kMLZDecompressorTable>(params, storage);
}

// Both dispatch functions have the same signature, so naming the wrong table here, or the wrong
// entry in a registration, would still compile.
VYStatus MLZCompressorComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kMLZCompressorTable>(params, storage);
}
