// One-shot compression: one image of a pixel map compressed by an image compressor ('imco') into the
// caller's buffer, and the questions that go with it.
//
// The compressor is prepared (ImageCodecPreCompress) for the source and then compresses it band by band
// (ImageCodecBandCompress), each band with its start and stop lines and the condition flags 0x1 first
// band, 0x2 last band and 0x4 first frame; the source reaches it in the format, size and extension it
// asked for (host/icm/compress_internal.h has the rules). The compressor writes the description's data
// size at the last band.
//
// The caller's buffer: bufferSize bytes at data (0: the compressor's GetMaxCompressionSize for the call,
// which the caller must have allocated). With a flush procedure the compressor hands over what would pass
// the buffer through it, and every piece it hands over must lie inside the buffer; without one a frame
// that does not fit fails (the compressor's own status, or kErrCodecBadData when it reports a data size
// past the buffer), and nothing is written past the buffer by the host.
#pragma once

#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_types.h"

// Compresses srcRect (null: the whole pixel map) of src at its own depth with any compressor of cType.
VYStatus CompressImage(PixMapHandle src, const Rect* srcRect, CodecQ quality, CodecType cType,
                    ImageDescriptionHandle desc, Ptr data);

// colorDepth 0: the source's pixel size. codec: a compressor component, a codec choice
// (host/interfaces/imagecodec_types.h) or a compressor instance the caller opened and configured (used and
// left open). ctable: the colour table of an indexed depth (null: the source's own when it has that
// depth, else the depth's standard table); it travels in the description. flags go to the compressor as
// its caller flags. flushProc and progressProc may be null, or records whose procedure is null; a progress
// procedure of -1 is the host's default display (host/icm/default_progress.h): the progress component's
// dialog when one is registered, else none. desc (a handle) is resized and filled; on
// success its data size is the compressed size. kErrParam for a missing source, description or buffer, or
// a rectangle outside the source; kErrNoCodec when no compressor serves cType and codec.
VYStatus FCompressImage(PixMapHandle src, const Rect* srcRect, int16_t colorDepth, CodecQ quality,
                     CodecType cType, CompressorComponent codec, CTabHandle ctable, CodecFlags flags,
                     int32_t bufferSize, ICMFlushProcRecord* flushProc, ICMProgressProcRecord* progressProc,
                     ImageDescriptionHandle desc, Ptr data);

// How like the compressed image (desc, data) srcRect of src is: 0 nothing alike to 255.0 the same (16.16).
// Asked of the decompressor of the description's codec type, else of its compressor
// (ImageCodecGetSimilarity); kErrCodecUnimplemented when neither answers.
VYStatus GetSimilarity(PixMapHandle src, const Rect* srcRect, ImageDescriptionHandle desc, Ptr data,
                    Fixed* similarity);

// A progress procedure record the calls take as "the host's default progress display".
inline ICMProgressProcPtr DefaultProgressProc() {
    return reinterpret_cast<ICMProgressProcPtr>(intptr_t{-1});
}
