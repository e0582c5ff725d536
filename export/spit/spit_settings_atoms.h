// What the standard movie exporter's and the classic-sound movie exporter's settings share: the atoms of
// their settings containers (all ID 1 unless given, integers big-endian), the standard video
// configuration's properties, and the steps of writing and checking such a container.
#pragma once

#include "host/atoms/atom_container.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/core/types.h"

namespace spit::settings_atoms {

inline constexpr OSType kStdVideoClass = FourCC("scdv");
inline constexpr OSType kVideoAtom = FourCC("vide");
inline constexpr OSType kSoundAtom = FourCC("soun");
inline constexpr OSType kEffectAtom = FourCC("effe");
inline constexpr OSType kTranscodeAtom = FourCC("trnc");
inline constexpr OSType kWidthAtom = FourCC("wdth");
inline constexpr OSType kHeightAtom = FourCC("hegt");
inline constexpr OSType kTimeScaleAtom = FourCC("tmsc");
inline constexpr OSType kEnableVideoAtom = FourCC("envi");
inline constexpr OSType kEnableSoundAtom = FourCC("enso");
inline constexpr OSType kSaveAtom = FourCC("save");
inline constexpr OSType kFastStartAtom = FourCC("fast");
inline constexpr OSType kCompressedMovieAtom = FourCC("cmpm");
inline constexpr OSType kSaveTypeAtom = FourCC("ssty");
inline constexpr OSType kHinterAtom = FourCC("hint");

inline SInt32 IntegerPart(Fixed value) {
    return value >> 16;
}

// A whole number of pixels as 16.16, held to what 16.16 can carry (sizes come from stored settings).
Fixed WholeToFixed(SInt32 n);

VYStatus SetVideoProperty(ComponentInstance c, OSType id, ByteCount size, const void* value);
VYStatus GetVideoProperty(ComponentInstance c, OSType id, ByteCount size, void* value);

// The standard video configuration, or the image one where no video component is installed (its
// subtype into *subtype); null, with the status, when neither opens.
VYStatus OpenVideoOrImage(ComponentInstance* configuration, OSType* subtype);

VYStatus InsertLeaf(VYAtomContainer c, VYAtom parent, OSType type, int32_t size, const void* data);
VYStatus InsertBE32(VYAtomContainer c, VYAtom parent, OSType type, UInt32 value);
// A container atom whose children are the top-level atoms of `children`.
VYStatus InsertChildrenUnder(VYAtomContainer c, VYAtom parent, OSType type, VYAtomID id,
                             VYAtomContainer children);

// A leaf's data when it is at least `size` bytes; false when the atom is absent.
bool ReadLeaf(VYAtomContainer c, VYAtom parent, OSType type, int32_t size, void* out);
// A present leaf shorter than its field is a damaged container.
bool LeafShort(VYAtomContainer c, VYAtom parent, OSType type, int32_t size);
// Whether any of the exporter's own fields (time scale, transcoding, size, the save options) is cut short:
// such a container is refused before anything is taken from it.
bool OwnFieldsShort(VYAtomContainer settings);

}  // namespace spit::settings_atoms
