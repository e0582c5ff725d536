// The band decoders of the JPEG decoder: they walk a parsed frame (or field) MCU row by MCU
// row and draw it into the destination. Whole MCUs go straight into the destination; MCUs cut
// by the image's right or bottom edge, by a clip rectangle or drawn at quarter size go through
// the record's staging buffer and are copied out. Data comes through the host's data-loading
// procedure, in portions bounded by MAX_SCAN_SIZE, when the caller has one; progress goes to
// its progress procedure.
//
// Scales: 0x10000 normal, 0x20000 double size (the converters' 2x members), 0x4000 quarter
// size (each MCU decoded at full size and every fourth pixel of every fourth line kept).
#pragma once

#include "codecs/jpeg/jpeg_globals.h"
#include "host/interfaces/imagecodec_types.h"

// Decodes `lines` image lines of `width` pixels into destination (the band's first line).
// 0; kErrParam for an MCU shape not drawn; the converter choice's failure; kErrCodecAborted
// (-8966) when a data request fails or the buffer cannot hold one MCU's estimate;
// kErrCodecProgressAbort (-8967) when the progress procedure stops it; kErrCodecBadData
// (-8969) when an MCU fails to decode (the lines before it stay drawn).
VYStatus jpegdecompress(JPEGDGlobals* g, UInt8* destination, SInt32 rowBytes, SInt32 width, SInt32 lines,
                     Ptr* data, SInt32 bufferSize, const ICMDataProcRecord* dataProc, SInt32 quality,
                     const ICMProgressProcRecord* progress, OSType pixelFormat);

// The same for unscaled drawing through the record's clip rectangle (destination lines and
// pixels): only MCUs that touch it are drawn, the others are entropy-decoded only. `width`
// is already cut to the clip's right edge, `cutColumns` pixels lie beyond it; `firstLine` is
// the image line of the band's first line.
VYStatus jpegdecompressClip(JPEGDGlobals* g, UInt8* destination, SInt32 rowBytes, SInt32 width, SInt32 lines,
                         SInt32 cutColumns, SInt32 firstLine, Ptr* data, SInt32 bufferSize,
                         const ICMDataProcRecord* dataProc, SInt32 quality,
                         const ICMProgressProcRecord* progress, OSType pixelFormat);

// Entropy-decodes the MCU rows covering `lines` lines without drawing. 0, kErrParam for a
// shape not drawn, kErrCodecAborted for a failed data request, kErrCodecBadData.
VYStatus SkipStrips(JPEGDGlobals* g, SInt32 width, SInt32 lines, Ptr* data, SInt32 bufferSize,
                 const ICMDataProcRecord* dataProc, SInt32 quality);

// Copies height rows of width pixels of a destination format (the 4:2:2 formats in whole
// pixel pairs).
void moveRect(const UInt8* source, SInt32 sourceRowBytes, UInt8* destination, SInt32 destinationRowBytes,
              SInt32 width, SInt32 height, OSType pixelFormat);

// --- Shared with the progressive decoder -------------------------------------------------

// The MCU geometry of one call.
struct JPEGBandGeometry {
    int mcuWidth = 8, mcuHeight = 8;
    int bytesPerPixel = 1;
    int factor = 1;        // 2 at double size
    bool quarter = false;  // quarter size
    SInt32 pitch = 0;      // destination bytes from one MCU row to the next
    SInt32 step = 0;       // destination bytes from one MCU to the next
    SInt32 scratchPitch = 0;
};

// 0, or kErrParam for an MCU shape not drawn.
VYStatus JPEGBandGeometryFor(const JPEGDGlobals* g, SInt32 rowBytes, OSType pixelFormat, JPEGBandGeometry* geo);

// Draws one MCU whose visible part is columns [c0, c1) and lines [r0, r1) of it into
// `at` (the destination position of the MCU's own top-left pixel): straight when all of it
// is visible at normal or double size, else through the staging buffer. 0 or -1.
int JPEGDrawMCU(JPEGDGlobals* g, const JPEGBandGeometry& geo, UInt8* at, SInt32 rowBytes, OSType pixelFormat,
                int c0, int c1, int r0, int r1);

// The colour space the converters are chosen for: the description's input format when it names
// one, else what the frame's markers say (0: the component count decides).
inline OSType JPEGFrameColourSpace(const JPEGDGlobals* g) {
    return g->inputPixelFormatOverride != 0 ? g->inputPixelFormatOverride : g->frameColourSpace;
}

// The progress procedure's answer (0 without one).
VYStatus JPEGProgress(const ICMProgressProcRecord* progress, int16_t message, Fixed completion);
