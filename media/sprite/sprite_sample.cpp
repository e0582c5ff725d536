// The sprite media sample and the sprite world: key and override samples borrowed from the base (used
// in place as read-only containers, or decompressed into an owned one), the sample values applied to the
// sprites in their passes, the sprites and the image table built from a key sample, and the world built,
// rebuilt and torn down around them.
#include <algorithm>
#include <cstring>
#include <string>

#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/interfaces/datacodec_glue.h"
#include "host/interfaces/datacodec_types.h"
#include "host/interfaces/media_types.h"
#include "host/memory/memory.h"
#include "host/movies/media_queries.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"
#include "media/sprite/sprite_routines.h"

namespace sprite {
namespace {

// Offscreens are made with this flag.
constexpr GWorldFlags kSpriteOffscreenFlags = 0x1000;
// Byte offset of the decompressor subtype in a sprite sample description.
constexpr Size kDescriptionDecompressorOffset = 20;
// Rate -1.0: looking backwards for the key sample.
constexpr Fixed kBackwards = -0x10000;

// Modifier input types that feed a sprite's values when its sprites are built, with their properties.
struct FedValue {
    // Doubles as the atom type under which BuildOneSprite looks in the modifier input container;
    // the atom's ID there is the sprite's ID.
    SInt32 inputType;
    SInt32 property;
};
// The rows must stay in the order of the order array in BuildOneSprite, which picks an input type
// here by position and does not look at the property. Row 3 is input type 7 with the graphics
// mode, and order[3] is the graphics mode too. Moving a row in one list alone would copy a fed
// value into another property's slot.
constexpr FedValue kFedValues[] = {
    {13, kSpriteVisibleProperty},     {12, kSpriteLayerProperty}, {15, kSpriteCanBeHitTestedProperty},
    {7, kSpriteGraphicsModeProperty}, {11, kSpriteImageIndexProperty}, {6, kSpriteMatrixProperty},
};

// The most an uncompressed sample may be for each byte of its compressed form; 0 when not known.
SInt64 MaxExpansion(OSType subtype) { return subtype == kZlibDataCodecSubType ? 1032 : 0; }

// The slot of a sample property in kSpriteSampleProperties; -1 for others.
int PropertySlot(OSType type) {
    // The result is a position, not the property number: the layer, property 5, is at slot 4,
    // while the image description, property 2, is not a sample property and gives -1.
    for (int i = 0; i < kSpritePropertyCount; ++i)
        if (static_cast<OSType>(kSpriteSampleProperties[i]) == type) return i;
    return -1;
}

}  // namespace

// One walk over a checked container's bytes: each top-level 'sprt' atom's ID and the first leaf of each
// sample property under it (what VYFindChildByID and VYFindChildByIndex would find, without walking the
// tree again for every value).
void IndexSample(VYAtomContainer c, SpriteSampleIndex* out) {
    // The index holds pointers straight into the container's bytes and copies no values, so it is
    // good only while the container is neither disposed nor moved. The callers here build it for
    // one pass and let it go.
    out->sprites.clear();
    // A null container gives an empty index, so every Find on it returns null. That is how a pass
    // runs when no override is loaded.
    if (c == nullptr || *c == nullptr) return;
    const auto* base = reinterpret_cast<const UInt8*>(*c);
    const Size n = GetHandleSize(c);
    constexpr Size kRoot = kAtomContainerHeaderSize, kHeader = kContainerAtomHeaderSize;
    if (n < kRoot + kHeader) return;
    // The root's stated size is cut to the bytes really there: a root that states 500 with 300
    // bytes behind the container header is walked for 300.
    const Size rootEnd = kRoot + static_cast<Size>(std::min<UInt32>(LoadBE32(base + kRoot), static_cast<UInt32>(n - kRoot)));
    // The fields used from an atom header are the size at offset 0, the type at 4, the ID at 8 and
    // the child count at 14, big-endian. The same offsets serve for the root, the sprites and
    // their values.
    const UInt16 topCount = LoadBE16(base + kRoot + 14);
    Size pos = kRoot + kHeader;
    for (UInt16 k = 0; k < topCount && pos + kHeader <= rootEnd; ++k) {
        const Size size = LoadBE32(base + pos);
        if (size < kHeader || size > rootEnd - pos) return;
        if (LoadBE32(base + pos + 4) == kSpriteAtomType) {
            const auto id = static_cast<SInt32>(LoadBE32(base + pos + 8));
            {
                SpriteSampleIndex::Values v{};
                v.id = id;
                const UInt16 children = LoadBE16(base + pos + 14);
                const Size end = pos + size;
                Size at = pos + kHeader;
                for (UInt16 j = 0; j < children && at + kHeader <= end; ++j) {
                    const Size csize = LoadBE32(base + at);
                    // A child with an impossible size ends the walk of this sprite alone. The
                    // values found before it are kept, and the outer walk goes on by the sprite's
                    // own size, which was checked already.
                    if (csize < kHeader || csize > end - at) break;
                    const int slot = PropertySlot(LoadBE32(base + at + 4));
                    // The slot test keeps the first of two atoms of one type, and a child count of
                    // 0 picks leaves. A leaf without data still counts as present, with size 0 and
                    // a pointer that is not null.
                    if (slot >= 0 && v.data[slot] == nullptr && LoadBE16(base + at + 14) == 0) {
                        v.data[slot] = base + at + kHeader;
                        v.size[slot] = static_cast<SInt32>(csize - kHeader);
                    }
                    at += csize;
                }
                // A sprite atom is entered even when it holds none of the sample properties.
                // NotifyOverrideProperties asks Find whether a sprite is mentioned at all, apart
                // from which values it has.
                out->sprites.push_back(v);
            }
        }
        pos += size;
    }
    // By ID; of two atoms with one ID the first counts, as a lookup by ID finds it.
    const auto byID = [](const SpriteSampleIndex::Values& a, const SpriteSampleIndex::Values& b) { return a.id < b.id; };
    // The sort has to be stable because unique keeps the first of equal neighbours. IDs 5, 2, 5
    // become 2, 5, 5 with the two fives still in file order, and then 2 and the first 5.
    std::stable_sort(out->sprites.begin(), out->sprites.end(), byID);
    out->sprites.erase(std::unique(out->sprites.begin(), out->sprites.end(),
                                   [](const SpriteSampleIndex::Values& a, const SpriteSampleIndex::Values& b) {
                                       return a.id == b.id;
                                   }),
                       out->sprites.end());
}

// The binary search relies on the order by ID that IndexSample makes. The pointer returned goes
// into the vector and lasts until the vector changes.
const SpriteSampleIndex::Values* SpriteSampleIndex::Find(SInt32 id) const {
    auto it = std::lower_bound(sprites.begin(), sprites.end(), id,
                               [](const Values& v, SInt32 x) { return v.id < x; });
    // The search stops at the first ID that is not smaller, which may be another sprite: with IDs
    // 2 and 5, asking for 3 lands on 5 and must give null.
    return it != sprites.end() && it->id == id ? &*it : nullptr;
}

namespace {

VYAtom SpriteAtom(VYAtomContainer c, SInt32 id) {
    return c ? VYFindChildByID(c, kParentAtomIsContainer, kSpriteAtomType, id, nullptr) : 0;
}

// The first child of the type under parent, with its data.
bool ChildData(VYAtomContainer c, VYAtom parent, OSType type, const UInt8** data, SInt32* size) {
    // The two results are written only when true is returned, so a caller's earlier values survive
    // a missing atom. The data pointer goes into the container and shares its lifetime.
    if (c == nullptr) return false;
    const VYAtom a = VYFindChildByIndex(c, parent, type, 1, nullptr);
    if (a == 0) return false;
    Ptr p = nullptr;
    int32_t n = 0;
    if (VYGetAtomDataPtr(c, a, &n, &p) != kErrNone) return false;
    *data = reinterpret_cast<const UInt8*>(p);
    *size = n;
    return true;
}

// The stored form of a property's default value.
SInt32 DefaultValue(SInt32 property, UInt8* out) {
    // The buffer must hold the largest form, the 36 bytes of a matrix. BuildOneSprite also takes
    // the returned size as the least a stored value must have to replace the default.
    switch (property) {
        case kSpriteMatrixProperty: {
            MatrixRecord m;
            SetIdentityMatrix(&m);
            StoreMatrix(m, out);
            return kSpriteMatrixSize;
        }
        case kSpriteGraphicsModeProperty:
            StoreGraphicsMode({kDitherCopyMode, {0, 0, 0}}, out);
            return kSpriteGraphicsModeSize;
        case kSpriteActionHandlingSpriteIDProperty:
            StoreBE32(out, 0);
            return 4;
        case kSpriteCanBeHitTestedProperty:
            StoreBE16(out, 1);
            return 2;
        // A sprite whose samples say nothing of these is thus invisible, in layer 0 and without an
        // image.
        default:  // visible, layer, image index
            StoreBE16(out, 0);
            return 2;
    }
}

// The sample is given back by the number in keySample, so this must run before that number is
// changed. Sprites and image table entries can point into these bytes and have to be gone by then.
// The held flag is cleared, so a second call does not give the sample back twice.
void ReleaseKey(G* g) {
    if (g->keyDataHeld && g->base) MediaReleaseSampleDataPointer(g->base, g->keySample);
    g->keyDataHeld = false;
    VYDisposeAtomContainer(g->keyContainer);  // an in-place container leaves the borrowed bytes alone
    g->keyContainer = nullptr;
    g->keyContainerOwned = false;
    g->keyData = nullptr;
}

// The held override is known only by displayedSample. LoadOverrideSample therefore calls this
// before it stores a new number there.
void ReleaseOverride(G* g) {
    if (g->overrideDataHeld && g->base) MediaReleaseSampleDataPointer(g->base, g->displayedSample);
    g->overrideDataHeld = false;
    VYDisposeAtomContainer(g->overrideContainer);
    g->overrideContainer = nullptr;
    g->overrideContainerOwned = false;
    g->overrideData = nullptr;
}

// The container of a borrowed sample: the cached description says whether it is compressed. A compressed
// sample's stated size is checked against its bytes and the decompressor before anything is allocated.
VYStatus ContainerFromSample(G* g, Ptr data, SInt32 size, SInt32 descriptionIndex, VYAtomContainer* out,
                             Boolean* owned) {
    *out = nullptr;
    *owned = false;
    // The description is fetched again only when its index changes, so a run of samples sharing
    // one description costs one fetch.
    if (descriptionIndex != g->sampleDescriptionIndex) {
        if (g->media) GetMediaSampleDescription(g->media, descriptionIndex, g->sampleDescription);
        g->sampleDescriptionIndex = descriptionIndex;
    }
    OSType subtype = 0;
    const Size descriptionSize = GetHandleSize(g->sampleDescription);
    // The subtype takes bytes 20 to 23, so a description shorter than 24 bytes has none and its
    // sample counts as uncompressed.
    if (descriptionSize >= kDescriptionDecompressorOffset + 4)
        subtype = LoadBE32(*g->sampleDescription + kDescriptionDecompressorOffset);
    // An open decompressor is kept from sample to sample while the subtype stays the same. An
    // uncompressed sample, with subtype 0, closes it as well.
    if (g->decompressor && g->decompressorSubType != subtype) {
        CloseComponent(g->decompressor);
        g->decompressor = nullptr;
        g->decompressorSubType = 0;
    }
    if (data == nullptr || size < 0) return kErrBadPublicMovieAtom;
    // The container lies over the borrowed bytes and owned stays false. The sample must stay held
    // for as long as the container is in use.
    if (subtype == 0) return VYNewAtomContainerOverBytes(data, static_cast<size_t>(size), out);

    if (size < 4) return kErrBadPublicMovieAtom;
    // A compressed sample is a big-endian uncompressed size of four bytes and then the packed
    // data.
    const UInt32 stated = LoadBE32(data);
    const SInt64 packed = size - 4;
    const SInt64 expansion = MaxExpansion(subtype);
    // For zlib, a sample of 1004 bytes has 1000 packed bytes and may state at most 1,032,000. The
    // product is taken in 64 bits because it would pass the 32-bit range from about two million
    // packed bytes. For a subtype without a known ratio, only the 64 MB cap applies.
    if (stated > kSpriteMaxUncompressedSample || (expansion > 0 && SInt64{stated} > packed * expansion))
        return kErrBadPublicMovieAtom;
    if (g->decompressor == nullptr) {
        if (VYStatus err = OpenADefaultComponent(kDataDecompressorComponentType, subtype, &g->decompressor)) {
            g->decompressor = nullptr;
            return err;
        }
        g->decompressorSubType = subtype;
    }
    Handle h = NewHandle(static_cast<Size>(stated));
    if (h == nullptr) return MemErrorOr(kErrMemFull);
    // The decompressor writes through the bare pointer *h, so the block must not move while it
    // runs.
    HLockHi(h);
    VYStatus err = DataCodecDecompress(g->decompressor, data + 4, static_cast<UInt32>(packed), *h, stated);
    // The unpacked bytes are checked as a container before the handle is given out. On either
    // error the handle is freed here and the caller's result stays null.
    if (err == kErrNone) err = VYValidateAtomContainer(h);
    if (err) {
        DisposeHandle(h);
        return err;
    }
    *out = h;
    *owned = true;
    return kErrNone;
}

// Looks only at the layers stored in the key sample; a layer from an override or set at run time
// does not count. The answer decides whether the world gets a background offscreen.
bool KeyHasBackgroundSprites(VYAtomContainer key) {
    const int16_t n = VYCountChildrenOfType(key, kParentAtomIsContainer, kSpriteAtomType);
    for (int16_t i = 1; i <= n; ++i) {
        const VYAtom s = VYFindChildByIndex(key, kParentAtomIsContainer, kSpriteAtomType, i, nullptr);
        const UInt8* d = nullptr;
        SInt32 size = 0;
        if (ChildData(key, s, kSpriteLayerProperty, &d, &size) && size >= 2 &&
            LoadBES16(d) == kSpriteBackgroundLayer)
            return true;
    }
    return false;
}

// Every sprite takes its run-time values again.
VYStatus ReapplyRuntimeValues(G* g) {
    for (SInt16 s = 1; s <= g->spriteCount; ++s) {
        for (SInt32 property : kSpriteSampleProperties) {
            const VYStatus err = SetSpritePropertyFromMedia(g, s, property, SpritePass::kRuntime, nullptr, nullptr);
            // A failed image index or layer ends the pass and reaches the caller. An error in
            // another property is passed over, so one bad matrix or graphics mode does not cost
            // the whole sample.
            if (err && (property == kSpriteImageIndexProperty || property == kSpriteLayerProperty)) return err;
        }
    }
    return kErrNone;
}

// Applies the sample properties in their table order, with the same rule on errors as
// ReapplyRuntimeValues. Null indexes are allowed and make each value a lookup in the container.
VYStatus PassOverSprite(G* g, SInt16 s, SpritePass pass, const SpriteSampleIndex* key,
                        const SpriteSampleIndex* over) {
    for (SInt32 property : kSpriteSampleProperties) {
        const VYStatus err = SetSpritePropertyFromMedia(g, s, property, pass, key, over);
        if (err && (property == kSpriteImageIndexProperty || property == kSpriteLayerProperty)) return err;
    }
    return kErrNone;
}

void DisposeWorldAndOffscreens(G* g) {
    // The world was made over the two offscreens, so it goes before them. The sprites in it have
    // to be disposed earlier still, as TossSpriteWorld does.
    DisposeSpriteWorld(g->spriteWorld);
    g->spriteWorld = nullptr;
    DisposeGWorld(g->backgroundOffscreen);
    g->backgroundOffscreen = nullptr;
    DisposeGWorld(g->offscreen);
    g->offscreen = nullptr;
}

VYStatus NewOffscreen(GWorldPtr* world, OSType format, const Rect& bounds, CTabHandle table) {
    // An existing offscreen is kept whatever its format and size. A build at another depth or size
    // must therefore dispose the old one first, or it would get a world of the old kind.
    if (*world) return kErrNone;
    if (VYNewGWorld(world, format, &bounds, table, nullptr, kSpriteOffscreenFlags) != kErrNone || *world == nullptr) {
        *world = nullptr;
        // Every failure is reported as lack of memory, which is the error that makes
        // InitSpriteWorld try a lower depth.
        return kErrMemFull;
    }
    LockPixels(GetGWorldPixMap(*world));
    return kErrNone;
}

// One try at building the world at a depth.
VYStatus BuildWorldAtDepth(G* g, SInt16 depth, GDHandle deepest, CTabHandle movieTable) {
    // These starting values are the 16-bit world, and stay for a depth other than 8, 24 or 32.
    // Depths 24 and 32 both become a 32-bit world.
    OSType format = k16BE555PixelFormat;
    CTabHandle table = nullptr;
    SInt16 worldDepth = 16;
    if (depth == 8) {
        format = k8IndexedPixelFormat;
        worldDepth = 8;
        // ctSize is the index of the last entry, so 255 means a full table of 256 colours. A
        // smaller movie table is not used for an 8-bit world.
        if (movieTable && (*movieTable)->ctSize == 255) table = movieTable;
    } else {
        if (depth == 24 || depth == 32) {
            worldDepth = 32;
            format = k32ARGBPixelFormat;
            PixMapHandle pm = deepest ? (*deepest)->gdPMap : nullptr;
            // A 32-bit world takes the byte order of the deepest screen: BGRA when the screen's
            // format is BGRA or 24BG, or when it states no format and has 24-bit pixels. Otherwise
            // it stays ARGB.
            if (pm && ((*pm)->pixelFormat == FourCC("BGRA") || (*pm)->pixelFormat == FourCC("24BG") ||
                       ((*pm)->pixelFormat == 0 && (*pm)->pixelSize == 24)))
                format = FourCC("BGRA");
        }
        if (movieTable && (*movieTable)->ctSize == 0) table = movieTable;
    }
    g->worldDepth = worldDepth;
    if (table) {
        g->colourTableSeed = (*table)->ctSeed;
    } else {
        // Without a table of its own the world records the seed of the deepest screen's table, or
        // 0 when there is no screen or no table.
        PixMapHandle pm = deepest ? (*deepest)->gdPMap : nullptr;
        g->colourTableSeed = pm && (*pm)->pmTable ? (*(*pm)->pmTable)->ctSeed : 0;
    }

    Rect bounds{0, 0, static_cast<int16_t>(FixRound(g->height)), static_cast<int16_t>(FixRound(g->width))};
    // Track dimensions that round to nothing still get a world of one pixel, so the offscreens
    // have an area to be made with. A width of 0 gives {0, 0, 1, 1}. The track matrix is applied
    // after this when sprites are scaled to the world.
    if (bounds.bottom <= bounds.top || bounds.right <= bounds.left) bounds = {0, 0, 1, 1};
    if (g->scaleSpritesToWorld) TransformRect(&g->trackMatrix, &bounds, nullptr);

    if (!g->hasBackgroundSprites) {
        DisposeGWorld(g->backgroundOffscreen);
        g->backgroundOffscreen = nullptr;
    } else if (VYStatus err = NewOffscreen(&g->backgroundOffscreen, format, bounds, table)) {
        return err;
    }
    // An error return leaves behind what was made so far. InitSpriteWorld disposes it before it
    // tries again or gives up.
    if (VYStatus err = NewOffscreen(&g->offscreen, format, bounds, table)) return err;
    if (VYStatus err = NewSpriteWorld(&g->spriteWorld, g->destinationPort, g->offscreen, &g->backgroundColor,
                                      g->backgroundOffscreen)) {
        g->spriteWorld = nullptr;
        return err;
    }
    SetSpriteWorldGraphicsMode(g->spriteWorld, g->graphicsMode, &g->opColor);
    UInt32 flags = kSpriteWorldDrawChangedAreasOnly;
    if (g->highQualityHint) flags |= kSpriteWorldHighQuality;
    if (g->hint11) flags |= kSpriteWorldDitherImages;
    if (!g->trackVisible) flags |= kSpriteWorldInvisible;
    // The last argument names the bits to change. It lists the optional ones too, so a hint that
    // is off clears its bit instead of leaving it as it was.
    SetSpriteWorldFlags(g->spriteWorld, flags, kSpriteWorldHighQuality | kSpriteWorldDitherImages |
                                                   kSpriteWorldInvisible | kSpriteWorldDrawChangedAreasOnly);
    UpdateSpriteWorldMatrix(g);
    SetSpriteWorldClip(g->spriteWorld, g->clipRegion);
    return kErrNone;
}

// The values of a sprite's 'sprt' atom, or of a modifier input of its ID recorded as 'twee'.
VYStatus BuildOneSprite(G* g, SInt16 s, VYAtom spriteAtom, SInt32 id) {
    // The sprite count must be set before this call, since Entries gives null while it is 0.
    // Sprite s is 1-based here and in the matrix array.
    SpriteEntry* e = &Entries(g)[s];
    std::memset(e, 0, sizeof *e);
    e->spriteID = id;
    e->handler = g;
    e->objectTokenID = -1;

    // Values in the order visible, layer, hit-testable, graphics mode, image index, matrix.
    struct Value {
        UInt8 bytes[kSpriteMatrixSize];
        SInt32 size;
    } values[6];
    const SInt32 order[6] = {kSpriteVisibleProperty,      kSpriteLayerProperty,      kSpriteCanBeHitTestedProperty,
                             kSpriteGraphicsModeProperty, kSpriteImageIndexProperty, kSpriteMatrixProperty};
    for (int i = 0; i < 6; ++i) {
        const SInt32 property = order[i];
        Value& v = values[i];
        // The default is written first, so a missing or short value leaves a complete one in
        // place. Its size is also the exact number of bytes copied from a source.
        v.size = DefaultValue(property, v.bytes);
        const SInt32 want = v.size;
        const UInt8* d = nullptr;
        SInt32 n = 0;
        const VYAtom fed = VYFindChildByID(g->modifierInputContainer, kParentAtomIsContainer, kFedValues[i].inputType,
                                           id, nullptr);
        Ptr fp = nullptr;
        int32_t fn = 0;
        // A modifier input wins over the key sample, but only when it is long enough. A layer
        // input of one byte is short of the two needed, so the key sample's layer is tried next.
        if (fed != 0 && VYGetAtomDataPtr(g->modifierInputContainer, fed, &fn, &fp) == kErrNone && fn >= want) {
            std::memcpy(v.bytes, fp, static_cast<size_t>(want));
            if (VYStatus err = AddPropertyToRuntimeContainer(g, s, property, kSpriteRuntimeTweenID, want, v.bytes,
                                                             false))
                return err;
        } else if (ChildData(g->keyContainer, spriteAtom, static_cast<OSType>(property), &d, &n) && n >= want) {
            std::memcpy(v.bytes, d, static_cast<size_t>(want));
        }
    }
    const bool visible = values[0].bytes[1] != 0;
    const SInt16 layer = LoadBES16(values[1].bytes);
    const bool hitTestable = LoadBE16(values[2].bytes) != 0;
    ModifierTrackGraphicsModeRecord mode{};
    LoadGraphicsMode(values[3].bytes, &mode);
    const SInt16 image = LoadBES16(values[4].bytes);
    MatrixRecord own;
    LoadMatrix(values[5].bytes, &own);

    // The image the new sprite shows at once.
    ImageDescriptionHandle description = nullptr;
    Ptr data = nullptr;
    SInt32 dataSize = 0;
    // Image 0 and indexes outside the table leave the description and data null, and the sprite is
    // made without an image.
    if (image > 0 && image <= g->imageCount) {
        const SInt32 input = g->imageInputIndexes[image];
        SpriteInputRecord* records = g->inputRecords ? reinterpret_cast<SpriteInputRecord*>(*g->inputRecords) : nullptr;
        if (g->imageHasData[image]) {
            description = g->imageDescriptions[image];
            data = g->imageData[image];
            dataSize = g->imageDataSizes[image];
        } else if (input > 0 && input <= g->inputRecordCount && records && records[input - 1].ready &&
                   records[input - 1].offscreen) {
            description = records[input - 1].description;
            data = GetPixBaseAddr(GetGWorldPixMap(records[input - 1].offscreen));
            e->showingVideo = true;
        }
    }
    e->imageIndex = image;
    // The sprite's own matrix is kept apart from the composed one, which also holds the image's
    // registration point and perhaps the track matrix.
    g->spriteMatrices[s] = own;
    MatrixRecord composed;
    ComposeSpriteMatrix(g, image, own, &composed);
    // This only notes a wanted depth. The sprite is still made in the present world, whatever its
    // depth.
    RequestAlphaDepth(g, mode.graphicsMode);
    if (VYStatus err = NewSprite(&e->sprite, g->spriteWorld, description, data, &composed, visible, layer)) {
        e->sprite = nullptr;
        return err;
    }
    // Small values such as this one and the data size travel in the pointer argument itself, while
    // the graphics mode is passed by address.
    SetSpriteProperty(e->sprite, kSpritePropertyCanBeHitTested, reinterpret_cast<void*>(intptr_t{hitTestable}));
    SetSpriteProperty(e->sprite, kSpritePropertyGraphicsMode, &mode);
    SetSpriteProperty(e->sprite, kSpritePropertyImageDataSize, reinterpret_cast<void*>(intptr_t{dataSize}));
    // An image with neither stored data nor a video picture is left to SetSpriteImageIndex.
    // Nothing is recorded, as this is the sprite's starting value and not a run-time change.
    if (dataSize == 0 && !e->showingVideo) {
        if (VYStatus err = SetSpriteImageIndex(g, s, image, false)) return err;
    }
    if (VYFindChildByIndex(g->keyContainer, spriteAtom, kSpriteBehaviorsAtomType, 1, nullptr) != 0)
        e->hasBehaviours = true;
    // The action-handling sprite ID is outside the six values above, as no input in kFedValues
    // feeds it. When the key sample has none, the 0 from the cleared record stands and the sprite
    // answers its own events.
    const UInt8* d = nullptr;
    SInt32 n = 0;
    if (ChildData(g->keyContainer, spriteAtom, kSpriteActionHandlingSpriteIDProperty, &d, &n) && n >= 4)
        e->actionHandlingSpriteID = static_cast<SInt32>(LoadBE32(d));
    RequestIdle(g);
    return kErrNone;
}

// An image of the table from its 'imag' atom in container c.
VYStatus ReadImage(G* g, SInt16 i, VYAtomContainer c, VYAtom imag) {
    const UInt8* d = nullptr;
    SInt32 n = 0;
    if (ChildData(c, imag, kSpriteImageDataAtomType, &d, &n)) {
        if (n < 16) return kErrBadSampleDescription;
        const UInt32 descriptionSize = LoadBE32(d);
        // The leading four bytes are the size of the image description, which starts at the same
        // place and includes them. It must be at least 16 and fit in the atom.
        if (descriptionSize < 16 || descriptionSize > static_cast<UInt32>(n)) return kErrBadSampleDescription;
        Handle description = nullptr;
        if (VYStatus err = PtrToHand(d, &description, static_cast<Size>(descriptionSize))) return err;
        g->imageDescriptions[i] = reinterpret_cast<ImageDescriptionHandle>(description);
        // Only the description is copied. The pixel data stays in the container, so the container
        // must outlive the image table. An atom of 1086 bytes with a description of 86 gives data
        // at offset 86 and a size of 1000.
        g->imageData[i] = reinterpret_cast<Ptr>(const_cast<UInt8*>(d)) + descriptionSize;
        g->imageDataSizes[i] = n - static_cast<SInt32>(descriptionSize);
        g->imageHasData[i] = true;
    } else {
        const UInt8* t = nullptr;
        SInt32 tn = 0;
        if (ChildData(c, imag, kSpriteImageDataRefAtomType, &d, &n) &&
            ChildData(c, imag, kSpriteImageDataRefTypeAtomType, &t, &tn) && tn >= 4) {
            Handle ref = nullptr;
            if (VYStatus err = PtrToHand(d, &ref, n)) return err;
            // A reference that cannot be read leaves the image without data; the sample still plays.
            ScheduleReadForDataRefImage(g, i, ref, LoadBE32(t));
            DisposeHandle(ref);
        }
    }
    // Group ID and registration point are optional, and an atom too short for its value is passed
    // over without an error.
    if (ChildData(c, imag, kSpriteImageGroupIDAtomType, &d, &n) && n >= 4)
        g->imageGroupIDs[i] = static_cast<SInt32>(LoadBE32(d));
    if (ChildData(c, imag, kSpriteImageRegistrationAtomType, &d, &n) && n >= 8)
        g->imageRegistrationPoints[i] = {static_cast<Fixed>(LoadBE32(d)), static_cast<Fixed>(LoadBE32(d + 4))};
    if (ChildData(c, imag, kSpriteNameAtomType, &d, &n) && n > 0) {
        // 256 bytes hold the length byte and the 255 characters it can count at most, which is
        // enough for both ways of copying below.
        auto name = reinterpret_cast<StringPtr>(NewPtrClear(256));
        if (name == nullptr) return MemErrorOr(kErrMemFull);
        // A length byte and its characters; a name written as bare characters is taken as they stand.
        if (d[0] + 1 == n) {
            std::memcpy(name, d, static_cast<size_t>(n));
        } else {
            // The bare name "cat" has three bytes and starts with 'c', which is 99. Since 99 + 1
            // is not 3, it comes here and gets the length byte 3. Stored as 3, 'c', 'a', 't' it
            // has four bytes, and is copied whole above.
            const SInt32 len = n > 255 ? 255 : n;
            name[0] = static_cast<UInt8>(len);
            std::memcpy(name + 1, d, static_cast<size_t>(len));
        }
        g->imageNames[i] = name;
    }
    const VYAtom defi = VYFindChildByIndex(c, imag, kSpriteImageDefaultImageIndexAtomType, 1, nullptr);
    if (defi != 0) {
        UInt8 v[2];
        // An error here fails the image and with it the whole set of sprites, unlike a short group
        // ID or registration atom.
        if (VYStatus err = VYCopyAtomDataToPtr(c, defi, false, 2, v, nullptr)) return err;
        g->imageSubstitutes[i] = LoadBES16(v);
    }
    return kErrNone;
}

// The key sample's initial action variables.
VYStatus ReadVariables(G* g) {
    const VYAtom shared = VYFindChildByIndex(g->keyContainer, kParentAtomIsContainer, kSpriteSharedDataAtomType, 1,
                                             nullptr);
    const VYAtom vars = shared ? VYFindChildByIndex(g->keyContainer, shared, kSpriteVariablesContainerAtomType, 1,
                                                    nullptr)
                               : 0;
    if (vars == 0) return kErrNone;
    // Strings are set before floats, so if both kinds use one ID the float is set last.
    for (OSType type : {kSpriteStringVariableAtomType, kSpriteFloatVariableAtomType}) {
        const int16_t n = VYCountChildrenOfType(g->keyContainer, vars, type);
        for (int16_t i = 1; i <= n; ++i) {
            VYAtomID id = 0;
            const VYAtom a = VYFindChildByIndex(g->keyContainer, vars, type, i, &id);
            Ptr p = nullptr;
            int32_t size = 0;
            // A variable with ID 0 or without readable data is skipped and the rest are still
            // read. An error from setting a variable does end the reading.
            if (id == 0 || VYGetAtomDataPtr(g->keyContainer, a, &size, &p) != kErrNone || p == nullptr) continue;
            if (type == kSpriteFloatVariableAtomType) {
                if (size != 4) continue;
                // The four bytes are the bit pattern of a float in big-endian order, so they are
                // copied as bits and not converted as a number: 0x3F800000 becomes 1.0.
                const UInt32 bits = LoadBE32(p);
                float value = 0;
                std::memcpy(&value, &bits, sizeof value);
                if (VYStatus err = SetActionVariable(g, id, &value)) return err;
            } else {
                // The string ends at its zero byte and never past the atom.
                const void* zero = std::memchr(p, 0, static_cast<size_t>(size));
                const std::string text(p, zero ? static_cast<size_t>(static_cast<const char*>(zero) - p)
                                               : static_cast<size_t>(size));
                if (VYStatus err = SetActionVariableToString(g, id, text.c_str())) return err;
            }
        }
    }
    return kErrNone;
}

}  // namespace

SpriteEntry* Entries(G* g) {
    // Null while the sprite count is 0, even if the handle already has room for records. The
    // pointer goes into a relocatable handle, so it has to be taken again after a call that may
    // resize the handle.
    return g->sprites && *g->sprites && g->spriteCount > 0 ? reinterpret_cast<SpriteEntry*>(*g->sprites) : nullptr;
}

SpriteEntry* EntryByID(G* g, SInt32 id, SInt16* index) {
    // The first record with the ID is returned, and the index is written only on a match.
    SpriteEntry* e = Entries(g);
    for (SInt16 s = 1; e && s <= g->spriteCount; ++s) {
        if (e[s].spriteID == id) {
            if (index) *index = s;
            return &e[s];
        }
    }
    return nullptr;
}

const SpritePropertyBits* BitsOf(SInt32 property) {
    for (const SpritePropertyBits& b : kSpritePropertyBits)
        if (b.property == property) return &b;
    return nullptr;
}

bool AlphaDepthAllowed(G* g) {
    // Policy 0 permits 32 bits whatever was requested. Policy 1 permits it when the requested
    // depth is 0 or 32, so a request for 16 refuses it. Other policies refuse it.
    return g->depthPolicy == 0 || (g->depthPolicy == 1 && (g->requestedDepth == 0 || g->requestedDepth == 32));
}

void RequestAlphaDepth(G* g, SInt32 mode) {
    if (IsSpriteAlphaMode(mode) && g->worldDepth != 32 && AlphaDepthAllowed(g)) g->pendingDepth = 32;
}

bool AnyAlphaMode(G* g) {
    // Before CreateSprites has run there are no sprites to ask, and the track's own mode alone
    // decides. The modes of new sprites are reported later, through RequestAlphaDepth in
    // BuildOneSprite.
    if (IsSpriteAlphaMode(g->graphicsMode)) return true;
    SpriteEntry* e = Entries(g);
    for (SInt16 s = 1; e && s <= g->spriteCount; ++s) {
        ModifierTrackGraphicsModeRecord m{};
        if (e[s].sprite && GetSpriteProperty(e[s].sprite, kSpritePropertyGraphicsMode, &m) == kErrNone &&
            IsSpriteAlphaMode(m.graphicsMode))
            return true;
    }
    return false;
}

void ReleaseSamples(G* g) {
    ReleaseOverride(g);
    ReleaseKey(g);
}

void DisposeSprites(G* g, bool keepTokens) {
    // With keepTokens the cached token IDs stay, so that ReassignCachedTokenIDs can give them back
    // once the sprites have been built again.
    if (!keepTokens) FlushCachedTokenIDs(g);
    SpriteEntry* e = Entries(g);
    for (SInt16 s = 1; e && s <= g->spriteCount; ++s) {
        DisposeSprite(e[s].sprite);
        e[s].sprite = nullptr;
    }
    // The handle is emptied and not disposed, because CreateSprites grows the same one again. With
    // the count at 0, Entries gives null from here on.
    if (g->sprites) SetHandleSize(g->sprites, 0);
    g->spriteCount = 0;
    // The image table goes after the sprites, which were made with descriptions and data taken
    // from it.
    FreeImageTable(g);
    DisposePtr(reinterpret_cast<Ptr>(g->spriteMatrices));
    g->spriteMatrices = nullptr;
    g->pressedSprite = nullptr;
    RequestIdle(g);
}

void TossSpriteWorld(G* g) {
    // Sprites go before the world they live in. The key and override containers are left alone, so
    // RebuildSpriteWorld can build again from them.
    DisposeSprites(g, true);
    DisposeWorldAndOffscreens(g);
    RequestIdle(g);
}

VYStatus InitSpriteWorld(G* g) {
    if (g->keySample == 0 || g->keyContainer == nullptr) return kErrParam;
    GDHandle deepest = nullptr;
    SInt16 deviceDepth = 8;
    if (g->movie) {
        deviceDepth = GetMovieMaxBitDepth(g->movie, g->track, &deepest);
    } else if (GDHandle main = GetMainDevice()) {
        deepest = main;
        deviceDepth = (*(*main)->gdPMap)->pixelSize;
    }
    CTabHandle movieTable = nullptr;
    if (g->movie) GetMovieColorTable(g->movie, &movieTable);

    SInt16 depth = g->requestedDepth;
    // Under policy 0 the requested depth is only a wish: 8 counts as no request, and an alpha mode
    // raises 16 to 32. Other policies keep the requested depth as it is.
    if (g->depthPolicy == 0) {
        if (depth == 8) depth = 0;
        if (depth != 0 && AnyAlphaMode(g)) depth = 32;
    }
    // With no depth left to honour, an alpha mode takes 32 and otherwise the device decides, with
    // 8 as the least. A request for 8 under policy 0 on a 24-bit screen without alpha ends as
    // depth 24, for which BuildWorldAtDepth makes a 32-bit world.
    if (depth == 0) depth = AnyAlphaMode(g) ? 32 : (deviceDepth > 8 ? deviceDepth : 8);

    VYStatus err = kErrNone;
    for (;;) {
        err = BuildWorldAtDepth(g, depth, deepest, movieTable);
        if (err == kErrNone) break;
        // Each failed try is cleared away completely. NewOffscreen keeps what it finds, so a
        // leftover 32-bit offscreen would otherwise end up in the 16-bit world. Full memory steps
        // the depth from 32 to 16 and then to 8; a failure at 8 or another kind of error ends the
        // loop.
        DisposeWorldAndOffscreens(g);
        if (err == kErrMemFull && depth == 32) {
            depth = 16;
        } else if (err == kErrMemFull && depth == 16) {
            depth = 8;
        } else {
            break;
        }
    }
    DisposeCTable(movieTable);
    return err;
}

VYStatus CreateSprites(G* g) {
    VYAtomContainer key = g->keyContainer;
    const int16_t count = VYCountChildrenOfType(key, kParentAtomIsContainer, kSpriteAtomType);
    VYStatus err = kErrNone;
    do {
        // One record more than there are sprites, since entry 0 is unused. The matrices and the
        // image table get the same extra entry.
        if ((err = VYSetHandleSize(g->sprites, static_cast<Size>(count + 1) * static_cast<Size>(sizeof(SpriteEntry)))))
            break;
        // Zeroed records let DisposeSprites walk an array that was only partly built: a sprite not
        // reached yet is a null pointer.
        BlockZero(*g->sprites, GetHandleSize(g->sprites));
        const VYAtom shared = VYFindChildByIndex(key, kParentAtomIsContainer, kSpriteSharedDataAtomType, 1, nullptr);
        const VYAtom images = shared ? VYFindChildByIndex(key, shared, kSpriteImagesContainerAtomType, 1, nullptr) : 0;
        const int16_t k = images ? VYCountChildrenOfType(key, images, kSpriteImageAtomType) : 0;
        const VYAtom runtime =
            g->runtimeImageContainer
                ? VYFindChildByIndex(g->runtimeImageContainer, kParentAtomIsContainer, kSpriteImagesContainerAtomType,
                                     1, nullptr)
                : 0;
        const int16_t r = runtime ? VYCountChildrenOfType(g->runtimeImageContainer, runtime, kSpriteImageAtomType) : 0;
        // Image indexes are 16-bit, so the sum is taken in 32 bits and checked before it is
        // narrowed for the table.
        if (SInt32{k} + r + 1 > 32767) {
            err = kErrBadPublicMovieAtom;
            break;
        }
        if ((err = AllocateImageTable(g, static_cast<SInt16>(k + r + 1)))) break;
        g->spriteMatrices =
            reinterpret_cast<MatrixRecord*>(NewPtrClear(static_cast<Size>(count + 1) * sizeof(MatrixRecord)));
        if (g->spriteMatrices == nullptr) {
            err = MemErrorOr(kErrMemFull);
            break;
        }
        if ((err = ReadVariables(g))) break;
        for (SInt16 i = 1; i <= k + r && err == kErrNone; ++i) {
            // Key images come first and run-time images follow in one numbering. With 3 key images
            // and 2 run-time ones, image 4 is the first child of the run-time container.
            VYAtomContainer c = i <= k ? key : g->runtimeImageContainer;
            VYAtomID id = 0;
            const VYAtom imag = VYFindChildByIndex(c, i <= k ? images : runtime, kSpriteImageAtomType,
                                                   static_cast<int16_t>(i <= k ? i : i - k), &id);
            g->imageIDs[i] = id;
            g->imageCount = i;  // what has been read so far is what the table holds
            err = ReadImage(g, i, c, imag);
        }
        if (err) break;
        g->imageCount = static_cast<SInt16>(k + r);
        // Images fed by video input records, those resolved before this table existed included.
        const auto* records = g->inputRecords ? reinterpret_cast<const SpriteInputRecord*>(*g->inputRecords) : nullptr;
        for (SInt16 j = 1; records && j <= g->inputRecordCount; ++j) {
            const SpriteInputRecord& record = records[j - 1];
            // The record's object ID is taken as the image's index. The stored number is 1-based
            // so that 0 can mean no input, and the later of two records for one image wins.
            if (record.inputType == FourCC("vide") && record.objectID >= 1 && record.objectID <= g->imageCount)
                g->imageInputIndexes[record.objectID] = j;
        }
        // Set before the loop because BuildOneSprite reaches its record through Entries. If a
        // sprite fails, DisposeSprites then covers the whole array.
        g->spriteCount = count;
        for (SInt16 s = 1; s <= count && err == kErrNone; ++s) {
            VYAtomID id = 0;
            const VYAtom spriteAtom = VYFindChildByIndex(key, kParentAtomIsContainer, kSpriteAtomType, s, &id);
            err = BuildOneSprite(g, s, spriteAtom, id);
        }
        if (err == kErrNone) ReassignCachedTokenIDs(g);
    } while (false);
    if (err) {
        // A failure drops the cached tokens as well, as no sprites remain to give them back to.
        DisposeSprites(g, false);
        g->imageCount = 0;
    }
    return err;
}

VYStatus RebuildSpriteWorld(G* g) {
    VYStatus err = kErrNone;
    do {
        // Must come first, as BuildWorldAtDepth reads this flag to decide on the background
        // offscreen. The sprites in turn need the finished world.
        g->hasBackgroundSprites = KeyHasBackgroundSprites(g->keyContainer);
        if ((err = InitSpriteWorld(g))) break;
        if ((err = CreateSprites(g))) break;
        if ((err = ReplayRuntimeSprites(g))) break;
        // CreateSprites did this for the key sample's sprites; it is repeated for those that
        // ReplayRuntimeSprites has put back.
        ReassignCachedTokenIDs(g);
        // The sprites now show the key sample's values, so the overrides up to the displayed
        // sample are laid over them. In format 2 the loaded override is enough. In format 4 the
        // run is replayed: with key 10 and displayed 14, sample 10 clears the override and 11 to
        // 14 are applied in turn, after which the displayed sample is 14 again.
        if (g->displayedSample != g->keySample) {
            if (g->sampleFormat == 2) {
                err = NotifySpritePropertiesChanged(g);
            } else if (g->sampleFormat == 4) {
                err = NotifyOverrideProperties(g, g->keySample, g->displayedSample, g->displayedTime);
            }
            if (err) break;
        }
        // Run-time values come last so that they win over what the samples have just set.
        err = ReapplyRuntimeValues(g);
    } while (false);
    // A failed rebuild leaves no world but keeps the samples. BringSamplesUpTo sees the missing
    // world and tries again, even when the sample has not changed.
    if (err) TossSpriteWorld(g);
    RequestIdle(g);
    return err;
}

VYStatus SetSpritePropertyFromMedia(G* g, SInt16 s, SInt32 property, SpritePass pass, const SpriteSampleIndex* key,
                                    const SpriteSampleIndex* over) {
    SpriteEntry* e = Entries(g);
    if (e == nullptr || s < 1 || s > g->spriteCount) return kErrParam;
    const SInt32 id = e[s].spriteID;
    const SpritePropertyBits* bits = BitsOf(property);
    if (bits == nullptr) return kErrParam;
    const UInt8* d = nullptr;
    SInt32 n = 0;
    // The run-time pass reads only the run-time container, leaves the override bits as they are
    // and takes a missing value as nothing to do.
    if (pass == SpritePass::kRuntime) {
        VYAtomContainer c = g->runtimePropertyContainer;
        const VYAtom a = SpriteAtom(c, id);
        if (a == 0 || !ChildData(c, a, static_cast<OSType>(property), &d, &n)) return kErrNone;
        return ApplyStoredValue(g, s, property, d, n, false);
    }
    if (e[s].flags & bits->runtimeBit) return kErrNone;
    UInt8 fallback[kSpriteMatrixSize];
    bool fromOverride = false;
    // Not -1 here: the properties with a bit pair are the same seven as in
    // kSpriteSampleProperties, and others were refused above. An addition to one table needs its
    // match in the other.
    const int slot = PropertySlot(static_cast<OSType>(property));
    // A value of the sample: through the pass's index of the container, or found in it.
    auto valueIn = [&](VYAtomContainer c, const SpriteSampleIndex* index) {
        if (index == nullptr) return ChildData(c, SpriteAtom(c, id), static_cast<OSType>(property), &d, &n);
        const SpriteSampleIndex::Values* v = index->Find(id);
        if (v == nullptr || v->data[slot] == nullptr) return false;
        d = v->data[slot];
        n = v->size[slot];
        return true;
    };
    if (g->overrideContainer && valueIn(g->overrideContainer, over)) {
        fromOverride = true;
    } else {
        // The key's value (or the default) is left alone by an override pass, and restored only where an
        // override had changed it.
        if (pass == SpritePass::kOverride) return kErrNone;
        // Say the key has layer 5 and an override sets 2, which also sets bit 8. When the next
        // override has no layer, the restore pass finds the bit, applies 5 and clears it. Later
        // restore passes then skip the property until an override touches it again.
        if (pass == SpritePass::kRestore && !(e[s].flags & bits->overrideBit)) return kErrNone;
        if (!valueIn(g->keyContainer, key)) {
            n = DefaultValue(property, fallback);
            d = fallback;
        }
    }
    const VYStatus err = ApplyStoredValue(g, s, property, d, n, false);
    e = Entries(g);  // the records may have moved
    // The bit changes only when the value was applied. A restore that failed keeps its bit, so the
    // next restore pass tries again.
    if (err == kErrNone && e) {
        if (fromOverride) {
            e[s].flags |= bits->overrideBit;
        } else {
            e[s].flags &= ~bits->overrideBit;
        }
    }
    RequestIdle(g);
    return err;
}

VYStatus NotifySpritePropertiesChanged(G* g) {
    SpriteSampleIndex key, over;
    IndexSample(g->keyContainer, &key);
    // With no override loaded this index is empty, and the pass puts back the key's values
    // wherever an override had changed them.
    IndexSample(g->overrideContainer, &over);
    for (SInt16 s = 1; s <= g->spriteCount; ++s)
        if (VYStatus err = PassOverSprite(g, s, SpritePass::kRestore, &key, &over)) return err;
    return kErrNone;
}

VYStatus NotifyOverrideProperties(G* g, SInt32 first, SInt32 last, TimeValue t) {
    // Overrides build up here: the override pass leaves a property alone when a sample does not
    // mention it, so what earlier samples set stays. A range with first after last does nothing
    // and succeeds.
    for (SInt32 n = first; n <= last; ++n) {
        if (VYStatus err = LoadOverrideSample(g, n, t)) return err;
        // This is the case when n is the key sample itself, which LoadOverrideSample marks as
        // displayed without loading anything.
        if (g->overrideContainer == nullptr) continue;
        SpriteSampleIndex key, over;
        // The indexes belong to one round of the loop, because the next LoadOverrideSample
        // releases the container the second one points into.
        IndexSample(g->keyContainer, &key);
        IndexSample(g->overrideContainer, &over);
        // The records are fetched again for each sprite, since applying a value may have moved
        // them.
        for (SInt16 s = 1; Entries(g) && s <= g->spriteCount; ++s) {
            if (over.Find(Entries(g)[s].spriteID) == nullptr) continue;
            if (VYStatus err = PassOverSprite(g, s, SpritePass::kOverride, &key, &over)) return err;
        }
    }
    return kErrNone;
}

VYStatus LoadOverrideSample(G* g, SInt32 n, TimeValue t) {
    Ptr data = nullptr;
    SInt32 size = 0, descriptionIndex = 0;
    bool borrowed = false;
    VYStatus err = kErrNone;
    if (n != g->keySample) {
        err = MediaGetSampleDataPointer(g->base, n, &data, &size, &descriptionIndex);
        // The new sample is fetched while the old override is still held. If that fails, the old
        // one is given back and the fetch is tried once more.
        if (err && g->overrideDataHeld) {
            ReleaseOverride(g);
            err = MediaGetSampleDataPointer(g->base, n, &data, &size, &descriptionIndex);
        }
        borrowed = err == kErrNone;
    }
    if (err == kErrNone) {
        ReleaseOverride(g);
        // Showing the key sample means having no override at all, and the displayed time becomes
        // the start of the key sample and not t.
        if (n == g->keySample) {
            g->displayedSample = n;
            g->displayedTime = g->keyTime;
            return kErrNone;
        }
        VYAtomContainer c = nullptr;
        Boolean owned = false;
        err = ContainerFromSample(g, data, size, descriptionIndex, &c, &owned);
        if (err == kErrNone) {
            g->overrideContainer = c;
            g->overrideContainerOwned = owned;
            g->overrideData = data;
            g->overrideDataHeld = true;
            g->displayedSample = n;
            g->displayedTime = t;
            return kErrNone;
        }
    }
    // The fetched sample is not yet noted in overrideDataHeld, so ReleaseOverride would not give
    // it back; that must happen here.
    if (borrowed) MediaReleaseSampleDataPointer(g->base, n);
    ReleaseOverride(g);
    g->displayedSample = 0;
    return err;
}

VYStatus BringSamplesUpTo(G* g, TimeValue t, bool* shownChanged) {
    *shownChanged = false;
    if (t == -1) {
        if (g->spriteCount > 0 || g->imageCount > 0) DisposeSprites(g, true);
        ReleaseSamples(g);
        g->displayedTime = g->keyTime = -1;
        g->displayedSample = g->keySample = 0;
        return kErrNone;
    }
    SInt32 s = 0;
    if (g->media) MediaTimeToSampleNum(g->media, t, &s, nullptr, nullptr);
    // The same time or the same sample needs no loading. The one thing that may be left to do is
    // to build a world that was tossed while the key sample stayed.
    if (t == g->displayedTime || s == g->displayedSample) {
        if (g->spriteWorld == nullptr && g->keySample != 0) return RebuildSpriteWorld(g);
        return kErrNone;
    }
    const SInt32 before = g->displayedSample;
    VYStatus err = kErrNone;
    do {
        TimeValue keyTime = -1;
        // Looks backwards for the nearest sync sample, with t itself counting if one starts there.
        // A negative answer is read as the start of the media, and the next lookup moves keyTime
        // to the start of the sample found.
        if ((err = GetMediaNextInterestingTime(g->media, kNextTimeSyncSample | kNextTimeEdgeOK, t, kBackwards,
                                               &keyTime, nullptr)))
            break;
        if (keyTime < 0) keyTime = 0;
        SInt32 k = 0;
        MediaTimeToSampleNum(g->media, keyTime, &k, &keyTime, nullptr);
        if (k <= 0) {
            err = kErrBadPublicMovieAtom;
            break;
        }
        SInt32 d = before;
        if (k != g->keySample) {
            // Run-time changes last until the next key sample (those made before the first stay for it).
            if (g->keySample != 0) {
                if (g->runtimeSprites) SetHandleSize(g->runtimeSprites, 0);
                for (VYAtomContainer c : {g->runtimePropertyContainer, g->runtimeImageContainer}) {
                    VYAtom child = 0;
                    // The search starts from 0 each time, so it finds the first child again, and
                    // removing that one empties the container step by step. A failed removal ends
                    // the loop, which would otherwise find the same child forever.
                    while (c && VYNextChildAnyType(c, kParentAtomIsContainer, 0, &child) == kErrNone && child != 0)
                        if (VYRemoveAtom(c, child) != kErrNone) break;
                }
            }
            Ptr data = nullptr;
            SInt32 size = 0, descriptionIndex = 0;
            err = MediaGetSampleDataPointer(g->base, k, &data, &size, &descriptionIndex);
            // As with overrides, a failed fetch is repeated after letting go of what is held. Here
            // the sprites have to go first, because they use the old sample's bytes.
            if (err && g->keyDataHeld) {
                DisposeSprites(g, true);
                ReleaseSamples(g);
                err = MediaGetSampleDataPointer(g->base, k, &data, &size, &descriptionIndex);
            }
            if (err) break;
            // A new key sample: its sprites are new objects.
            FlushCachedTokenIDs(g);
            // The sprites and the image table point into the old key sample: they go before it does.
            DisposeSprites(g, true);
            ReleaseKey(g);
            VYAtomContainer c = nullptr;
            Boolean owned = false;
            if ((err = ContainerFromSample(g, data, size, descriptionIndex, &c, &owned))) {
                // Nothing in the globals refers to this sample yet, so the cleanup after the loop
                // would not give it back.
                MediaReleaseSampleDataPointer(g->base, k);
                break;
            }
            g->keyContainer = c;
            g->keyContainerOwned = owned;
            g->keyData = data;
            g->keySample = k;
            g->keyTime = keyTime;
            g->keyDataHeld = true;
            StartWorldComponent(g);
            const bool background = KeyHasBackgroundSprites(c);
            // While the need for a background offscreen is unchanged, the world is reused and only
            // the sprites are built anew. Otherwise the world is tossed and rebuilt, since its
            // background is fixed when it is made.
            if (background == (g->hasBackgroundSprites != 0)) {
                if (g->spriteWorld == nullptr && (err = InitSpriteWorld(g))) break;
                if ((err = CreateSprites(g))) break;
            } else {
                g->hasBackgroundSprites = background;
                TossSpriteWorld(g);
                if ((err = RebuildSpriteWorld(g))) break;
            }
            d = k;
        }
        // In format 2 an override is relative to the key sample alone, so only the one shown is
        // loaded and the rest is restored from the key.
        if (g->sampleFormat == 2) {
            if ((err = LoadOverrideSample(g, s, t))) break;
            err = NotifySpritePropertiesChanged(g);
        } else if (g->sampleFormat == 4) {
            // In format 4 each override builds on the one before. With key 10 and sample 12 shown,
            // going to 13 applies 13 alone and going to 15 applies 13 to 15. Going back to 11
            // first returns to the key's values and then applies 11.
            if (s == d + 1) {
                err = NotifyOverrideProperties(g, s, s, t);
            } else if (s <= d) {
                // Loading the key sample clears the override container, so the restore pass that
                // follows finds only key values and undoes what overrides had set.
                if ((err = LoadOverrideSample(g, g->keySample, t))) break;
                if ((err = NotifySpritePropertiesChanged(g))) break;
                err = NotifyOverrideProperties(g, g->keySample + 1, s, t);
            } else {
                err = NotifyOverrideProperties(g, d + 1, s, t);
            }
        }
    } while (false);
    // A failure drops sprites and samples together, since the first point into the second. With
    // keySample at 0, the next call that gets past the early return loads the key sample afresh.
    if (err) {
        DisposeSprites(g, true);
        ReleaseSamples(g);
        g->keyTime = -1;
        g->keySample = 0;
        return err;
    }
    *shownChanged = g->displayedSample != before;
    return kErrNone;
}

}  // namespace sprite
