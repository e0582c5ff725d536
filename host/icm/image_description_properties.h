// Image-description properties (class 'idsc'): values read from and written to a description's
// extensions, and the aperture values the host derives from them.
//
// Values are native records (below); the extensions keep them big-endian.
//  'fiel'  ImageDescriptionFieldInfo (2 bytes)           the 'fiel' extension
//  'pasp'  ImageDescriptionPixelAspectRatio (8)          the 'pasp' extension
//  'clap'  ImageDescriptionCleanAperture (32)            the 'clap' extension
//  'nclc'  ImageDescriptionNCLCColor (10)                kept as the 'colr' extension
//  'gama'  Fixed (4)                                     the 'gama' extension
//  'rowb'  int32 row bytes (4)                           the 'rowb' extension
//  'endi', 'prdi', 'cadi'  FixedPoint (8), read only     encoded, production-aperture and clean-aperture
//                                                        dimensions: the encoded size, its width scaled by
//                                                        the pixel aspect ratio, and the clean aperture's
//                                                        size with its width scaled likewise
//  'encw', 'ench', 'pdsw', 'pdsh', 'disw', 'dish'  Fixed (4), read only: the widths and heights of those
//  'cacr'  FixedRect (16), read only                     the clean aperture in encoded pixels
//  'camx', 'pamx'  MatrixRecord (36), read only          encoded pixels to clean-aperture and to
//                                                        production-aperture display
// Without 'pasp' the aspect ratio is 1:1 and without 'clap' the aperture is the whole image, except for
// DVCPRO HD ('dvh5', 'dvh6', 'dvhp', 'dvhq'), whose missing 'pasp' and 'clap' come from the codec type and
// size (1080-line formats shown 1920 wide, 720-line ones 1280 wide; the whole image as aperture). Reading
// 'pasp' or 'clap' of any other description without the extension, or 'fiel', 'nclc', 'gama' or 'rowb'
// without theirs, answers kErrPropertyNotSupported, as does any other class or ID.
#pragma once

#include "host/components/component_properties.h"
#include "host/core/geometry.h"
#include "host/core/types.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr OSType kImageDescriptionPropertyClass = FourCC("idsc");

struct ImageDescriptionFieldInfo {
    uint8_t fieldCount;
    uint8_t fieldOrderings;
};

struct ImageDescriptionPixelAspectRatio {
    uint32_t hSpacing;
    uint32_t vSpacing;
};

struct ImageDescriptionCleanAperture {
    uint32_t cleanApertureWidthN;
    uint32_t cleanApertureWidthD;
    uint32_t cleanApertureHeightN;
    uint32_t cleanApertureHeightD;
    int32_t horizOffN;
    uint32_t horizOffD;
    int32_t vertOffN;
    uint32_t vertOffD;
};

#pragma pack(push, 2)
struct ImageDescriptionNCLCColor {
    OSType colorParamType;  // 'nclc'
    uint16_t primaries;
    uint16_t transferFunction;
    uint16_t matrix;
};
#pragma pack(pop)
static_assert(sizeof(ImageDescriptionNCLCColor) == 10, "the colour record is 10 bytes");

// The colour of a description's pictures, from its 'colr' extension: 'nclc', or 'nclx' (which adds a range
// byte whose top bit marks full-range samples). Untagged without one.
struct ImageDescriptionColour {
    bool tagged = false;
    uint16_t primaries = 2, transferFunction = 2, matrix = 2;  // 2: unspecified
    bool rangeTagged = false;  // an 'nclx' says the range
    bool fullRange = false;
};
ImageDescriptionColour ICMImageDescriptionColour(ImageDescriptionHandle desc);
// Whether pictures of this colour and height take the BT.709 matrix: matrix 1 (BT.709) or 7 (SMPTE 240M)
// do; 5 and 6 (BT.601) do not; an unspecified or untagged matrix does above 576 lines, as ffmpeg assumes.
bool ICMColourIsBT709(const ImageDescriptionColour& colour, int32_t height);
// Replaces the description's 'colr' extensions with one 'nclx' of the colour (its range bit from fullRange).
VYStatus ICMImageDescriptionSetColour(ImageDescriptionHandle desc, const ImageDescriptionColour& colour);

// The property's value type, size and flags (the host's flag bits: 0x1 and 0x2 settable, 0x4 and 0x8
// readable). Any pointer may be null.
VYStatus ICMImageDescriptionGetPropertyInfo(ImageDescriptionHandle desc, OSType propClass, OSType propID,
                                         OSType* propType, ByteCount* propValueSize, UInt32* propFlags);
// Copies the value into propValue, which holds propValueSize bytes (at least the property's size, else
// kErrPropertySizeMismatch); sizeUsed (may be null) receives the size.
VYStatus ICMImageDescriptionGetProperty(ImageDescriptionHandle desc, OSType propClass, OSType propID,
                                     ByteCount propValueSize, void* propValue, ByteCount* sizeUsed);
// Stores the value as the description's extension, replacing any of that type. The derived properties
// are read only (kErrPropertyReadOnly); a value of another size gives kErrPropertySizeMismatch.
VYStatus ICMImageDescriptionSetProperty(ImageDescriptionHandle desc, OSType propClass, OSType propID,
                                     ByteCount propValueSize, const void* propValue);
