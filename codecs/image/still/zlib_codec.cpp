// The zlib data codecs ('ddec'/'zlib' and 'dcom'/'zlib'): their selector tables, registrations and
// dispatch entries. The routines are in zlib_codec_routines.cpp.
#include "codecs/image/still/zlib_codec.h"

#include "codecs/image/still/zlib_codec_routines.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/datacodec_glue.h"

namespace {

// clang-format off
constexpr SelectorEntry kZlibDecompressorSelectors[] = {
    ROW(ComponentVersion, ZlibDecompressorVersion),
    CANDO,
    ROW(ComponentClose, ZlibDecompressorClose),
    ROW(ComponentOpen, ZlibDecompressorOpen),
    ROW(DataCodecDecompress, ZlibDecompress),
    ROW(DataCodecBeginInterruptSafe, ZlibBeginInterruptSafe),
    ROW(DataCodecEndInterruptSafe, ZlibEndInterruptSafe),
    ROW(DataCodecDecompressPartial, ZlibDecompressPartial),
};
// Decompressing and the interrupt-safe pair have no row here, just as the compress calls have none
// above; such a call meets the range's kSelectorRefuse.
constexpr SelectorEntry kZlibCompressorSelectors[] = {
    ROW(ComponentVersion, ZlibCompressorVersion),
    CANDO,
    ROW(ComponentClose, ZlibCompressorClose),
    ROW(ComponentOpen, ZlibCompressorOpen),
    ROW(DataCodecGetCompressBufferSize, ZlibGetCompressBufferSize),
    ROW(DataCodecCompress, ZlibCompress),
    ROW(DataCodecCompressPartial, ZlibCompressPartial),
};
// clang-format on

constexpr SelectorRange kZlibRanges[] = {{8, kSelectorRefuse}};
// The 4 counts the negative selectors for version, can-do, close and open. Both tables share one
// range of 8 slots, 0 to 7, since both components use the same data codec selector numbering.
constexpr SelectorTable kZlibDecompressorTable{kZlibDecompressorSelectors, 4, kZlibRanges};
constexpr SelectorTable kZlibCompressorTable{kZlibCompressorSelectors, 4, kZlibRanges};

}  // namespace

constinit const ComponentRegistration kZlibDecompressorRegistration{
    .description = {kDataDecompressorComponentType, kZlibDataCodecSubType, kVistrelManufacturer, 0, 0},
    .entry = zlibDecompressorComponentDispatch,
    .name = "zlib Decompressor",
    .info = "Inflates data in the zlib format",
    .version = kZlibDataCodecVersion,
    .sourceFolder = "codecs/image/still",
};

// Subtype, manufacturer and version are the same as the decompressor's; within the description
// only the component type tells a search which of the two it has found.
constinit const ComponentRegistration kZlibCompressorRegistration{
    .description = {kDataCompressorComponentType, kZlibDataCodecSubType, kVistrelManufacturer, 0, 0},
    .entry = zlibCompressorComponentDispatch,
    .name = "zlib Compressor",
    .info = "Deflates data into the zlib format",
    .version = kZlibDataCodecVersion,
    .sourceFolder = "codecs/image/still",
};

// Each component needs its own table because storage reaches the routines as that component's
// globals: a decompressor's inflate stream handed to the compressor's routines would be taken for
// a deflate stream.
ComponentResult zlibDecompressorComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kZlibDecompressorTable>(params, storage);
}

ComponentResult zlibCompressorComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kZlibCompressorTable>(params, storage);
}
