// The PICT graphics exporter ('grex'/'PICT'): a 512-byte lead of zeros, then a version 2 picture whose
// image is a compressed image recorded as it is: the input's own data (don't-recompress on, the input's
// data readable and not itself a picture) or what the base's compressor path made of the drawn input
// (the compressor of the settings, 'raw ' by default). The picture is spooled into the output block by
// block while it is recorded, through the recording port's picture-saving procedure, and never held in
// memory. A colour profile that suits the image follows the image as picture comments.
#pragma once

#include "export/graphics/common/compressed_image_exporter.h"
#include "host/graphics/pictures.h"

inline constexpr SInt16 kPICTExporterStringList = -19122;
inline constexpr SInt16 kPICTExporterDialogID = -19121;
// The profile's comments: kind 224, each a 32-bit selector (0 the first piece, 1 the following ones,
// 2 the end) and at most 32763 bytes of the profile.
inline constexpr SInt16 kVYPICTProfileCommentKind = 224;
inline constexpr SInt32 kVYPICTProfileCommentFirst = 0;
inline constexpr SInt32 kVYPICTProfileCommentContinued = 1;
inline constexpr SInt32 kVYPICTProfileCommentEnd = 2;
inline constexpr UInt32 kVYPICTProfilePiece = 32763;

struct PICTExporterGlobals : CompressedImageExporterGlobals {};

// What draws the image into the recording port (null: the base draws the input).
struct VYExporterDataRef {
    OSType dataRefType;
    Handle dataRef;
};
using PICTDrawProc = VYStatus (*)(PICTExporterGlobals* g, PixMapHandle pixMap, ImageDescriptionHandle desc,
                                  const VYExporterDataRef* ref);

VYStatus ExportPICTOpen(PICTExporterGlobals* unused, ComponentInstance self);
VYStatus ExportPICTClose(PICTExporterGlobals* g, ComponentInstance self);
VYStatus ExportPICTCanTranscode(PICTExporterGlobals* g, Boolean* canTranscode);
VYStatus ExportPICTDoTranscode(PICTExporterGlobals* g);
VYStatus ExportPICTCanUseCompressor(PICTExporterGlobals* g, Boolean* canUseCompressor, void* settings);
VYStatus ExportPICTDoUseCompressor(PICTExporterGlobals* g, void* settings, ImageDescriptionHandle* outDesc);
VYStatus ExportPICTRequestSettings(PICTExporterGlobals* g, void* filterProc, void* refCon);
VYStatus ExportPICTSetSettingsFromAtomContainer(PICTExporterGlobals* g, VYAtomContainer settings);
VYStatus ExportPICTGetSettingsAsAtomContainer(PICTExporterGlobals* g, VYAtomContainer* settings);
VYStatus ExportPICTGetSettingsAsText(PICTExporterGlobals* g, Handle* text);
VYStatus ExportPICTSetDontRecompress(PICTExporterGlobals* g, Boolean dontRecompress);
VYStatus ExportPICTGetDontRecompress(PICTExporterGlobals* g, Boolean* dontRecompress);
VYStatus ExportPICTSetResolution(PICTExporterGlobals* g, Fixed h, Fixed v);
VYStatus ExportPICTGetResolution(PICTExporterGlobals* g, Fixed* h, Fixed* v);
VYStatus ExportPICTSetHuelinkProfile(PICTExporterGlobals* g, Handle profile);
VYStatus ExportPICTGetHuelinkProfile(PICTExporterGlobals* g, Handle* profile);

// Writes the whole file at the output's mark: the lead, the header, and the picture recorded while
// `draw` (or the base) draws the image described by desc.
VYStatus exportPICTWritePICTFile(PICTExporterGlobals* g, ImageDescriptionHandle desc, PICTDrawProc draw,
                                 const VYExporterDataRef* drawRef);
// The compressor path's drawing: the compressed image held in the 'hndl' reference's handle, whole.
VYStatus decompressImageFromDataRef(PICTExporterGlobals* g, PixMapHandle pixMap, ImageDescriptionHandle desc,
                                    const VYExporterDataRef* ref);

extern const ComponentRegistration kPICTGraphicsExporterRegistration;
