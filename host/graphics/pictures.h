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
//  - 0x8200, a compressed image (its matrix, matte and mask, then an image description and the
//    compressed data), handed to the port's pixel-map procedure as a compressed pixel map (below);
//  - 0x00A0 and 0x00A1 comments are read and passed over; 0x00FF ends the picture.
// Pixel images go to the port's bits procedure and compressed images to its pixel-map procedure when the
// port has drawing procedures with them (else the standard ones, StdBits and StdPix, draw them). A
// procedure that leaves PWError at -1 (or any other failure) stops the picture there: a procedure that
// only looks at what a picture holds stops it short of the work of drawing. When the port's clip region
// is empty nothing can be drawn, so the procedures are given each image's header, bounds and colour table
// with no pixels (baseAddr null, the rows passed over unread) and a compressed image's description with no
// data.
// Every other opcode (text, lines, rounded rectangles, ovals, arcs, polygons, region drawing, pixel
// patterns, inverted rectangles, reserved and long opcodes) is skipped by its defined data length.
//
// Every size and count read from the picture is checked before use; damage gives PWError
// kErrCodecBadData (kErrRegionOverflow for a bad region) and stops the drawing. The first error the
// get-picture procedure sets through LMSetPWErr also stops it and is what PWError reports afterwards.
#pragma once

#include <cstdint>

#include "host/core/fourcc.h"
#include "host/core/geometry.h"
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

// The bits procedure: a pixel image of a picture, srcRect of its bounds onto dstRect (the port's
// coordinates), with the transfer mode and a mask region (null: none) besides the port's clip. A plain
// bitmap (a one-bit image without a colour table of its own, in the fore and back colours) comes with
// pmVersion kVYPlainBitMap.
using QDBitsProcPtr = void (*)(const PixMap* srcBits, const Rect* srcRect, const Rect* dstRect, int16_t mode,
                               RgnHandle maskRgn);
inline constexpr int16_t kVYPlainBitMap = -1;

// The pixel-map procedure: a pixel map drawn through a matrix (the source's coordinates to the port's),
// with the transfer mode, a mask region, a matte (null: none) and flags (0). A compressed pixel map
// (pixelFormat kVYCompressedPixelFormat) stands for the compressed image of a picture: its bounds are
// the image's, its pixel size the description's depth, and pmExt points at its VYCompressedPixMapInfo
// (GetCompressedPixMapInfo of host/icm/ reads it).
using QDPixProcPtr = void (*)(PixMapHandle src, const Rect* srcRect, const MatrixRecord* matrix, int16_t mode,
                              RgnHandle mask, PixMapHandle matte, const Rect* matteRect, int16_t flags);
inline constexpr OSType kVYCompressedPixelFormat = FourCC("cpix");
struct VYCompressedPixMapInfo {
    Handle imageDescription;  // the stored (big-endian) description
    Ptr data;                 // the compressed data; null when the port draws nothing
    int32_t dataSize;
};

// A port's drawing procedures: where picture bytes come from and who draws pixel images and compressed
// images. Null entries are the standard ones.
// The comment procedure: a picture comment of a kind with its data (null for none).
using QDCommentProcPtr = void (*)(int16_t kind, int16_t dataSize, Handle dataHandle);
// The picture-saving procedure: one block of the picture being recorded, byteCount bytes from dataPtr.
using PWPutPicProcPtr = void (*)(const void* dataPtr, int16_t byteCount);
// The largest block the recorder hands a picture-saving procedure.
inline constexpr int32_t kVYPictureSpoolBlock = 0x7FFE;
struct CQDProcs {
    PWGetPicProcPtr getPicProc;
    QDBitsProcPtr bitsProc;
    QDPixProcPtr pixProc;
    QDCommentProcPtr commentProc;  // null: comments are only recorded
    // Where the recorder's blocks go while the port's picture is open; null or StdPutPic: into the
    // picture's handle. Any other procedure receives every block from the version opcode on, in order,
    // and the handle keeps only its header: the procedure keeps the size word (10 at the open) if it
    // wants it right.
    PWPutPicProcPtr putPicProc;
};

// The standard procedures: getPicProc reads the picture being drawn on from its handle, bitsProc copies
// the image into the current port (CopyBits), pixProc is StdPix (host/graphics/graphics.h), which draws
// a compressed pixel map through the drawer the image compression manager installs
// (VYSetCompressedPixMapDrawer; none: nothing is drawn).
void SetStdCProcs(CQDProcs* procs);
void StdGetPic(void* dataPtr, int16_t byteCount);
// Appends the block to the handle of the picture the current port records, its size word grown by
// byteCount (modulo 65536).
void StdPutPic(const void* dataPtr, int16_t byteCount);
void StdBits(const PixMap* srcBits, const Rect* srcRect, const Rect* dstRect, int16_t mode, RgnHandle maskRgn);
using VYCompressedPixMapDrawer = VYStatus (*)(const VYCompressedPixMapInfo* image, const Rect* srcRect,
                                              const MatrixRecord* matrix, int16_t mode, RgnHandle mask);
void VYSetCompressedPixMapDrawer(VYCompressedPixMapDrawer drawer);
VYCompressedPixMapDrawer VYGetCompressedPixMapDrawer();

// Draws the picture into the current port, its frame mapped onto dstRect (scaled when the two differ in
// size). PWError is kErrNone or the first error met.
void DrawPicture(PicHandle picture, const Rect* dstRect);
// Disposes of a picture's handle (null passes).
void KillPicture(PicHandle picture);
// The 'PICT' resource of that ID in the open resource files (host/files/resources.h), or null (ResError
// says why). It stays a resource until detached.
PicHandle GetPicture(int16_t pictureID);
// The frame rectangle of a picture's header; false when the handle holds no header.
bool VYGetPictureFrame(PicHandle picture, Rect* frame);

// ---- Picture files: a 512-byte header of the application's, then the picture ----

inline constexpr SInt32 kVYPictureFileHeaderSize = 512;

// The picture's own header: its resolution, version and source rectangle.
struct OpenCPicParams {
    Rect srcRect;
    Fixed hRes;
    Fixed vRes;
    int16_t version;  // 1, or -1 / -2 for the forms of the version 2 header
    int16_t reserved1;
    int32_t reserved2;
};

// The frame of the picture in an open file (read from byte 512 on; the file's mark moves) and, when
// header is given, its header: the frame as source rectangle at 72 dots per inch, unless the picture's
// version 2 header (opcode 0x0C00) gives its own (form -2: its resolution and source rectangle).
// kErrEOF for a file too short for the picture's header, kErrCodecBadData for no picture version there.
VYStatus GetPictureFileHeader(SInt16 refNum, Rect* frame, OpenCPicParams* header);

// Progress as the image compression manager's procedures take it (message 0 open, 1 update with the
// fraction of the file read, 2 close; non-zero from an update stops the drawing with that status).
using VYPictureProgressProcPtr = VYStatus (*)(int16_t message, Fixed completeness, RefConType refCon);
inline constexpr int16_t kVYPictureProgressOpen = 0;
inline constexpr int16_t kVYPictureProgressUpdate = 1;
inline constexpr int16_t kVYPictureProgressClose = 2;
struct VYPictureProgressProcRecord {
    VYPictureProgressProcPtr progressProc;
    RefConType progressRefCon;
};

// Draws the picture of an open picture file into the current port, its frame onto *frame, reading the
// file as the drawing goes (memory does not grow with the file). The port's other drawing procedures stay
// in use. Answers the first error met (the file's, or PWError's).
VYStatus DrawPictureFile(SInt16 refNum, const Rect* frame, const VYPictureProgressProcRecord* progress);

// ---- Recording ----
//
// OpenCPicture starts a version 2 picture of the current port's drawing (params->srcRect is its frame,
// in the port's coordinates; the resolution 0 reads as 72 dots per inch) and hands out its handle, which
// holds only the header until ClosePicture ends the picture (opcode 0x00FF) into it. While it is open,
// the port's EraseRect and PaintRect are recorded with their colours (0x001B or 0x001A, then 0x0032 or
// 0x0031) and CopyBits into the port's pixel map as a 32-bit direct image of the part drawn (0x009A,
// rows of 8 bytes or more PackBits coded by component, pack type 4), and are drawn as well. A compressed image is recorded as that image (0x8200, its matrix,
// mode, source rectangle, description and data unchanged) and draws no pixels: StdPix of a compressed
// pixel map, and DecompressImage or FDecompressImage into the recorded port's pixel map (data given by a
// data-loading procedure is read through it and recorded as it comes). One picture is recorded at a time
// on a thread: a second OpenCPicture answers null with PWError kErrParam. A recording that cannot go on
// (out of memory, an image row past 16383 bytes) records nothing more and ClosePicture reports its
// failure in PWError, the picture holding its header alone.
//
// With a picture-saving procedure of its own in the port's procedures, the recording is spooled: blocks
// of at most 32766 bytes go to the procedure as they are made (the current port is the recorded one
// whenever it is called), and nothing but the picture's header is kept in memory.
PicHandle OpenCPicture(const OpenCPicParams* params);
void ClosePicture();
// A picture comment into the picture being recorded: with a handle, a long comment (0x00A1) of
// dataSize bytes from it (more than the handle holds: PWError kErrParam), else a short one (0x00A0).
// The current port's comment procedure, when it has one, is called with the same arguments.
void PicComment(int16_t kind, int16_t dataSize, Handle dataHandle);
// Whether the current port is being recorded, and the records the drawing calls make of themselves.
bool VYPictureRecording();
// Whether a decompression into pm is to be recorded: the current port is being recorded and pm is its
// pixel map.
bool VYPictureRecordsPixMap(PixMapHandle pm);
void VYRecordRect(uint16_t op, const Rect* rect, const RGBColor* colour);
void VYRecordPixels(const PixMap* src, const Rect* srcRect, const Rect* dstRect, int16_t mode);
// A long comment (0x00A1: kind, size, the data, padded to an even length); data over 32,767 bytes is
// not recorded.
void VYRecordComment(int16_t kind, const void* data, int32_t size);
// A compressed image (its stored description and data) drawn from srcRect through matrix (null: none).
void VYRecordCompressedImage(Handle description, const void* data, int32_t dataSize, const Rect* srcRect,
                             const MatrixRecord* matrix, int16_t mode);
// The same with the data given in pieces: Begin records everything before the data (false when nothing
// is recorded or the opcode cannot hold dataSize bytes), Data the pieces in order, End the padding; End
// with a failure, or with fewer bytes given than Begin announced, ends the recording with that failure
// (kErrCodecBadData for the short data).
bool VYRecordCompressedImageBegin(Handle description, int32_t dataSize, const Rect* srcRect,
                                  const MatrixRecord* matrix, int16_t mode);
void VYRecordCompressedImageData(const void* data, int32_t size);
void VYRecordCompressedImageEnd(VYStatus status);

