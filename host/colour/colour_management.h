// Colour management over Little CMS: the installed profiles (the host's named spaces, then every ICC
// file of the folder the user default "ProfileFolder" names, in file-name order), opening them with
// their 128-byte headers, colour worlds that match bitmaps from one profile into another, and the
// profile comment a port that records its drawing receives.
//
// Gestalt answers 'cmtc' (0x0200, the version) and 'cmta' (bit 0: present) once this layer exists;
// VYSetGestalt may override either for tests.
#pragma once

#include <cstdint>

#include "host/core/types.h"

using CMProfileRef = struct VYCMProfile*;
using CMWorldRef = struct VYCMWorld*;

// Where a profile lies: a file, or one of the host's named spaces ("kZGColorSpaceSRGB",
// "kZGColorSpaceITUR_709", "kZGColorSpaceGenericRGB").
inline constexpr int16_t kVYCMFileLocation = 1;
inline constexpr int16_t kVYCMNamedSpaceLocation = 2;
struct CMProfileLocation {
    int16_t locType;
    char path[1024];  // a file's path or a space's name, ended by 0
};

// What the iteration tells of each profile: its description as a counted string, the header's data
// colour space (bytes 16-19) and its location.
struct CMProfileIterateData {
    uint8_t name[256];
    OSType dataColorSpace;
    CMProfileLocation location;
};
using CMProfileIterateProcPtr = VYStatus (*)(const CMProfileIterateData* data, void* refCon);

inline constexpr int32_t kVYICCHeaderBytes = 128;
inline constexpr int32_t kVYICCRenderingIntentOffset = 64;
inline constexpr int32_t kVYICCFlagsOffset = 44;

// Bitmap colour spaces: big-endian x-5-5-5 and ARGB (alpha passed through).
inline constexpr uint32_t kVYCM16BitSpace = 0x0501;
inline constexpr uint32_t kVYCMARGB32Space = 0x1881;
struct CMBitmap {
    char* image;
    int32_t width, height, rowBytes, pixelSize;
    uint32_t space;
    int32_t user1, user2;
};

// Calls proc with each installed profile, stopping when it answers non-zero. Unreadable files and
// files that are not ICC profiles are passed over. Returns 0.
VYStatus CMIterateHuelinkFolder(CMProfileIterateProcPtr proc, void* refCon);

// Opens a profile at a location (kErrFileNotFound, kErrParam for what is not an ICC profile, memory
// errors); the profile keeps a copy of its header, which the colour worlds read.
VYStatus CMOpenProfile(CMProfileRef* profile, const CMProfileLocation* location);
VYStatus CMCloseProfile(CMProfileRef profile);
// The system profile: sRGB.
VYStatus CMGetSystemProfile(CMProfileRef* profile);
// The kept 128-byte header (rendering intent at byte 64, flags at byte 44, big-endian).
VYStatus CMGetProfileHeader(CMProfileRef profile, uint8_t header[kVYICCHeaderBytes]);
VYStatus CMSetProfileHeader(CMProfileRef profile, const uint8_t header[kVYICCHeaderBytes]);

// A colour world from the source profile into the destination profile, with the source header's
// rendering intent (0-3; other values as 0). kErrParam for null profiles; kErrMemFull when Little CMS
// cannot make the transform.
VYStatus NCWNewColorWorld(CMWorldRef* world, CMProfileRef source, CMProfileRef destination);
// Matches a bitmap into another of the same size and space (0x501 or 0x1881; kErrParam otherwise).
// The progress procedure is not called.
VYStatus CWMatchBitmap(CMWorldRef world, const CMBitmap* source, void* progressProc, void* refCon,
                       CMBitmap* destination);
void CWDisposeColorWorld(CMWorldRef world);

// The kind of the long picture comment that holds a profile's bytes (NCMUseProfileComment, in the
// graphics layer's host/graphics/profile_comment.h, writes it).
inline constexpr int16_t kVYCMProfileCommentKind = 224;

// The profile's bytes (for tests and the effect's references); null size for a null profile.
const uint8_t* VYCMProfileBytes(CMProfileRef profile, int32_t* size);
