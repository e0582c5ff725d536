// Pictures: the stored drawing commands of the 2-D graphics library, drawn into the current port.
//
// A picture lives in a handle in its stored (big-endian) form: a 2-byte size, the 8-byte frame rectangle
// (top, left, bottom, right), then its opcodes. DrawPicture reads the header from the handle and every
// byte after it through the current port's get-picture procedure (the standard one reads on from the
// handle), so a caller can feed a picture from elsewhere by installing its own drawing procedures.
//
// Version 1 (one-byte opcodes, starting 0x11 0x01) and version 2 pictures (two-byte opcodes, their data
// kept at even offsets, starting 0x0011 0x02FF) are read. What draws:
//  - 0x0001 clip region (all drawing is limited to it as well as to the port's clip and visible regions),
//    0x000C origin, 0x0C00 header (an extended header's source rectangle becomes the picture's
//    coordinate frame), colours 0x000E, 0x000F, 0x001A, 0x001B, patterns 0x0002, 0x0009, 0x000A and pen
//    size 0x0007;
//  - rectangles 0x0030-0x0032, 0x0034 and their same-rectangle forms 0x0038-0x003A, 0x003C (frame with
//    the pen, paint with the pen pattern, erase with the back pattern, fill with the fill pattern, in the
//    fore and back colours);
//  - pixel images 0x0090, 0x0091 (unpacked), 0x0098, 0x0099 (packed), 0x009A, 0x009B (direct): 1-, 2-,
//    4- and 8-bit images with their colour tables (or one-bit images in the back and fore colours), 16-
//    and 32-bit images, pack types 0 to 4, masks by region, through CopyBits with the picture's transfer
//    mode (plain copy when CopyBits does not take it);
//  - 0x00A0 and 0x00A1 comments are read and passed over; 0x00FF ends the picture.
// Every other opcode (text, lines, rounded rectangles, ovals, arcs, polygons, region drawing, pixel
// patterns, inverted rectangles, reserved and long opcodes) is skipped by its defined data length.
//
// Every size and count read from the picture is checked before use; damage gives PWError
// kErrCodecBadData (kErrRegionOverflow for a bad region) and stops the drawing. The first error the
// get-picture procedure sets through LMSetPWErr also stops it and is what PWError reports afterwards.
#pragma once

#include <cstdint>

#include "host/graphics/graphics.h"

struct Picture {
    uint8_t picSize[2];   // big-endian, low 16 bits of the picture's size
    uint8_t picFrame[8];  // big-endian top, left, bottom, right
};
using PicPtr = Picture*;
using PicHandle = Picture**;

inline constexpr size_t kPictureHeaderSize = 10;

// Reads byteCount picture bytes into dataPtr; reports a failure with LMSetPWErr.
using PWGetPicProcPtr = void (*)(void* dataPtr, int16_t byteCount);

// A port's drawing procedures. This layer draws every opcode itself; a port's record is consulted only
// for where picture bytes come from.
struct CQDProcs {
    PWGetPicProcPtr getPicProc;
};

// The standard procedures: getPicProc reads the picture being drawn on from its handle.
void SetStdCProcs(CQDProcs* procs);
void StdGetPic(void* dataPtr, int16_t byteCount);

// Draws the picture into the current port, its frame mapped onto dstRect (scaled when the two differ in
// size). PWError is kErrNone or the first error met.
void DrawPicture(PicHandle picture, const Rect* dstRect);
// Disposes of a picture's handle (null passes).
void KillPicture(PicHandle picture);
// The frame rectangle of a picture's header; false when the handle holds no header.
bool VYGetPictureFrame(PicHandle picture, Rect* frame);
