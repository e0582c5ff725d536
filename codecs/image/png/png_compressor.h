// The PNG compressor ('imco'/'png '): writes one frame as a complete PNG file: indexed, grey, RGB and RGBA
// sources of 1 to 16 bits per sample, Adam7 interlacing on request, a fixed or adaptive row filter, an
// optional ICC colour profile.
#pragma once

#include <cstdint>

#include "host/components/components.h"

inline constexpr SInt16 kPNGSettingsStringsID = -19117;  // 'STR#': the settings' text
inline constexpr SInt16 kPNGSettingsPanelID = -19117;    // 'dito' and dialog
inline constexpr SInt16 kPNGFilterMenuID = -19127;       // the filter pop-up

extern const ComponentRegistration kPNGCompressorRegistration;

// How many threads the compressor, when called on this thread, spreads one large image over: the rows
// are cut into bands, each band filtered and deflated on its own thread, and the bands' streams joined
// at full-flush points into one zlib stream (the rows' filters are the same as one thread chooses, so
// the file's pixels are too). 1, the default, deflates the image as one stream; an interlaced image
// and one too small to be worth it always are (a band is at least minBandBytes of filtered rows).
// Answers the count set before.
inline constexpr uint32_t kPNGMinBandBytes = 1 << 20;
unsigned PNGSetCompressThreads(unsigned threads, uint32_t minBandBytes = kPNGMinBandBytes);

VYStatus PNG_CComponentDispatch(ComponentParameters* params, void* storage);
