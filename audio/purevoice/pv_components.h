// The PureVoice components: the sound decompressor and compressor ('sdec' and 'scom' of
// 'Qclp'), the QCP movie importer ('eat ' 'QCP ') and the QCP preview ('pnot' 'QCP ').
#pragma once

#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/types.h"

extern const ComponentRegistration kPureVoiceDecompressorRegistration;
extern const ComponentRegistration kPureVoiceCompressorRegistration;
extern const ComponentRegistration kQCPImporterRegistration;
extern const ComponentRegistration kQCPPreviewRegistration;

VYStatus PVSdec__ComponentDispatch(ComponentParameters* params, void* storage);
VYStatus PVScom__ComponentDispatch(ComponentParameters* params, void* storage);
VYStatus PVEat__ComponentDispatch(ComponentParameters* params, void* storage);
VYStatus PVPnot__ComponentDispatch(ComponentParameters* params, void* storage);

inline constexpr UInt32 kPVDecompressorVersion = 0x01408007;
inline constexpr UInt32 kPVCompressorVersion = 0x01408005;
inline constexpr UInt32 kQCPImporterVersion = 0x01408007;
inline constexpr UInt32 kQCPPreviewVersion = 0x01408005;

// The preview's button titles (string list: play, stop) and icon ('ICON').
inline constexpr SInt16 kQCPPreviewResourceID = -19952;

inline constexpr OSType kQCPImporterSubType = FourCC("QCP ");
// Registered with this flag the importer references the packets where they lie in the file.
inline constexpr UInt32 kQCPImportInPlaceFlag = 0x800;

// Info selectors the PureVoice components answer beside those of every sound component.
inline constexpr OSType kSoundInfoComponentName = FourCC("cnam");      // Handle: the 'STR#' list
inline constexpr OSType kSoundInfoAvailableFormats = FourCC("cmav");   // PVSoundInfoList
inline constexpr OSType kSoundInfoCompressionFormat = FourCC("comp");  // OSType

// 'cmav': how many formats, and a handle of their codes (native byte order).
struct PVSoundInfoList {
    SInt16 count;
    Handle infoHandle;
};

// The largest outputs in sample frames.
inline constexpr SInt32 kPVDecompressorLargestOutput = 8000;
inline constexpr SInt32 kPVCompressorLargestOutput = 144000;

// The user default that makes the importer import in place as the flag does ("YES").
inline constexpr char kQCPImportInPlaceDefault[] = "QCPImportInPlace";
