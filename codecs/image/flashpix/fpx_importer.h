// The FlashPix graphics importer ('grip' / 'FPix'), on the host's generic importer: whether the data is a
// FlashPix file, the 'fpix' image description (drawn by the FlashPix decompressor) with its 'indx' and
// 'fpxt' extensions, one image per stored resolution with its natural size, the defaults from the file's
// transform, the ICC profile and six descriptive texts as user data. The file is read through a spooler
// over the importer's own data. The reader's statuses reach the caller as kVYFPXImporterBadFile.
#pragma once

#include <cstdint>

#include "codecs/image/flashpix/fpx_reader.h"
#include "host/components/components.h"
#include "host/interfaces/graphicsimport_types.h"
#include "host/movies/movies.h"

inline constexpr UInt32 kVYFPXImporterVersion = 0x0003000F;
inline constexpr OSType kVYFPXFileType = 0x46506978;   // 'FPix'
inline constexpr OSType kVYFPXExtension = 0x46505820;  // 'FPX '
inline constexpr SInt16 kVYFPXMIMEResourceID = -19078;
inline constexpr VYStatus kVYFPXImporterBadFile = -11005;
inline constexpr size_t kVYFPXMetaDataCharacters = 255;
inline constexpr SInt16 kVYFPXMetaDataRegion = 128;

extern const ComponentRegistration kFPXGraphicsImporterRegistration;
VYStatus FPX_GraphicsImportComponentDispatch(ComponentParameters* params, void* storage);

VYStatus FPXToGripErrFilter(VYStatus status);

struct FPXImporterGlobals {
    ComponentInstance self = nullptr;
    ComponentInstance target = nullptr;
    ComponentInstance base = nullptr;
    TImageViewObject* view = nullptr;
    FPXOverview overview{};
    float naturalWidth = 0, naturalHeight = 0;
    UInt32 index = 1;
    Boolean ready = 0;
};

// The environment every answer but Validate, GetMetaData and the data calls starts from.
VYStatus UpdateFPXEnvironment(FPXImporterGlobals* g);
