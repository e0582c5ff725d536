// A graphics importer stand-in: finds the still image a file's bytes hold (PNG, JPEG, GIF, BMP or TIFF, known
// by their signature), and answers its image description and where its compressed image lies in the file,
// the way a graphics importer does for a data reference. vistrel decode describes JPEG and BMP files through
// the same describers, so the tool and the sprite handler describe a file one way.
//
// Data references: only handle references ('hndl'): a handle holding the data handle itself (pointer-sized),
// then an optional name (a length byte and its characters) and an optional 'mime' extension atom. The data
// handle is read in place and must stay while the importer is open; nothing is copied but the description.
//
// Every size and offset read from the bytes is checked against them first: a file the importer cannot
// describe gives kErrCodecBadData (-8969), a reference it does not take kErrCantFindHandler (-2003).
#pragma once

#include <cstddef>

#include "host/core/types.h"
#include "host/interfaces/imagecodec_types.h"

struct GraphicsImporterRecord;
using GraphicsImportComponent = GraphicsImporterRecord*;

// The importer for the reference's bytes. flags are accepted (1: the reference names its file); *importer
// is null after a failure.
VYStatus GetGraphicsImporterForDataRefWithFlags(Handle dataRef, OSType dataRefType, GraphicsImportComponent* importer,
                                                SInt32 flags);
// A new copy of the image's description, which the caller disposes.
VYStatus GraphicsImportGetImageDescription(GraphicsImportComponent importer, ImageDescriptionHandle* desc);
// Where the compressed image lies in the data: an offset and a size within it.
VYStatus GraphicsImportGetDataOffsetAndSize(GraphicsImportComponent importer, UInt32* offset, UInt32* size);
VYStatus CloseGraphicsImporter(GraphicsImportComponent importer);  // null passes

// The describers. Each makes a new description (the caller disposes it) and says which stretch of the bytes
// is the compressed image.
// A still JPEG stream: its bytes as they stand, a 'jpeg' description of its first frame's size (40, grey,
// for one component; a 'cspc' 'cmyk' extension for four).
VYStatus VYDescribeJPEGStill(const UInt8* bytes, size_t size, ImageDescriptionHandle* desc);
// A BMP file: its pixels from the header's offset, a 'WRLE' description with the palette, and the 'bmp '
// (compression), 'bmp1' (rows bottom-up) and 'bmp2' (bit masks) extensions.
VYStatus VYDescribeBMPStill(const UInt8* bytes, size_t size, ImageDescriptionHandle* desc, size_t* offset);
// Any of the five formats by its signature. PNG files are described by the describer the PNG decompressor's
// family installs (VYSetPNGStillDescriber, when the bundle starts); without one they are not described.
using VYStillDescriber = VYStatus (*)(const UInt8* bytes, size_t size, ImageDescriptionHandle* desc);
void VYSetPNGStillDescriber(VYStillDescriber describer);
VYStatus VYDescribeStillBytes(const UInt8* bytes, size_t size, ImageDescriptionHandle* desc, size_t* offset,
                              size_t* length);
