// The sprite media handler's own routines beyond its frame: the sample and the sprite world
// (sprite_sample.cpp), sprites and their properties (sprite_properties.cpp), the image table and image
// selection (sprite_images.cpp), and idle, drawing and hit testing (sprite_idle.cpp).
#pragma once

#include <vector>

#include "host/bedrock/bkdictionary.h"
#include "host/core/geometry.h"
#include "host/core/types.h"
#include "host/sprites/sprites.h"
#include "media/sprite/sprite_media.h"

// One sprite of the handler, kept 1-based in SpriteGlobals::sprites (entry 0 holds none).
struct SpriteEntry {
    Sprite sprite;  // the host sprite in the world
    SInt32 spriteID;
    SInt16 imageIndex;  // the image last asked for; 0 none
    Boolean hasBehaviours;
    UInt32 flags;  // override and run-time bits, below
    Boolean showingVideo;
    Boolean pressed;
    Boolean mouseOver;
    OSType lastFedEvent;
    SInt32 actionHandlingSpriteID;  // 0: the sprite answers its own events
    SInt32 objectTokenID;           // -1 none
    void* objectToken;
    SpriteGlobals* handler;
};

// A queued wired event of the track: the event record the wired-action engine takes (version 0 for
// the handler's own events, the event type, the rest 0), then the sprite it is for (0: the track).
struct SpriteEventRecord {
    UInt32 version;
    OSType eventType;
    UInt32 where;
    UInt32 flags;
    void* payload;
    UInt32 param1;
    UInt32 param2;
    UInt32 param3;
    SInt32 targetSpriteID;
};
// The actions callback the controller installs: (its ref-con, the track, the target sprite ID, the event).

// What the world component of a track ('wire'/'coco', named by the key sample's 'Wrld' atom) is handed
// through the wired-action selector: for 'idle' and 'clos' only the message is set.
struct SpriteWorldMessage {
    Movie movie;
    SInt32 reserved1;
    OSType message;  // 'init', 'idle' or 'clos'
    Track track;
    SInt32 reserved2[3];
    VYAtomContainer keyContainer;
    VYAtom worldAtom;
};
inline constexpr OSType kSpriteWorldInit = FourCC("init");
inline constexpr OSType kSpriteWorldIdle = FourCC("idle");
inline constexpr OSType kSpriteWorldClose = FourCC("clos");

// Sprite properties as the handler's callers and samples name them.
enum : SInt32 {
    kSpriteMatrixProperty = 1,
    kSpriteImageDescriptionProperty = 2,
    kSpriteImageDataProperty = 3,
    kSpriteVisibleProperty = 4,
    kSpriteLayerProperty = 5,
    kSpriteGraphicsModeProperty = 6,
    kSpriteImageDataSizeProperty = 7,
    kSpriteActionHandlingSpriteIDProperty = 8,
    kSpriteCanBeHitTestedProperty = 9,
    kSpriteImageIndexProperty = 100,
    kSpriteTrackHitTestModeProperty = 108,
    kSpriteTrackDepthPolicyProperty = 109,
};
inline constexpr SInt32 kSpriteTrackTarget = static_cast<SInt32>(FourCC("Trck"));

// Flag word: the override bit says the value came from an override sample, the run-time bit that it was set
// at run time (or fed by a modifier input) and the samples leave it alone.
struct SpritePropertyBits {
    SInt32 property;
    UInt32 overrideBit;
    UInt32 runtimeBit;
};
inline constexpr SpritePropertyBits kSpritePropertyBits[] = {
    {kSpriteMatrixProperty, 1, 64},          {kSpriteImageIndexProperty, 2, 128},
    {kSpriteVisibleProperty, 4, 256},        {kSpriteLayerProperty, 8, 512},
    {kSpriteGraphicsModeProperty, 16, 1024}, {kSpriteActionHandlingSpriteIDProperty, 32, 2048},
    {kSpriteCanBeHitTestedProperty, 8192, 4096},
};
// The order in which the samples' values are applied to a sprite.
inline constexpr int kSpritePropertyCount = 7;
inline constexpr SInt32 kSpriteSampleProperties[kSpritePropertyCount] = {
    kSpriteMatrixProperty,       kSpriteImageIndexProperty,   kSpriteVisibleProperty,
    kSpriteCanBeHitTestedProperty, kSpriteLayerProperty,      kSpriteGraphicsModeProperty,
    kSpriteActionHandlingSpriteIDProperty,
};

// Stored sizes of the sample's sprite values.
inline constexpr SInt32 kSpriteMatrixSize = 36;
inline constexpr SInt32 kSpriteGraphicsModeSize = 10;

// Sample atoms.
inline constexpr OSType kSpriteAtomType = FourCC("sprt");
inline constexpr OSType kSpriteSharedDataAtomType = FourCC("dflt");
inline constexpr OSType kSpriteImagesContainerAtomType = FourCC("imct");
inline constexpr OSType kSpriteImageAtomType = FourCC("imag");
inline constexpr OSType kSpriteImageDataAtomType = FourCC("imda");
inline constexpr OSType kSpriteImageDataRefAtomType = FourCC("imre");
inline constexpr OSType kSpriteImageDataRefTypeAtomType = FourCC("imrt");
inline constexpr OSType kSpriteImageGroupIDAtomType = FourCC("imgr");
inline constexpr OSType kSpriteImageRegistrationAtomType = FourCC("imrg");
inline constexpr OSType kSpriteImageDefaultImageIndexAtomType = FourCC("defi");
inline constexpr OSType kSpriteNameAtomType = FourCC("name");
inline constexpr OSType kSpriteBehaviorsAtomType = FourCC("beha");
inline constexpr OSType kSpriteVariablesContainerAtomType = FourCC("vars");
inline constexpr OSType kSpriteStringVariableAtomType = FourCC("strv");
inline constexpr OSType kSpriteFloatVariableAtomType = FourCC("flov");
inline constexpr OSType kSpriteFrameAtomType = FourCC("fram");
inline constexpr OSType kSpriteEventAtomType = FourCC("evnt");

// The alpha transfer modes (a sprite or track using one needs a 32-bit world).
inline bool IsSpriteAlphaMode(SInt32 mode) {
    return mode == 256 || mode == 257 || mode == 258 || mode == 260 || mode == 261;
}

// MediaIdle flags.
inline constexpr SInt32 kSpriteIdleInvalidateAll = 8;
inline constexpr SInt32 kSpriteIdleRecomputeTime = 16;
inline constexpr SInt32 kSpriteIdlePreflight = 32;
inline constexpr SInt32 kSpriteIdleStdPix = 4;
inline constexpr SInt32 kSpriteIdleSkipDraw = 2048;
inline constexpr SInt32 kSpriteIdleNoEvents = 4096;
inline constexpr SInt32 kSpriteIdleOutDrew = 1;
inline constexpr SInt32 kSpriteIdleOutNeedsDraw = 4;
inline constexpr SInt32 kSpriteIdleOutActionsQueued = 32;

// The most a compressed sample may state as its uncompressed size.
inline constexpr UInt32 kSpriteMaxUncompressedSample = 64u << 20;

namespace sprite {

SpriteEntry* Entries(G* g);  // 1-based; null without sprites
SpriteEntry* EntryByID(G* g, SInt32 id, SInt16* index = nullptr);
// The bit pair of a sample property; null for others.
const SpritePropertyBits* BitsOf(SInt32 property);

// ---- Samples and the sprite world (sprite_sample.cpp) ----
// Brings the samples up to media time T (-1: nothing shown). *shownChanged: the displayed sample changed.
VYStatus BringSamplesUpTo(G* g, TimeValue t, bool* shownChanged);
VYStatus LoadOverrideSample(G* g, SInt32 n, TimeValue t);
VYStatus NotifySpritePropertiesChanged(G* g);
VYStatus NotifyOverrideProperties(G* g, SInt32 first, SInt32 last, TimeValue t);
enum class SpritePass { kPlain, kOverride, kRestore, kRuntime };
// The sprites' sample values of one checked container, found in one walk of its bytes.
struct SpriteSampleIndex {
    struct Values {
        SInt32 id;
        const UInt8* data[kSpritePropertyCount];  // in kSpriteSampleProperties order; null when absent
        SInt32 size[kSpritePropertyCount];
    };
    std::vector<Values> sprites;  // by ID
    const Values* Find(SInt32 id) const;
};
void IndexSample(VYAtomContainer c, SpriteSampleIndex* out);
// key and over (may be null) are indexes of the key and override containers for a pass over many sprites.
VYStatus SetSpritePropertyFromMedia(G* g, SInt16 index, SInt32 property, SpritePass pass,
                                    const SpriteSampleIndex* key = nullptr, const SpriteSampleIndex* over = nullptr);
VYStatus CreateSprites(G* g);
VYStatus InitSpriteWorld(G* g);
VYStatus RebuildSpriteWorld(G* g);
void DisposeSprites(G* g, bool keepTokens);
// Releases the held key and override samples (and their owned copies) and forgets them.
void ReleaseSamples(G* g);
// An alpha mode asks for a 32-bit world at the next idle (when the depth policy lets it).
void RequestAlphaDepth(G* g, SInt32 mode);
bool AlphaDepthAllowed(G* g);
// The track's or any sprite's graphics mode is an alpha mode.
bool AnyAlphaMode(G* g);

// ---- Sprites and their properties (sprite_properties.cpp) ----
VYStatus InternalSetProperty(G* g, SInt32 id, SInt32 property, void* value, bool record);
// Applies one value in the sample's stored form to sprite `index` (no recording).
VYStatus ApplyStoredValue(G* g, SInt16 index, SInt32 property, const UInt8* data, SInt32 size, bool record);
VYStatus AddPropertyToRuntimeContainer(G* g, SInt16 index, SInt32 property, OSType id, SInt32 size,
                                       const void* data, bool keepExisting);
// The composed matrix of a sprite: minus its image's registration point, its own matrix, then (scaling
// sprites to the world) the track matrix.
void ComposeSpriteMatrix(G* g, SInt16 image, const MatrixRecord& own, MatrixRecord* out);
VYStatus SetSpriteMatrix(G* g, SInt16 index, const MatrixRecord& own, bool record);
VYStatus ReplayRuntimeSprites(G* g);
// Stored forms of the sprite values.
void LoadMatrix(const UInt8* p, MatrixRecord* m);
void StoreMatrix(const MatrixRecord& m, UInt8* p);
void LoadGraphicsMode(const UInt8* p, ModifierTrackGraphicsModeRecord* r);
void StoreGraphicsMode(const ModifierTrackGraphicsModeRecord& r, UInt8* p);

VYStatus SetProperty(G*, SInt32 spriteID, SInt32 property, void* value);
VYStatus GetProperty(G*, SInt32 spriteID, SInt32 property, void* value);
VYStatus CountSprites(G*, SInt16* count);
VYStatus SpriteIndexToID(G*, SInt16 index, SInt32* id);
VYStatus SpriteIDToIndex(G*, SInt32 id, SInt16* index);
VYStatus GetSpriteName(G*, SInt32 id, StringPtr name);
VYStatus NewSpriteCall(G*, const void* description, SInt32* newID);
VYStatus DisposeSpriteCall(G*, SInt32 id);

// ---- Images (sprite_images.cpp) ----
VYStatus AllocateImageTable(G* g, SInt16 entries);
void FreeImageTable(G* g);
VYStatus SetSpriteImageIndex(G* g, SInt16 spriteIndex, SInt16 image, bool record);
// Gives every pending image read time; keeps the any-pending flag while one is pending.
void TaskDataHandlers(G* g);
VYStatus ScheduleReadForDataRefImage(G* g, SInt16 image, Handle dataRef, OSType dataRefType);
void CloseImageDataHandler(G* g, SInt16 image);

VYStatus CountImages(G*, SInt16* count);
VYStatus GetIndImageDescription(G*, SInt16 index, ImageDescriptionHandle description);
VYStatus GetImageName(G*, SInt16 index, StringPtr name);
VYStatus GetIndImageProperty(G*, SInt16 index, SInt32 property, void* value);
VYStatus NewImage(G*, Handle dataRef, OSType dataRefType, SInt32 desiredID);
VYStatus DisposeImage(G*, SInt16 index);
VYStatus ImageIndexToID(G*, SInt16 index, SInt32* id);
VYStatus ImageIDToIndex(G*, SInt32 id, SInt16* index);

// ---- Idle, drawing and hit testing (sprite_idle.cpp) ----
void UpdateSpriteWorldMatrix(G* g);
VYStatus Idle(G*, TimeValue mediaTime, SInt32 flagsIn, SInt32* flagsOut, const TimeRecord* movieTime);
VYStatus SetDrawingGWorld(G*, CGrafPtr port, GDHandle device);
VYStatus SetDimensions(G*, Fixed width, Fixed height);
VYStatus SetClip(G*, RgnHandle clip);
VYStatus SetMatrix(G*, const MatrixRecord* matrix);
VYStatus SetGraphicsMode(G*, SInt32 mode, const RGBColor* color);
VYStatus InvalidateRegion(G*, RgnHandle region);
VYStatus HitTestSprites(G*, SInt32 flags, Point loc, SInt16* spriteHit);
VYStatus HitTestAllSprites(G*, SInt32 flags, Point loc, SInt32* spriteHitID);
VYStatus HitTestOneSprite(G*, SInt32 spriteID, SInt32 flags, Point loc, Boolean* wasHit);
VYStatus HitTestForTargetRefCon(G*, SInt32 flags, Point loc, RefConType* refCon);
VYStatus HitTestTargetRefCon(G*, RefConType refCon, SInt32 flags, Point loc, Boolean* wasHit);

// ---- Wired actions, events and variables (sprite_actions.cpp) ----
// Appends an event for a sprite (0: the track) to the queue; dropped when the queue cannot grow.
VYStatus QueueSpriteEvent(G* g, OSType type, SInt32 spriteID);
// The frame event of a newly shown sample: queued now, or remembered while the hints defer it.
void QueueFrameEvent(G* g);
// The world component: opened (once) and sent 'init' for a newly loaded key sample with a 'Wrld' atom;
// each message sent when the component is open; 'clos' and closing at the handler's close.
void StartWorldComponent(G* g);
void SendWorldMessage(G* g, OSType message, VYAtom world = 0);
void CloseWorldComponent(G* g);
// Puts an action at the front of parent's actions: 3073 (image index), 2054 (cursor) or 6153 (status text
// from a sprite-track variable).
VYStatus PrependAction(VYAtomContainer c, VYAtom parent, SInt32 code, SInt32 value);
VYStatus GetSpriteActionsForVYEvent(G*, const void* event, SInt32 spriteID, VYAtomContainer* container, VYAtom* atom);
VYStatus GetActionsForVYEvent(G*, const void* event, RefConType refCon, VYAtomContainer* container, VYAtom* atom);
VYStatus SetActionsCallback(G*, void* proc, void* refCon);
VYStatus DoIdleActions(G*);
VYStatus RefConSetProperty(G*, RefConType refCon, SInt32 property, void* value);
VYStatus RefConGetProperty(G*, RefConType refCon, SInt32 property, void* value);
VYStatus NavigateTargetRefCon(G*, SInt32 navigation, RefConType* refCon);
VYStatus ResolveTargetRefCon(G*, VYAtomContainer container, VYAtom atom, RefConType* refCon);
VYStatus SetActionVariable(G*, SInt32 id, const float* value);
VYStatus SetActionVariableToString(G*, SInt32 id, const char* text);
VYStatus GetActionVariable(G*, SInt32 id, float* value);
VYStatus GetActionVariableAsString(G*, SInt32 id, Handle* text);

// ---- Messages and object tokens (sprite_messages.cpp) ----
// Selector -16: a component message to the track, answered with its status.
VYStatus DispatchComponentMessage(G*, void* message, UInt32 size);
// The track's messages into its interface dictionary's "Messages".
VYStatus FillTrackMessages(BKMutableDictionaryRef dictionary);
// The token-ID cache: a sprite's token added (once per sprite ID; `ref` is the token's reference
// constant, freed with it), removed and disposed, given back to the sprites of a rebuilt world, all
// disposed, and the cache freed.
VYStatus CacheSpriteObjectTokenID(G* g, const SpriteEntry* e, void* ref);
void RemoveSpriteFromTokenIDCache(G* g, SInt32 spriteID);
void ReassignCachedTokenIDs(G* g);
void FlushCachedTokenIDs(G* g);
void DisposeTokenIDCache(G* g);
// A run-time sprite for a created child: no image, identity matrix, graphics mode 0x40, its ID chosen.
VYStatus NewChildSprite(G* g, SInt32* newID);

// ---- Modifier inputs (sprite_inputs.cpp) ----
VYStatus SetNonPrimarySourceData(G*, SInt32 inputIndex, SInt32 seed, Handle description, void* data, SInt32 size,
                                 const MediaSourceDataCompletion* completion, void* transfer, RefConType refCon);

}  // namespace sprite
