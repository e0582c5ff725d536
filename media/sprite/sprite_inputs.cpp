// Modifier inputs of the sprite track: values a tween or video track feeds through
// MediaSetNonPrimarySourceData, resolved once per input from the media's input map into an input record,
// then set on a sprite (and recorded so that they outlive a rebuild of the world), queued as an event for
// a sprite, or decompressed into the offscreen an image shows.
#include <algorithm>
#include <cstring>

#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_types.h"
#include "host/movies/track_display.h"
#include "host/sprites/sprites.h"
#include "host/interfaces/generic_glue.h"
#include "host/memory/memory.h"
#include "media/sprite/sprite_routines.h"

namespace sprite {
namespace {

// ResolveInput walks the map as container, input atom (ID = input index), then its type atom and
// its 'obid' atom, both with ID 1. For a video input the object ID is read one level deeper, from
// the atom of type 100 under 'obid'.
constexpr OSType kInputAtomType = 0x696E;      // an input of the map, ID = input index
constexpr OSType kInputTypeAtomType = 0x7479;  // its type
constexpr OSType kObjectIDAtomType = FourCC("obid");
constexpr OSType kImageIndexAtomType = 100;    // under 'obid' of a video input: the image it feeds
constexpr OSType kEventInput = FourCC("evnt");
constexpr OSType kVideoInput = FourCC("vide");

// A property input: the sprite property it sets and the size of its stored value.
struct PropertyInput {
    OSType inputType;
    SInt32 property;
    SInt32 storedSize;
};
// A type found here is handled by PropertyInputValue; one that is neither here nor 'evnt' nor
// 'vide' goes to the base handler. A new row with a 2-byte value fits the default cases of
// DecodeValue and PropertyInputValue. A wider value needs its own case in both, and must fit their
// buffer of kSpriteMatrixSize bytes.
constexpr PropertyInput kPropertyInputs[] = {
    {6, kSpriteMatrixProperty, kSpriteMatrixSize},
    {7, kSpriteGraphicsModeProperty, kSpriteGraphicsModeSize},
    {11, kSpriteImageIndexProperty, 2},
    {12, kSpriteLayerProperty, 2},
    {13, kSpriteVisibleProperty, 2},
    {15, kSpriteCanBeHitTestedProperty, 2},
};

const PropertyInput* PropertyInputOf(OSType type) {
    for (const PropertyInput& p : kPropertyInputs)
        if (p.inputType == type) return &p;
    return nullptr;
}

// The pointer leads into the handle's block, so fetch it again after GrowRecords, which may move
// the block. It is null while no input has been recorded. Record i sits at [i - 1], since input
// indexes start at 1.
SpriteInputRecord* Records(G* g) {
    return g->inputRecords && *g->inputRecords ? reinterpret_cast<SpriteInputRecord*>(*g->inputRecords) : nullptr;
}

// The input's record grown into place: the table holds `index` records, new ones cleared.
VYStatus GrowRecords(G* g, SInt32 index) {
    // The table is created on the first growth, so a track without modifier inputs has no handle.
    if (g->inputRecords == nullptr) {
        g->inputRecords = NewHandle(0);
        if (g->inputRecords == nullptr) return MemErrorOr(kErrMemFull);
    }
    const SInt32 old = g->inputRecordCount;
    // The block stays locked between growths so that record pointers hold. It is unlocked just for
    // the resize, because a locked block cannot move to find room.
    HUnlock(g->inputRecords);
    SetHandleSize(g->inputRecords, static_cast<Size>(index) * static_cast<Size>(sizeof(SpriteInputRecord)));
    HLock(g->inputRecords);
    if (VYStatus err = MemError()) return err;
    SpriteInputRecord* r = Records(g);
    // Only the added records are cleared; the old ones keep their offscreens and sequences.
    // Growing from 2 to 5 clears r[2] to r[4], and their inputType of 0 marks them as still to be
    // resolved.
    for (SInt32 i = old; i < index; ++i) r[i] = SpriteInputRecord{};
    g->inputRecordCount = static_cast<SInt16>(index);
    return kErrNone;
}

VYStatus ReadWord(VYAtomContainer c, VYAtom atom, UInt32* out) {
    UInt8 b[4] = {};
    if (VYStatus err = VYCopyAtomDataToPtr(c, atom, false, 4, b, nullptr)) return err;
    *out = LoadBE32(b);
    return kErrNone;
}

// Finds the input's atom in the map and reads its type and object.
VYStatus ResolveInput(G* g, SInt32 index, SpriteInputRecord* r) {
    VYAtomContainer map = g->inputMap;
    const VYAtom input = map ? VYFindChildByID(map, kParentAtomIsContainer, kInputAtomType, index, nullptr) : 0;
    if (input == 0) return kErrAtomNotFound;
    const VYAtom typeAtom = VYFindChildByID(map, input, kInputTypeAtomType, 1, nullptr);
    if (typeAtom == 0) return kErrAtomNotFound;
    UInt32 type = 0;
    if (VYStatus err = ReadWord(map, typeAtom, &type)) return err;
    if (PropertyInputOf(type) || type == kEventInput || type == kVideoInput) {
        VYAtom object = VYFindChildByID(map, input, kObjectIDAtomType, 1, nullptr);
        if (object && type == kVideoInput) object = VYFindChildByID(map, object, kImageIndexAtomType, 1, nullptr);
        if (object == 0) return kErrAtomNotFound;
        UInt32 id = 0;
        if (VYStatus err = ReadWord(map, object, &id)) return err;
        r->objectID = static_cast<SInt32>(id);
        // This back link lets EraseBackgroundSpritesWithImageIndex get from an image to the input
        // feeding it. If input 3 is a video input whose object ID is 5, imageInputIndexes[5]
        // becomes 3. The array is 1-based with 0 for none, hence the check against 1 and
        // imageCount.
        if (type == kVideoInput && g->imageInputIndexes) {
            const auto image = static_cast<SInt16>(id);
            if (image >= 1 && image <= g->imageCount) g->imageInputIndexes[image] = index;
        }
    }
    r->inputType = type;
    return kErrNone;
}

// The first value fed to an object is kept in the modifier input container (in stored form) for the
// builder of the world; no value removes it.
VYStatus UpdateFedValue(G* g, OSType type, SInt32 objectID, const void* stored, SInt32 size) {
    if (g->modifierInputContainer == nullptr) {
        if (VYStatus err = VYNewAtomContainer(&g->modifierInputContainer)) return err;
    }
    VYAtomContainer c = g->modifierInputContainer;
    const VYAtom a = VYFindChildByID(c, kParentAtomIsContainer, type, objectID, nullptr);
    if (a == 0 && stored) return VYInsertChild(c, kParentAtomIsContainer, type, objectID, 0, size, stored, nullptr);
    if (a != 0 && !stored) return VYRemoveAtom(c, a);
    return kErrNone;
}

// The native value of a property input, checked against its size, and its stored form.
VYStatus DecodeValue(const PropertyInput& p, const void* data, SInt32 size, MatrixRecord* matrix,
                     ModifierTrackGraphicsModeRecord* mode, SInt16* word, UInt8* stored) {
    switch (p.property) {
        case kSpriteMatrixProperty:
            if (size < static_cast<SInt32>(sizeof(MatrixRecord))) return kErrParam;
            std::memcpy(matrix, data, sizeof *matrix);
            StoreMatrix(*matrix, stored);
            return kErrNone;
        case kSpriteGraphicsModeProperty:
            if (size < kSpriteGraphicsModeSize) return kErrParam;
            // The two fields are copied one by one because the fed data is packed: the colour
            // follows the mode directly, whatever layout the compiler gives the record.
            std::memcpy(&mode->graphicsMode, data, sizeof mode->graphicsMode);
            std::memcpy(&mode->opColor, static_cast<const UInt8*>(data) + sizeof mode->graphicsMode,
                        sizeof mode->opColor);
            StoreGraphicsMode(*mode, stored);
            return kErrNone;
        default:
            if (size < 2) return kErrParam;
            std::memcpy(word, data, sizeof *word);
            StoreBE16(stored, static_cast<UInt16>(*word));
            return kErrNone;
    }
}

// Null data withdraws the value; otherwise it is set. Decoding comes first, so data that is too
// short changes neither the containers nor the sprite.
VYStatus PropertyInputValue(G* g, const PropertyInput& p, SInt32 objectID, const void* data, SInt32 size) {
    MatrixRecord matrix{};
    ModifierTrackGraphicsModeRecord mode{};
    SInt16 word = 0;
    UInt8 stored[kSpriteMatrixSize] = {};
    if (data) {
        if (VYStatus err = DecodeValue(p, data, size, &matrix, &mode, &word, stored)) return err;
    }
    if (VYStatus err = UpdateFedValue(g, p.inputType, objectID, data ? stored : nullptr, p.storedSize)) return err;
    SInt16 s = 0;
    SpriteEntry* e = EntryByID(g, objectID, &s);
    // A sprite that does not exist yet is no error: the value was kept just above, and the builder
    // of the world can pick it up from there.
    if (e == nullptr) return kErrNone;
    if (data) {
        void* value = nullptr;
        switch (p.property) {
            case kSpriteMatrixProperty: value = &matrix; break;
            case kSpriteGraphicsModeProperty: value = &mode; break;
            // InternalSetProperty takes matrix and graphics mode by address, but the small values
            // inside the pointer itself. Visibility uses the low byte alone: a word of 0x0001
            // gives 1, and 0x0100 gives 0.
            case kSpriteVisibleProperty: value = reinterpret_cast<void*>(static_cast<intptr_t>(word & 0xFF)); break;
            default: value = reinterpret_cast<void*>(static_cast<intptr_t>(word)); break;
        }
        if (VYStatus err = InternalSetProperty(g, objectID, p.property, value, false)) return err;
        // The value is also filed under the 'twee' ID in its stored form, which keeps it apart
        // from values filed under other IDs for the same property. The withdrawal below finds it
        // by that same ID.
        return AddPropertyToRuntimeContainer(g, s, p.property, kSpriteRuntimeTweenID, p.storedSize, stored, false);
    }
    // Withdrawn: the fed value goes and the samples' value comes back.
    if (VYAtomContainer c = g->runtimePropertyContainer) {
        // The fed value lies three levels deep: sprite atom (ID = sprite ID), property atom type,
        // atom ID 'twee'. The runtime bit is cleared only if such an atom was there and has been
        // removed.
        const VYAtom sa = VYFindChildByID(c, kParentAtomIsContainer, kSpriteAtomType, objectID, nullptr);
        const VYAtom fed = sa ? VYFindChildByID(c, sa, static_cast<OSType>(p.property),
                                                static_cast<VYAtomID>(kSpriteRuntimeTweenID), nullptr)
                              : 0;
        if (fed) {
            if (VYStatus err = VYRemoveAtom(c, fed)) return err;
            if (const SpritePropertyBits* bits = BitsOf(p.property)) e->flags &= ~bits->runtimeBit;
        }
    }
    // This runs after the fed atom and its bit are gone. A failure to restore is reported for
    // layer and image index only; for the other properties it is dropped and the withdrawal counts
    // as done.
    const VYStatus restored = SetSpritePropertyFromMedia(g, s, p.property, SpritePass::kPlain);
    return p.property == kSpriteLayerProperty || p.property == kSpriteImageIndexProperty ? restored : kErrNone;
}

VYStatus EventInputValue(G* g, SInt32 objectID, const void* data, SInt32 size) {
    OSType type = 0;
    UInt8 stored[4] = {};
    if (data) {
        if (size < 4) return kErrParam;
        std::memcpy(&type, data, sizeof type);
        StoreBE32(stored, type);
    }
    if (VYStatus err = UpdateFedValue(g, kEventInput, objectID, data ? stored : nullptr, 4)) return err;
    SpriteEntry* e = EntryByID(g, objectID);
    // A tween may feed the same event type over and over, so an event is queued only when the type
    // differs from the last one fed to this sprite. Feeding 5, 5, 9 queues two events, 5 and 9.
    if (e && data && type != e->lastFedEvent) {
        QueueSpriteEvent(g, type, e->spriteID);
        e->lastFedEvent = type;
    }
    return kErrNone;
}

// Paints the background colour in the background offscreen where the background sprites showing an
// image sit, before that image's pixels change.
void EraseBackgroundSpritesWithImageIndex(G* g, SInt16 image) {
    if (!g->backgroundOffscreen || image < 1 || image > g->imageCount) return;
    ImageDescriptionHandle d = nullptr;
    // The description supplies the size of the area to paint. While a video input is ready, its
    // offscreen is what the image shows, so its description wins over that of the image's own
    // data. Callers must therefore erase before they clear `ready`, or the wrong size could be
    // used.
    const SInt32 input = g->imageInputIndexes ? g->imageInputIndexes[image] : 0;
    SpriteInputRecord* records = Records(g);
    if (input >= 1 && input <= g->inputRecordCount && records && records[input - 1].ready &&
        records[input - 1].description) {
        d = records[input - 1].description;
    } else if (g->imageHasData && g->imageHasData[image]) {
        d = g->imageDescriptions[image];
    }
    ImageDescriptionFields f{};
    if (!d || !*d || GetImageDescriptionFields(d, &f) != kErrNone) return;
    SpriteEntry* e = Entries(g);
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    // Port, device and foreground colour are saved here and put back at the end, as the caller's
    // drawing state must not change. No return may be added in between.
    GetGWorld(&port, &device);
    RGBColor fore{};
    GetForeColor(&fore);
    SetGWorld(g->backgroundOffscreen, nullptr);
    RGBForeColor(&g->backgroundColor);
    for (SInt16 s = 1; e && s <= g->spriteCount; ++s) {
        if (e[s].imageIndex != image || !e[s].sprite) continue;
        int32_t layer = 0;
        MatrixRecord m{};
        if (GetSpriteProperty(e[s].sprite, kSpritePropertyLayer, &layer) != kErrNone ||
            layer != kSpriteBackgroundLayer || GetSpriteProperty(e[s].sprite, kSpritePropertyMatrix, &m) != kErrNone)
            continue;
        // The image's own bounds are carried to the sprite's place by its matrix. An image 100
        // wide and 50 high, moved by 10 across and 20 down, paints top 20, left 10, bottom 70,
        // right 110.
        Rect r{0, 0, f.height, f.width};
        TransformRect(&m, &r, nullptr);
        PaintRect(&r);
    }
    SetGWorld(port, device);
    RGBForeColor(&fore);
}

// Shows image I again on every sprite that shows it; the first failure stops.
VYStatus ShowImageAgain(G* g, SInt16 image) {
    SpriteEntry* e = Entries(g);
    for (SInt16 s = 1; e && s <= g->spriteCount; ++s) {
        if (e[s].imageIndex != image) continue;
        if (VYStatus err = SetSpriteImageIndex(g, s, image, false)) return err;
    }
    return kErrNone;
}

// Holds the objects taken off an input record while new ones are built. There is no destructor, so
// each return after a hand-over has to call Dispose itself. The sequence is ended before the
// offscreen it draws into is disposed.
struct OldVideo {
    GWorldPtr offscreen = nullptr;
    ImageSequence sequence = 0;
    ImageDescriptionHandle description = nullptr;
    void Dispose() {
        if (sequence) CDSequenceEnd(sequence);
        DisposeGWorld(offscreen);
        DisposeHandle(reinterpret_cast<Handle>(description));
        *this = OldVideo{};
    }
};

// Null data stops the feed; other data is one compressed frame. The offscreen and sequence are
// built when the description seed changes and then reused frame after frame. The caller must have
// made sure that record `index` exists. `handedOn` is set only when the decompressor has taken
// over the completion.
VYStatus VideoInputValue(G* g, SInt32 index, SInt32 seed, ImageDescriptionHandle description, void* data,
                         SInt32 size, const MediaSourceDataCompletion* completion, bool* handedOn) {
    SpriteInputRecord* r = &Records(g)[index - 1];
    const auto image = static_cast<SInt16>(r->objectID);
    // An image outside the table changes nothing.
    if (image < 1 || image > g->imageCount) return kErrParam;
    if (!data) {
        // Stopping keeps offscreen, sequence and seed. If the feed resumes with the same seed,
        // nothing is rebuilt and only `ready` goes back to true.
        if (!r->ready) return kErrNone;
        EraseBackgroundSpritesWithImageIndex(g, image);
        r->ready = false;
        return ShowImageAgain(g, image);
    }
    if (!description || size <= 0) return kErrParam;
    OldVideo old;
    // The seed alone is not enough: a cleared record has seed 0, so a first frame that also
    // carries seed 0 would look unchanged. The missing sequence still forces the build.
    if (seed != r->descriptionSeed || r->sequence == 0) {
        EraseBackgroundSpritesWithImageIndex(g, image);
        r->descriptionSeed = 0;
        r->ready = false;
        old.offscreen = r->offscreen;
        old.sequence = r->sequence;
        old.description = r->description;
        r->offscreen = nullptr;
        r->sequence = 0;
        r->description = nullptr;
        GWorldPtr world = nullptr;
        const auto h = reinterpret_cast<Handle>(description);
        // The offscreen is tried with flags 4 first and then with 0, and only a second failure
        // counts.
        if (NewImageGWorld(&world, h, 4) != kErrNone || world == nullptr) {
            if (NewImageGWorld(&world, h, 0) != kErrNone) world = nullptr;
        }
        if (world == nullptr) {
            // The old objects stay disposed: the sprites were moved off them above.
            old.Dispose();
            return kErrMemFull;
        }
        PixMapHandle pm = GetGWorldPixMap(world);
        // The pixels are left locked, because the sequence goes on drawing into them in later
        // calls.
        LockPixels(pm);
        ImageSequence seq = 0;
        Handle own = nullptr;
        VYStatus err = DecompressSequenceBeginS(&seq, description, static_cast<Ptr>(data), size, world, nullptr,
                                                nullptr, nullptr, 0x40, nullptr, 0, 0x200,
                                                reinterpret_cast<DecompressorComponent>(intptr_t{-1}));
        // The description kept is that of the decompressed pixels in the offscreen, not the one
        // that came with the compressed data.
        if (err == kErrNone) err = MakeImageDescriptionForPixMap(pm, &own);
        if (err) {
            old.Dispose();
            OldVideo made{world, seq, reinterpret_cast<ImageDescriptionHandle>(own)};
            made.Dispose();
            return err;
        }
        r->offscreen = world;
        r->sequence = seq;
        r->description = reinterpret_cast<ImageDescriptionHandle>(own);
        r->descriptionSeed = seed;
    }
    // Reached after a rebuild and also when a stopped feed resumes. `ready` is set before the
    // sprites are shown the image again; frames that follow skip this step.
    if (!r->ready) {
        r->ready = true;
        if (VYStatus err = ShowImageAgain(g, image)) {
            old.Dispose();
            return err;
        }
    }
    ICMCompletionProcRecord done{};
    if (completion) done = {completion->completionProc, completion->completionRefCon};
    const VYStatus err = DecompressSequenceFrameWhen(r->sequence, static_cast<Ptr>(data), size, 0, nullptr,
                                                     completion ? &done : nullptr, nullptr);
    SpriteEntry* e = Entries(g);
    // New pixels arrive in the same offscreen and the image index stays the same, so the sprites
    // have to be marked for redrawing explicitly.
    for (SInt16 s = 1; e && s <= g->spriteCount; ++s)
        if (e[s].imageIndex == image && e[s].sprite) InvalidateSprite(e[s].sprite);
    old.Dispose();
    // The decompression calls the completion, unless it refused the frame.
    *handedOn = err == kErrNone && completion != nullptr;
    return err;
}

}  // namespace

// Resolves the input if needed and routes the value by its type. Failures inside the loop use
// `break` rather than `return`, so that they still reach the completion call and the idle request
// at the end.
VYStatus SetNonPrimarySourceData(G* g, SInt32 index, SInt32 seed, Handle description, void* data, SInt32 size,
                                 const MediaSourceDataCompletion* completion, void* transfer, RefConType refCon) {
    // A data pointer of -1 is a marker and not an address, so it has to be caught before any code
    // reads from it.
    if (data == reinterpret_cast<void*>(intptr_t{-1})) return kErrNone;
    VYStatus status = kErrNone;
    bool handedOn = false;
    do {
        if (index < 1) {
            status = kErrParam;
            break;
        }
        if (index > g->inputRecordCount) {
            // An input without a record has been fed nothing, so there is nothing to withdraw and
            // no reason to grow the table.
            if (!data) return kErrNone;
            // The map is asked first, so that an index it does not know grows nothing.
            SpriteInputRecord probe{};
            if ((status = ResolveInput(g, index, &probe)) != kErrNone) break;
            if ((status = GrowRecords(g, index)) != kErrNone) break;
            // The records are fetched anew because growing may have moved them. With 2 records and
            // index 5, only record 5 takes the probe's result; 3 and 4 stay at type 0.
            Records(g)[index - 1].inputType = probe.inputType;
            Records(g)[index - 1].objectID = probe.objectID;
        }
        SpriteInputRecord* r = &Records(g)[index - 1];
        // Catches records that were created only to fill the gap below a higher index; they are
        // resolved at their own first feed.
        if (r->inputType == 0 && (status = ResolveInput(g, index, r)) != kErrNone) break;
        const OSType type = r->inputType;
        if (const PropertyInput* p = PropertyInputOf(type)) {
            status = PropertyInputValue(g, *p, r->objectID, data, size);
        } else if (type == kEventInput) {
            status = EventInputValue(g, r->objectID, data, size);
        } else if (type == kVideoInput) {
            status = VideoInputValue(g, index, seed, reinterpret_cast<ImageDescriptionHandle>(description), data,
                                     size, completion, &handedOn);
        } else {
            status = MediaSetNonPrimarySourceData(g->base, index, seed, description, data, size, completion,
                                                  transfer, refCon);
            // The base received the completion along with the data, so it must not be called a
            // second time below, whatever status came back.
            handedOn = true;
        }
    } while (false);
    // Called here whenever nobody else took the completion over, also after a failure. It is given
    // kErrNone in either case; the failure travels in the return value.
    if (!handedOn && completion && completion->completionProc)
        completion->completionProc(kErrNone, 3, completion->completionRefCon);
    // With the default delay of 0 the next idle is due at once, so a changed value does not wait
    // for the idle already scheduled.
    RequestIdle(g);
    return status;
}

}  // namespace sprite
