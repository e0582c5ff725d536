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

VYStatus Targa_DOpen(TargaDecompressorGlobals*, ComponentInstance self);
VYStatus Targa_DClose(TargaDecompressorGlobals* g, ComponentInstance self);
VYStatus Targa_DVersion(TargaDecompressorGlobals*);
VYStatus Targa_DGetCodecInfo(TargaDecompressorGlobals* g, CodecInfo* info);
VYStatus Targa_DPreDecompress(TargaDecompressorGlobals* g, CodecDecompressParams* p);
VYStatus Targa_DBandDecompress(TargaDecompressorGlobals* g, CodecDecompressParams* p);
VYStatus Targa_DBusy(TargaDecompressorGlobals*, ImageSequence seq);
VYStatus Targa_DGetCompressedImageSize(TargaDecompressorGlobals*, ImageDescriptionHandle desc,
                                              Ptr data, int32_t bufferSize, ICMDataProcRecord* dataProc,
                                              int32_t* dataSize);
