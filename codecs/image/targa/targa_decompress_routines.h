// The Targa decompressor's instance record (the reader of the compressed data) and its routines.
#pragma once

#include <cstdint>

#include "codecs/image/common/data_reader.h"
#include "host/components/components.h"
#include "host/interfaces/imagecodec_types.h"

struct TargaDecompressorGlobals {
    ComponentInstance self = nullptr;
    StillDataReader reader;  // the image's bytes: set up by a first band, rewound by every band
};

ComponentResult Targa_DOpen(TargaDecompressorGlobals*, ComponentInstance self);
ComponentResult Targa_DClose(TargaDecompressorGlobals* g, ComponentInstance self);
ComponentResult Targa_DVersion(TargaDecompressorGlobals*);
ComponentResult Targa_DGetCodecInfo(TargaDecompressorGlobals* g, CodecInfo* info);
ComponentResult Targa_DPreDecompress(TargaDecompressorGlobals* g, CodecDecompressParams* p);
ComponentResult Targa_DBandDecompress(TargaDecompressorGlobals* g, CodecDecompressParams* p);
ComponentResult Targa_DBusy(TargaDecompressorGlobals*, ImageSequence seq);
ComponentResult Targa_DGetCompressedImageSize(TargaDecompressorGlobals*, ImageDescriptionHandle desc,
                                              Ptr data, int32_t bufferSize, ICMDataProcRecord* dataProc,
                                              int32_t* dataSize);
