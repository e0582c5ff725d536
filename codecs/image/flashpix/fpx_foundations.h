// What every layer of the FlashPix reader shares: the reader's status codes, the spatial info record that
// travels in image descriptions ('fpxt'), the draw place every decoded pixel is written through, the numeric
// helpers of 64-pixel tiles and resolution levels, the little-endian readers of a FlashPix file's numbers, and
// the builders of its storage, stream and property-set names. Nothing here keeps state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/core/fourcc.h"
#include "host/core/geometry.h"
#include "host/core/types.h"
#include "host/graphics/graphics.h"

// ---- The reader's statuses (they never leave the two FlashPix components as such) ----
inline constexpr VYStatus kVYFPXErrNoImageObject = -50000;       // no image object for the overview
inline constexpr VYStatus kVYFPXErrBadFile = -50001;             // not a compound file, or a damaged one
inline constexpr VYStatus kVYFPXErrUnknownCompression = -50002;  // a tile's compression is not known
inline constexpr VYStatus kVYFPXErrMissing = -50004;             // a part the reader needs is missing or refused
inline constexpr VYStatus kVYFPXErrBadValue = -50005;            // a value of the wrong size or out of range
inline constexpr VYStatus kVYFPXErrNoColourOperation = -50006;   // no colour operation for a colour type
inline constexpr VYStatus kVYFPXErrJPEGTile = -50007;            // a JPEG tile the reader cannot decode
inline constexpr VYStatus kVYFPXErrTileSize = -50009;            // tiles that are not 64 x 64
inline constexpr VYStatus kVYFPXErrSetMissing = -50011;          // a property set missing after opening
inline constexpr VYStatus kVYFPXErrNoData = -50013;              // the bytes asked for are not available

// ---- Colour description and spatial info ----

// Colour types of a FlashPix image (besides the plain depths 8 and 24).
inline constexpr OSType kVYFPXColour8Alpha = FourCC("8Alf");
inline constexpr OSType kVYFPXColourGreyAlpha = FourCC("16GA");
inline constexpr OSType kVYFPXColourRGBA = FourCC("RGBA");
inline constexpr OSType kVYFPXColourPhotoYCC = FourCC("YCC ");
inline constexpr OSType kVYFPXColourPhotoYCCA = FourCC("YCCA");
// Pixel formats a draw place is written in: 32 (ARGB), 8 (grey stored inverted) and this one, alpha and the
// three PhotoYCC channels as stored.
inline constexpr OSType kVYFPXPixelFormatAYCC = FourCC("AYCC");

struct FPXColorDescription {
    OSType colorType;
    UInt8 flag;      // not used by the reader
    UInt8 hasAlpha;  // 1 when the image has an alpha channel
    SInt16 depth;    // pixel depth in bits: 8, 24 or 32
};
static_assert(sizeof(FPXColorDescription) == 8);

// The FlashPix spatial info, filled by the image view and kept by both components. Native in memory; stored
// in 'fpxt' as 196 big-endian bytes in this field order (FPXOverviewStore, FPXOverviewLoad).
struct FPXOverview {
    UInt32 height;             // highest resolution, pixels
    UInt32 width;
    UInt32 numResolutions;     // stored in the file
    UInt32 numLevels;          // 1 + the larger of GetStepsInto64(width) and GetStepsInto64(height)
    float displayWidth;        // inches, 0 when not given
    float displayHeight;
    float aspectRatio;         // of the view's transform, 0 when absent
    float filtering;
    float contrast;
    UInt8 hasROI;              // 1 when a region of interest is present
    UInt8 hasAffine;           // 1 when a spatial orientation is present
    UInt8 reserved1[2];
    float roi[4];              // left, top, width, height in units of the image height
    float affine[16];          // 4 x 4, row by row
    float colorTwist[16];      // 4 x 4, row by row
    FPXColorDescription colorDesc;
    UInt8 hasColorTwist;
    UInt8 reserved2[3];
};
static_assert(sizeof(FPXOverview) == 196);
inline constexpr size_t kVYFPXOverviewStoredSize = 196;

// The 196 stored bytes of an overview (multi-byte fields big-endian, singles as their bit patterns).
void FPXOverviewStore(const FPXOverview& overview, UInt8 out[kVYFPXOverviewStoredSize]);
void FPXOverviewLoad(const UInt8 in[kVYFPXOverviewStoredSize], FPXOverview* overview);

// ---- The draw place ----

// Where the pixels of a decode go. The decompressor keeps one in the per-frame record the codec base
// allocates for it, whose size it asks for as sizeof(FPXDrawPlace).
struct FPXDrawPlace {
    Rect tileRect;        // in 64 x 64 tiles; right and bottom exclusive
    CGrafPtr port;
    PixMap pixMap;        // a copy of the destination's; its pixelFormat is the draw place's pixel format
    SInt16 pixelSize;     // bits written per pixel: 8 or 32
    SInt32 tileRowSkip;   // rowBytes - 8 x pixelSize: from the end of a tile's 64-pixel row to its next row
    SInt32 rowBytes;      // the low 14 bits of the pixel map's
    SInt16 uncovered;     // 64 - the width of the current intersection
    Ptr writePtr;         // the current tile's top-left pixel
    Ptr bufferStart;
    Ptr bufferEnd;        // bufferStart + height x rowBytes
    Rect intersection;    // the current tile and the bounds
    Rect bounds;          // (0, 0, height, width)
    SInt32 height;
    SInt32 width;
    SInt32 rowPadding;    // rowBytes - width x pixelSize / 8
};

VYStatus FPXShlb_UpdateDrawPlace(CGrafPtr port, PixMap pixMap, Rect bounds, FPXDrawPlace* dp);
VYStatus SetDrawPlacePixFormat(OSType format, FPXDrawPlace* dp);
VYStatus GetDrawPlacePixFormat(const FPXDrawPlace* dp, OSType* format);
// Depth 8, 24 or 32 only (kErrParam otherwise, the draw place unchanged); writes 8-bit pixels for depth 8 and
// 32-bit ones otherwise, and picks the pixel format from the colour type.
VYStatus SetDrawPlaceDepthAndPixFormat(FPXColorDescription colour, FPXDrawPlace* dp);

// ---- Numeric helpers ----
float FPXShlb_GetLength(float x, float y);
double FPXShlb_GetBigger(double a, double b);
Boolean FPXShlb_CloseEnough(float a, float b, float tolerance);  // |a - b| < tolerance, in single precision
// How many halvings bring v to 64 or below (0 for v <= 64); also stored through steps when it is not null.
UInt32 GetStepsInto64(UInt32 v, UInt32* steps);
// The smallest n >= 1 with (full >> n) < target (for a target of 0, with (full >> n) == 0); 32 when there is
// none (a full of 2^31 or more with a target of 0 or 1).
UInt32 FPXShlb_GetLogTwo(UInt32 full, UInt32 target);
UInt32 FPXShlb_ToMultiplyOf64Smaller(UInt32 v);  // 64 x floor(v / 64), at most 6,399,872
UInt32 FPXShlb_ToMultiplyOf64Bigger(UInt32 v);   // 64 for v <= 64, else the next multiple of 64, at most 6,399,936

// ---- Byte helpers ----
void BreakULONGToBYTEs(UInt32 value, UInt8* b0, UInt8* b1, UInt8* b2, UInt8* b3);
inline UInt32 GetHiWordFromLong(UInt32 v) { return v >> 16; }
inline UInt32 GetLowWordFromLong(UInt32 v) { return v & 0xFFFF; }
inline UInt16 HighBitSet(UInt16 v) { return static_cast<UInt16>(v >> 15); }
inline Boolean ThreeWORDsAreEqual(UInt16 a, UInt16 b, UInt16 c) { return a == b && a == c; }
inline UInt16 GetLittleEndianWORD(const UInt8* p) { return static_cast<UInt16>(p[0] | p[1] << 8); }
inline UInt32 FPXShlb_GetLittleEndianULONG(const UInt8* p) {
    return static_cast<UInt32>(p[0]) | static_cast<UInt32>(p[1]) << 8 | static_cast<UInt32>(p[2]) << 16 |
           static_cast<UInt32>(p[3]) << 24;
}

// A class identifier as the reader holds it: the three numbers converted, the last eight bytes as stored.
struct CLSID {
    UInt32 data1;
    UInt16 data2;
    UInt16 data3;
    UInt8 data4[8];
};
// A time stamp: 100-nanosecond units since 1601, in two halves.
struct FILETIME {
    UInt32 dwLowDateTime;
    UInt32 dwHighDateTime;
};

void GetCLSID(CLSID* out, const UInt8* p);  // from its 16 stored bytes
// The four 32-bit words a class identifier is compared as: data1, data2 and data3 joined (data2 high), and
// the eight bytes as two big-endian words.
void GetCLSIDWords(const CLSID& id, UInt32 words[4]);
Boolean CLSIDsAreEqual(const CLSID& a, const CLSID& b);
void GetFILETIME(FILETIME* out, const UInt8* p);

// ---- Names of storages, streams and property sets ----
// Each writes into a caller's buffer (a null buffer is left alone); the property-set names begin with the
// character 5. A buffer of kVYFPXNameBufferSize holds every name.
inline constexpr size_t kVYFPXNameBufferSize = 64;
inline constexpr char kVYFPXPropertySetLead = 5;
void GetSummaryInfoName(char* buffer);
void GetImageContentName(char* buffer);
void GetImageInfoName(char* buffer);
void GetResolutionName(char* buffer, SInt32 resolution);
void GetSubImageHdrName(char* buffer, SInt32 subImage);
void GetSubImageDataName(char* buffer, SInt32 subImage);
void GetICCProfileName(char* buffer, SInt32 profile);
void GetGlobalInfoName(char* buffer);
void GetImageDescName(char* buffer, SInt32 dataObject);
void GetImageStoreName(char* buffer, SInt32 dataObject);
void GetTransformName(char* buffer, SInt32 transform);
