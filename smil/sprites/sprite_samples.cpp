// Sprite samples: sprite property atoms, sprites in samples, samples added to a media (plain or through
// a data compressor), shared key-frame images with their descriptions and groups.
#include <cstring>
#include <vector>

#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/files/resources.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/datacodec_glue.h"
#include "host/interfaces/datacodec_types.h"
#include "host/interfaces/media_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_import.h"
#include "smil/sprites/sprite_builders.h"

namespace {

// Sprite property atoms (children of the sprite's root, ID 1).
constexpr VYAtomType kSpriteMatrixAtom = 1;
// These types are stored in the sample itself, so changing a value changes the data format and not
// just this code.
constexpr VYAtomType kSpriteVisibleAtom = 4;
constexpr VYAtomType kSpriteLayerAtom = 5;
constexpr VYAtomType kSpriteGraphicsModeAtom = 6;
constexpr VYAtomType kSpriteImageIndexAtom = 100;
constexpr VYAtomType kSpriteNameAtom = FourCC("name");
constexpr VYAtomType kSpriteAtom = FourCC("sprt");

// Shared images of a key frame.
constexpr VYAtomType kSpriteSharedData = FourCC("dflt");
constexpr VYAtomType kSpriteImages = FourCC("imct");
constexpr VYAtomType kSpriteImage = FourCC("imag");
constexpr VYAtomType kSpriteImageData = FourCC("imda");
constexpr VYAtomType kSpriteImageRegistration = FourCC("imrg");
// The same code as a sprite's name, without a clash: this atom sits under an image and that one
// under a sprite. The contents differ too, as this one is stored without its length byte.
constexpr VYAtomType kSpriteImageName = FourCC("name");
constexpr VYAtomType kSpriteImageGroupID = FourCC("imgr");

// The sample description a sprite media's samples carry: 28 bytes, zero but for the data compressor's
// subtype in its sixth word when the samples are compressed.
constexpr Size kSpriteDescriptionSize = 28;
// A byte offset: the five words before it, of 4 bytes each, make 20.
constexpr size_t kSpriteDescriptionCompressor = 20;

constexpr int16_t kDitherCopy = 64;
constexpr CodecQ kGroupAccuracy = 512;

// Replaces the data of the root child (type, ID 1), or inserts it.
VYStatus SetProperty(VYAtomContainer c, VYAtomType type, SInt32 size, const void* data) {
    const VYAtom atom = VYFindChildByID(c, kParentAtomIsContainer, type, 1, nullptr);
    // Writing into the atom already there keeps one atom for each type, so a property set twice
    // holds the last value.
    if (atom) return VYSetAtomData(c, atom, size, data);
    return VYInsertChild(c, kParentAtomIsContainer, type, 1, 0, size, data, nullptr);
}

// A null argument leaves its property as it is. The first failure ends the work with the earlier
// properties already written; SetSpriteData deals with what remains. Numbers are stored
// big-endian.
VYStatus SetSpriteProperties(VYAtomContainer sprite, const Point* location, const SInt16* visible,
                             const SInt16* layer, const SInt16* imageIndex,
                             const ModifierTrackGraphicsModeRecord* graphicsMode, ConstStringPtr name,
                             VYAtomContainer actions) {
    if (location) {
        // A 3 by 3 matrix in row order: 1.0 in 16.16 at bytes 0 and 16, the offsets at 24 and 28,
        // and 1.0 in 2.30, which is 0x40000000, at 32. The rest stays zero, so the sprite is moved
        // but neither scaled nor turned.
        UInt8 m[36] = {};
        StoreBE32(m, 0x10000);
        StoreBE32(m + 16, 0x10000);
        // The offset in 16.16: 10 becomes 0x000A0000 and -5 becomes 0xFFFB0000. The product fits
        // for the whole 16-bit range, since -32768 gives exactly the lowest 32-bit value.
        StoreBE32(m + 24, static_cast<UInt32>(SInt32{location->h} * 0x10000));
        StoreBE32(m + 28, static_cast<UInt32>(SInt32{location->v} * 0x10000));
        StoreBE32(m + 32, 0x40000000);
        if (VYStatus err = SetProperty(sprite, kSpriteMatrixAtom, 36, m)) return err;
    }
    const auto set16 = [&](VYAtomType type, const SInt16* v) {
        UInt8 b[2];
        StoreBE16(b, static_cast<UInt16>(*v));
        return SetProperty(sprite, type, 2, b);
    };
    if (visible)
        if (VYStatus err = set16(kSpriteVisibleAtom, visible)) return err;
    if (layer)
        if (VYStatus err = set16(kSpriteLayerAtom, layer)) return err;
    if (imageIndex)
        if (VYStatus err = set16(kSpriteImageIndexAtom, imageIndex)) return err;
    if (graphicsMode) {
        // Ten bytes: the mode in four, then red, green and blue in two each.
        UInt8 g[10];
        StoreBE32(g, static_cast<UInt32>(graphicsMode->graphicsMode));
        StoreBE16(g + 4, graphicsMode->opColor.red);
        StoreBE16(g + 6, graphicsMode->opColor.green);
        StoreBE16(g + 8, graphicsMode->opColor.blue);
        if (VYStatus err = SetProperty(sprite, kSpriteGraphicsModeAtom, 10, g)) return err;
    }
    // Stored as a Pascal string with its length byte: a name of 3 letters takes 4 bytes.
    if (name)
        if (VYStatus err = SetProperty(sprite, kSpriteNameAtom, name[0] + 1, name)) return err;
    // The actions' atoms are added beside the properties at the root; they do not go through
    // SetProperty.
    if (actions) return VYInsertChildren(sprite, kParentAtomIsContainer, actions);
    return kErrNone;
}

// The image atom of that index among the images, or 0.
VYAtom FindImage(VYAtomContainer c, VYAtom images, SInt16 imageIndex) {
    // The index is looked up as the atom's ID and not as its place among its siblings.
    return VYFindChildByID(c, images, kSpriteImage, imageIndex, nullptr);
}

}  // namespace

// ---- Byte order ----

void EndianUtils_MatrixRecord_NtoB(MatrixRecord*) {}
void EndianUtils_RgnHandle_NtoB(RgnHandle) {}
void EndianUtils_Float_NtoB(float*) {}

// Nothing is swapped: the fields are read and written big-endian where they stand. Only the colour
// table ID may change.
void EndianUtils_ImageDescription_BtoN(ImageDescriptionHandle desc) {
    // A longer handle may carry a colour table after the fixed part, so only a description of
    // exactly the fixed size goes on.
    if (!desc || !*desc || GetHandleSize(desc) != static_cast<Size>(kImageDescriptionFixedSize)) return;
    auto* p = reinterpret_cast<UInt8*>(*desc);
    // An ID of 0 says that a colour table follows, and here there is no room for one; 0xFFFF,
    // which is -1, says that there is none.
    if (LoadBE16(p + kIDClutID) == 0) StoreBE16(p + kIDClutID, 0xFFFF);
}
// The same correction serves both directions, and a second run finds nothing left to change.
void EndianUtils_ImageDescription_NtoB(ImageDescriptionHandle desc) { EndianUtils_ImageDescription_BtoN(desc); }

// ---- Sprites and samples ----

VYStatus SetSpriteData(VYAtomContainer sprite, const Point* location, const SInt16* visible,
                       const SInt16* layer, const SInt16* imageIndex,
                       const ModifierTrackGraphicsModeRecord* graphicsMode, ConstStringPtr name,
                       VYAtomContainer actions) {
    if (!sprite) return kErrParam;
    const VYStatus err =
        SetSpriteProperties(sprite, location, visible, layer, imageIndex, graphicsMode, name, actions);
    if (err) {
        // After a failure the container is emptied, including atoms it held before the call. The
        // search starts from 0 each time because the child found last has just been removed; a
        // removal that fails ends the loop, which would otherwise find the same child for good.
        VYAtom child = 0;
        while (VYNextChildAnyType(sprite, kParentAtomIsContainer, 0, &child) == kErrNone && child != 0)
            if (VYRemoveAtom(sprite, child) != kErrNone) break;
    }
    return err;
}

VYStatus AddSpriteToSample(VYAtomContainer sample, VYAtomContainer sprite, VYAtomID spriteID) {
    if (!sample || !sprite) return kErrParam;
    // A sprite ID may occur once in a sample; a second sprite with the same ID is refused before
    // anything is inserted.
    if (VYFindChildByID(sample, kParentAtomIsContainer, kSpriteAtom, spriteID, nullptr) != 0) return kErrParam;
    VYAtom atom = 0;
    // An empty atom goes in first, because the sprite's children need a parent to be inserted
    // under.
    if (VYStatus err = VYInsertChild(sample, kParentAtomIsContainer, kSpriteAtom, spriteID, 0, 0, nullptr, &atom))
        return err;
    return VYInsertChildren(sample, atom, sprite);
}

VYStatus AddSpriteSampleToMedia(Media media, VYAtomContainer sample, TimeValue duration, Boolean keyFrame,
                                TimeValue* sampleTime) {
    if (!media || !sample) return kErrParam;
    // Left all zero: the empty compressor word marks the sample as plain.
    Handle description = NewHandleClear(kSpriteDescriptionSize);
    if (!description) return kErrMemFull;
    // The whole container is one sample. A frame that is no key frame is flagged as not sync, so
    // that playback does not start from it.
    const VYStatus err =
        AddMediaSample(media, sample, 0, static_cast<UInt32>(GetHandleSize(sample)), duration, description, 1,
                       keyFrame ? 0 : static_cast<SInt16>(kSTSampleFlagNotSync), sampleTime);
    DisposeHandle(description);
    return err;
}

// The stored form is the plain size in 4 bytes, big-endian, then the compressed container. The
// compressor's subtype goes into the description, so that a reader knows what to expand the data
// with.
VYStatus AddCompressedSpriteSampleToMedia(Media media, VYAtomContainer sample, TimeValue duration,
                                          Boolean keyFrame, OSType compressorSubType, TimeValue* sampleTime) {
    if (!media || !sample) return kErrParam;
    const Size size = GetHandleSize(sample);
    // Leaves space for the 4 bytes of the size within a signed 32-bit length; the compressor's own
    // estimate is held to the same limit below.
    if (size <= 0 || size > 0x7FFFFFFF - 4) return kErrParam;
    ComponentInstance compressor = nullptr;
    if (VYStatus err = OpenADefaultComponent(kDataCompressorComponentType, compressorSubType, &compressor))
        return err;
    Handle stored = nullptr, description = nullptr;
    UInt32 room = 0, written = 0, slop = 0;
    VYStatus err = DataCodecGetCompressBufferSize(compressor, static_cast<UInt32>(size), &room);
    if (!err && room > static_cast<UInt32>(0x7FFFFFFF - 4)) err = kErrParam;
    if (!err) {
        // The estimate is for the worst case. With room for 1100 bytes the handle takes 1104, and
        // if 400 are written it is cut to 404 below.
        stored = NewHandle(static_cast<Size>(room) + 4);
        if (!stored) err = kErrMemFull;
    }
    if (!err) {
        // Both blocks are passed as bare pointers, so neither may move during the call. The
        // unlocks come before the handle is resized.
        VYHLock(sample);
        VYHLock(stored);
        StoreBE32(*stored, static_cast<UInt32>(size));
        err = DataCodecCompress(compressor, *sample, static_cast<UInt32>(size), *stored + 4, room, &written, &slop);
        VYHUnlock(stored);
        VYHUnlock(sample);
    }
    // The size written is checked against the room before it is used as the length to keep.
    if (!err && written > room) err = kErrParam;
    if (!err) err = VYSetHandleSize(stored, static_cast<Size>(written) + 4);
    if (!err) {
        description = NewHandleClear(kSpriteDescriptionSize);
        if (!description) err = kErrMemFull;
    }
    if (!err) {
        StoreBE32(*description + kSpriteDescriptionCompressor, compressorSubType);
        err = AddMediaSample(media, stored, 0, static_cast<UInt32>(GetHandleSize(stored)), duration, description, 1,
                             keyFrame ? 0 : static_cast<SInt16>(kSTSampleFlagNotSync), sampleTime);
    }
    // Reached after success and failure alike: the media is given the handles for the call only,
    // and the sample stays the caller's.
    if (description) DisposeHandle(description);
    if (stored) DisposeHandle(stored);
    CloseComponent(compressor);
    return err;
}

// ---- Shared images ----

VYStatus AddCompressedImageToKeyFrameSample(VYAtomContainer sample, ImageDescriptionHandle desc, SInt32 dataLength,
                                            const void* data, SInt16 imageIndex, const FixedPoint* registration,
                                            ConstStringPtr name) {
    // A null pointer is accepted for the data only when the length is 0.
    if (!sample || !desc || !*desc || dataLength < 0 || (dataLength > 0 && !data)) return kErrParam;
    const Size handleSize = GetHandleSize(desc);
    if (handleSize < static_cast<Size>(kImageDescriptionFixedSize)) return kErrParam;
    // The description states its own size in its first 4 bytes, and that many are copied, not the
    // handle's size. It must cover the fixed part, stay within the handle and leave the sum with
    // the data inside 32 bits.
    const SInt32 descSize = static_cast<SInt32>(LoadBE32(*desc));
    if (descSize < static_cast<SInt32>(kImageDescriptionFixedSize) || descSize > handleSize ||
        dataLength > 0x7FFFFFFF - descSize)
        return kErrParam;
    // The parents are made on first use, so the first image of a sample builds the tree and later
    // ones join it.
    VYAtom shared = VYFindChildByID(sample, kParentAtomIsContainer, kSpriteSharedData, 1, nullptr), image = 0;
    if (!shared)
        if (VYStatus err = VYInsertChild(sample, kParentAtomIsContainer, kSpriteSharedData, 1, 0, 0, nullptr, &shared))
            return err;
    VYAtom images = VYFindChildByID(sample, shared, kSpriteImages, 1, nullptr);
    if (!images)
        if (VYStatus err = VYInsertChild(sample, shared, kSpriteImages, 1, 0, 0, nullptr, &images)) return err;
    // The index becomes the atom's ID, by which the functions below find the image again.
    if (VYStatus err = VYInsertChild(sample, images, kSpriteImage, imageIndex, 0, 0, nullptr, &image)) return err;
    // Description and data share one atom, one behind the other: 86 bytes and 1000 bytes make
    // 1086. A reader finds the data through the size at the front.
    std::vector<UInt8> bytes(static_cast<size_t>(descSize) + static_cast<size_t>(dataLength));
    std::memcpy(bytes.data(), *desc, static_cast<size_t>(descSize));
    if (dataLength > 0) std::memcpy(bytes.data() + descSize, data, static_cast<size_t>(dataLength));
    if (VYStatus err = VYInsertChild(sample, image, kSpriteImageData, 1, 0, static_cast<SInt32>(bytes.size()),
                                     bytes.data(), nullptr))
        return err;
    // Without a registration point zeros are written, so the atom is there in either case.
    UInt8 point[8] = {};
    if (registration) {
        StoreBE32(point, static_cast<UInt32>(registration->x));
        StoreBE32(point + 4, static_cast<UInt32>(registration->y));
    }
    // Children go in after the image's own header: the image atom itself does not move.
    if (VYStatus err = VYInsertChild(sample, image, kSpriteImageRegistration, 1, 0, 8, point, nullptr)) return err;
    // Here the length byte is left out, since the atom's size tells the length: a name of 3
    // letters takes 3 bytes.
    if (name) return VYInsertChild(sample, image, kSpriteImageName, 1, 0, name[0], name + 1, nullptr);
    return kErrNone;
}

VYStatus AddPICTImageToKeyFrameSample(VYAtomContainer sample, SInt16 pictID, const RGBColor* transparent,
                                      SInt16 imageIndex, const FixedPoint* registration, ConstStringPtr name) {
    PicHandle picture = GetPicture(pictID);
    if (!picture) return kErrResNotFound;
    // Detached, the picture is no longer the resource file's and may be killed at the end without
    // spoiling the resource.
    DetachResource(reinterpret_cast<Handle>(picture));
    ImageDescriptionHandle desc = nullptr;
    Handle data = nullptr;
    // No region means no mask: only pixels of the transparent colour are skipped, and with a null
    // colour the image is one complete frame.
    VYStatus err = RecompressPictureWithTransparency(picture, transparent, nullptr, &desc, &data);
    if (!err) {
        // The sample grows while the data is read through a bare pointer, so the data's handle is
        // locked meanwhile.
        VYHLock(data);
        err = AddCompressedImageToKeyFrameSample(sample, desc, static_cast<SInt32>(GetHandleSize(data)), *data,
                                                 imageIndex, registration, name);
        VYHUnlock(data);
    }
    if (desc) DisposeHandle(desc);
    if (data) DisposeHandle(data);
    KillPicture(picture);
    return err;
}

// Copies the description from the front of the image's data into the caller's handle, which is
// resized to fit. The image data behind it is not copied.
VYStatus GetImageDescription(VYAtomContainer container, VYAtom images, SInt16 imageIndex, Handle desc) {
    if (!container || !desc) return kErrParam;
    const VYAtom image = FindImage(container, images, imageIndex);
    const VYAtom data = image ? VYFindChildByID(container, image, kSpriteImageData, 1, nullptr) : 0;
    if (!data) return kErrAtomNotFound;
    SInt32 size = 0;
    Ptr bytes = nullptr;
    if (VYStatus err = VYGetAtomDataPtr(container, data, &size, &bytes)) return err;
    if (size < 4) return kErrParam;
    // The stored size is checked against the atom before it serves as a length, so the copy stays
    // inside the atom.
    const SInt32 own = static_cast<SInt32>(LoadBE32(bytes));
    if (own < static_cast<SInt32>(kImageDescriptionFixedSize) || own > size) return kErrParam;
    if (VYStatus err = VYSetHandleSize(desc, own)) return err;
    // The container did not move: the size change was to another handle.
    if (VYStatus err = VYGetAtomDataPtr(container, data, &size, &bytes)) return err;
    std::memcpy(*desc, bytes, static_cast<size_t>(own));
    return kErrNone;
}

// A group of 0 stands for none, and GetImageGroupID answers the same for an image without the
// atom. A second call replaces the number.
VYStatus SetImageGroupID(VYAtomContainer container, VYAtom images, SInt16 imageIndex, SInt32 groupID) {
    if (!container) return kErrParam;
    const VYAtom image = FindImage(container, images, imageIndex);
    if (!image) return kErrAtomNotFound;
    UInt8 b[4];
    StoreBE32(b, static_cast<UInt32>(groupID));
    const VYAtom group = VYFindChildByID(container, image, kSpriteImageGroupID, 1, nullptr);
    if (group) return VYSetAtomData(container, group, 4, b);
    return VYInsertChild(container, image, kSpriteImageGroupID, 1, 0, 4, b, nullptr);
}

VYStatus GetImageGroupID(VYAtomContainer container, VYAtom images, SInt16 imageIndex, SInt32* groupID) {
    if (!container || !groupID) return kErrParam;
    *groupID = 0;
    const VYAtom image = FindImage(container, images, imageIndex);
    if (!image) return kErrAtomNotFound;
    const VYAtom group = VYFindChildByID(container, image, kSpriteImageGroupID, 1, nullptr);
    // An image that was never given a group is no error: the 0 set above stands.
    if (!group) return kErrNone;
    UInt8 b[4];
    // The false asks for exactly 4 bytes, so an atom of another size is an error and not a partly
    // filled number.
    if (VYStatus err = VYCopyAtomDataToPtr(container, group, false, 4, b, nullptr)) return err;
    *groupID = static_cast<SInt32>(LoadBE32(b));
    return kErrNone;
}

// Gives one group number to images whose descriptions a single decompression sequence can serve.
// Each image still without a group opens one and takes in the later images that match. With IDs 1
// to 4 where 1 and 3 match, the groups are 1, 2, 1 and 3. A sample without shared images is left
// as it is.
VYStatus AssignImageGroupIDsToKeyFrame(VYAtomContainer sample) {
    if (!sample) return kErrParam;
    const VYAtom shared = VYFindChildByID(sample, kParentAtomIsContainer, kSpriteSharedData, 1, nullptr);
    // Looked up anew at each use, because the group atoms inserted below change the container.
    const auto imagesAtom = [&] { return VYFindChildByID(sample, shared, kSpriteImages, 1, nullptr); };
    if (!shared || !imagesAtom()) return kErrNone;
    const SInt16 count = VYCountChildrenOfType(sample, imagesAtom(), kSpriteImage);
    // The IDs are gathered before anything is written, so the later loops do not depend on
    // positions. IDs need not run from 1 or without gaps.
    std::vector<SInt16> ids;
    for (SInt16 i = 1; i <= count; ++i) {
        VYAtomID id = 0;
        if (!VYFindChildByIndex(sample, imagesAtom(), kSpriteImage, i, &id)) return kErrAtomNotFound;
        // Atom IDs have 32 bits and the image functions take 16: an ID such as 40000 would be cut
        // to another number, so it is refused.
        if (id < -32768 || id > 32767) return kErrAtomNotFound;
        ids.push_back(static_cast<SInt16>(id));
    }
    // Groups of an earlier run are cleared first, since 0 is what marks an image as not yet
    // assigned below.
    for (SInt16 id : ids)
        if (VYStatus err = SetImageGroupID(sample, imagesAtom(), id, 0)) return err;
    if (ids.empty()) return kErrNone;
    Handle opener = NewHandle(0), other = NewHandle(0);
    if (!opener || !other) {
        if (opener) DisposeHandle(opener);
        if (other) DisposeHandle(other);
        return kErrMemFull;
    }
    VYStatus err = kErrNone;
    SInt32 group = 0;
    for (size_t i = 0; !err && i + 1 < ids.size(); ++i) {
        SInt32 current = 0;
        // An image already taken into a group opens none. A failed read also goes through the
        // continue, and the loop's own test of err then ends it.
        if ((err = GetImageGroupID(sample, imagesAtom(), ids[i], &current)) != kErrNone || current != 0) continue;
        if ((err = SetImageGroupID(sample, imagesAtom(), ids[i], ++group)) != kErrNone) break;
        if ((err = GetImageDescription(sample, imagesAtom(), ids[i], opener)) != kErrNone) break;
        ImageSequence seq = 0;
        bool begun = false;
        for (size_t j = i + 1; !err && j < ids.size(); ++j) {
            SInt32 theirs = 0;
            if ((err = GetImageGroupID(sample, imagesAtom(), ids[j], &theirs)) != kErrNone || theirs != 0) continue;
            if ((err = GetImageDescription(sample, imagesAtom(), ids[j], other)) != kErrNone) break;
            // The codec type is the second word of a description. Images of different codecs are
            // told apart here, without asking the sequence.
            if (LoadBE32(*other + 4) != LoadBE32(*opener + 4)) continue;
            // The sequence is opened for the first candidate of the same codec only, so an image
            // without one costs no sequence. It is begun on the opener's description, with which
            // each candidate is compared.
            if (!begun) {
                err = DecompressSequenceBegin(&seq, opener, nullptr, nullptr, nullptr, nullptr, kDitherCopy, nullptr,
                                              0, kGroupAccuracy, AnyCodec());
                if (err) break;
                begun = true;
            }
            Boolean equivalent = false;
            if ((err = CDSequenceEquivalentImageDescription(seq, other, &equivalent)) != kErrNone) break;
            if (equivalent) err = SetImageGroupID(sample, imagesAtom(), ids[j], group);
        }
        // The breaks of the inner loop arrive here too, so a sequence that was begun is ended
        // after a failure as well.
        if (begun) CDSequenceEnd(seq);
    }
    if (!err) {
        // The loop above stops before the last image, as none follows to compare it with. If no
        // group took it in, it gets the next number; a lone image gets 1.
        SInt32 last = 0;
        err = GetImageGroupID(sample, imagesAtom(), ids.back(), &last);
        if (!err && last == 0) err = SetImageGroupID(sample, imagesAtom(), ids.back(), group + 1);
    }
    DisposeHandle(opener);
    DisposeHandle(other);
    return err;
}
