/*
 * Turns the FlashPix reader's shared records and numbers from one form into another, keeping
 * nothing between calls. An overview goes to and from its 196 stored bytes through two routines
 * that mirror each other offset by offset. A draw place is first filled from a pixel map and its
 * bounds, after which the format setters adjust it. The remaining helpers work on plain values:
 * halvings and rounding for 64-pixel tiles, little-endian fields, class identifiers compared as
 * four words, and numbered names printed into a caller's buffer.
 */
#include "codecs/image/flashpix/fpx_foundations.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/core/endian.h"
#include "host/core/status.h"

namespace {
// Copying the bytes keeps the exact bit pattern, NaNs included, and avoids reading a float through
// an integer pointer, which the language does not allow.
UInt32 FloatBits(float f) {
    UInt32 bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}
float BitsFloat(UInt32 bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
}  // namespace

// The offsets are the stored format, so a change here needs the same change in FPXOverviewLoad.
// The blocks follow without gaps: singles at 16 to 35, roi from 40, affine from 56, colorTwist
// from 120, the colour description from 184 and the last three bytes from 193.
void FPXOverviewStore(const FPXOverview& o, UInt8 out[kVYFPXOverviewStoredSize]) {
    std::memset(out, 0, kVYFPXOverviewStoredSize);
    StoreBE32(out + 0, o.height);
    StoreBE32(out + 4, o.width);
    StoreBE32(out + 8, o.numResolutions);
    StoreBE32(out + 12, o.numLevels);
    const float singles[5] = {o.displayWidth, o.displayHeight, o.aspectRatio, o.filtering, o.contrast};
    for (int i = 0; i < 5; ++i) StoreBE32(out + 16 + 4 * i, FloatBits(singles[i]));
    out[36] = o.hasROI;
    out[37] = o.hasAffine;
    out[38] = o.reserved1[0];
    out[39] = o.reserved1[1];
    for (int i = 0; i < 4; ++i) StoreBE32(out + 40 + 4 * i, FloatBits(o.roi[i]));
    for (int i = 0; i < 16; ++i) StoreBE32(out + 56 + 4 * i, FloatBits(o.affine[i]));
    for (int i = 0; i < 16; ++i) StoreBE32(out + 120 + 4 * i, FloatBits(o.colorTwist[i]));
    StoreBE32(out + 184, o.colorDesc.colorType);
    out[188] = o.colorDesc.flag;
    out[189] = o.colorDesc.hasAlpha;
    StoreBES16(out + 190, o.colorDesc.depth);
    out[192] = o.hasColorTwist;
    std::memcpy(out + 193, o.reserved2, 3);
}

void FPXOverviewLoad(const UInt8 in[kVYFPXOverviewStoredSize], FPXOverview* o) {
    o->height = LoadBE32(in + 0);
    o->width = LoadBE32(in + 4);
    o->numResolutions = LoadBE32(in + 8);
    o->numLevels = LoadBE32(in + 12);
    // Same order as the array in FPXOverviewStore; swapping two entries in only one of them would
    // exchange those fields on a round trip.
    float* singles[5] = {&o->displayWidth, &o->displayHeight, &o->aspectRatio, &o->filtering, &o->contrast};
    for (int i = 0; i < 5; ++i) *singles[i] = BitsFloat(LoadBE32(in + 16 + 4 * i));
    o->hasROI = in[36];
    o->hasAffine = in[37];
    o->reserved1[0] = in[38];
    o->reserved1[1] = in[39];
    for (int i = 0; i < 4; ++i) o->roi[i] = BitsFloat(LoadBE32(in + 40 + 4 * i));
    for (int i = 0; i < 16; ++i) o->affine[i] = BitsFloat(LoadBE32(in + 56 + 4 * i));
    for (int i = 0; i < 16; ++i) o->colorTwist[i] = BitsFloat(LoadBE32(in + 120 + 4 * i));
    o->colorDesc.colorType = LoadBE32(in + 184);
    o->colorDesc.flag = in[188];
    o->colorDesc.hasAlpha = in[189];
    o->colorDesc.depth = LoadBES16(in + 190);
    o->hasColorTwist = in[192];
    std::memcpy(o->reserved2, in + 193, 3);
}

// Starts with the whole bounds as the intersection and the write pointer at the buffer's start.
// tileRect and uncovered are not touched here.
VYStatus FPXShlb_UpdateDrawPlace(CGrafPtr port, PixMap pixMap, Rect bounds, FPXDrawPlace* dp) {
    dp->port = port;
    dp->pixMap = pixMap;
    dp->pixelSize = pixMap.pixelSize;
    dp->bounds = bounds;
    dp->intersection = bounds;
    dp->bufferStart = pixMap.baseAddr;
    dp->writePtr = pixMap.baseAddr;
    // The top two bits of a pixel map's rowBytes are flags, not length, and must be masked off
    // before any arithmetic.
    dp->rowBytes = pixMap.rowBytes & 0x3FFF;
    dp->height = bounds.bottom - bounds.top;
    dp->width = bounds.right - bounds.left;
    // 64 pixels take 64 x pixelSize / 8 bytes, hence 8 x pixelSize. With 32-bit pixels, 512 row
    // bytes and a width of 100, the skip is 512 - 256 = 256 and the padding below is 512 - 400 =
    // 112.
    dp->tileRowSkip = dp->rowBytes - 8 * dp->pixelSize;
    dp->rowPadding = dp->rowBytes - (dp->width * dp->pixelSize) / 8;
    // The end is only compared against, never read: formed as an address without pointer arithmetic on a
    // buffer the draw place does not know the size of.
    dp->bufferEnd = reinterpret_cast<Ptr>(reinterpret_cast<uintptr_t>(dp->bufferStart) +
                                          static_cast<uintptr_t>(static_cast<intptr_t>(dp->height) * dp->rowBytes));
    return kErrNone;
}

// Changes only the format label; pixelSize and the row figures stay as they were.
VYStatus SetDrawPlacePixFormat(OSType format, FPXDrawPlace* dp) {
    if (!dp) return kErrParam;
    dp->pixMap.pixelFormat = format;
    return kErrNone;
}

VYStatus GetDrawPlacePixFormat(const FPXDrawPlace* dp, OSType* format) {
    if (!dp || !format) return kErrParam;
    *format = dp->pixMap.pixelFormat;
    return kErrNone;
}

VYStatus SetDrawPlaceDepthAndPixFormat(FPXColorDescription colour, FPXDrawPlace* dp) {
    if (!dp) return kErrParam;
    // Checked before the first write, so a refused depth leaves the draw place as it was.
    if (colour.depth != 8 && colour.depth != 24 && colour.depth != 32) return kErrParam;
    dp->pixelSize = colour.depth == 8 ? 8 : 32;
    switch (colour.colorType) {
        case kVYFPXColour8Alpha:
        case 8:
            dp->pixMap.pixelFormat = k8IndexedPixelFormat;
            break;
        case 24:
        case kVYFPXColourGreyAlpha:
        case kVYFPXColourRGBA:
            dp->pixMap.pixelFormat = k32ARGBPixelFormat;
            break;
        case kVYFPXColourPhotoYCC:
        case kVYFPXColourPhotoYCCA:
            dp->pixMap.pixelFormat = kVYFPXPixelFormatAYCC;
            break;
        // Any other colour type keeps the pixel format already set, and the call still succeeds.
        default:
            break;
    }
    return kErrNone;
}

float FPXShlb_GetLength(float x, float y) { return std::sqrt(x * x + y * y); }

// If either value is a NaN the comparison fails and b is returned.
double FPXShlb_GetBigger(double a, double b) { return a >= b ? a : b; }

// The comparison is strict: a difference equal to the tolerance is not close, and neither is a
// NaN.
Boolean FPXShlb_CloseEnough(float a, float b, float tolerance) { return std::fabs(a - b) < tolerance ? 1 : 0; }

// Each halving drops the remainder: 1000 goes 500, 250, 125, 62 and gives 4, while 129 reaches 64
// in a single step.
UInt32 GetStepsInto64(UInt32 v, UInt32* steps) {
    UInt32 n = 0;
    while (v > 64) {
        v >>= 1;
        ++n;
    }
    if (steps) *steps = n;
    return n;
}

// The comparison is strict, so 1000 against 250 passes over n = 2 (exactly 250) and returns 3.
// Stopping at 31 keeps the shift below the width of the type.
UInt32 FPXShlb_GetLogTwo(UInt32 full, UInt32 target) {
    for (UInt32 n = 1; n < 32; ++n) {
        // A target of 0: the first n at which the shifted height is 0.
        if (target == 0 ? (full >> n) == 0 : (full >> n) < target) return n;
    }
    return 32;
}

// Anything under 64 gives 0. The cap lies one tile below that of FPXShlb_ToMultiplyOf64Bigger.
UInt32 FPXShlb_ToMultiplyOf64Smaller(UInt32 v) {
    UInt32 steps = v / 64;
    if (steps > 99998) steps = 99998;
    return 64 * steps;
}

UInt32 FPXShlb_ToMultiplyOf64Bigger(UInt32 v) {
    if (v <= 64) return 64;
    // Adding the extra tile after the division cannot overflow, as v + 63 could for values near
    // the top of the range. For example, 65 gives 1 + 1 = 2 tiles, or 128.
    UInt32 steps = v / 64 + (v % 64 ? 1 : 0);
    if (steps > 99999) steps = 99999;
    return 64 * steps;
}

// b0 gets the lowest byte: 0x11223344 is split into 0x44, 0x33, 0x22, 0x11. Null outputs are
// skipped.
void BreakULONGToBYTEs(UInt32 value, UInt8* b0, UInt8* b1, UInt8* b2, UInt8* b3) {
    if (b0) *b0 = static_cast<UInt8>(value);
    if (b1) *b1 = static_cast<UInt8>(value >> 8);
    if (b2) *b2 = static_cast<UInt8>(value >> 16);
    if (b3) *b3 = static_cast<UInt8>(value >> 24);
}

// Reads byte by byte, so p needs no alignment, but 16 bytes must be readable there.
void GetCLSID(CLSID* out, const UInt8* p) {
    out->data1 = FPXShlb_GetLittleEndianULONG(p);
    out->data2 = GetLittleEndianWORD(p + 4);
    out->data3 = GetLittleEndianWORD(p + 6);
    std::memcpy(out->data4, p + 8, 8);
}

void GetCLSIDWords(const CLSID& id, UInt32 words[4]) {
    words[0] = id.data1;
    // Widened before the shift so that a high bit in data2 does not land in a signed int's sign.
    // 0x1234 and 0x5678 join as 0x12345678.
    words[1] = static_cast<UInt32>(id.data2) << 16 | id.data3;
    words[2] = LoadBE32(id.data4);
    words[3] = LoadBE32(id.data4 + 4);
}

Boolean CLSIDsAreEqual(const CLSID& a, const CLSID& b) {
    UInt32 wa[4], wb[4];
    GetCLSIDWords(a, wa);
    GetCLSIDWords(b, wb);
    return wa[0] == wb[0] && wa[1] == wb[1] && wa[2] == wb[2] && wa[3] == wb[3];
}

// The low half is stored first; 8 bytes are read.
void GetFILETIME(FILETIME* out, const UInt8* p) {
    out->dwLowDateTime = FPXShlb_GetLittleEndianULONG(p);
    out->dwHighDateTime = FPXShlb_GetLittleEndianULONG(p + 4);
}

// The names are short and fixed; each format's widest output fits kVYFPXNameBufferSize.
void GetSummaryInfoName(char* b) {
    if (b) std::snprintf(b, kVYFPXNameBufferSize, "%cSummaryInformation", kVYFPXPropertySetLead);
}
void GetImageContentName(char* b) {
    if (b) std::snprintf(b, kVYFPXNameBufferSize, "%cImage Contents", kVYFPXPropertySetLead);
}
void GetImageInfoName(char* b) {
    if (b) std::snprintf(b, kVYFPXNameBufferSize, "%cImage Info", kVYFPXPropertySetLead);
}
// The width is a minimum with zero padding: 3 gives "Resolution 0003", and a number above 9999
// simply takes more digits.
void GetResolutionName(char* b, SInt32 n) {
    if (b) std::snprintf(b, kVYFPXNameBufferSize, "Resolution %04d", static_cast<int>(n));
}
void GetSubImageHdrName(char* b, SInt32 n) {
    if (b) std::snprintf(b, kVYFPXNameBufferSize, "Subimage %04d Header", static_cast<int>(n));
}
void GetSubImageDataName(char* b, SInt32 n) {
    if (b) std::snprintf(b, kVYFPXNameBufferSize, "Subimage %04d Data", static_cast<int>(n));
}
void GetICCProfileName(char* b, SInt32 n) {
    if (b) std::snprintf(b, kVYFPXNameBufferSize, "ICC Profile %04d", static_cast<int>(n));
}
void GetGlobalInfoName(char* b) {
    if (b) std::snprintf(b, kVYFPXNameBufferSize, "%cGlobal Info", kVYFPXPropertySetLead);
}
// Data objects and transforms are numbered with six digits, not four. This name and
// GetImageStoreName's must be given the same number to refer to one data object.
void GetImageDescName(char* b, SInt32 n) {
    if (b) std::snprintf(b, kVYFPXNameBufferSize, "%cData Object %06d", kVYFPXPropertySetLead, static_cast<int>(n));
}
void GetImageStoreName(char* b, SInt32 n) {
    if (b) std::snprintf(b, kVYFPXNameBufferSize, "Data Object Store %06d", static_cast<int>(n));
}
void GetTransformName(char* b, SInt32 n) {
    if (b) std::snprintf(b, kVYFPXNameBufferSize, "%cTransform %06d", kVYFPXPropertySetLead, static_cast<int>(n));
}
