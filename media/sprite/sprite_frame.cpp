// The sprite media handler's frame: opening, initialisation and closing, the media properties, idle
// scheduling, and the small media-handler operations (status, characteristics, name, public info,
// comparison, opacity, hints, property and reference changes).
#include <cstring>

#include "host/bedrock/bkbase.h"
#include "host/bedrock/string_numbers.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/icm/decompression_sequence.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"
#include "host/threads/time.h"
#include "media/sprite/sprite_media.h"
#include "media/sprite/sprite_routines.h"

namespace sprite {
namespace {

// Reads a sprite track's media properties into the handler's globals and carries the component
// from opening to closing. Open creates the globals and the base handler, Initialize fills them
// from the base's record and loads the properties, and Close releases what was gathered. Property
// atoms pass through ReadMediaProperties into a plain struct, which LoadMediaProperties copies
// into the globals and Compare checks against them. Changes that make the built sprite world stale
// toss it, and changes of activity, idle manager or idle frequency go through RequestIdle, which
// holds the scheduling rules. Initialize has to run before the small operations have a track,
// media and properties to work on.
constexpr SpriteMediaProperties kDefaultProperties{
    .sampleFormat = 2,
    .backgroundColor = {0, 0, 0},
    .requestedDepth = 0,
    .scaleSpritesToWorld = false,
    .hasActions = false,
    .trackVisible = true,
    .hitTestMode = 0,
    .depthPolicy = 0,
    .idleEventFrequency = kNoIdleEvents,
    .keyEditable = false,
};

// The first top-level atom of the type, with its data; false when there is none or it has no data of at
// least `size` bytes.
bool PropertyData(VYAtomContainer c, OSType type, int32_t size, const uint8_t** data) {
    // A null container counts as one without properties, so a track that has no property atom
    // simply keeps its defaults.
    if (c == nullptr) return false;
    const VYAtom atom = VYFindChildByIndex(c, kParentAtomIsContainer, type, 1, nullptr);
    if (atom == 0) return false;
    int32_t n = 0;
    Ptr p = nullptr;
    // An atom longer than asked for is accepted and only its leading bytes are read; a shorter one
    // counts as absent. With size 4, a 2-byte atom fails and a 6-byte atom passes. The pointer
    // leads into the container's data, so callers load the value at once and don't keep it.
    if (VYGetAtomDataPtr(c, atom, &n, &p) != kErrNone || p == nullptr || n < size) return false;
    *data = reinterpret_cast<const uint8_t*>(p);
    return true;
}

// Unlike PropertyData this ignores the atom's data: an atom that is too short to be read still
// counts as present.
bool Present(VYAtomContainer c, OSType type) {
    return c != nullptr && VYFindChildByIndex(c, kParentAtomIsContainer, type, 1, nullptr) != 0;
}

// Copies field by field, so a property added to the struct has to be added here too, or it is
// parsed but never reaches the handler's state.
void ApplyProperties(G* g, const SpriteMediaProperties& p) {
    g->sampleFormat = p.sampleFormat;
    g->backgroundColor = p.backgroundColor;
    g->requestedDepth = p.requestedDepth;
    g->scaleSpritesToWorld = p.scaleSpritesToWorld;
    g->hasActions = p.hasActions;
    g->trackVisible = p.trackVisible;
    g->hitTestMode = p.hitTestMode;
    g->depthPolicy = p.depthPolicy;
    g->idleEventFrequency = p.idleEventFrequency;
    g->keyEditable = p.keyEditable;
}

// Makes a zero-length handle, so that code measuring or resizing it later finds a valid, empty
// block instead of null.
VYStatus NewEmptyHandle(Handle* h) {
    *h = NewHandle(0);
    return *h ? kErrNone : MemErrorOr(kErrMemFull);
}

// Leaves the record empty as well as released, so that a later pass over the same records doesn't
// release the offscreen, sequence or description a second time.
void DisposeInputRecordResources(SpriteInputRecord* r) {
    r->descriptionSeed = 0;
    r->ready = false;
    DisposeGWorld(r->offscreen);
    r->offscreen = nullptr;
    if (r->sequence) CDSequenceEnd(r->sequence);
    r->sequence = 0;
    DisposeHandle(reinterpret_cast<Handle>(r->description));
    r->description = nullptr;
}

// The count comes from the handle's size and not from inputRecordCount. The callback gets pointers
// into the handle's block, so it must not resize inputRecords while the loop runs.
void ForEachInputRecord(G* g, void (*f)(SpriteInputRecord*)) {
    if (g->inputRecords == nullptr) return;
    const Size n = GetHandleSize(g->inputRecords) / static_cast<Size>(sizeof(SpriteInputRecord));
    auto* records = reinterpret_cast<SpriteInputRecord*>(*g->inputRecords);
    for (Size i = 0; i < n; ++i) f(&records[i]);
}

void RemoveAllChildren(VYAtomContainer c) {
    if (c == nullptr) return;
    VYAtom child = 0;
    // The search starts from 0 each time, because the child just found is removed and can't serve
    // as a starting point for the next one.
    while (VYNextChildAnyType(c, kParentAtomIsContainer, 0, &child) == kErrNone && child != 0) {
        // A failed removal leaves the same child first in line, so going on would loop forever.
        if (VYRemoveAtom(c, child) != kErrNone) break;
    }
}

// Removes the values with the ID from the run-time property container: under each sprite's atom, the
// property atoms of that ID (values of other IDs stay).
void RemoveRuntimeValuesWithID(VYAtomContainer c, VYAtomID id) {
    VYAtom spriteAtom = 0;
    // Only atoms inside spriteAtom are removed, which come after it, so its own offset stays good
    // for finding the next sprite.
    while (VYNextChildAnyType(c, kParentAtomIsContainer, spriteAtom, &spriteAtom) == kErrNone && spriteAtom != 0) {
        // Removing an atom moves those after it: look again from the first child after each removal.
        for (bool removed = true; removed;) {
            removed = false;
            VYAtom child = 0;
            // With children of IDs 5, 7, 5 and id 5, the first pass removes the first child, the
            // second steps over 7 and removes the last, and the third finds nothing and ends the
            // outer loop.
            while (VYNextChildAnyType(c, spriteAtom, child, &child) == kErrNone && child != 0) {
                VYAtomType type = 0;
                VYAtomID childID = 0;
                if (VYGetAtomTypeAndID(c, child, &type, &childID) != kErrNone) return;
                if (childID == id) {
                    if (VYRemoveAtom(c, child) != kErrNone) return;
                    removed = true;
                    break;
                }
            }
        }
    }
}

}  // namespace

// Starts from the defaults and overwrites only what the container holds, so a missing or too short
// atom leaves its default. Multi-byte values are big-endian in the atoms. Compare relies on this:
// a media without an atom equals one that states the default outright.
void ReadMediaProperties(VYAtomContainer c, SpriteMediaProperties* out) {
    *out = kDefaultProperties;
    const uint8_t* d = nullptr;
    // Three 16-bit components in the order red, green, blue: the bytes FF FF 00 00 00 00 give red
    // 0xFFFF with green and blue 0.
    if (PropertyData(c, kSpriteTrackPropertyBackgroundColor, 6, &d))
        out->backgroundColor = {LoadBE16(d), LoadBE16(d + 2), LoadBE16(d + 4)};
    if (PropertyData(c, kSpriteTrackPropertyOffscreenBitDepth, 2, &d)) out->requestedDepth = LoadBES16(d);
    if (PropertyData(c, kSpriteTrackPropertySampleFormat, 4, &d))
        out->sampleFormat = static_cast<SInt32>(LoadBE32(d));
    if (PropertyData(c, kSpriteTrackPropertyScaleSpritesToScaleWorld, 1, &d)) out->scaleSpritesToWorld = d[0] != 0;
    if (PropertyData(c, kSpriteTrackPropertyHasActions, 1, &d)) out->hasActions = d[0] != 0;
    if (PropertyData(c, kSpriteTrackPropertyVisible, 1, &d)) out->trackVisible = d[0] != 0;
    if (PropertyData(c, kSpriteTrackPropertyQTIdleEventsFrequency, 4, &d))
        out->idleEventFrequency = static_cast<SInt32>(LoadBE32(d));
    if (PropertyData(c, kSpriteTrackPropertyHitTestMode, 2, &d)) out->hitTestMode = LoadBES16(d);
    if (PropertyData(c, kSpriteTrackPropertyDepthPolicy, 2, &d)) out->depthPolicy = LoadBES16(d);
    if (PropertyData(c, kSpriteTrackPropertyKeyEditable, 1, &d)) out->keyEditable = d[0] != 0;
}

// Drops the old container and resets the fields before asking for the new one, so that a failed
// fetch leaves defaults and a null container, not values of the earlier properties. Without a
// media the defaults stand and the call succeeds. The new container belongs to the globals and is
// disposed by the next load or by Close.
VYStatus LoadMediaProperties(G* g) {
    VYDisposeAtomContainer(g->mediaPropertyContainer);
    g->mediaPropertyContainer = nullptr;
    ApplyProperties(g, kDefaultProperties);
    VYAtomContainer c = nullptr;
    if (g->media) {
        if (VYStatus err = GetMediaPropertyAtom(g->media, &c)) return err;
    }
    g->mediaPropertyContainer = c;
    SpriteMediaProperties p{};
    ReadMediaProperties(c, &p);
    ApplyProperties(g, p);
    // The idle interval is now set by the track itself, so the time already scheduled may be too
    // late for it.
    if (Present(c, kSpriteTrackPropertyQTIdleEventsFrequency)) RequestIdle(g);
    return kErrNone;
}

// Records the delay and passes it to the idle manager if there is one. An inactive handler is set
// to never idle whatever delay is asked for; SetActive calls here again on activation to start it
// up. The delay is in milliseconds, since the time scale given is 1000: 250 means a quarter of a
// second.
void RequestIdle(G* g, SInt32 delay) {
    g->nextIdleDelay = delay;
    if (g->idleManager == nullptr) return;
    if (!g->active) {
        VYIdleManagerSetNextIdleTimeNever(g->idleManager);
    } else if (g->nextIdleDelay == 0) {
        VYIdleManagerSetNextIdleTimeNow(g->idleManager);
    } else {
        VYIdleManagerSetNextIdleTimeDelta(g->idleManager, g->nextIdleDelay, 1000);
    }
}

void ClearModifierInputs(G* g) {
    // The records' offscreens, sequences and descriptions have to go before the handle shrinks to
    // 0, because the records hold the only pointers this code releases them by.
    ForEachInputRecord(g, DisposeInputRecordResources);
    if (g->inputRecords) SetHandleSize(g->inputRecords, 0);
    g->inputRecordCount = 0;
    RemoveAllChildren(g->modifierInputContainer);
    // Only values stored under the tween ID go; run-time values with other IDs, and the sprites'
    // own atoms, stay in the container.
    if (g->runtimePropertyContainer)
        RemoveRuntimeValuesWithID(g->runtimePropertyContainer, static_cast<VYAtomID>(kSpriteRuntimeTweenID));
}

// ---- Component frame ----

VYStatus Open(G*, ComponentInstance self) {
    // No storage exists yet, hence the unnamed first parameter. The handler is its own target
    // until Target names another.
    G* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = g->target = self;
    // A base that does not open leaves the storage attached: Close frees it.
    return OpenBaseComponent(self, kMediaHandlerComponentType, kGenericMediaHandlerSubType, &g->base);
}

// Takes the handler apart in dependency order. Input records give up their resources while their
// handle still exists, and the globals themselves go last because the steps before read from them.
VYStatus Close(G* g, ComponentInstance self) {
    // The storage is null when Open failed before it was attached; there is nothing to release
    // then.
    if (g == nullptr) return kErrNone;
    // No message reaches a sprite of a closing handler.
    DisposeTokenIDCache(g);
    // The sprites and the image table point into the key sample: they go before it is given back.
    TossSpriteWorld(g);
    ReleaseSamples(g);
    CloseComponent(g->base);
    g->base = nullptr;
    DisposeHandle(g->runtimeSprites);
    DisposeHandle(g->eventQueue);
    ForEachInputRecord(g, DisposeInputRecordResources);
    RemoveAllChildren(g->modifierInputContainer);
    DisposeHandle(g->sprites);
    DisposeHandle(g->inputRecords);
    DisposeRgn(g->clipRegion);
    VYDisposeAtomContainer(g->mediaPropertyContainer);
    VYDisposeAtomContainer(g->modifierInputContainer);
    VYDisposeAtomContainer(g->runtimePropertyContainer);
    VYDisposeAtomContainer(g->actionVariables);
    CloseComponent(g->decompressor);
    DisposeHandle(g->sampleDescription);
    VYDisposeAtomContainer(g->runtimeImageContainer);
    CloseWorldComponent(g);
    for (BKTypeRef& object : g->propertyObjects) {
        BKRelease(object);
        object = nullptr;
    }
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus Version(G*) { return static_cast<VYStatus>(kSpriteHandlerVersion); }

VYStatus Target(G* g, ComponentInstance target) { return PassTargetOn(g->self, g->base, &g->target, target); }

// The base handler sees the record first, and nothing is taken from it if the base refuses. The
// record is big-endian and names movie, track and media by 32-bit tokens, which are turned back
// into pointers here. An early return may leave some handles and containers made; Close disposes
// them.
VYStatus Initialize(G* g, const UInt8* record) {
    if (record == nullptr) return kErrParam;
    if (VYStatus err = MediaInitialize(g->base, record)) return err;
    g->movie = VYMovieFromToken(LoadBE32(record + kMCMovie));
    g->track = VYTrackFromToken(LoadBE32(record + kMCTrack));
    g->media = VYMediaFromToken(LoadBE32(record + kMCMedia));
    g->width = static_cast<Fixed>(LoadBE32(record + kMCWidth));
    g->height = static_cast<Fixed>(LoadBE32(record + kMCHeight));
    // Nine 4-byte values stored row by row: i = 5 is read at offset kMCTrackMatrix + 20 and lands
    // in row 1, column 2.
    for (int i = 0; i < 9; ++i)
        g->trackMatrix.matrix[i / 3][i % 3] = static_cast<Fixed>(LoadBE32(record + kMCTrackMatrix + 4 * i));
    // The record carries no port, device or input map of its own yet (their tokens are 0): SetGWorld and
    // SetTrackInputMapReference hand them over.
    if (!InverseMatrix(&g->trackMatrix, &g->inverseTrackMatrix)) SetIdentityMatrix(&g->inverseTrackMatrix);

    g->depthPolicy = 0;
    g->spriteCount = 0;
    // The times start at -1 because 0 is a valid media time and would look like a sample already
    // shown at the start; the sample numbers start at 0, which stands for none.
    g->keyTime = -1;
    g->hitTestMode = 0;
    g->displayedTime = -1;
    g->displayedSample = 0;
    g->keySample = 0;
    g->keyContainer = g->overrideContainer = nullptr;
    g->keyData = g->overrideData = nullptr;
    VYDisposeAtomContainer(g->mediaPropertyContainer);
    g->mediaPropertyContainer = nullptr;

    // Handles and containers are made only where absent, so a second Initialize keeps the ones it
    // has and doesn't leak them.
    if (g->sprites == nullptr) {
        if (VYStatus err = NewEmptyHandle(&g->sprites)) return err;
    }
    if (g->inputRecords == nullptr) {
        if (VYStatus err = NewEmptyHandle(&g->inputRecords)) return err;
    }
    // The same value serves as flags and as mask: these capabilities are switched on and the
    // base's others keep their state.
    MediaSetHandlerCapabilities(g->base, kSpriteHandlerCapabilities, kSpriteHandlerCapabilities);
    if (VYStatus err = LoadMediaProperties(g)) return err;
    // This has to follow LoadMediaProperties, which is what sets hasActions from the track's
    // atoms.
    if (g->hasActions && g->track)
        VYSetTrackPrecompositeFlags(g->track, kSpritePrecompositeFlag, kSpritePrecompositeFlag);
    for (VYAtomContainer* c : {&g->modifierInputContainer, &g->runtimePropertyContainer, &g->runtimeImageContainer}) {
        if (*c == nullptr) {
            if (VYStatus err = VYNewAtomContainer(c)) return err;
        }
    }
    if (g->sampleDescription == nullptr) {
        if (VYStatus err = NewEmptyHandle(&g->sampleDescription)) return err;
    }
    return MemError();
}

// ---- Small operations ----

VYStatus SetActive(G* g, Boolean active) {
    // The state is stored first because RequestIdle reads it to choose between a real idle time
    // and never.
    g->active = active;
    RequestIdle(g);
    return kErrNone;
}

VYStatus GGetIdleManager(G* g, IdleManager* manager) {
    if (manager == nullptr) return kErrParam;
    *manager = g->idleManager;
    return kErrNone;
}

// The new manager gets an idle time at once, since it knows nothing of what the previous one had
// scheduled. A null manager is accepted and stops the scheduling.
VYStatus GSetIdleManager(G* g, IdleManager manager) {
    g->idleManager = manager;
    RequestIdle(g);
    return kErrNone;
}

// Reports the result of the latest Idle, which clears it at its start and sets it again on
// failure. A null pointer is not an error here, unlike in the neighbouring getters.
VYStatus GGetStatus(G* g, VYStatus* status) {
    if (status) *status = g->lastStatus;
    return kErrNone;
}

VYStatus GetDisplayedSampleNumber(G* g, SInt32* sampleNum) {
    if (sampleNum == nullptr) return kErrParam;
    *sampleNum = g->displayedSample;
    return kErrNone;
}

// The bit is or-ed into the caller's value and never cleared, so bits set before the call survive
// and a visible track leaves the value as it was.
VYStatus GetTrackOpaque(G* g, UInt8* opaque) {
    if (opaque == nullptr) return kErrParam;
    if (!g->trackVisible) *opaque |= kSpriteTrackInvisibleOpaqueBit;
    return kErrNone;
}

// Answers two characteristics itself and only when the answer is yes; a no, another type or a null
// pointer is left to the base handler, which then decides. The key-editable one needs both the
// track's actions and a non-zero property atom.
VYStatus HasCharacteristic(G* g, OSType characteristic, Boolean* has) {
    if (has != nullptr) {
        const uint8_t* d = nullptr;
        if (characteristic == FourCC("actn") && g->hasActions) {
            *has = true;
            return kErrNone;
        }
        if (characteristic == FourCC("keyf") && g->hasActions &&
            PropertyData(g->mediaPropertyContainer, kSpriteTrackPropertyKeyEditable, 1, &d) && d[0] != 0) {
            *has = true;
            return kErrNone;
        }
    }
    return MediaHasCharacteristic(g->base, characteristic, has);
}

VYStatus GetName(G* g, StringPtr name, SInt32, SInt32* actualLanguage) {
    // The language is kept as text in string 1 and converted to a number; string 2 is the name.
    // Either result may be declined with null, and a failure to read the language ends the call
    // before the name is written.
    if (actualLanguage) {
        Str255 language{};
        if (VYStatus err = GetComponentIndString(g->self, language,
                                                 kSpriteStringListID, 1))
            return err;
        StringToNum(language, actualLanguage);
    }
    if (name == nullptr) return kErrNone;
    return GetComponentIndString(g->self, name, kSpriteStringListID, 2);
}

// The value goes out as exactly four big-endian bytes, the form SetPublicInfo takes. Any other
// size is refused, a larger buffer included.
VYStatus GetPublicInfo(G* g, OSType selector, void* data, Size* ioDataSize) {
    if (selector != kSpriteIdleFrequencyInfo) return kErrUnsupportedPublicInfo;
    if (ioDataSize == nullptr || data == nullptr || *ioDataSize != 4) return kErrParam;
    StoreBE32(data, static_cast<UInt32>(g->idleEventFrequency));
    return kErrNone;
}

// Changes the idle event frequency, counted in ticks, without restarting the rhythm of the events.
// A nextIdleEvent of 0 means none is scheduled.
VYStatus SetPublicInfo(G* g, OSType selector, void* data, Size dataSize) {
    if (selector != kSpriteIdleFrequencyInfo) return kErrUnsupportedPublicInfo;
    if (data == nullptr || dataSize != 4) return kErrParam;
    const auto f = static_cast<SInt32>(LoadBE32(data));
    const SInt32 o = g->idleEventFrequency;
    if (f == o) return kErrNone;
    const UInt32 n = g->nextIdleEvent;
    // The phase of the idle events stays: the last one fired at N - O.
    const UInt32 last = n != 0 ? n - static_cast<UInt32>(o) : 0;
    const UInt32 now = TickCount();
    // With old frequency 60 and next event at tick 1000, the last fired at 940. At tick 950 a new
    // frequency of 20 gives 960, while 5 is already overdue (5 <= 10), so the time is cleared and
    // the next idle may fire. The unsigned subtraction holds when the tick count wraps.
    if (f == kNoIdleEvents || static_cast<UInt32>(f) <= now - last) {
        g->nextIdleEvent = 0;
    } else {
        g->nextIdleEvent = last + static_cast<UInt32>(f);
    }
    g->idleEventFrequency = f;
    RequestIdle(g);
    return kErrNone;
}

// The answer is false until the comparison succeeds, so an error never reads as a match. The
// source's container is owned here and can be disposed before comparing, because the struct holds
// values and not pointers into it.
VYStatus Compare(G* g, UInt8* isOK, Media srcMedia, ComponentInstance) {
    if (isOK == nullptr) return kErrParam;
    *isOK = false;
    VYAtomContainer c = nullptr;
    if (srcMedia) {
        if (VYStatus err = GetMediaPropertyAtom(srcMedia, &c)) return err;
    }
    SpriteMediaProperties p{};
    ReadMediaProperties(c, &p);
    VYDisposeAtomContainer(c);
    const RGBColor& bg = g->backgroundColor;
    *isOK = p.sampleFormat == g->sampleFormat && p.backgroundColor.red == bg.red &&
            p.backgroundColor.green == bg.green && p.backgroundColor.blue == bg.blue &&
            p.requestedDepth == g->requestedDepth && p.scaleSpritesToWorld == g->scaleSpritesToWorld &&
            p.hasActions == g->hasActions && p.trackVisible == g->trackVisible && p.hitTestMode == g->hitTestMode &&
            p.depthPolicy == g->depthPolicy && p.idleEventFrequency == g->idleEventFrequency;
    return kErrNone;
}

// The world's flags are touched only when a hint differs from its stored state, so the old hints
// have to be compared before they are overwritten. Without a world the hints are just stored.
VYStatus SetHints(G* g, SInt32 hints) {
    const bool high = (hints & kSpriteHintHighQuality) != 0, eleven = (hints & kSpriteHint11) != 0;
    if (g->spriteWorld) {
        if (high != (g->highQualityHint != 0))
            SetSpriteWorldFlags(g->spriteWorld, high ? kSpriteWorldHighQuality : 0, kSpriteWorldHighQuality);
        if (eleven != (g->hint11 != 0))
            SetSpriteWorldFlags(g->spriteWorld, eleven ? kSpriteWorldDitherImages : 0, kSpriteWorldDitherImages);
    }
    g->highQualityHint = high;
    g->hint11 = eleven;
    const bool defer = (hints & kSpriteHintDeferFrameEvents) != 0;
    // With sample 7 held back and sample 7 still displayed, turning deferral off queues its frame
    // event; if sample 8 is displayed by then, the event is dropped. The held sample is forgotten
    // in both cases.
    if (!defer) {
        // The frame event held back for the sample still shown goes now.
        if (g->deferFrameEvents && g->deferredFrameSample != 0 && g->deferredFrameSample == g->displayedSample)
            QueueSpriteEvent(g, kSpriteFrameAtomType, 0);
        g->deferredFrameSample = 0;
    }
    g->deferFrameEvents = defer;
    return kErrNone;
}

// The world is tossed even if loading failed, because the fields were reset to defaults by then
// and no longer match the world that was built.
VYStatus TrackPropertyAtomChanged(G* g) {
    const VYStatus err = LoadMediaProperties(g);
    TossSpriteWorld(g);
    return err;
}

VYStatus TrackReferencesChanged(G* g) {
    TossSpriteWorld(g);
    ClearModifierInputs(g);
    return kErrNone;
}

// The map is only stored: neither this call nor Close disposes it. The inputs gathered under the
// old map are cleared straight away.
VYStatus SetTrackInputMapReference(G* g, VYAtomContainer inputMap) {
    g->inputMap = inputMap;
    return TrackReferencesChanged(g);
}

}  // namespace sprite
