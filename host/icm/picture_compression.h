// Picture compression: every image of a picture compressed into a compressed-image opcode (0x8200) of a
// new picture; the picture's fills and erases are kept as the pixels they draw (direct images of their
// area); other drawing (text, lines, ovals, which the host's pictures do not draw) is not carried over.
//
// The source picture is drawn into a scratch port whose drawing is recorded (OpenCPicture,
// host/graphics/pictures.h): each pixel image is compressed by FCompressImage at colorDepth, quality,
// cType and codec (a component, a codec choice or a configured instance, as FCompressImage takes them)
// with ctable and progressProc, and recorded in its place; an image the picture holds compressed already
// is kept as it is, or decompressed and compressed again when compressAgain is set. doDither is accepted
// (the images are compressed from their own pixels, so there is nothing to dither).
// kErrPictureTooShort for a source picture too short for its header (or a handle that is not one);
// kErrParam for no destination; the first failure of an image's compression or of the drawing stops it
// and is returned, the destination left as it was.
#pragma once

#include "host/graphics/pictures.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr VYStatus kErrPictureTooShort = -1;

VYStatus FCompressPicture(PicHandle srcPicture, PicHandle dstPicture, int16_t colorDepth, CTabHandle ctable,
                          CodecQ quality, Boolean doDither, Boolean compressAgain,
                          ICMProgressProcRecord* progressProc, CodecType cType, CompressorComponent codec);
// The same from one picture file to another (each a 512-byte header, then the picture; the destination
// is written from its start with a cleared header). Both files stay open; kErrParam for a reference of 0.
VYStatus FCompressPictureFile(int16_t srcRefNum, int16_t dstRefNum, int16_t colorDepth, CTabHandle ctable,
                              CodecQ quality, Boolean doDither, Boolean compressAgain,
                              ICMProgressProcRecord* progressProc, CodecType cType, CompressorComponent codec);
