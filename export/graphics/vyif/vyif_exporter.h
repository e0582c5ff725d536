// The Vistrel image graphics exporter ('grex'/'vyif'): the framework's own image file, a flat run of
// atoms (a 32-bit big-endian size counting the 8-byte header, a type, the data): 'idsc' the image
// description's whole handle, 'idat' the compressed data, 'iicc' the colour profile when it suits the
// image. A transcode writes 'idsc', ['iicc'], 'idat' with the input's data copied as it is; the compressor
// path writes 'idat' first (the base's compressed data straight into the output behind a placeholder
// header patched afterwards), then 'idsc' and ['iicc']. Settings, text and dialog are the PICT exporter's.
#pragma once

#include "export/graphics/common/compressed_image_exporter.h"

inline constexpr SInt16 kVistrelImageExporterStringList = -19121;
inline constexpr SInt16 kVistrelImageExporterDialogID = -19120;
inline constexpr OSType kVYImageFileDescriptionAtom = FourCC("idsc");
inline constexpr OSType kVYImageFileDataAtom = FourCC("idat");
inline constexpr OSType kVYImageFileProfileAtom = FourCC("iicc");
// The transcode's copy buffer: the whole data when it can be had, else halved down to this.
inline constexpr UInt32 kVYImageFileSmallestBuffer = 1024;

struct VistrelImageExporterGlobals : CompressedImageExporterGlobals {};

VYStatus ExportVistrelImageOpen(VistrelImageExporterGlobals* unused, ComponentInstance self);
VYStatus ExportVistrelImageClose(VistrelImageExporterGlobals* g, ComponentInstance self);
VYStatus ExportVistrelImageCanTranscode(VistrelImageExporterGlobals* g, Boolean* canTranscode);
VYStatus ExportVistrelImageDoTranscode(VistrelImageExporterGlobals* g);
VYStatus ExportVistrelImageCanUseCompressor(VistrelImageExporterGlobals* g, Boolean* canUseCompressor,
                                            void* settings);
VYStatus ExportVistrelImageDoUseCompressor(VistrelImageExporterGlobals* g, void* settings,
                                           ImageDescriptionHandle* outDesc);
VYStatus ExportVistrelImageRequestSettings(VistrelImageExporterGlobals* g, void* filterProc, void* refCon);
VYStatus ExportVistrelImageSetSettingsFromAtomContainer(VistrelImageExporterGlobals* g,
                                                        VYAtomContainer settings);
VYStatus ExportVistrelImageGetSettingsAsAtomContainer(VistrelImageExporterGlobals* g,
                                                      VYAtomContainer* settings);
VYStatus ExportVistrelImageGetSettingsAsText(VistrelImageExporterGlobals* g, Handle* text);
VYStatus ExportVistrelImageSetDontRecompress(VistrelImageExporterGlobals* g, Boolean dontRecompress);
VYStatus ExportVistrelImageGetDontRecompress(VistrelImageExporterGlobals* g, Boolean* dontRecompress);
VYStatus ExportVistrelImageSetResolution(VistrelImageExporterGlobals* g, Fixed h, Fixed v);
VYStatus ExportVistrelImageGetResolution(VistrelImageExporterGlobals* g, Fixed* h, Fixed* v);
VYStatus ExportVistrelImageSetHuelinkProfile(VistrelImageExporterGlobals* g, Handle profile);
VYStatus ExportVistrelImageGetHuelinkProfile(VistrelImageExporterGlobals* g, Handle* profile);

extern const ComponentRegistration kVistrelImageGraphicsExporterRegistration;
