// Finding codecs and asking them about themselves: the image compression manager's calls over the
// registered image compressors ('imco') and decompressors ('imdc'), whose subtype is their codec type.
//
// A codec argument is a component, or one of AnyCodec(), BestSpeedCodec(), BestFidelityCodec() and
// BestCompressionCodec(), which choose among the registered codecs of the type by their codec
// information (fastest, most accurate, most compressing; the first registered wins a tie).
#pragma once

#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_types.h"

// The compressor and the decompressor for cType (either output may be null and is left null when there is
// none). A given component must be a codec of that type (kErrNoCodec otherwise); it answers for its own
// kind and the other kind is the first registered. kErrNoCodec when neither kind exists.
VYStatus FindCodec(CodecType cType, CodecComponent specCodec, CompressorComponent* compressor,
                DecompressorComponent* decompressor);

// The 72-byte codec information of the codec (a decompressor first, for AnyCodec()): its public 'cdci'
// resource, ID 1, else its own answer to ImageCodecGetCodecInfo.
VYStatus GetCodecInfo(CodecInfo* info, CodecType cType, CodecComponent codec);

// One entry per registered codec type (the decompressors and compressors when showAll is non-zero, the
// compressors only otherwise), in registration order, with the type name of the codec's information and
// the component's name. The caller disposes the list with DisposeCodecNameList.
VYStatus GetCodecNameList(CodecNameSpecListPtr* list, int16_t showAll);
VYStatus DisposeCodecNameList(CodecNameSpecListPtr list);  // null passes

// The compressor's answers, asked of an instance opened for the call.
VYStatus GetMaxCompressionSize(PixMapHandle src, const Rect* srcRect, int16_t colorDepth, CodecQ quality,
                            CodecType cType, CompressorComponent codec, int32_t* size);
// The same with the data sources the frames will be compressed beside (a compressor that writes a
// source's data into its frames answers for them); a compressor that does not know the call answers as
// for GetMaxCompressionSize.
VYStatus GetMaxCompressionSizeWithSources(PixMapHandle src, const Rect* srcRect, int16_t colorDepth, CodecQ quality,
                                       CodecType cType, CompressorComponent codec, CDSequenceDataSourcePtr sources,
                                       int32_t* size);
VYStatus GetCompressionTime(PixMapHandle src, const Rect* srcRect, int16_t colorDepth, CodecType cType,
                         CompressorComponent codec, CodecQ* spatialQuality, CodecQ* temporalQuality,
                         uint32_t* compressTime);
// The decompressor's answer for the description's codec type; the description is checked first. No bytes
// (bufferSize 0 or below) and no data-loading procedure: kErrParam, before a codec is asked.
VYStatus GetCompressedImageSize(ImageDescriptionHandle desc, Ptr data, int32_t bufferSize,
                             ICMDataProcRecord* dataProc, int32_t* dataSize);

// The pixels to decode a source into before a compressor of cType (codec may be null) recompresses it
// at width x height: *pixelFormat (a depth up to 40, or a pixel-format code) and *accuracy come in as
// the caller's choice and are changed only where another target serves better; *flags receives
// kVYIntermediateExactRoad when the decode should take the slower, exact road. A source coded as a
// Y'CbCr format ('yuvs', '2vuy', 'y420') going to a compressor of that same format is decoded into it
// (no round trip through RGB, so none of limited-range BT.601's rounding); every other source keeps the
// caller's target. kErrParam for a malformed description or a missing output.
inline constexpr uint32_t kVYIntermediateExactRoad = 0x1;
VYStatus ICMGetIntermediatePixelFormat(ImageDescriptionHandle sourceDescription, CompressorComponent codec,
                                       CodecType cType, int32_t width, int32_t height, OSType* pixelFormat,
                                       CodecQ* accuracy, uint32_t* flags);
