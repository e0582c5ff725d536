// The FlashPix decompressor ('imdc' / 'fpix'), on the image codec base: it decodes the image descriptions the
// FlashPix graphics importer makes (the data is the whole file; 'indx' names the image, 'fpxt' carries the
// spatial info). It chooses the resolution for the requested size and quality, asks the base for a
// tile-aligned buffer of its own size drawn in one band, and reads the tiles through the reader's interface.
// Reader statuses leave as the host's: -50013 (the data could not be delivered) as kErrCodecAborted, the
// rest of the reader's range as kErrCodecBadData.
#pragma once

#include <cstdint>

#include "codecs/image/flashpix/fpx_reader.h"
#include "host/components/components.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr UInt32 kVYFPXDecompressorVersion = 0x00020010;
inline constexpr SInt16 kVYFPXCodecInfoID = -19101;
inline constexpr int32_t kVYFPXDecompressorFlags = 0x08800040;

extern const ComponentRegistration kFPXDecompressorRegistration;
VYStatus FPX_CDComponentDispatch(ComponentParameters* params, void* storage);

// The decompressor's statuses for the reader's.
VYStatus FPXToImdcErrFilter(VYStatus status);

struct FPXDecompressorGlobals {
    ComponentInstance self = nullptr;
    ComponentInstance base = nullptr;
    ComponentInstance target = nullptr;
    TImageViewObject* view = nullptr;
    TBasicSpooler* spooler = nullptr;  // owned through the view
    Boolean viewOpen = 0;
    Boolean planned = 0;
    SInt32 lastFrame = -1;
    FPXOverview overview{};
    UInt32 resolution = 0;
    Rect tiles{};
    double strength = 0;
    UInt32 bufferWidth = 0, bufferHeight = 0;
    Rect wanted{};
    UInt32 viewWidth = 0, viewHeight = 0;
    UInt32 viewsOpened = 0;  // how many times a frame opened the file
};

// The routines of the selector table.
VYStatus FPX_CDOpen(FPXDecompressorGlobals*, ComponentInstance self);
VYStatus FPX_CDClose(FPXDecompressorGlobals* g, ComponentInstance self);
VYStatus FPX_CDVersion(FPXDecompressorGlobals*);
VYStatus FPX_CDTarget(FPXDecompressorGlobals* g, ComponentInstance target);
VYStatus FPX_CDGetCodecInfo(FPXDecompressorGlobals* g, CodecInfo* info);
VYStatus FPX_CDGetCompressedImageSize(FPXDecompressorGlobals*, ImageDescriptionHandle, Ptr, int32_t,
                                      ICMDataProcRecord*, int32_t* size);
VYStatus FPX_CDIsImageDescriptionEquivalent(FPXDecompressorGlobals* g, ImageDescriptionHandle desc,
                                            Boolean* equivalent);
VYStatus FPX_CDInitialize(FPXDecompressorGlobals*, BaseCodecCapabilities* caps);
VYStatus FPX_CDPreflight(FPXDecompressorGlobals* g, CodecDecompressParams* p);
VYStatus FPX_CDBeginBand(FPXDecompressorGlobals* g, CodecDecompressParams* p, BaseCodecBandRecord* band,
                         uint32_t flags);
VYStatus FPX_CDDrawBand(FPXDecompressorGlobals* g, BaseCodecBandRecord* band);
VYStatus FPX_CDEndBand(FPXDecompressorGlobals* g, BaseCodecBandRecord* band, VYStatus result, int16_t flags);

// The planning steps, for the tests: the resolution and view size for an image index, accuracy and matrix;
// the source rectangle in the resolution; the decode buffer, the wanted rectangle in it and the tile rectangle.
VYStatus GetWantedSubIndexAndViewSize(UInt32 index, CodecQ accuracy, const FPXOverview& s, UInt32 width,
                                      UInt32 height, const MatrixRecord* matrix, UInt32* resolution,
                                      UInt32* viewWidth, UInt32* viewHeight);
void AdjustSrcRect(Rect* r, UInt32 levelWidth, UInt32 levelHeight, UInt32 descWidth, UInt32 descHeight);
VYStatus GetRequestBufferConditionAndTileRect(UInt32 levelWidth, UInt32 levelHeight, Rect rect, UInt32* bufferWidth,
                                              UInt32* bufferHeight, Rect* relative, Rect* tiles);
