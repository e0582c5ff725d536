// The still-image files the graphics importers read, described from their bytes: for each format, the image
// description its decompressor takes and the stretch of the file that is the compressed image. The format
// importers (graphics_importers.cpp) answer from these, and vistrel decode describes the files it draws
// through the same routines, so a file is described one way.
//
// Every size, offset and count read from the bytes is checked against them, by division where a product
// could pass the end, before it is used: a file a routine cannot describe gives kErrCodecBadData (-8969)
// and no description; nothing is read outside [bytes, bytes + size).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/core/fourcc.h"
#include "host/core/types.h"
#include "host/interfaces/imagecodec_types.h"

// The file types of the formats, which are also their importers' subtypes.
inline constexpr OSType kVYJPEGFileType = FourCC("JPEG");
inline constexpr OSType kVYPNGFileType = FourCC("PNGf");
inline constexpr OSType kVYBMPFileType = FourCC("BMPf");
inline constexpr OSType kVYGIFFileType = FourCC("GIFf");
inline constexpr OSType kVYTIFFFileType = FourCC("TIFF");
inline constexpr OSType kVYTargaFileType = FourCC("TPIC");
inline constexpr OSType kVYSGIFileType = FourCC(".SGI");
inline constexpr OSType kVYPhotoshopFileType = FourCC("8BPS");
inline constexpr OSType kVYPictureFileType = FourCC("PICT");
inline constexpr OSType kVYPaintFileType = FourCC("PNTG");
inline constexpr OSType kVYJPEG2000FileType = FourCC("jp2 ");
inline constexpr OSType kVYPhotoCDFileType = FourCC("PCD ");
inline constexpr OSType kVYImageFileType = FourCC("vyif");  // the framework's own image file

// Where an image's compressed data lies in its file.
struct VYStillFrame {
    size_t offset = 0;
    size_t size = 0;
};

// The description of image `index` (from 1) of a file of the type and where its data lies; a new handle the
// caller disposes. `pixelFormat` is the format the image will be drawn into (0: not known): a PNG or
// Photoshop file drawn into a 16-bit-per-component format is described with that format as its 'cspc'
// extension. *why (may be null) says what failed in words; the status is kErrCodecBadData for bytes that
// do not hold the format, or another status the format gives (a JPEG-compressed TIFF image:
// kErrCodecBadColorSpace).
VYStatus VYDescribeStillFile(OSType fileType, const UInt8* bytes, size_t size, UInt32 index, OSType pixelFormat,
                             ImageDescriptionHandle* desc, VYStillFrame* frame, std::string* why);

// How many images the file holds: a TIFF file's directories (their chain followed while each lies in the
// file and none comes back), a GIF file's frames, a Photo CD image pack's five resolutions; 1 for the other
// formats; 0 for bytes that do not hold the format.
UInt32 VYCountStillFileImages(OSType fileType, const UInt8* bytes, size_t size);

// Whether the bytes hold the format, from their signature and the headers' consistency (never a name).
bool VYValidateStillFile(OSType fileType, const UInt8* bytes, size_t size);

// What a file's header claims against what the data can hold, before anything is made that size: every
// image fits a world, and where the pixels are stored as they are (uncompressed BMP, Targa and SGI data)
// the file holds them. kErrCodecBadData with *why saying so otherwise.
VYStatus VYCheckStillClaims(OSType fileType, const UInt8* bytes, size_t size, int width, int height,
                            std::string* why);

// What is said of a file of the type whose image cannot be described ("not a BMP file we can read").
const char* VYStillRefusal(OSType fileType);

// A GIF file as the frames of the GIF decompressor ('gif '): the first frame with the file's header, each
// later one as its extensions and images, with each frame's delay (hundredths of a second), and the
// description of the logical screen with the global colour table. False when the blocks do not hold
// together (nothing is left in *desc).
bool VYSplitGIFFrames(const UInt8* bytes, size_t size, std::vector<VYStillFrame>* frames,
                      ImageDescriptionHandle* desc, std::vector<int>* delays);

// The ICC profile a file carries for image `index`, as a new handle (null for none): a JPEG file's APP2
// "ICC_PROFILE" pieces joined in sequence order (none when a piece is missing, repeated, out of range or the
// counts disagree), a TIFF directory's ICC tag, a Vistrel image file's 'iicc' atom. PNG profiles are
// compressed and are inflated by the PNG importer; other formats carry none here.
VYStatus VYStillFileProfile(OSType fileType, const UInt8* bytes, size_t size, UInt32 index, Handle* profile);

// A PNG file's compressed 'iCCP' profile (the stretch after its name and method byte), when it has one.
bool VYPNGCompressedProfile(const UInt8* bytes, size_t size, VYStillFrame* stretch);

// The single describers, as the tools and the sprite handler use them.
// A still JPEG stream: its bytes as they stand, a 'jpeg' description of its first frame's size (40, grey,
// for one component; a 'cspc' 'cmyk' extension for four); a JFIF density in dots per inch or centimetre
// as its resolution.
VYStatus VYDescribeJPEGStill(const UInt8* bytes, size_t size, ImageDescriptionHandle* desc);
// A BMP file: its pixels from the header's offset, a 'WRLE' description with the palette, and the 'bmp '
// (compression), 'bmp1' (rows bottom-up) and 'bmp2' (bit masks) extensions.
VYStatus VYDescribeBMPStill(const UInt8* bytes, size_t size, ImageDescriptionHandle* desc, size_t* offset);
// A PNG file's description for the PNG decompressor, made by the describer the PNG decompressor's family
// installs when the bundle starts (VYSetPNGStillDescriber; without one PNG files are not described), with a
// pHYs density in metres as its resolution. The whole file is the frame's data.
using VYStillDescriber = VYStatus (*)(const UInt8* bytes, size_t size, ImageDescriptionHandle* desc);
void VYSetPNGStillDescriber(VYStillDescriber describer);
VYStatus VYDescribePNGStill(const UInt8* bytes, size_t size, ImageDescriptionHandle* desc);
