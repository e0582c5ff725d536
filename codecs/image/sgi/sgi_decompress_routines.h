// The SGI decompressor's instance record and routines (sgi_decompress_routines.cpp).
#pragma once

#include <cstdint>

#include "codecs/image/common/data_reader.h"
#include "codecs/image/common/planar_band.h"
#include "host/components/components.h"
#include "host/interfaces/imagecodec_types.h"

struct SGIDecompressorGlobals {
    ComponentInstance self = nullptr;
    StillDataReader reader;
    Handle startTable = nullptr;   // run-length data: each row's offset in the file (native 32-bit words)
    Handle lengthTable = nullptr;  // and its packed byte count, both indexed by channel x height + file row
    int32_t height = 0, width = 0;
    int64_t planeSize = 0;  // width x height (verbatim data)
    int32_t channels = 0;
    int16_t depth = 0;
    bool runLength = false;
    StillBandBuffer band;
    Rect maskRows{};  // all zero: no limit
};

VYStatus SGI_CDOpen(SGIDecompressorGlobals*, ComponentInstance self);
VYStatus SGI_CDClose(SGIDecompressorGlobals* g, ComponentInstance self);
VYStatus SGI_CDVersion(SGIDecompressorGlobals*);
VYStatus SGI_CDGetCodecInfo(SGIDecompressorGlobals* g, CodecInfo* info);
VYStatus SGI_CDPreDecompress(SGIDecompressorGlobals* g, CodecDecompressParams* p);
VYStatus SGI_CDBandDecompress(SGIDecompressorGlobals* g, CodecDecompressParams* p);
VYStatus SGI_CDBusy(SGIDecompressorGlobals*, ImageSequence seq);
VYStatus SGI_CDGetCompressedImageSize(SGIDecompressorGlobals*, ImageDescriptionHandle desc, Ptr data,
                                             int32_t bufferSize, ICMDataProcRecord* dataProc,
                                             int32_t* dataSize);
