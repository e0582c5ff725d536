// The zlib data codecs ('ddec'/'zlib' and 'dcom'/'zlib'): their selector tables, registrations and
// dispatch entries. The routines are in zlib_codec_routines.cpp.
#include "codecs/data/zlib/zlib_codec.h"

#include "codecs/data/zlib/zlib_codec_routines.h"
#include "codecs/image/common/still_tables.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/datacodec_glue.h"

namespace {

// clang-format off
constexpr SelectorEntry kZlibDecompressorSelectors[] = {
    ROW(ComponentVersion, zlibDecompressorVersion),
    CANDO,
    ROW(ComponentClose, zlibDecompressorClose),
    ROW(ComponentOpen, zlibDecompressorOpen),
    ROW(DataCodecDecompress, zlibDecompressorDecompress),
    ROW(DataCodecBeginInterruptSafe, zlibDecompressorBeginInterruptSafe),
    ROW(DataCodecEndInterruptSafe, zlibDecompressorEndInterruptSafe),
    ROW(DataCodecDecompressPartial, zlibDecompressorDecompressPartial),
};
// Unlike the decompressor's table, this one has a row for the buffer size query and none for the
// interrupt-safe pair. A routine without a row here is not reached through this table, so a new
// one needs both its declaration and a row.
constexpr SelectorEntry kZlibCompressorSelectors[] = {
    ROW(ComponentVersion, zlibCompressorVersion),
    CANDO,
    ROW(ComponentClose, zlibCompressorClose),
    ROW(ComponentOpen, zlibCompressorOpen),
    ROW(DataCodecGetCompressBufferSize, zlibCompressorGetCompressBufferSize),
    ROW(DataCodecCompress, zlibCompressorCompress),
    ROW(DataCodecCompressPartial, zlibCompressorCompressPartial),
};
// clang-format on

constexpr auto kZlibDecompressorRows = StillCodecRows(kZlibDecompressorSelectors, StillPattern::kRefuseRest);
constexpr auto kZlibCompressorRows = StillCodecRows(kZlibCompressorSelectors, StillPattern::kRefuseRest);
// The table is a template argument of DispatchFromTable below, so it and the rows it is built from
// must remain constant expressions.
constexpr SelectorTable kZlibDecompressorTable{kZlibDecompressorRows.Rows(), kDataCodecNegativeCount,
                                               kZlibDecompressorRanges};
constexpr SelectorTable kZlibCompressorTable{kZlibCompressorRows.Rows(), kDataCodecNegativeCount,
                                             kZlibCompressorRanges};

}  // namespace

// A const object at namespace scope would be private to its source file; the extern declaration in
// zlib_codec.h gives this one external linkage, so that include must stay. With constinit the
// record is filled before any dynamic initialisation runs, so start-up code can read it in any
// order.
constinit const ComponentRegistration kZlibDecompressorRegistration{
    .description = {kDataDecompressorComponentType, kZlibDataCodecSubType, kVistrelManufacturer, 0, 0},
    .entry = zlibDecompressorComponentDispatch,
    .name = "zlib Decompressor",
    .info = "Inflates data in the zlib format",
    .version = kZlibDataCodecVersion,
    .sourceFolder = "codecs/data/zlib",
};

// Subtype, manufacturer and version match the decompressor's; the component type tells the two
// apart. The version is the same constant that the version routine returns, so both change
// together.
constinit const ComponentRegistration kZlibCompressorRegistration{
    .description = {kDataCompressorComponentType, kZlibDataCodecSubType, kVistrelManufacturer, 0, 0},
    .entry = zlibCompressorComponentDispatch,
    .name = "zlib Compressor",
    .info = "Deflates data into the zlib format",
    .version = kZlibDataCodecVersion,
    .sourceFolder = "codecs/data/zlib",
};

// The table is fixed at compile time, and only the call described by params varies at run time.
VYStatus zlibDecompressorComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kZlibDecompressorTable>(params, storage);
}

VYStatus zlibCompressorComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kZlibCompressorTable>(params, storage);
}
