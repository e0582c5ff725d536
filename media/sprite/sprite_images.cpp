// The sprite handler's image table: images of the key sample (used in place) and images added at run
// time, which image a sprite shows (its own, its substitute while it has no data, or a video input's
// frame), and the image calls.
#include <cstring>

#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/memory/memory.h"
#include "media/sprite/sprite_routines.h"

namespace sprite {
namespace {

// Makes one zero-filled array of the image table. Images are numbered from 1 and slot 0 is not
// used, so entries must be the number of images plus one. The zero fill matters: a new slot starts
// with null handles, no request and no data flag. On failure the pointer is left null.
template <class T>
VYStatus NewArray(T** array, SInt16 entries) {
    *array = reinterpret_cast<T*>(NewPtrClear(static_cast<Size>(entries) * static_cast<Size>(sizeof(T))));
    return *array ? kErrNone : MemErrorOr(kErrMemFull);
}

// Nulls the caller's pointer as well, so that freeing a table twice, or one only partly made,
// never meets a stale array.
template <class T>
void FreeArray(T** array) {
    DisposePtr(reinterpret_cast<Ptr>(*array));
    *array = nullptr;
}

// The video input record behind an image, or null when there is none or it has no frame to show
// yet. Input indexes count from 1 and 0 means no input, so input 3 is element 2 of the record
// array. The result points into the inputRecords block itself; it is not a copy.
SpriteInputRecord* ReadyInput(G* g, SInt16 image) {
    const SInt32 input = g->imageInputIndexes ? g->imageInputIndexes[image] : 0;
    if (input <= 0 || input > g->inputRecordCount || g->inputRecords == nullptr) return nullptr;
    SpriteInputRecord* r = &reinterpret_cast<SpriteInputRecord*>(*g->inputRecords)[input - 1];
    return r->ready && r->offscreen && r->description ? r : nullptr;
}

// Codec type, width, height and depth of two stored descriptions.
bool SameLook(ImageDescriptionHandle a, ImageDescriptionHandle b) {
    // A description that cannot be read counts as different, which makes the caller set the new
    // description instead of keeping the current one.
    ImageDescriptionFields fa{}, fb{};
    if (GetImageDescriptionFields(a, &fa) != kErrNone || GetImageDescriptionFields(b, &fb) != kErrNone) return false;
    return fa.cType == fb.cType && fa.width == fb.width && fa.height == fb.height && fa.depth == fb.depth;
}

// Run-time images are the last of the table.
SInt16 RuntimeImageCount(G* g) {
    // Zero when no run-time container or images atom exists. The callers split the table with this
    // count: with 7 images of which 2 are run-time, 1 to 5 come from the key sample, and images 6
    // and 7 are atoms 1 and 2 of the container.
    VYAtomContainer c = g->runtimeImageContainer;
    const VYAtom imct = c ? VYFindChildByIndex(c, kParentAtomIsContainer, kSpriteImagesContainerAtomType, 1, nullptr) : 0;
    return imct ? VYCountChildrenOfType(c, imct, kSpriteImageAtomType) : 0;
}

}  // namespace

// Frees whatever table g points at, then makes all the arrays with n slots, slot 0 included. A
// caller that wants to keep the old table must take its pointers out of g first, as NewImage does.
// The first failure skips the remaining arrays and frees those already made. imageCount is left at
// 0 for the caller to set.
VYStatus AllocateImageTable(G* g, SInt16 n) {
    FreeImageTable(g);
    VYStatus err = kErrNone;
    if (!err) err = NewArray(&g->imageDescriptions, n);
    if (!err) err = NewArray(&g->imageInputIndexes, n);
    if (!err) err = NewArray(&g->imageDataSizes, n);
    if (!err) err = NewArray(&g->imageGroupIDs, n);
    if (!err) err = NewArray(&g->imageRegistrationPoints, n);
    if (!err) err = NewArray(&g->imageData, n);
    if (!err) err = NewArray(&g->imageHasData, n);
    if (!err) err = NewArray(&g->imageDataHandles, n);
    if (!err) err = NewArray(&g->imageNames, n);
    if (!err) err = NewArray(&g->imageSubstitutes, n);
    if (!err) err = NewArray(&g->imageDataHandlers, n);
    if (!err) err = NewArray(&g->imageReadPending, n);
    if (!err) err = NewArray(&g->imageIDs, n);
    if (!err) err = NewArray(&g->imageRequests, n);
    if (err) FreeImageTable(g);
    return err;
}

// Releases what the entries own, then the arrays. The entry loop runs by imageCount, so with a
// count of 0 only the arrays themselves go; NewImage depends on this. The null checks allow for a
// table whose allocation stopped halfway.
void FreeImageTable(G* g) {
    for (SInt16 i = 1; i <= g->imageCount; ++i) {
        // Comes first because a read in flight writes into the image's data handle, which is
        // disposed of just below.
        CloseImageDataHandler(g, i);
        if (g->imageDescriptions) DisposeHandle(reinterpret_cast<Handle>(g->imageDescriptions[i]));
        if (g->imageDataHandles) DisposeHandle(g->imageDataHandles[i]);
        if (g->imageNames) DisposePtr(reinterpret_cast<Ptr>(g->imageNames[i]));
    }
    FreeArray(&g->imageDescriptions);
    FreeArray(&g->imageInputIndexes);
    FreeArray(&g->imageDataSizes);
    FreeArray(&g->imageGroupIDs);
    FreeArray(&g->imageRegistrationPoints);
    // Only the array is freed: for an image read through a reference, the entry is a pointer into
    // its imageDataHandles block and owns nothing.
    FreeArray(&g->imageData);
    FreeArray(&g->imageHasData);
    FreeArray(&g->imageDataHandles);
    FreeArray(&g->imageNames);
    FreeArray(&g->imageSubstitutes);
    FreeArray(&g->imageDataHandlers);
    FreeArray(&g->imageReadPending);
    FreeArray(&g->imageIDs);
    FreeArray(&g->imageRequests);
    g->imageCount = 0;
    g->readPending = false;
}

// Makes sprite s show an image, choosing what can be drawn now: the image's own data, else its
// substitute's, else a ready video frame. The sprite still records the image asked for, not the
// one shown. If image 2 has no data and its substitute 5 has, 5 is drawn but imageIndex becomes 2,
// so when the data of 2 arrives DataDone finds the sprite and calls here again.
VYStatus SetSpriteImageIndex(G* g, SInt16 s, SInt16 image, bool record) {
    if (image < 0 || image > g->imageCount) return kErrParam;
    SpriteEntry* e = &Entries(g)[s];
    if (image == 0) return SetSpriteProperty(e->sprite, kSpritePropertyImageDescription, nullptr);
    SInt16 shown = 0;
    SpriteInputRecord* input = nullptr;
    if (g->imageHasData[image]) {
        shown = image;
    } else if (const SInt16 sub = g->imageSubstitutes[image];
               sub > 0 && sub <= g->imageCount && g->imageHasData[sub]) {
        shown = sub;
    } else if ((input = ReadyInput(g, image)) != nullptr) {
        shown = image;
    } else {
        // Nothing can be drawn yet, but the index is kept so that the end of the image's read can
        // find this sprite.
        e->imageIndex = image;
        return SetSpriteProperty(e->sprite, kSpritePropertyImageDescription, nullptr);
    }
    const SInt16 old = e->imageIndex;
    // A former index of 0, or one beyond the table, counts as the point (0, 0) and is never used
    // to read the array.
    const FixedPoint was = old > 0 && old <= g->imageCount ? g->imageRegistrationPoints[old] : FixedPoint{0, 0};
    const FixedPoint now = g->imageRegistrationPoints[shown];
    const bool moved = was.x != now.x || was.y != now.y;
    if (input) {
        if (VYStatus err = SetSpriteProperty(e->sprite, kSpritePropertyImageDescription, input->description))
            return err;
        SetSpriteProperty(e->sprite, kSpritePropertyImageDataPtr,
                          GetPixBaseAddr(GetGWorldPixMap(input->offscreen)));
        // Remembered so that the next still image does not compare itself with the video
        // description but sets its own.
        e->showingVideo = true;
    } else {
        ImageDescriptionHandle current = nullptr;
        GetSpriteProperty(e->sprite, kSpritePropertyImageDescription, &current);
        bool keep = false;
        // The current description may stay when the sprite goes between images of one group with
        // the same codec, size and depth. Two 32 by 32 images of group 3 with equal codec and
        // depth then change only the data size and pointer.
        if (!e->showingVideo && old > 0 && old <= g->imageCount && g->imageGroupIDs[old] == g->imageGroupIDs[shown] &&
            current != nullptr)
            keep = SameLook(current, g->imageDescriptions[shown]);
        if (!keep) {
            if (VYStatus err =
                    SetSpriteProperty(e->sprite, kSpritePropertyImageDescription, g->imageDescriptions[shown]))
                return err;
        }
        // The size travels by value inside the pointer argument; it is not the address of a size.
        SetSpriteProperty(e->sprite, kSpritePropertyImageDataSize,
                          reinterpret_cast<void*>(intptr_t{g->imageDataSizes[shown]}));
        SetSpriteProperty(e->sprite, kSpritePropertyImageDataPtr, g->imageData[shown]);
        e->showingVideo = false;
    }
    e->imageIndex = image;
    // With a changed registration point the sprite's stored matrix is given again, after
    // imageIndex names the new image. An error here is returned with the new image already set.
    if (moved && g->spriteMatrices) {
        if (VYStatus err = SetSpriteMatrix(g, s, g->spriteMatrices[s], record)) return err;
    }
    RequestIdle(g);
    return kErrNone;
}

// ---- The image calls ----

VYStatus CountImages(G* g, SInt16* count) {
    if (count == nullptr) return kErrParam;
    *count = g->imageCount;
    return kErrNone;
}

// Copies the description into the caller's handle, which is emptied first because HandAndHand
// appends. An image that has no description yet gives an error and leaves that handle empty.
VYStatus GetIndImageDescription(G* g, SInt16 index, ImageDescriptionHandle description) {
    if (description == nullptr) return kErrParam;
    if (index < 1 || index > g->imageCount) return kErrInvalidImageIndex;
    auto h = reinterpret_cast<Handle>(description);
    if (VYStatus err = VYSetHandleSize(h, 0)) return err;
    Handle mine = reinterpret_cast<Handle>(g->imageDescriptions[index]);
    if (mine == nullptr) return kErrInvalidImageIndex;
    return HandAndHand(mine, h);
}

// Gives a Pascal string, so name needs room for 256 bytes. Key sample images take it from the
// table, where no name gives an empty string and no error; run-time images take it from their name
// atom, where a missing one is an error.
VYStatus GetImageName(G* g, SInt16 index, StringPtr name) {
    if (name == nullptr || index < 1 || index > g->imageCount) return kErrParam;
    name[0] = 0;
    const SInt16 runtime = RuntimeImageCount(g);
    if (index <= g->imageCount - runtime) {
        if (const StringPtr mine = g->imageNames[index]) std::memcpy(name, mine, static_cast<size_t>(mine[0]) + 1);
        return kErrNone;
    }
    VYAtomContainer c = g->runtimeImageContainer;
    const VYAtom imct = c ? VYFindChildByIndex(c, kParentAtomIsContainer, kSpriteImagesContainerAtomType, 1, nullptr) : 0;
    const VYAtom imag = imct ? VYFindChildByIndex(c, imct, kSpriteImageAtomType,
                                                  static_cast<int16_t>(index - (g->imageCount - runtime)), nullptr)
                             : 0;
    if (imag == 0) return kErrAtomNotFound;
    const VYAtom a = VYFindChildByIndex(c, imag, kSpriteNameAtomType, 1, nullptr);
    if (a == 0) return kErrInvalidImageIndex;
    int32_t copied = 0;
    const VYStatus err = VYCopyAtomDataToPtr(c, a, true, 256, name, &copied);
    // The length byte is held to what was really copied: if 6 bytes arrive and the first says 9,
    // the length becomes 5.
    if (copied <= 0) {
        name[0] = 0;
    } else if (name[0] > copied - 1) {
        name[0] = static_cast<UInt8>(copied - 1);
    }
    return err;
}

// The caller's buffer must fit the property: a FixedPoint for 1000, an SInt32 for 1001.
VYStatus GetIndImageProperty(G* g, SInt16 index, SInt32 property, void* value) {
    if (value == nullptr || index < 1 || index > g->imageCount) return kErrParam;
    if (property == 1000) {
        *static_cast<FixedPoint*>(value) = g->imageRegistrationPoints[index];
        return kErrNone;
    }
    if (property == 1001) {
        *static_cast<SInt32*>(value) = g->imageGroupIDs[index];
        return kErrNone;
    }
    return kErrParam;
}

VYStatus ImageIndexToID(G* g, SInt16 index, SInt32* id) {
    if (id == nullptr || index < 1 || index > g->imageCount) return kErrParam;
    *id = g->imageIDs[index];
    return kErrNone;
}

// A linear search where the first match wins; index is 0 when the ID is not found. NewImage also
// uses it to test whether an ID is taken.
VYStatus ImageIDToIndex(G* g, SInt32 id, SInt16* index) {
    if (index == nullptr) return kErrParam;
    *index = 0;
    for (SInt16 i = 1; i <= g->imageCount; ++i) {
        if (g->imageIDs[i] == id) {
            *index = i;
            return kErrNone;
        }
    }
    return kErrInvalidImageIndex;
}

// Adds a run-time image in two stages: its atoms in the container, then a slot in the table with
// its read started. A failure in either stage removes the new atom, and one in the second also
// puts the old table back. Success means the read was set going, not that the image has data.
VYStatus NewImage(G* g, Handle dataRef, OSType dataRefType, SInt32 desiredID) {
    if (dataRef == nullptr) return kErrParam;
    SInt32 id = desiredID;
    SInt16 found = 0;
    if (id == 0) {
        // An ID of 0 asks for a free one, searched upward from the new image's index. With IDs 1,
        // 2 and 4 in use, 4 is tried first and 5 is given.
        id = g->imageCount + 1;
        while (ImageIDToIndex(g, id, &found) == kErrNone) ++id;
    } else if (ImageIDToIndex(g, id, &found) == kErrNone) {
        return kErrParam;
    }
    if (g->runtimeImageContainer == nullptr) {
        if (VYStatus err = VYNewAtomContainer(&g->runtimeImageContainer)) return err;
    }
    VYAtomContainer c = g->runtimeImageContainer;
    VYAtom imct = VYFindChildByID(c, kParentAtomIsContainer, kSpriteImagesContainerAtomType, 1, nullptr);
    if (imct == 0) {
        if (VYStatus err = VYInsertChild(c, kParentAtomIsContainer, kSpriteImagesContainerAtomType, 1, 0, 0, nullptr,
                                         &imct))
            return err;
    }
    const SInt16 position = static_cast<SInt16>(VYCountChildrenOfType(c, imct, kSpriteImageAtomType) + 1);
    VYAtom imag = 0;
    if (VYStatus err = VYInsertChild(c, imct, kSpriteImageAtomType, id, 0, 0, nullptr, &imag)) return err;
    UInt8 type[4], group[4];
    StoreBE32(type, dataRefType);
    // The position goes in the upper half of the big-endian value: position 3 is stored as the
    // bytes 0, 3, 0, 0.
    StoreBE32(group, static_cast<UInt32>(position) << 16);
    // The insertion reads through *dataRef, so the block must not move during the call.
    HLock(dataRef);
    VYStatus err = VYInsertChild(c, imag, kSpriteImageDataRefAtomType, 1, 0,
                                 static_cast<int32_t>(GetHandleSize(dataRef)), *dataRef, nullptr);
    HUnlock(dataRef);
    if (!err) {
        // Found again by ID before each further insertion, so no atom value from before the
        // container changed is relied on.
        imag = VYFindChildByID(c, imct, kSpriteImageAtomType, id, nullptr);
        err = VYInsertChild(c, imag, kSpriteImageDataRefTypeAtomType, 1, 0, 4, type, nullptr);
    }
    if (!err) {
        imag = VYFindChildByID(c, imct, kSpriteImageAtomType, id, nullptr);
        err = VYInsertChild(c, imag, kSpriteImageGroupIDAtomType, 1, 0, 4, group, nullptr);
    }
    // Undoes the container stage. The container and its images atom stay, even if this call made
    // them.
    auto removeNew = [&] {
        const VYAtom a = VYFindChildByID(c, imct, kSpriteImageAtomType, id, nullptr);
        if (a) VYRemoveAtom(c, a);
    };
    if (err) {
        removeNew();
        return err;
    }
    if (g->imageDescriptions == nullptr) return kErrNone;  // taken up when the sprites are built

    // The table grows by one: every array is made anew with the entries copied, then swapped in.
    G old = *g;
    // Slot 0, the old images and the new one: 3 images become 5 slots, 0 to 4.
    const SInt16 n = static_cast<SInt16>(g->imageCount + 2);
    // AllocateImageTable starts by freeing the table in g. With these pointers nulled and the
    // count at 0 it finds nothing, and old alone holds the live arrays.
    g->imageDescriptions = nullptr;
    g->imageInputIndexes = nullptr;
    g->imageDataSizes = nullptr;
    g->imageGroupIDs = nullptr;
    g->imageRegistrationPoints = nullptr;
    g->imageData = nullptr;
    g->imageHasData = nullptr;
    g->imageDataHandles = nullptr;
    g->imageNames = nullptr;
    g->imageSubstitutes = nullptr;
    g->imageDataHandlers = nullptr;
    g->imageReadPending = nullptr;
    g->imageIDs = nullptr;
    g->imageRequests = nullptr;
    const SInt16 count = g->imageCount;
    g->imageCount = 0;
    err = AllocateImageTable(g, n);
    auto restore = [&] {
        g->imageCount = 0;
        FreeImageTable(g);  // the new arrays alone: their entries are still the old table's
        g->imageDescriptions = old.imageDescriptions;
        g->imageInputIndexes = old.imageInputIndexes;
        g->imageDataSizes = old.imageDataSizes;
        g->imageGroupIDs = old.imageGroupIDs;
        g->imageRegistrationPoints = old.imageRegistrationPoints;
        g->imageData = old.imageData;
        g->imageHasData = old.imageHasData;
        g->imageDataHandles = old.imageDataHandles;
        g->imageNames = old.imageNames;
        g->imageSubstitutes = old.imageSubstitutes;
        g->imageDataHandlers = old.imageDataHandlers;
        g->imageReadPending = old.imageReadPending;
        g->imageIDs = old.imageIDs;
        g->imageRequests = old.imageRequests;
        g->imageCount = count;
        g->readPending = old.readPending;
    };
    if (err) {
        restore();
        removeNew();
        return err;
    }
    // Copies slots 0 to count; the new slot stays zero. Handles and names are now shared by both
    // tables until one set of arrays is freed. Reads in flight carry on, since a request holds g
    // and an image index, not the address of an array.
    const auto copy = [count](auto* to, auto* from) {
        std::memcpy(to, from, static_cast<size_t>(count + 1) * sizeof *from);
    };
    copy(g->imageDescriptions, old.imageDescriptions);
    copy(g->imageInputIndexes, old.imageInputIndexes);
    copy(g->imageDataSizes, old.imageDataSizes);
    copy(g->imageGroupIDs, old.imageGroupIDs);
    copy(g->imageRegistrationPoints, old.imageRegistrationPoints);
    copy(g->imageData, old.imageData);
    copy(g->imageHasData, old.imageHasData);
    copy(g->imageDataHandles, old.imageDataHandles);
    copy(g->imageNames, old.imageNames);
    copy(g->imageSubstitutes, old.imageSubstitutes);
    copy(g->imageDataHandlers, old.imageDataHandlers);
    copy(g->imageReadPending, old.imageReadPending);
    copy(g->imageIDs, old.imageIDs);
    copy(g->imageRequests, old.imageRequests);
    const SInt16 added = static_cast<SInt16>(count + 1);
    // The count and the ID must be set before the read is scheduled: ValidImage refuses an index
    // above imageCount, and the file's name is stored in the atom found through imageIDs.
    g->imageCount = added;
    g->imageGroupIDs[added] = added;
    g->imageIDs[added] = id;
    err = ScheduleReadForDataRefImage(g, added, dataRef, dataRefType);
    if (err) {
        restore();
        removeNew();
        return err;
    }
    // Only the old arrays go. What their entries point at now belongs to the new table, so
    // FreeImageTable would be wrong here.
    for (Ptr p : {reinterpret_cast<Ptr>(old.imageDescriptions), reinterpret_cast<Ptr>(old.imageInputIndexes),
                  reinterpret_cast<Ptr>(old.imageDataSizes), reinterpret_cast<Ptr>(old.imageGroupIDs),
                  reinterpret_cast<Ptr>(old.imageRegistrationPoints), reinterpret_cast<Ptr>(old.imageData),
                  reinterpret_cast<Ptr>(old.imageHasData), reinterpret_cast<Ptr>(old.imageDataHandles),
                  reinterpret_cast<Ptr>(old.imageNames), reinterpret_cast<Ptr>(old.imageSubstitutes),
                  reinterpret_cast<Ptr>(old.imageDataHandlers), reinterpret_cast<Ptr>(old.imageReadPending),
                  reinterpret_cast<Ptr>(old.imageIDs), reinterpret_cast<Ptr>(old.imageRequests)})
        DisposePtr(p);
    return kErrNone;
}

// Empties a run-time image but keeps its slot, its ID and its bare atom, so later images keep
// their numbers. With 6 images of which 3 are run-time, disposing of 5 empties atom 2, and image 6
// is still atom 3. The kept ID still counts as taken for NewImage.
VYStatus DisposeImage(G* g, SInt16 index) {
    const SInt16 runtime = RuntimeImageCount(g);
    if (index <= g->imageCount - runtime || index > g->imageCount) return kErrInvalidImageIndex;
    VYAtomContainer c = g->runtimeImageContainer;
    const VYAtom imct = c ? VYFindChildByIndex(c, kParentAtomIsContainer, kSpriteImagesContainerAtomType, 1, nullptr) : 0;
    if (imct == 0) return kErrNoRuntimeImages;
    SpriteEntry* e = Entries(g);
    // Sprites set to this image let go of its description before the memory is released. An error
    // stops here with the image itself still whole.
    for (SInt16 s = 1; e && s <= g->spriteCount; ++s) {
        if (e[s].imageIndex != index) continue;
        if (VYStatus err = SetSpriteProperty(e[s].sprite, kSpritePropertyImageDescription, nullptr)) return err;
        e[s].imageIndex = 0;
    }
    const auto position = static_cast<int16_t>(index - (g->imageCount - runtime));
    for (;;) {
        const VYAtom imag = VYFindChildByIndex(c, imct, kSpriteImageAtomType, position, nullptr);
        if (imag == 0) return kErrAtomNotFound;
        VYAtom child = 0;
        // Asks for the first child each time, since the one before it has just been removed; the
        // loop ends when none is left.
        if (VYNextChildAnyType(c, imag, 0, &child) != kErrNone || child == 0) break;
        if (VYStatus err = VYRemoveAtom(c, child)) return err;
    }
    // Must come before the data handle is disposed of, as a pending read writes into that block.
    CloseImageDataHandler(g, index);
    DisposeHandle(reinterpret_cast<Handle>(g->imageDescriptions[index]));
    g->imageDescriptions[index] = nullptr;
    DisposePtr(reinterpret_cast<Ptr>(g->imageNames[index]));
    g->imageNames[index] = nullptr;
    DisposeHandle(g->imageDataHandles[index]);
    g->imageDataHandles[index] = nullptr;
    g->imageData[index] = nullptr;
    g->imageInputIndexes[index] = 0;
    g->imageDataSizes[index] = 0;
    g->imageGroupIDs[index] = 0;
    g->imageRegistrationPoints[index] = {0, 0};
    g->imageHasData[index] = false;
    g->imageSubstitutes[index] = 0;
    g->imageReadPending[index] = false;
    RequestIdle(g);
    return kErrNone;
}

}  // namespace sprite
