// Sprites and their properties: values set at run time (recorded in the run-time property container so
// that the samples leave them alone until the next key sample), the sample's stored values, the composed
// matrix, and the calls that count, find, name, create and dispose sprites.
#include <cstring>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "media/sprite/sprite_routines.h"

namespace sprite {
namespace {

// RuntimeSpriteDesc, big-endian and packed: version, ID, image index, matrix, visible, layer, graphics
// mode and op colour, action-handling sprite ID.
constexpr Size kDescID = 4;
// Byte offsets into the record. The matrix takes 36 bytes (10 to 45) and the graphics mode 10 (50
// to 59: a 4-byte mode and three 2-byte colour parts), which puts the last field at 60 and the end
// at 64. The run-time sprite list stores records back to back in this form, so a changed offset
// also changes how the list is read.
constexpr Size kDescImageIndex = 8;
constexpr Size kDescMatrix = 10;
constexpr Size kDescVisible = 46;
constexpr Size kDescLayer = 48;
constexpr Size kDescGraphicsMode = 50;
constexpr Size kDescActionSprite = 60;
constexpr Size kRuntimeSpriteDescSize = 64;

// Small values travel inside the pointer argument itself. InPlace reads such an argument as a
// number and AsValue packs one; neither result may be dereferenced.
intptr_t InPlace(const void* value) { return reinterpret_cast<intptr_t>(value); }
void* AsValue(intptr_t v) { return reinterpret_cast<void*>(v); }

// Sets the property's run-time bit in the sprite's flags. A property for which BitsOf gives
// nothing leaves the flags alone.
void RecordBit(G* g, SInt16 s, SInt32 property) {
    if (const SpritePropertyBits* b = BitsOf(property)) Entries(g)[s].flags |= b->runtimeBit;
}

// Files a value set at run time under kSpriteRuntimeSetID, overwriting an earlier one with that
// ID. `data` must already be in big-endian stored form.
VYStatus Record(G* g, SInt16 s, SInt32 property, SInt32 size, const void* data) {
    return AddPropertyToRuntimeContainer(g, s, property, kSpriteRuntimeSetID, size, data, false);
}

// Creates a sprite from a run-time description; `list` appends it to the run-time sprite list.
VYStatus CreateFromDescription(G* g, const UInt8* d, SInt32* outID, bool list) {
    // ID 0 asks for a free one: the search starts at the count plus one and steps past IDs in use.
    // With sprites 1, 2 and 4 the count is 3, so 4 is tried, found taken, and 5 is used. An
    // explicit ID is never changed; a clash is refused.
    SInt32 id = static_cast<SInt32>(LoadBE32(d + kDescID));
    if (id == 0) {
        id = g->spriteCount + 1;
        while (EntryByID(g, id)) ++id;
    } else if (EntryByID(g, id)) {
        return kErrSpriteIDInUse;
    }
    if (g->spriteWorld == nullptr) return kErrParam;
    // Sprite indexes start at 1, so slot 0 of both the entry list and the matrix array holds no
    // sprite. The new sprite takes the index after the last one.
    const SInt16 s = static_cast<SInt16>(g->spriteCount + 1);
    // The matrix array is replaced by one with a slot more. With two sprites s is 3: four slots
    // are allocated, the old three (0 to 2) are copied, and slot 3 takes the new matrix.
    auto* matrices = reinterpret_cast<MatrixRecord*>(NewPtrClear(static_cast<Size>(s + 1) * sizeof(MatrixRecord)));
    if (matrices == nullptr) return MemErrorOr(kErrMemFull);
    if (g->spriteMatrices) std::memcpy(matrices, g->spriteMatrices, static_cast<size_t>(s) * sizeof(MatrixRecord));
    DisposePtr(reinterpret_cast<Ptr>(g->spriteMatrices));
    g->spriteMatrices = matrices;
    MatrixRecord own;
    LoadMatrix(d + kDescMatrix, &own);
    // The array keeps the sprite's own matrix; the composed one goes only to the sprite itself.
    // Later calls can so compose again from an unmodified matrix.
    matrices[s] = own;
    const SInt16 image = LoadBES16(d + kDescImageIndex);
    MatrixRecord composed;
    ComposeSpriteMatrix(g, image, own, &composed);
    ImageDescriptionHandle description = nullptr;
    Ptr data = nullptr;
    SInt32 size = 0;
    // An image index that is out of range or has no data yet still makes a sprite, only without a
    // picture. The entry keeps the index as given.
    if (image > 0 && image <= g->imageCount && g->imageHasData[image]) {
        description = g->imageDescriptions[image];
        data = g->imageData[image];
        size = g->imageDataSizes[image];
    }
    ModifierTrackGraphicsModeRecord mode{};
    LoadGraphicsMode(d + kDescGraphicsMode, &mode);
    RequestAlphaDepth(g, mode.graphicsMode);
    Sprite sprite = nullptr;
    // Visible is a 16-bit field of which only the low byte counts, hence the + 1.
    if (VYStatus err = NewSprite(&sprite, g->spriteWorld, description, data, &composed, d[kDescVisible + 1] != 0,
                                 LoadBES16(d + kDescLayer)))
        return err;
    SetSpriteProperty(sprite, kSpritePropertyGraphicsMode, &mode);
    SetSpriteProperty(sprite, kSpritePropertyImageDataSize, AsValue(size));
    SpriteEntry entry{};
    entry.sprite = sprite;
    entry.spriteID = id;
    entry.imageIndex = image;
    entry.actionHandlingSpriteID = static_cast<SInt32>(LoadBE32(d + kDescActionSprite));
    // -1 means that the sprite has no object token; DisposeSpriteCall tests for this value.
    entry.objectTokenID = -1;
    entry.handler = g;
    // The first sprite finds the list without its unused slot 0. That slot must exist before the
    // append below, or the entry would land at index 0 instead of 1.
    if (GetHandleSize(g->sprites) < static_cast<Size>(sizeof(SpriteEntry))) {
        if (VYStatus err = VYSetHandleSize(g->sprites, sizeof(SpriteEntry))) {
            DisposeSprite(sprite);
            return err;
        }
        BlockZero(*g->sprites, sizeof(SpriteEntry));
    }
    // The entry is appended at the end of the handle, so it gets index s only while the handle
    // holds exactly spriteCount + 1 entries. DisposeSpriteCall shrinks the handle to keep this
    // true.
    if (VYStatus err = PtrAndHand(&entry, g->sprites, sizeof entry)) {
        DisposeSprite(sprite);
        return err;
    }
    // The count moves only once the sprite and its entry both exist. An earlier return leaves it
    // as it was, and the extra matrix slot then lies beyond the counted sprites.
    g->spriteCount = s;
    RequestIdle(g);
    if (list) {
        // The list holds at most one record per ID, which lets DisposeSpriteCall stop at the first
        // match.
        bool listed = false;
        const Size n = GetHandleSize(g->runtimeSprites) / kRuntimeSpriteDescSize;
        for (Size i = 0; i < n && !listed; ++i)
            listed = static_cast<SInt32>(LoadBE32(*g->runtimeSprites + i * kRuntimeSpriteDescSize + kDescID)) == id;
        if (!listed) {
            UInt8 copy[kRuntimeSpriteDescSize];
            std::memcpy(copy, d, sizeof copy);
            // The copy gets the ID actually assigned, not the 0 that may have been passed in, so
            // that a replay brings the sprite back under the same ID.
            StoreBE32(copy + kDescID, static_cast<UInt32>(id));
            if (g->runtimeSprites == nullptr) g->runtimeSprites = NewHandle(0);
            if (g->runtimeSprites) PtrAndHand(copy, g->runtimeSprites, sizeof copy);
        }
    }
    if (outID) *outID = id;
    return kErrNone;
}

}  // namespace

// Reads nine big-endian 32-bit values row by row: value 5, at byte 20, goes to matrix[1][2].
// StoreMatrix writes the same order, and the two must stay in step.
void LoadMatrix(const UInt8* p, MatrixRecord* m) {
    for (int i = 0; i < 9; ++i) m->matrix[i / 3][i % 3] = static_cast<Fixed>(LoadBE32(p + 4 * i));
}
void StoreMatrix(const MatrixRecord& m, UInt8* p) {
    for (int i = 0; i < 9; ++i) StoreBE32(p + 4 * i, static_cast<UInt32>(m.matrix[i / 3][i % 3]));
}
// The stored form is 10 bytes: the mode at 0, then red, green and blue at 4, 6 and 8. It is read
// and written field by field, so the layout of the struct in memory does not matter.
void LoadGraphicsMode(const UInt8* p, ModifierTrackGraphicsModeRecord* r) {
    r->graphicsMode = static_cast<int32_t>(LoadBE32(p));
    r->opColor = {LoadBE16(p + 4), LoadBE16(p + 6), LoadBE16(p + 8)};
}
void StoreGraphicsMode(const ModifierTrackGraphicsModeRecord& r, UInt8* p) {
    StoreBE32(p, static_cast<UInt32>(r.graphicsMode));
    StoreBE16(p + 4, r.opColor.red);
    StoreBE16(p + 6, r.opColor.green);
    StoreBE16(p + 8, r.opColor.blue);
}

// Builds the matrix handed to the sprite from its own matrix, the image's registration point and,
// when scaling to the world, the track matrix. A registration point of (10, 5) adds a shift of
// (-10, -5). An image index outside 1 to imageCount adds no shift.
void ComposeSpriteMatrix(G* g, SInt16 image, const MatrixRecord& own, MatrixRecord* out) {
    *out = own;
    if (image > 0 && image <= g->imageCount && g->imageRegistrationPoints) {
        const FixedPoint& r = g->imageRegistrationPoints[image];
        if (r.x != 0 || r.y != 0) {
            MatrixRecord registration;
            SetIdentityMatrix(&registration);
            TranslateMatrix(&registration, -r.x, -r.y);
            ConcatMatrix(&registration, out);
        }
    }
    if (g->scaleSpritesToWorld) {
        // ConcatMatrix leaves its result in the second argument, so a copy is used and the track
        // matrix itself stays unchanged.
        MatrixRecord track = g->trackMatrix;
        ConcatMatrix(out, &track);
        *out = track;
    }
}

// Keeps the own matrix in the array and gives the sprite the composed one. `s` must be a valid
// sprite index, as it is not checked here.
VYStatus SetSpriteMatrix(G* g, SInt16 s, const MatrixRecord& own, bool record) {
    if (g->spriteMatrices == nullptr) return kErrParam;
    g->spriteMatrices[s] = own;
    SpriteEntry* e = &Entries(g)[s];
    MatrixRecord composed;
    ComposeSpriteMatrix(g, e->imageIndex, own, &composed);
    if (VYStatus err = SetSpriteProperty(e->sprite, kSpritePropertyMatrix, &composed)) return err;
    if (!record) return kErrNone;
    UInt8 stored[kSpriteMatrixSize];
    // The own matrix is what gets recorded. Recording the composed one would apply the
    // registration shift and the track matrix a second time when the value is set again.
    StoreMatrix(own, stored);
    return Record(g, s, kSpriteMatrixProperty, kSpriteMatrixSize, stored);
}

// The container holds one atom per sprite, keyed by sprite ID, and below it one child per
// property, with the property number as atom type and `id` as atom ID. Container and sprite atom
// are made on first use. With keepExisting, a value already stored under the same `id` keeps its
// data; one under another `id` is still replaced.
VYStatus AddPropertyToRuntimeContainer(G* g, SInt16 s, SInt32 property, OSType id, SInt32 size, const void* data,
                                       bool keepExisting) {
    if (g->runtimePropertyContainer == nullptr) {
        if (VYStatus err = VYNewAtomContainer(&g->runtimePropertyContainer)) return err;
    }
    VYAtomContainer c = g->runtimePropertyContainer;
    // Keyed by ID and not by index, because indexes shift down when a sprite is disposed.
    const SInt32 spriteID = Entries(g)[s].spriteID;
    VYAtom spriteAtom = VYFindChildByID(c, kParentAtomIsContainer, kSpriteAtomType, spriteID, nullptr);
    if (spriteAtom == 0) {
        if (VYStatus err = VYInsertChild(c, kParentAtomIsContainer, kSpriteAtomType, spriteID, 0, 0, nullptr,
                                         &spriteAtom))
            return err;
    }
    const auto type = static_cast<OSType>(property);
    const auto atomID = static_cast<VYAtomID>(id);
    VYAtom child = VYFindChildByID(c, spriteAtom, type, atomID, nullptr);
    if (child == 0) {
        // One value per property: a value of the other kind goes (the value read back is the first).
        for (VYAtom other; (other = VYFindChildByIndex(c, spriteAtom, type, 1, nullptr)) != 0;) {
            if (VYStatus err = VYRemoveAtom(c, other)) return err;
            // An atom is a position in the container, which a removal can shift, so the sprite
            // atom is looked up again before its next use.
            spriteAtom = VYFindChildByID(c, kParentAtomIsContainer, kSpriteAtomType, spriteID, nullptr);
        }
        if (VYStatus err = VYInsertChild(c, spriteAtom, type, atomID, 0, size, data, nullptr)) return err;
    } else if (!keepExisting) {
        if (VYStatus err = VYSetAtomData(c, child, size, data)) return err;
    }
    // Reached only when the container holds a value, so the flag is not set after a failed insert
    // or write.
    RecordBit(g, s, property);
    return kErrNone;
}

// Applies one value in stored big-endian form to a sprite. Data shorter than the property needs is
// skipped and reported as success, so a short atom does not stop the caller. `record` is passed on
// for the matrix and the image index only.
VYStatus ApplyStoredValue(G* g, SInt16 s, SInt32 property, const UInt8* d, SInt32 n, bool record) {
    SpriteEntry* e = &Entries(g)[s];
    switch (property) {
        case kSpriteMatrixProperty: {
            if (n < kSpriteMatrixSize) return kErrNone;
            MatrixRecord m;
            LoadMatrix(d, &m);
            return SetSpriteMatrix(g, s, m, record);
        }
        case kSpriteImageIndexProperty:
            if (n < 2) return kErrNone;
            return SetSpriteImageIndex(g, s, LoadBES16(d), record);
        case kSpriteVisibleProperty:
            if (n < 2) return kErrNone;
            // The low byte of the big-endian word decides: 00 01 shows the sprite, 01 00 hides it.
            // The hit-test property below tests the whole word instead.
            return SetSpriteProperty(e->sprite, kSpritePropertyVisible, AsValue(d[1] != 0));
        case kSpriteLayerProperty:
            if (n < 2) return kErrNone;
            return SetSpriteProperty(e->sprite, kSpritePropertyLayer, AsValue(LoadBES16(d)));
        case kSpriteCanBeHitTestedProperty:
            if (n < 2) return kErrNone;
            return SetSpriteProperty(e->sprite, kSpritePropertyCanBeHitTested, AsValue(LoadBE16(d) != 0));
        case kSpriteGraphicsModeProperty: {
            if (n < kSpriteGraphicsModeSize) return kErrNone;
            ModifierTrackGraphicsModeRecord m{};
            LoadGraphicsMode(d, &m);
            RequestAlphaDepth(g, m.graphicsMode);
            return SetSpriteProperty(e->sprite, kSpritePropertyGraphicsMode, &m);
        }
        case kSpriteActionHandlingSpriteIDProperty:
            if (n < 4) return kErrNone;
            e->actionHandlingSpriteID = static_cast<SInt32>(LoadBE32(d));
            return kErrNone;
        default:
            return kErrParam;
    }
}

// The value's form depends on the property: matrix and graphics mode come as pointers to their
// records, and null is refused; the others are numbers carried in the pointer, so null there
// simply means 0.
VYStatus InternalSetProperty(G* g, SInt32 id, SInt32 property, void* value, bool record) {
    SInt16 s = 0;
    SpriteEntry* e = EntryByID(g, id, &s);
    if (e == nullptr) return kErrInvalidSpriteID;
    VYStatus err = kErrNone;
    // Sized for the matrix, the largest stored form; the other properties use its first 2, 4 or 10
    // bytes.
    UInt8 stored[kSpriteMatrixSize];
    switch (property) {
        case kSpriteMatrixProperty:
            if (value == nullptr) return kErrParam;
            err = SetSpriteMatrix(g, s, *static_cast<const MatrixRecord*>(value), record);
            break;
        case kSpriteVisibleProperty:
        case kSpriteLayerProperty: {
            const auto v = static_cast<SInt16>(InPlace(value));
            err = SetSpriteProperty(e->sprite, property == kSpriteVisibleProperty ? kSpritePropertyVisible
                                                                                  : kSpritePropertyLayer,
                                    AsValue(property == kSpriteVisibleProperty ? (v & 0xFF) != 0 : v));
            StoreBE16(stored, static_cast<UInt16>(v));
            if (err == kErrNone && record) err = Record(g, s, property, 2, stored);
            break;
        }
        case kSpriteGraphicsModeProperty: {
            if (value == nullptr) return kErrParam;
            const auto& m = *static_cast<const ModifierTrackGraphicsModeRecord*>(value);
            // SetSpriteProperty takes a non-const pointer, so it gets a copy of the caller's
            // record.
            ModifierTrackGraphicsModeRecord copy = m;
            RequestAlphaDepth(g, m.graphicsMode);
            err = SetSpriteProperty(e->sprite, kSpritePropertyGraphicsMode, &copy);
            StoreGraphicsMode(m, stored);
            if (err == kErrNone && record) err = Record(g, s, property, kSpriteGraphicsModeSize, stored);
            break;
        }
        case kSpriteActionHandlingSpriteIDProperty: {
            const auto v = static_cast<SInt32>(InPlace(value));
            e->actionHandlingSpriteID = v;
            StoreBE32(stored, static_cast<UInt32>(v));
            if (record) err = Record(g, s, property, 4, stored);
            break;
        }
        case kSpriteCanBeHitTestedProperty:
            SetSpriteProperty(e->sprite, kSpritePropertyCanBeHitTested, AsValue(InPlace(value) != 0));
            break;
        case kSpriteImageIndexProperty: {
            const auto v = static_cast<SInt16>(InPlace(value));
            err = SetSpriteImageIndex(g, s, v, record);
            StoreBE16(stored, static_cast<UInt16>(v));
            if (err == kErrNone && record) err = Record(g, s, property, 2, stored);
            break;
        }
        default:
            return kErrParam;
    }
    // Properties that were handled ask for idle time even if setting them failed; the early
    // returns above do not.
    RequestIdle(g);
    return err;
}

// Creates the listed run-time sprites again, in list order. Any error other than an ID in use ends
// the replay, with the sprites made so far left in place.
VYStatus ReplayRuntimeSprites(G* g) {
    if (g->runtimeSprites == nullptr) return kErrNone;
    const Size n = GetHandleSize(g->runtimeSprites) / kRuntimeSpriteDescSize;
    for (Size i = 0; i < n; ++i) {
        UInt8 d[kRuntimeSpriteDescSize];
        // The record is copied out first: the list is a relocatable handle, and creating a sprite
        // allocates memory, which could move it.
        std::memcpy(d, *g->runtimeSprites + i * kRuntimeSpriteDescSize, sizeof d);
        // Not listed again, since the record comes from the list itself.
        const VYStatus err = CreateFromDescription(g, d, nullptr, false);
        // A sample sprite has taken the ID meanwhile: the sample's stays.
        if (err && err != kErrSpriteIDInUse) return err;
    }
    return kErrNone;
}

// ---- The sprite calls ----

VYStatus SetProperty(G* g, SInt32 spriteID, SInt32 property, void* value) {
    // This ID addresses the track instead of a sprite. Its two settings are cut to 16 bits and
    // kept in the globals, without being recorded in the run-time container.
    if (spriteID == kSpriteTrackTarget) {
        const auto v = static_cast<SInt16>(InPlace(value));
        if (property == kSpriteTrackHitTestModeProperty) {
            g->hitTestMode = v;
        } else if (property == kSpriteTrackDepthPolicyProperty) {
            g->depthPolicy = v;
        } else {
            return kErrParam;
        }
        return kErrNone;
    }
    return InternalSetProperty(g, spriteID, property, value, true);
}

// `value` must point to storage of the property's own type, for example a MatrixRecord for the
// matrix or an SInt16 for the image index; nothing here checks its size.
VYStatus GetProperty(G* g, SInt32 spriteID, SInt32 property, void* value) {
    if (spriteID == kSpriteTrackTarget) {
        if (value == nullptr) return kErrParam;
        if (property == kSpriteTrackHitTestModeProperty) {
            *static_cast<SInt16*>(value) = g->hitTestMode;
        } else if (property == kSpriteTrackDepthPolicyProperty) {
            *static_cast<SInt16*>(value) = g->depthPolicy;
        } else {
            return kErrParam;
        }
        return kErrNone;
    }
    SInt16 s = 0;
    SpriteEntry* e = EntryByID(g, spriteID, &s);
    if (e == nullptr) return kErrInvalidSpriteID;
    if (value == nullptr) return kErrParam;
    switch (property) {
        // Returns the sprite's own matrix as it was set, without registration shift or track
        // matrix, so a caller can read, change and set it back without drift.
        case kSpriteMatrixProperty:
            *static_cast<MatrixRecord*>(value) = g->spriteMatrices[s];
            return kErrNone;
        case kSpriteImageDescriptionProperty:
        case kSpriteImageDataProperty:
        case kSpriteVisibleProperty:
        case kSpriteLayerProperty:
        case kSpriteGraphicsModeProperty:
        case kSpriteImageDataSizeProperty:
        case kSpriteCanBeHitTestedProperty:
            // The property number goes to the sprite unmapped, so the constants listed above must
            // have the same values as their kSpriteProperty counterparts.
            return GetSpriteProperty(e->sprite, property, value);
        case kSpriteActionHandlingSpriteIDProperty:
            *static_cast<SInt16*>(value) = static_cast<SInt16>(e->actionHandlingSpriteID);
            return kErrNone;
        case kSpriteImageIndexProperty:
            *static_cast<SInt16*>(value) = e->imageIndex;
            return kErrNone;
        default:
            return kErrParam;
    }
}

VYStatus CountSprites(G* g, SInt16* count) {
    if (count == nullptr) return kErrParam;
    *count = g->spriteCount;
    return kErrNone;
}

// Indexes run from 1 to the count: with three sprites 1, 2 and 3 are accepted, 0 and 4 refused. An
// index holds only until a sprite before it is disposed; the ID stays.
VYStatus SpriteIndexToID(G* g, SInt16 index, SInt32* id) {
    if (id == nullptr || index < 1 || index > g->spriteCount) return kErrParam;
    *id = Entries(g)[index].spriteID;
    return kErrNone;
}

VYStatus SpriteIDToIndex(G* g, SInt32 id, SInt16* index) {
    if (index == nullptr) return kErrParam;
    *index = 0;
    return EntryByID(g, id, index) ? kErrNone : kErrInvalidSpriteID;
}

// `name` must have room for 256 bytes, a length byte and up to 255 characters. An unknown ID
// returns success and leaves the buffer untouched, while a known sprite without a name atom gives
// an empty string. Names come from the key sample's container, not from the run-time one.
VYStatus GetSpriteName(G* g, SInt32 id, StringPtr name) {
    if (id == 0 || name == nullptr) return kErrParam;
    if (EntryByID(g, id) == nullptr) return kErrNone;
    name[0] = 0;
    VYAtomContainer key = g->keyContainer;
    const VYAtom s = key ? VYFindChildByID(key, kParentAtomIsContainer, kSpriteAtomType, id, nullptr) : 0;
    const VYAtom a = s ? VYFindChildByIndex(key, s, kSpriteNameAtomType, 1, nullptr) : 0;
    if (a == 0) return kErrNone;
    int32_t copied = 0;
    const VYStatus err = VYCopyAtomDataToPtr(key, a, true, 256, name, &copied);
    // The length byte never claims more characters than were copied.
    if (copied <= 0) {
        name[0] = 0;
    } else if (name[0] > copied - 1) {
        // With 5 bytes copied and a length byte of 9, the length becomes 4, as one of the five is
        // the length byte itself.
        name[0] = static_cast<UInt8>(copied - 1);
    }
    return err;
}

VYStatus NewChildSprite(G* g, SInt32* newID) {
    // The zeroed fields carry meaning: ID 0 has one picked, image index 0 gives no picture, and
    // visible 0 leaves the sprite hidden until a property call shows it.
    UInt8 d[kRuntimeSpriteDescSize] = {};
    MatrixRecord identity;
    SetIdentityMatrix(&identity);
    StoreMatrix(identity, d + kDescMatrix);
    StoreBE32(d + kDescGraphicsMode, 0x40);
    return CreateFromDescription(g, d, newID, true);
}

VYStatus NewSpriteCall(G* g, const void* description, SInt32* newID) {
    // The description must be a full 64-byte big-endian record, because the whole of it may be
    // copied to the run-time list.
    if (description == nullptr) return kErrParam;
    return CreateFromDescription(g, static_cast<const UInt8*>(description), newID, true);
}

VYStatus DisposeSpriteCall(G* g, SInt32 id) {
    SInt16 s = 0;
    SpriteEntry* e = EntryByID(g, id, &s);
    if (e == nullptr) return kErrInvalidSprite;
    // The token goes first, while the sprite can still be found by its ID.
    if (e->objectTokenID != -1) {
        RemoveSpriteFromTokenIDCache(g, id);  // disposes the token
        e->objectTokenID = -1;
        e->objectToken = nullptr;
    }
    // Cleared before the sprite is disposed, so that pressedSprite never refers to a disposed one.
    if (g->pressedSprite == e->sprite) g->pressedSprite = nullptr;
    DisposeSprite(e->sprite);
    SpriteEntry* all = Entries(g);
    // Closes the gap in both arrays, which must stay parallel. Disposing index 2 of 5 moves three
    // elements, 3 to 5, down to 2 to 4. Later sprites lose one from their index.
    std::memmove(&all[s], &all[s + 1], static_cast<size_t>(g->spriteCount - s) * sizeof(SpriteEntry));
    std::memmove(&g->spriteMatrices[s], &g->spriteMatrices[s + 1],
                 static_cast<size_t>(g->spriteCount - s) * sizeof(MatrixRecord));
    // Uses the count from before the decrement on purpose: with five sprites, four remain, and
    // together with slot 0 they need five entries. Swapping this with the next line would cut off
    // the last sprite.
    SetHandleSize(g->sprites, static_cast<Size>(g->spriteCount) * static_cast<Size>(sizeof(SpriteEntry)));
    --g->spriteCount;
    // The creation record goes too, or the next replay would bring the sprite back.
    if (g->runtimeSprites) {
        const Size n = GetHandleSize(g->runtimeSprites) / kRuntimeSpriteDescSize;
        for (Size i = 0; i < n; ++i) {
            Ptr p = *g->runtimeSprites + i * kRuntimeSpriteDescSize;
            if (static_cast<SInt32>(LoadBE32(p + kDescID)) != id) continue;
            std::memmove(p, p + kRuntimeSpriteDescSize, static_cast<size_t>((n - i - 1) * kRuntimeSpriteDescSize));
            SetHandleSize(g->runtimeSprites, (n - 1) * kRuntimeSpriteDescSize);
            break;
        }
    }
    RequestIdle(g);
    return kErrNone;
}

}  // namespace sprite
