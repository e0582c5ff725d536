// The sprite media handler ('mhlr'/'sprt'/'brnk'): plays tracks whose samples are sprite samples (atom
// containers with images, sprites, wired actions and variables), composed by the host's sprite world
// (host/sprites/sprites.h) into an offscreen and drawn into the movie. It stands on the generic base media
// handler ('mhlr'/'gnrc'), is its target and passes on what it does not implement.
//
// This file holds the instance record and the component frame: opening, initialisation, closing, the
// media properties, idle scheduling and the small media-handler operations.
#pragma once

#include "host/atoms/atom_container.h"
#include "host/components/components.h"
#include "host/core/geometry.h"
#include "host/core/object_refs.h"
#include "host/core/types.h"
#include "host/bedrock/bkbase.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/spritemedia_glue.h"
#include "host/sprites/sprites.h"
#include "host/timebase/idle_manager.h"

inline constexpr OSType kSpriteMediaSubType = FourCC("sprt");
inline constexpr UInt32 kSpriteHandlerVersion = 0x00020017;
inline constexpr SInt16 kSpriteStringListID = -19153;
// Handler capabilities the handler gives the base, under the same mask.
inline constexpr UInt32 kSpriteHandlerCapabilities = 0x4CB;
// The track's precomposite flag set when the media has actions.
inline constexpr UInt32 kSpritePrecompositeFlag = 2;

// Media property atom: the track-wide properties, each the first atom of its type at the top level.
enum : OSType {
    kSpriteTrackPropertyBackgroundColor = 101,
    kSpriteTrackPropertyOffscreenBitDepth = 102,
    kSpriteTrackPropertySampleFormat = 103,
    kSpriteTrackPropertyScaleSpritesToScaleWorld = 104,
    kSpriteTrackPropertyHasActions = 105,
    kSpriteTrackPropertyVisible = 106,
    kSpriteTrackPropertyQTIdleEventsFrequency = 107,
    kSpriteTrackPropertyHitTestMode = 108,
    kSpriteTrackPropertyDepthPolicy = 109,
    kSpriteTrackPropertyKeyEditable = FourCC("kedt"),
};
inline constexpr SInt32 kNoIdleEvents = -1;

// Status codes of the sprite calls.
inline constexpr VYStatus kErrInvalidSprite = -2067;      // no sprite with that ID to dispose
inline constexpr VYStatus kErrInvalidImageIndex = -2068;  // no such image or image property
inline constexpr VYStatus kErrInvalidSpriteID = -2069;    // no sprite with that ID
inline constexpr VYStatus kErrNoRuntimeImages = -2104;    // no run-time image container
inline constexpr OSType kSpriteIdleFrequencyInfo = FourCC("idfq");
// Hint bits the handler follows, and the world flags they become.
inline constexpr SInt32 kSpriteHintHighQuality = 1 << 8;
inline constexpr SInt32 kSpriteHint11 = 1 << 11;
inline constexpr SInt32 kSpriteHintDeferFrameEvents = 1 << 0;
// GetTrackOpaque: the track draws nothing.
inline constexpr UInt8 kSpriteTrackInvisibleOpaqueBit = 2;
// Input types of the modifier inputs, as kept in the input records and run-time values.
inline constexpr OSType kSpriteRuntimeTweenID = FourCC("twee");
inline constexpr OSType kSpriteRuntimeSetID = FourCC("setp");

// The track-wide properties as loadMediaProperties reads them (the defaults when absent).
struct SpriteMediaProperties {
    SInt32 sampleFormat;
    RGBColor backgroundColor;
    SInt16 requestedDepth;
    Boolean scaleSpritesToWorld;
    Boolean hasActions;
    Boolean trackVisible;
    SInt16 hitTestMode;
    SInt16 depthPolicy;
    SInt32 idleEventFrequency;
    Boolean keyEditable;
};

// One modifier input's record: what it feeds and what the handler keeps
// for video-fed images.
struct SpriteInputRecord {
    OSType inputType;  // 0 until resolved from the input map
    SInt32 objectID;   // the sprite the input acts on; for 'vide' the image index it feeds
    SInt32 descriptionSeed;
    Boolean ready;
    GWorldPtr offscreen;
    ImageSequence sequence;
    ImageDescriptionHandle description;
};

struct SpriteGlobals {
    ComponentInstance self;
    ComponentInstance target;  // receives the base's call-backs; self unless Target replaced it
    ComponentInstance base;    // the generic base media handler
    Fixed width;
    Fixed height;
    MatrixRecord trackMatrix;
    MatrixRecord inverseTrackMatrix;
    Movie movie;
    Media media;
    Track track;
    CGrafPtr destinationPort;
    GDHandle destinationDevice;
    SInt32 displayedTime;    // -1 none
    SInt32 displayedSample;  // 0 none
    SInt32 keyTime;          // -1 none
    SInt32 keySample;        // 0 none
    VYAtomContainer keyContainer;
    void* keyData;  // as lent by the base
    VYAtomContainer overrideContainer;
    void* overrideData;
    Boolean keyContainerOwned;
    Boolean overrideContainerOwned;
    VYAtomContainer mediaPropertyContainer;
    SInt16 spriteCount;
    Handle sprites;  // SpriteEntry records, 1-based
    SInt16 inputRecordCount;
    Handle inputRecords;  // SpriteInputRecord records
    SInt16 worldDepth;
    SInt16 requestedDepth;  // property 102; 0 automatic
    SpriteWorld spriteWorld;
    GWorldPtr backgroundOffscreen;
    GWorldPtr offscreen;
    RGBColor backgroundColor;
    // Per-image arrays, 1-based, sized image count + 1 (sprite_routines.h).
    ImageDescriptionHandle* imageDescriptions;
    SInt32* imageInputIndexes;  // input record (1-based) of a video-fed image; 0 none
    SInt32* imageDataSizes;
    SInt32* imageGroupIDs;
    FixedPoint* imageRegistrationPoints;
    MatrixRecord* spriteMatrices;  // 1-based by sprite index: each sprite's own matrix
    SInt16 imageCount;
    Ptr* imageData;
    Boolean* imageHasData;
    Handle* imageDataHandles;
    StringPtr* imageNames;
    SInt16* imageSubstitutes;
    ComponentInstance* imageDataHandlers;
    Boolean* imageReadPending;
    SInt32* imageIDs;
    void** imageRequests;  // the read request of the image in flight (sprite_image_reads.cpp), or null
    Boolean readPending;
    RgnHandle clipRegion;  // owned
    Boolean hasBackgroundSprites;
    Boolean keyDataHeld;
    Boolean overrideDataHeld;
    SInt32 colourTableSeed;
    SInt32 sampleFormat;  // property 103: 2 or 4
    VYAtomContainer inputMap;
    VYAtomContainer modifierInputContainer;
    VYAtomContainer runtimePropertyContainer;
    VYAtomContainer runtimeImageContainer;
    OSType decompressorSubType;
    ComponentInstance decompressor;  // open data decompressor, or null
    SInt32 sampleDescriptionIndex;
    Handle sampleDescription;
    Boolean scaleSpritesToWorld;
    Boolean highQualityHint;
    Boolean hint11;
    Boolean trackVisible;
    Boolean hasActions;
    Boolean deferFrameEvents;
    Boolean active;
    SInt32 idleEventFrequency;  // ticks; -1 none
    UInt32 nextIdleEvent;       // tick count at which the next idle event is due; 0 at the next idle
    void* actionsCallback;
    void* actionsRefCon;
    SInt32 deferredFrameSample;
    VYAtomContainer actionVariables;
    SInt32 graphicsMode;
    RGBColor opColor;
    Boolean idleEventGuard;
    ComponentInstance worldComponent;
    VYStatus lastStatus;
    // The first idle that could not draw the track (its status and the media sample at its time), for the
    // player ('visu'/'derr'); {0, 0} while none.
    VYStatus drawFailure;
    SInt32 drawFailureSample;
    Handle eventQueue;
    Boolean eventsQueued;
    Handle runtimeSprites;
    void* pressedSprite;
    void* targetSprite;
    SInt32 targetSpriteID;
    Handle tokenCache;             // the sprites' object tokens kept across rebuilds, or null
    BKTypeRef propertyObjects[4];  // reference-counted objects of the component properties
    SInt32 trackObjectToken;       // the track's object token; 0 until fetched from the base
    SInt16 hitTestMode;            // property 108: 0 normal, 1 all hit-testable, 2 none
    SInt16 pendingDepth;           // asked for by an alpha graphics mode; 0 none
    IdleManager idleManager;
    SInt32 nextIdleDelay;  // milliseconds; 0 now
    SInt16 depthPolicy;    // property 109
    Boolean keyEditable;   // 'kedt' of the media property atom
};

extern const ComponentRegistration kSpriteMediaHandlerRegistration;
VYStatus SpriteMediaComponentDispatch(ComponentParameters* params, void* storage);

// The component-message interface's entry points, in no selector table: the handler has no message
// classes of its own, and each answers kSpriteMessageNotHandled.
inline constexpr VYStatus kSpriteMessageNotHandled = -1;
VYStatus SpriteExecuteVYiMessage(SpriteGlobals*, void* message);
VYStatus SpriteGetMessageRefCons(SpriteGlobals*, void* refCons);
VYStatus SpriteGetSuperclass(SpriteGlobals*, void* superclass);
VYStatus SpriteLoadTellMeAboutData(SpriteGlobals*, void* data);
VYStatus SpriteGetMessageDispatchTable(SpriteGlobals*, void* table);

namespace sprite {
using G = SpriteGlobals;

// The properties of a media property container, the defaults for those it lacks (null: all defaults).
void ReadMediaProperties(VYAtomContainer container, SpriteMediaProperties* out);
// loadMediaProperties: the media's property atom read into the globals (defaults first); an idle is
// requested when the idle-event frequency was present.
VYStatus LoadMediaProperties(G* g);
// The idle-schedule rule: the next idle delay set to `delay`, the idle manager (if any) told never
// when inactive, now for 0, else the delay in milliseconds.
void RequestIdle(G* g, SInt32 delay = 0);
// Tears the sprite world down (it is rebuilt from the key sample at the next idle).
void TossSpriteWorld(G* g);
// Empties the modifier inputs: the input records and their resources, the modifier input container, and
// the 'twee' values of the run-time property container.
void ClearModifierInputs(G* g);

VYStatus Open(G*, ComponentInstance self);
VYStatus Close(G*, ComponentInstance self);
VYStatus Version(G*);
VYStatus Target(G*, ComponentInstance target);

VYStatus Initialize(G*, const UInt8* record);
VYStatus SetActive(G*, Boolean active);
VYStatus GGetStatus(G*, VYStatus* status);
VYStatus GetTrackOpaque(G*, UInt8* opaque);
VYStatus HasCharacteristic(G*, OSType characteristic, Boolean* has);
VYStatus SetHints(G*, SInt32 hints);
VYStatus GetName(G*, StringPtr name, SInt32 requestedLanguage, SInt32* actualLanguage);
VYStatus TrackReferencesChanged(G*);
VYStatus TrackPropertyAtomChanged(G*);
VYStatus SetTrackInputMapReference(G*, VYAtomContainer inputMap);
VYStatus Compare(G*, UInt8* isOK, Media srcMedia, ComponentInstance srcHandler);
VYStatus GetPublicInfo(G*, OSType selector, void* data, Size* ioDataSize);
VYStatus SetPublicInfo(G*, OSType selector, void* data, Size dataSize);
VYStatus GGetIdleManager(G*, IdleManager* manager);
VYStatus GSetIdleManager(G*, IdleManager manager);
VYStatus GetDisplayedSampleNumber(G*, SInt32* sampleNum);

// ---- Component properties (sprite_component_properties.cpp) ----
VYStatus GetComponentPropertyInfo(G*, ComponentPropertyClass propClass, ComponentPropertyID propID,
                                  ComponentValueType* type, ByteCount* size, UInt32* flags);
VYStatus GetComponentProperty(G*, ComponentPropertyClass propClass, ComponentPropertyID propID, ByteCount bufferSize,
                              void* buffer, ByteCount* used);
VYStatus SetComponentProperty(G*, ComponentPropertyClass propClass, ComponentPropertyID propID, ByteCount size,
                              const void* value);
// The media property atom's top-level atom of a type (ID 1). Read: a media without a property container
// gives kErrNone and leaves the outputs alone; a missing atom kErrAtomNotFound; with a handle output a new
// handle takes the data, else exactly size bytes are copied into value. Write: the atom found or
// inserted, its data set and the container stored back with the media.
VYStatus ReadMediaPropertyAtom(Media media, OSType type, SInt32 size, void* value, Handle* handle);
VYStatus WriteMediaPropertyAtom(Media media, OSType type, SInt32 size, const void* value);
}  // namespace sprite
