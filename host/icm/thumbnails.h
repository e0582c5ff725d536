// Thumbnails: small pictures of an image, made for previews stored with a file. The image is scaled
// with its aspect kept into an 80 x 80 box (never enlarged; nearest pixel, as CopyBits scales), drawn
// into a world of the depth asked (0: 32 bits), and kept as a version 2 picture holding one direct
// pixel-map opcode (0x009A: 32-bit pixels as red, green and blue planes, rows PackBits-packed) of the
// scaled image. The thumbnail handle (made by the caller)
// receives the picture's bytes. The progress procedure, when given, is called to open, once per band
// of rows drawn, and to close; a non-zero answer to an update stops the work with that status.
#pragma once

#include "host/core/geometry.h"
#include "host/core/types.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pictures.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr SInt16 kVYThumbnailBoxSize = 80;

// The thumbnail's size for an image of width x height: its aspect kept within the box, never larger
// than the image, at least one pixel each way. False for an empty image.
bool VYThumbnailSize(SInt32 width, SInt32 height, SInt16* thumbWidth, SInt16* thumbHeight);

// srcRect of src (null: its bounds). kErrParam for no source, an empty or outside rectangle, or no
// thumbnail handle; the errors of the world and the recording otherwise.
VYStatus MakeThumbnailFromPixMap(PixMapHandle src, const Rect* srcRect, SInt16 colorDepth, PicHandle thumbnail,
                                 ICMProgressProcRecord* progress);
// A picture drawn at the thumbnail's size. kErrParam for a picture whose frame is empty.
VYStatus MakeThumbnailFromPicture(PicHandle picture, SInt16 colorDepth, PicHandle thumbnail,
                                  ICMProgressProcRecord* progress);
// The picture of an open picture file (its picture after the 512-byte header), read as it is drawn.
VYStatus MakeThumbnailFromPictureFile(SInt16 refNum, SInt16 colorDepth, PicHandle thumbnail,
                                      ICMProgressProcRecord* progress);
