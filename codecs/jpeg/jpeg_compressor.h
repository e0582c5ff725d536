// The JPEG compressor ('imco' 'jpeg', 'mjpa', 'mjpb'; 'avr ' and 'dmb1' are compressed like
// 'mjpa'): one dispatch entry for the codec types, no base component. JFIF or Exif stills and
// Motion-JPEG A and B frames of one or two fields, with the private calls 0x100-0x103 for the
// sampling, the restart interval and client Huffman and quantisation tables, and settings as
// an atom container, as text and through a dialog.
#pragma once

#include <array>

#include "host/components/components.h"

inline constexpr UInt32 kJPEGCompressorVersion = 0x00030035;

// The settings dialogs and the settings text's strings.
inline constexpr SInt16 kJPEGSettingsDialogJPEG = -19115;
inline constexpr SInt16 kJPEGSettingsDialogMJPA = -19125;
inline constexpr SInt16 kJPEGSettingsDialogOther = -19128;
inline constexpr SInt16 kJPEGSettingsStrings = -19130;

extern const std::array<ComponentRegistration, 3> kJPEGCompressorRegistrations;
VYStatus JPEG_CComponentDispatch(ComponentParameters* params, void* storage);
