/*
 * Moves single values between the exporter's fields, the compression components and the atom
 * container. The insert helpers build leaves and subtrees with an ID that the read helpers expect,
 * and numbers go in as big-endian bytes. OwnFieldsShort is meant to run before a container's
 * leaves are read, so that a malformed one is refused as a whole.
 */
#include "export/spit/spit_settings_atoms.h"

#include "host/components/component_kit.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/interfaces/stdcompression_types.h"

namespace spit::settings_atoms {

// Saturates instead of wrapping: 640 gives 0x02800000, while 32768 gives 0x7FFFFFFF. The shift is
// done unsigned so that negative numbers are well defined; -1 becomes 0xFFFF0000.
Fixed WholeToFixed(SInt32 n) {
    if (n > 0x7FFF) return 0x7FFFFFFF;
    if (n < -0x8000) return static_cast<Fixed>(0x80000000u);
    return static_cast<Fixed>(static_cast<UInt32>(n) << 16);
}

VYStatus SetVideoProperty(ComponentInstance c, OSType id, ByteCount size, const void* value) {
    return VYSetComponentProperty(c, kStdVideoClass, id, size, value);
}

VYStatus GetVideoProperty(ComponentInstance c, OSType id, ByteCount size, void* value) {
    return VYGetComponentProperty(c, kStdVideoClass, id, size, value, nullptr);
}

// Prefers the video component and falls back to the image one. *subtype names the kind last tried,
// so it is meaningful only with a non-null configuration, which the caller must close.
VYStatus OpenVideoOrImage(ComponentInstance* configuration, OSType* subtype) {
    *configuration = nullptr;
    *subtype = kStandardVideoCompressionSubType;
    if (OpenADefaultComponent(kStandardCompressionType, kStandardVideoCompressionSubType, configuration) ==
            kErrNone &&
        *configuration)
        return kErrNone;
    CloseComponent(*configuration);
    *configuration = nullptr;
    *subtype = kStandardCompressionSubType;
    const VYStatus err =
        OpenADefaultComponent(kStandardCompressionType, kStandardCompressionSubType, configuration);
    if (err) {
        CloseComponent(*configuration);
        *configuration = nullptr;
    }
    return err;
}

VYStatus InsertLeaf(VYAtomContainer c, VYAtom parent, OSType type, int32_t size, const void* data) {
    return VYInsertChild(c, parent, type, 1, 0, size, data, nullptr);
}

VYStatus InsertBE32(VYAtomContainer c, VYAtom parent, OSType type, UInt32 value) {
    UInt8 bytes[4];
    StoreBE32(bytes, value);
    return InsertLeaf(c, parent, type, 4, bytes);
}

// The children are copied below a new, empty parent, so the source container stays with its owner.
VYStatus InsertChildrenUnder(VYAtomContainer c, VYAtom parent, OSType type, VYAtomID id,
                             VYAtomContainer children) {
    VYAtom atom = 0;
    if (VYStatus err = VYInsertChild(c, parent, type, id, 0, 0, nullptr, &atom)) return err;
    return VYInsertChildren(c, atom, children);
}

// False covers both a missing leaf and a failed copy; callers then keep their present value or use
// a default.
bool ReadLeaf(VYAtomContainer c, VYAtom parent, OSType type, int32_t size, void* out) {
    const VYAtom atom = VYFindChildByID(c, parent, type, 1, nullptr);
    return atom && VYCopyAtomDataToPtr(c, atom, false, size, out, nullptr) == kErrNone;
}

// A missing leaf is acceptable and a longer one passes; one whose data can't be reached counts as
// short.
bool LeafShort(VYAtomContainer c, VYAtom parent, OSType type, int32_t size) {
    const VYAtom atom = VYFindChildByID(c, parent, type, 1, nullptr);
    if (!atom) return false;
    int32_t have = 0;
    Ptr data = nullptr;
    if (VYGetAtomDataPtr(c, atom, &have, &data) != kErrNone) return true;
    return have < size;
}

// Any new fixed-size leaf read by the settings loader needs its size listed here.
bool OwnFieldsShort(VYAtomContainer settings) {
    const VYAtom root = kParentAtomIsContainer;
    const VYAtom videoAtom = VYFindChildByID(settings, root, kVideoAtom, 1, nullptr);
    const VYAtom saveAtom = VYFindChildByID(settings, root, kSaveAtom, 1, nullptr);
    return LeafShort(settings, root, kTimeScaleAtom, 4) ||
           (videoAtom && (LeafShort(settings, videoAtom, kTranscodeAtom, 1) ||
                          LeafShort(settings, videoAtom, kWidthAtom, 4) ||
                          LeafShort(settings, videoAtom, kHeightAtom, 4))) ||
           (saveAtom && (LeafShort(settings, saveAtom, kFastStartAtom, 1) ||
                         LeafShort(settings, saveAtom, kCompressedMovieAtom, 1) ||
                         LeafShort(settings, saveAtom, kSaveTypeAtom, 2)));
}

}  // namespace spit::settings_atoms
