// The PNG compressor ('imco'/'png '): writes one frame as a complete PNG file: indexed, grey, RGB and RGBA
// sources of 1 to 16 bits per sample, Adam7 interlacing on request, a fixed or adaptive row filter, an
// optional ICC colour profile.
#pragma once

#include "host/components/components.h"

inline constexpr SInt16 kPNGSettingsStringsID = -19117;  // 'STR#': the settings' text
inline constexpr SInt16 kPNGSettingsPanelID = -19117;    // 'dito' and dialog
inline constexpr SInt16 kPNGFilterMenuID = -19127;       // the filter pop-up

extern const ComponentRegistration kPNGCompressorRegistration;

VYStatus PNG_CComponentDispatch(ComponentParameters* params, void* storage);
