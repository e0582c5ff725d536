// The BMP and picture frame exporters' records and routines: the shared frame choice and file
// writing (stillframe_common.cpp), the BMP exporter (stillframe_bmp.cpp) and the picture exporter
// (stillframe_picture.cpp).
#pragma once

#include <span>

#include "export/utils/export_utils.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/pictures.h"
#include "host/interfaces/movieexport_types.h"

namespace stillframe {

inline constexpr UInt32 kStillFrameVersion = 0x0003001E;
inline constexpr OSType kSpitBMPSubType = FourCC("bmp ");
inline constexpr OSType kSpitPictureSubType = FourCC("pct ");
inline constexpr SInt16 kStillFrameStringList = -19174;  // short file type strings
inline constexpr SInt16 kBMPShortTypeIndex = 10;
inline constexpr SInt16 kPictureShortTypeIndex = 6;
inline constexpr VYStatus kErrDialogsNotAllowed = kErrExpressionKind;  // -2098: under the thread guard
inline constexpr size_t kPictureFileHeaderSize = 512;

struct SpitBMPInstance {
    ComponentInstance self;
    ComponentInstance compression;  // 'scdi'/'imag', limited to 'WRLE'; opened on first use
    SInt32 depth;                   // chosen in the settings; 0: not chosen (32)
    Boolean settingsMade;
};

struct SpitPictureInstance {
    ComponentInstance self;
    ComponentInstance compression;  // 'scdi'/'imag', opened on first use
    Boolean settingsMade;
};

// The frame of the range: the movie's current time when it lies in [start, start + duration], else
// start; a picture of the movie or of the track at that time. Null and *err on failure.
PicHandle FramePicture(Movie movie, Track track, TimeValue start, TimeValue duration, VYStatus* err);
// The pieces written one after another from offset 0 through a data handler for the reference; the
// file is made when missing and ends after the last piece.
VYStatus WriteFile(Handle dataRef, OSType dataRefType, std::span<const std::span<const UInt8>> pieces);
VYStatus ValidateFrame(Movie movie, Track track, Boolean* valid);
// 'pref' bit 0 cleared, then the component's settings.
VYStatus CompressionSettings(ComponentInstance compression, VYAtomContainer* settings);
// The compression component's image settings dialog, the range's frame (when there is a movie) as its
// test picture and, while no settings were made, their source. After OK *settingsMade is set and
// `confirmed` (when given) answers for the settings; the test picture is taken back after.
VYStatus RequestStillFrameSettings(ComponentInstance compression, Movie movie, Track track, TimeValue start,
                                   TimeValue duration, Boolean* settingsMade,
                                   VYStatus (*confirmed)(void* refCon), void* refCon);

}  // namespace stillframe
