// The text media handler's frame: Open, Close, Target, initialisation, media information and
// property atoms, the small media calls, public information, idle actions and the offscreen.
#include <cstring>
#include <vector>

#include "host/atoms/atom_container.h"
#include "host/bedrock/bkbase.h"
#include "host/bedrock/string_numbers.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/interfaces/media_types.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"
#include "host/threads/time.h"
#include "host/timebase/idle_manager.h"
#include "media/text/text_routines.h"

// The object owns both handles. Code that wants to keep one past the object's life must take it
// out of the member first.
TextSampleContent::~TextSampleContent() {
    DisposeHandle(text);
    DisposeHandle(styles);
}

namespace textmedia {
namespace {

constexpr Rect kNoOffscreenBounds{-100, -100, -99, -99};
constexpr Size kMediaInfoSize = 36;

TextSampleData* Record(Handle h) { return h && *h ? reinterpret_cast<TextSampleData*>(*h) : nullptr; }

std::vector<Handle> OtherSamples(const G* g) { return OtherSampleHandles(g); }

bool SameRect(const Rect& a, const Rect& b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

// The depth of a device's pixel map: its pixel format, or its pixel size when that is 0.
SInt32 DeviceDepth(GDHandle device) {
    // 0 means that no depth is known, and PrepareToDraw compares or asks for a depth only above 0.
    // A pixel format may be a four-character code, so the result is not always a count of bits.
    if (!device || !*device || !(*device)->gdPMap || !*(*device)->gdPMap) return 0;
    const PixMap& pm = **(*device)->gdPMap;
    return pm.pixelFormat ? static_cast<SInt32>(pm.pixelFormat) : pm.pixelSize;
}

// The first root child of the type, or 0.
VYAtom RootChild(VYAtomContainer c, OSType type) { return VYFindChildByIndex(c, kParentAtomIsContainer, type, 1, nullptr); }

// Row by row and big-endian: element 7 is row 2, column 1, and goes to byte 28. LoadMatrixBE reads
// the same order, so the two must change together.
void StoreMatrixBE(UInt8* p, const MatrixRecord& m) {
    for (int i = 0; i < 9; ++i) StoreBE32(p + 4 * i, static_cast<UInt32>(m.matrix[i / 3][i % 3]));
}
void LoadMatrixBE(const UInt8* p, MatrixRecord* m) {
    for (int i = 0; i < 9; ++i) m->matrix[i / 3][i % 3] = static_cast<Fixed>(LoadBE32(p + 4 * i));
}

}  // namespace

// ---- Component frame ----

VYStatus Open(G*, ComponentInstance self) {
    // The globals come first, as the base handler's instance is kept in them. If that component
    // cannot be opened, they are given back before the error returns.
    G* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = g->target = self;
    g->baseHandler = OpenDefaultComponent(kMediaHandlerComponentType, kGenericMediaHandlerSubType);
    if (!g->baseHandler) {
        DisposeComponentGlobals(g, self);
        return kErrCantOpenHandler;
    }
    return ComponentSetTarget(self, self);
}

VYStatus Target(G* g, ComponentInstance target) {
    return PassTargetOn(g->self, g->baseHandler, &g->target, target);
}

VYStatus Version(G*) { return static_cast<VYStatus>(kTextMediaHandlerVersion); }
VYStatus Register(G*) { return kErrNone; }

// Empties a sample record but leaves the record's own handle to the caller. Each handle member is
// set to null once freed, so a record may be cleared again without freeing anything twice. The
// decompression sequence is ended first, while the description and data handles are still there.
void ClearSampleData(TextSampleData* r) {
    if (!r) return;
    if (r->sequence) {
        CDSequenceEnd(r->sequence);
        r->sequence = 0;
    }
    DisposeHandle(r->decompressorDescription);
    r->decompressorDescription = nullptr;
    DisposeHandle(r->decompressorData);
    r->decompressorData = nullptr;
    DisposeHandle(r->dataSources);
    r->dataSources = nullptr;
    VYDisposeAtomContainer(r->wiredText);
    r->wiredText = nullptr;
    DisposeHandle(r->imageData);
    r->imageData = nullptr;
    DisposeHandle(r->imageDescription);
    r->imageDescription = nullptr;
    DisposeHandle(r->lineMetrics);
    r->lineMetrics = nullptr;
    DisposeHandle(r->characterPositions);
    r->characterPositions = nullptr;
    r->mouseTracking = 0;
}

// A null g leaves nothing to undo. Sample records are cleared before their handles go, as
// disposing of the handle alone would lose what the record points to. The globals are freed last
// because the steps before read them.
VYStatus Close(G* g, ComponentInstance self) {
    if (!g) return kErrNone;
    if (g->baseHandler) CloseComponent(g->baseHandler);
    DisposeHandle(g->timedTextDescription);
    DisposeHandle(g->textDescription);
    DisposeHandle(g->sampleBuffer);
    DisposeGWorld(g->offscreen);
    if (g->currentSample) {
        ClearSampleData(Record(g->currentSample));
        DisposeHandle(g->currentSample);
    }
    for (Handle h : OtherSamples(g)) {
        ClearSampleData(Record(h));
        DisposeHandle(h);
    }
    DisposeHandle(g->otherSamples);
    DisposeHandle(g->blinkList);
    DisposeHandle(g->karaokeData);
    VYDisposeAtomContainer(g->trackActions);
    VYDisposeAtomContainer(g->frameActions);
    VYDisposeAtomContainer(g->hypertextData);
    DisposeHandle(g->idleActionQueue);
    if (g->propertyListCache) BKRelease(g->propertyListCache);
    if (g->interfaceCache) BKRelease(g->interfaceCache);
    if (g->chapterListCache) BKRelease(g->chapterListCache);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

// ---- Initialisation ----

VYStatus Initialize(G* g, const UInt8* record) {
    if (!record) return kErrParam;
    // All three handles are made before g is touched, so a failure leaves the handler's own
    // handles as they were. The error is read before the disposals, which may set a memory status
    // of their own.
    Handle description = NewHandleClear(static_cast<Size>(kTextDescInstanceSize));
    Handle current = NewHandleClear(sizeof(TextSampleData));
    Handle buffer = NewHandle(0);
    if (!description || !current || !buffer) {
        const VYStatus err = MemErrorOr(kErrMemFull);
        DisposeHandle(description);
        DisposeHandle(current);
        DisposeHandle(buffer);
        return err;
    }
    // The previous handles of a second initialisation go.
    DisposeHandle(g->textDescription);
    if (g->currentSample) {
        ClearSampleData(Record(g->currentSample));
        DisposeHandle(g->currentSample);
    }
    DisposeHandle(g->sampleBuffer);
    g->textDescription = description;
    g->currentSample = current;
    g->sampleBuffer = buffer;

    // A temporary port made current and put back, as the drawing code expects one to exist.
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    if (CGrafPtr temporary = CreateNewPort()) {
        SetGWorld(temporary, nullptr);
        SetGWorld(savedPort, savedDevice);
        DisposePort(temporary);
    }

    g->movie = VYMovieFromToken(LoadBE32(record + kMCMovie));
    g->track = VYTrackFromToken(LoadBE32(record + kMCTrack));
    g->media = VYMediaFromToken(LoadBE32(record + kMCMedia));
    Fixed width = static_cast<Fixed>(LoadBE32(record + kMCWidth));
    Fixed height = static_cast<Fixed>(LoadBE32(record + kMCHeight));
    MatrixRecord matrix{};
    LoadMatrixBE(record + kMCTrackMatrix, &matrix);
    // A track of no size takes the movie's box, or 300 by 100 in a movie of none, with an identity
    // matrix placed at the box and media information.
    g->sizeless = width == 0 || height == 0;
    if (g->sizeless) {
        Rect movieBox{};
        if (g->movie) GetMovieBox(g->movie, &movieBox);
        const bool boxed = movieBox.right > movieBox.left && movieBox.bottom > movieBox.top;
        // Each missing dimension is filled in by itself: a width of 200 and a height of 0 in a
        // movie box 320 by 240 become 200 by 240. The matrix is replaced as a whole either way.
        if (width == 0) width = Long2Fix(boxed ? movieBox.right - movieBox.left : 300);
        if (height == 0) height = Long2Fix(boxed ? movieBox.bottom - movieBox.top : 100);
        SetIdentityMatrix(&g->mediaInfoMatrix);
        SetIdentityMatrix(&matrix);
        if (boxed) {
            matrix.matrix[2][0] = Long2Fix(movieBox.left);
            matrix.matrix[2][1] = Long2Fix(movieBox.top);
        }
    }
    // The placement is split from the rest of the matrix. A track doubled in size and moved to
    // (30, 40) gets a displayMatrix that only doubles and a translationMatrix that only moves, so
    // its display box starts at 0, 0 wherever the track is placed.
    SetIdentityMatrix(&g->translationMatrix);
    g->translationMatrix.matrix[2][0] = matrix.matrix[2][0];
    g->translationMatrix.matrix[2][1] = matrix.matrix[2][1];
    g->trackWidth = width;
    g->trackHeight = height;
    g->displayMatrix = matrix;
    g->displayMatrix.matrix[2][0] = 0;
    g->displayMatrix.matrix[2][1] = 0;

    g->rate = static_cast<Fixed>(LoadBE32(record + kMCEffectiveRate));
    g->idleDelay = 0;
    g->currentSampleNumber = g->currentSampleTime = g->sampleDuration = -1;
    g->hiliteStart = g->hiliteEnd = g->hiliteSampleNumber = -1;
    g->offscreenDepth = -1;
    g->offscreenBounds = kNoOffscreenBounds;
    g->karaokeIndex = -2;
    g->karaokeLast = -1;
    // This default must be in place before LoadMediaProperties runs below, which overwrites it
    // only if the media stores a frequency.
    g->idleFrequency = kTextIdleNever;
    g->dropShadowOffset = {6, 6};
    g->dropShadowTransparency = 127;
    g->antiAliasAllowed = 1;
    g->useGlypheryAntiAlias = 1;
    // This host's movie-complete record carries no port, device or input map: the movie's
    // destination comes through MediaSetGWorld, the input map through
    // MediaSetTrackInputMapReference.
    g->port = nullptr;
    g->device = nullptr;
    g->inputMap = nullptr;
    if (g->mediaInfoMatrix.matrix[0][0] == 0) SetIdentityMatrix(&g->mediaInfoMatrix);

    // The order is top, left, bottom, right: a track 300 wide and 100 high gives {0, 0, 100, 300},
    // and a displayMatrix that doubles turns the display box into {0, 0, 200, 600}.
    g->trackBox = {0, 0, static_cast<SInt16>(FixRound(height)), static_cast<SInt16>(FixRound(width))};
    g->displayBox = g->trackBox;
    TransformRect(&g->displayMatrix, &g->displayBox, nullptr);

    LoadMediaProperties(g);

    TextSampleData* r = Record(g->currentSample);
    r->hiliteStart = r->hiliteEnd = -1;
    return MediaSetHandlerCapabilities(g->target, kTextMediaCapabilities, 0xFFFFFFFF);
}

// ---- Media property atoms ----

VYStatus LoadMediaProperties(G* g) {
    // Reads the stored properties into g. A property whose atom is absent keeps the value that g
    // has. The container handed out by GetMediaPropertyAtom is this method's to dispose of.
    VYAtomContainer c = nullptr;
    if (VYStatus err = GetMediaPropertyAtom(g->media, &c)) return err;
    if (!c) return kErrNone;
    const VYAtom actions = RootChild(c, kTextPropertyActionsEnabled);
    const VYAtom frequency = RootChild(c, kTextPropertyIdleFrequency);
    const VYAtom keys = RootChild(c, kTextPropertyKeyEntry);
    if (actions) {
        // Both start at 0, so a value that cannot be copied counts as off. Key entry is read only
        // along with the actions atom, and focus needs both to be on.
        UInt8 on = 0, key = 0;
        VYCopyAtomDataToPtr(c, actions, true, 1, &on, nullptr);
        if (keys) VYCopyAtomDataToPtr(c, keys, true, 1, &key, nullptr);
        g->actionsEnabled = on != 0;
        g->focusEnabled = on != 0 && key != 0;
    }
    if (frequency) {
        // Taken only when all 4 bytes arrive, so a shorter atom leaves the frequency alone. The
        // bytes 00 00 00 3C give 60.
        UInt8 bytes[4] = {};
        SInt32 got = 0;
        if (VYCopyAtomDataToPtr(c, frequency, true, 4, bytes, &got) == kErrNone && got == 4)
            g->idleFrequency = LoadBE32(bytes);  // stored big-endian, as every media property
    }
    VYDisposeAtomContainer(c);
    return kErrNone;
}

// Changes one property and keeps the others: the whole container is fetched, or a new one made,
// the child of this type with ID 1 is found or inserted, and the container is stored again. After
// a failure the later steps are skipped, but the container is still disposed of.
VYStatus WriteMediaPropertyAtom(Media media, OSType type, SInt32 size, const void* data) {
    VYAtomContainer c = nullptr;
    if (VYStatus err = GetMediaPropertyAtom(media, &c)) return err;
    if (!c) {
        if (VYStatus err = VYNewAtomContainer(&c)) return err;
    }
    VYAtom atom = VYFindChildByID(c, kParentAtomIsContainer, type, 1, nullptr);
    VYStatus err = kErrNone;
    if (!atom) err = VYInsertChild(c, kParentAtomIsContainer, type, 1, 0, 0, nullptr, &atom);
    if (!err) err = VYSetAtomData(c, atom, size, data);
    if (!err) err = SetMediaPropertyAtom(media, c);
    VYDisposeAtomContainer(c);
    return err;
}

VYStatus TrackPropertyAtomChanged(G* g) { return LoadMediaProperties(g); }

// ---- Media information ----

VYStatus PutMediaInfo(G* g, Handle info) {
    // Writes g's matrix out to the caller's handle, which is resized to 36 bytes, nine elements of
    // 4. GetMediaInfo goes the other way, from the handle into g.
    if (!info) return kErrParam;
    if (VYStatus err = VYSetHandleSize(info, kMediaInfoSize)) return err;
    StoreMatrixBE(reinterpret_cast<UInt8*>(*info), g->mediaInfoMatrix);
    return kErrNone;
}

VYStatus GetMediaInfo(G* g, Handle info) {
    if (!info || !*info || GetHandleSize(info) != kMediaInfoSize) return kErrParam;
    LoadMatrixBE(reinterpret_cast<const UInt8*>(*info), &g->mediaInfoMatrix);
    return kErrNone;
}

// ---- Characteristics, name, opacity ----

VYStatus HasCharacteristic(G* g, OSType characteristic, Boolean* has) {
    // Settles what this handler knows itself and passes any characteristic still false to the base
    // handler, which may yet say yes.
    if (!has) return kErrParam;
    *has = false;
    if (characteristic == FourCC("text")) {
        *has = true;
    } else if (characteristic == FourCC("actn")) {
        // Wired text counts in the current sample or in any of the others held, even when the
        // media's actions are off.
        const TextSampleData* r = Record(g->currentSample);
        if (g->actionsEnabled || (r && r->wiredText)) *has = true;
        for (Handle h : OtherSamples(g))
            if (Record(h) && Record(h)->wiredText) *has = true;
    } else if (characteristic == FourCC("keyf")) {
        if (g->actionsEnabled) {
            VYAtomContainer c = nullptr;
            if (GetMediaPropertyAtom(g->media, &c) == kErrNone && c) {
                UInt8 key = 0;
                if (VYAtom a = RootChild(c, kTextPropertyKeyEntry)) VYCopyAtomDataToPtr(c, a, true, 1, &key, nullptr);
                *has = key != 0;
                VYDisposeAtomContainer(c);
            }
        }
    }
    if (!*has) return MediaHasCharacteristic(g->baseHandler, characteristic, has);
    return kErrNone;
}

VYStatus GetName(G* g, StringPtr name, SInt32, SInt32* actualLanguage) {
    if (actualLanguage) {
        Str255 language{};
        if (VYStatus err = GetComponentIndString(g->self, language, kTextMediaStringListID, 1)) return err;
        StringToNum(language, actualLanguage);
    }
    return GetComponentIndString(g->self, name, kTextMediaStringListID, 2);
}

VYStatus GetTrackOpaque(G* g, UInt8* opaque) {
    // Can only take opacity away: a track that comes in as not opaque stays so. Flags missing from
    // a short description count as 0, which alone takes nothing away.
    if (!opaque || !g->textDescription || !*opaque) return kErrNone;
    const TextSampleData* r = Record(g->currentSample);
    UInt32 flags = 0;
    if (GetHandleSize(g->textDescription) >= static_cast<Size>(kTextDescDisplayFlags + 4))
        flags = LoadBE32(*g->textDescription + kTextDescDisplayFlags);
    *opaque = (r && r->drawsImage) || !(flags & (kTextKeyedText | kTextAntiAlias | kTextDropShadow));
    if (g->timedTextDescription) *opaque = false;
    return kErrNone;
}

// ---- Small media calls ----

VYStatus SetRate(G* g, Fixed rate) {
    g->rate = rate;
    return kErrNone;
}

VYStatus GGetStatus(G* g, VYStatus* status) {
    if (status) *status = g->status;
    return kErrNone;
}

VYStatus SetPortAndDevice(G* g, CGrafPtr port, GDHandle device) {
    g->port = port;
    g->device = device;
    return kErrNone;
}

VYStatus GetOffscreenBufferSize(G*, Rect*, SInt16, CTabHandle) { return kErrNone; }
VYStatus TrackReferencesChanged(G*) { return kErrNone; }

// Turns active and idleDelay into the next idle time. An inactive handler asks for none. An active
// one asks for an idle at once with a delay of 0, for none with kTextIdleNever, and otherwise
// after that many milliseconds: 250 at a scale of 1000 is a quarter of a second.
void TextRescheduleIdle(G* g) {
    if (!g->idleManager) return;
    if (g->active && g->idleDelay == 0)
        VYIdleManagerSetNextIdleTimeNow(g->idleManager);
    else if (g->active && g->idleDelay != kTextIdleNever)
        VYIdleManagerSetNextIdleTimeDelta(g->idleManager, static_cast<TimeValue>(g->idleDelay), 1000);
    else
        VYIdleManagerSetNextIdleTimeNever(g->idleManager);
}

// The delay is set to 0 before the rescheduling, which reads it, so an active handler asks for its
// next idle at once. An inactive one still asks for none.
void ForceUpdateAndReschedule(G* g) {
    MediaForceUpdate(g->target, kMediaForceUpdateRedraw);
    if (g->idleDelay != 0) g->idleDelay = 0;
    TextRescheduleIdle(g);
}

VYStatus SetActive(G* g, Boolean active) {
    g->active = active;
    TextRescheduleIdle(g);
    return kErrNone;
}

VYStatus SetHints(G* g, SInt32 hints) {
    g->flushAfterDraw = (hints & kTextHintFlushAfterDraw) != 0;
    // Comparing with 0 gives a plain true or false that can be matched against the stored Boolean.
    // Only a change of quality costs a redraw; the flush hint is just kept.
    const Boolean quality = (hints & kTextHintHighQuality) != 0;
    if (quality != g->highQuality) {
        g->highQuality = quality;
        ForceUpdateAndReschedule(g);
    }
    return kErrNone;
}

VYStatus SetGraphicsMode(G* g, SInt32 mode, const RGBColor* color) {
    g->graphicsMode = mode;
    if (color) g->opColor = *color;
    if (VYStatus err = MediaSetGraphicsMode(g->baseHandler, mode, color)) return err;
    ForceUpdateAndReschedule(g);
    return kErrNone;
}

VYStatus TrackEdited(G* g) {
    // No sample number found in the media matches -1, so the current sample stops counting: a text
    // search, for one, then reads the sample from the media.
    g->currentSampleNumber = -1;
    ForceUpdateAndReschedule(g);
    return kErrNone;
}

VYStatus SampleDescriptionChanged(G* g, SInt32) { return TrackEdited(g); }

VYStatus SetTrackInputMapReference(G* g, VYAtomContainer inputMap) {
    g->inputMap = inputMap;
    return kErrNone;
}

VYStatus SetNonPrimarySourceData(G* g, SInt32 inputIndex, SInt32 seed, Handle description, void* data,
                                 SInt32 dataSize, const MediaSourceDataCompletion* completion, void* transferProc,
                                 RefConType refCon) {
    // Input 0 passes without a look at the map. Any other index must be the ID of an input in it,
    // and is refused when there is no map. The data itself goes on to the base handler.
    if (inputIndex != 0 &&
        (!g->inputMap || !VYFindChildByID(g->inputMap, kParentAtomIsContainer, kTextInputMapInput, inputIndex, nullptr)))
        return kErrAtomNotFound;
    return MediaSetNonPrimarySourceData(g->baseHandler, inputIndex, seed, description, data, dataSize, completion,
                                        transferProc, refCon);
}

VYStatus GSetIdleManager(G* g, IdleManager manager) {
    g->idleManager = manager;
    VYIdleManagerSetNextIdleTimeNow(manager);
    return kErrNone;
}

VYStatus GGetIdleManager(G* g, IdleManager* manager) {
    if (!manager) return kErrParam;
    *manager = g->idleManager;
    return kErrNone;
}

// ---- Public information: the idle frequency of wired idle events ----

VYStatus GetPublicInfo(G* g, OSType selector, void* data, Size* ioDataSize) {
    if (selector != kTextPublicIdleFrequency) return kErrUnsupportedPublicInfo;
    if (!ioDataSize || *ioDataSize != 4) return kErrParam;
    if (data) std::memcpy(data, &g->idleFrequency, 4);
    return kErrNone;
}

VYStatus SetPublicInfo(G* g, OSType selector, void* data, Size dataSize) {
    if (selector != kTextPublicIdleFrequency) return kErrUnsupportedPublicInfo;
    if (dataSize != 4 || !data) return kErrParam;
    UInt32 value = 0;
    std::memcpy(&value, data, 4);
    if (value == g->idleFrequency) return kErrNone;
    // Keeps the rhythm when the frequency changes: the last firing is the next tick less the old
    // frequency. With 1000 and 60 it was at 940; at tick 960 a new value of 100 moves the next
    // firing to 1040, while 10 is already over and gives 0, no tick set. The new frequency is
    // stored only afterwards, as the old one is needed here.
    const UInt32 lastFire = g->nextIdleTick ? g->nextIdleTick - g->idleFrequency : 0;
    const UInt32 now = TickCount();
    // The difference of unsigned ticks gives the right span even when the counter has wrapped
    // between the two.
    if (value != kTextIdleNever && value > now - lastFire)
        g->nextIdleTick = lastFire + value;
    else
        g->nextIdleTick = 0;
    g->idleFrequency = value;
    return kErrNone;
}

// ---- Wired actions queued at idle ----

VYStatus SetActionsCallback(G* g, void* proc, void* refcon) {
    g->actionsCallback = proc;
    g->actionsCallbackRefCon = refcon;
    return kErrNone;
}

VYStatus DoIdleActions(G* g) {
    // The queue is taken before calling out: a callback may queue new records (through an idle it
    // causes), and those wait for the next call instead of being dropped with this batch.
    Handle queue = g->idleActionQueue;
    g->idleActionQueue = nullptr;
    g->idleActionsPending = 0;
    if (queue) {
        const Size count = GetHandleSize(queue) / kTextEventRecordSize;
        // The callback is tested on each turn, as a call may take it away through
        // SetActionsCallback. Records left without one are dropped.
        for (Size i = 0; i < count && g->actionsCallback; ++i) {
            UInt8 event[kTextEventRecordSize];
            // Copied out of the handle, so the callback gets an address that stays put if the
            // handle's memory moves.
            std::memcpy(event, *queue + i * kTextEventRecordSize, sizeof event);
            reinterpret_cast<MediaActionsCallbackProc>(g->actionsCallback)(g->actionsCallbackRefCon, g->track,
                                                                          reinterpret_cast<RefConType>(g->track), event);
        }
        DisposeHandle(queue);
    }
    return kErrNone;
}

// ---- The offscreen ----

VYStatus PrepareToDraw(G* g, SInt32 flags, Boolean* made, GDHandle device) {
    if (made) *made = false;
    SInt32 depth = g->offscreenDepth;
    // Only with this flag is the depth worked out anew; otherwise the last one serves. In a movie,
    // timed and keyed text take 32 whatever the devices have, and the result is remembered in g.
    // Without a movie the given device's depth counts for this call alone.
    if (flags & kTextPrepareFindDepth) {
        if (g->movie) {
            UInt32 displayFlags = 0;
            if (g->textDescription && GetHandleSize(g->textDescription) >= static_cast<Size>(kTextDescDisplayFlags + 4))
                displayFlags = LoadBE32(*g->textDescription + kTextDescDisplayFlags);
            if (g->timedTextDescription || (displayFlags & kTextKeyedText)) {
                depth = 32;
            } else {
                GDHandle deepest = nullptr;
                GetMovieMaxBitDepth(g->movie, g->track, &deepest);
                depth = deepest ? DeviceDepth(deepest) : (g->offscreenDepth == -1 ? 32 : g->offscreenDepth);
            }
            g->offscreenDepth = depth;
        } else {
            depth = device ? DeviceDepth(device) : g->offscreenDepth;
        }
    }
    const Rect wanted = g->displayBox;
    bool make = !g->offscreen;
    if (g->offscreen) {
        Rect bounds{};
        PixMapHandle pm = GetGWorldPixMap(g->offscreen);
        GetPixBounds(pm, &bounds);
        const SInt32 have = (*pm)->pixelFormat ? static_cast<SInt32>((*pm)->pixelFormat) : (*pm)->pixelSize;
        // Size and depth decide, not position: a box moved from {0, 0, 100, 300} to {10, 10, 110,
        // 310} is still 100 by 300 and keeps its offscreen, whose port bounds are shifted further
        // down. A depth of 0 or less is unknown and fits any offscreen.
        if (bounds.bottom - bounds.top != wanted.bottom - wanted.top ||
            bounds.right - bounds.left != wanted.right - wanted.left || (depth > 0 && depth != have)) {
            DisposeGWorld(g->offscreen);
            g->offscreen = nullptr;
            make = true;
        }
    }
    if (make) {
        CTabHandle colours = nullptr;
        GDHandle source = device;
        if (!source && g->movie) GetMovieMaxBitDepth(g->movie, g->track, &source);
        if (source && *source && (*source)->gdPMap && *(*source)->gdPMap) colours = (**(*source)->gdPMap).pmTable;
        GWorldPtr world = nullptr;
        const OSType format = depth > 0 ? static_cast<OSType>(depth) : 0;
        // A failure here does not show in the status, which is kErrNone even so: the caller must
        // look at g->offscreen, which is null then.
        if (VYNewGWorld(&world, format, &wanted, colours, nullptr, kTextOffscreenFlags) != kErrNone || !world) {
            g->offscreen = nullptr;
            g->offscreenBounds = wanted;
        } else {
            GetPixBounds(GetGWorldPixMap(world), &g->offscreenBounds);
            g->offscreen = world;
        }
        if (made) *made = true;
    }
    if (!SameRect(g->offscreenBounds, wanted) && g->offscreen) {
        CGrafPtr savedPort = nullptr;
        GDHandle savedDevice = nullptr;
        GetGWorld(&savedPort, &savedDevice);
        SetGWorld(g->offscreen, nullptr);
        SetPortBounds(g->offscreen, &wanted);
        SetGWorld(savedPort, savedDevice);
    }
    g->offscreenBounds = wanted;
    return kErrNone;
}

}  // namespace textmedia
