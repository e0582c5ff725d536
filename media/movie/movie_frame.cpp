// The movie media handler's frame: Open, Initialize, activation, Close, properties,
// characteristics, the name, the idle manager and the shared 'moov'/'flsc' security state.
#include <cstring>

#include "host/components/component_kit.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/bedrock/string_numbers.h"
#include "host/memory/memory.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"
#include "host/timebase/idle_manager.h"
#include "host/timebase/timebase.h"
#include "media/movie/movie_media.h"

namespace moviemedia {
namespace {

// Opens, sets up, activates and closes one instance of a media handler that plays a child movie
// inside a track, and answers property and characteristic queries about it. Open builds the
// globals and opens the base component, Initialize fills the globals from a big-endian record and
// listens to the parent movie, and Close undoes both. The routines share the globals G, whose
// current and next child slots can each be null. Queries the handler has no answer of its own for
// go on to the base. The 'flsc' state in G is where parent and children meet: listeners on both
// sides store it there and pass it on.
constexpr OSType kAudio = FourCC("audi");
constexpr OSType kGain = FourCC("gain");
constexpr OSType kMute = FourCC("mute");
constexpr OSType kSoundSettings = FourCC("sasd");
constexpr OSType kSynchronousSound = FourCC("sync");  // 1 byte: children decode inside the render calls
constexpr OSType kStreamFormat = FourCC("strf");
constexpr OSType kChannelLayout = FourCC("tlay");
constexpr OSType kMovieClass = FourCC("moov");
constexpr OSType kFlashSecurity = FourCC("flsc");
// Given as both flags and mask in Initialize, so these bits are switched on and the base's other
// capability bits are left alone.
constexpr UInt32 kCapabilities = 0xCB;
constexpr UInt32 kActionsPrecompositeFlag = 2;
constexpr UInt32 kPropertyCanGetNow = 8;
constexpr UInt32 kPropertyCanGetLater = 4;

// States 3 and 4 are the ones carried over when a child and its parent first meet. Later changes
// are passed on whatever their value.
bool Prevails(UInt32 state) { return state == 3 || state == 4; }

// Gives 0 for a null movie, a failed read or a value that is not exactly four bytes long, so a
// caller that must tell these from a stored 0 has to pass present.
UInt32 FlashSecurityOf(Movie movie, bool* present = nullptr) {
    UInt8 bytes[4] = {};
    ByteCount used = 0;
    const bool ok = movie && VYGetMovieProperty(movie, kMovieClass, kFlashSecurity, sizeof bytes, bytes, &used) ==
                                 kErrNone && used == sizeof bytes;
    if (present) *present = ok;
    UInt32 v = 0;
    if (ok) std::memcpy(&v, bytes, sizeof v);
    return v;
}

// Writes the value in native byte order, the layout FlashSecurityOf copies back. The status is
// dropped, so a movie that refuses the property goes unnoticed here.
void SetFlashSecurity(Movie movie, UInt32 state) {
    if (movie) VYSetMovieProperty(movie, kMovieClass, kFlashSecurity, sizeof state, &state);
}

// The parent's sound properties the child's sound follows.
void SoundListener(Movie movie, OSType propClass, OSType propID, void* refCon) {
    // refCon is the G given at registration. Close removes the listeners with the same function
    // and refCon before it disposes of the globals.
    auto* g = static_cast<G*>(refCon);
    if (propClass != kAudio || !g) return;
    ByteCount used = 0;
    if (propID == kGain) {
        Float32 gain = 1.0f;
        // The field changes only after a successful read of the full size. A failed read keeps the
        // last gain, which is 1.0 from Initialize at first.
        if (VYGetMovieProperty(movie, kAudio, kGain, sizeof gain, &gain, &used) == kErrNone && used == sizeof gain)
            g->gain = gain;
    } else if (propID == kMute) {
        UInt8 mute = 0;
        if (VYGetMovieProperty(movie, kAudio, kMute, sizeof mute, &mute, &used) == kErrNone && used == 1)
            g->mute = mute;
    } else if (propID == kSoundSettings) {
        ParentSoundSettingsChanged(g);
    }
    // Reached for any audio property, also when the read above failed, so the fields may be
    // applied again unchanged.
    ApplyGainAndMute(g);
}

void ParentSecurityListener(Movie movie, OSType, OSType, void* refCon) {
    auto* g = static_cast<G*>(refCon);
    const UInt32 state = FlashSecurityOf(movie);
    // Ends the echo between the listeners: a change that started in a child is already stored in G
    // when it comes back from the parent.
    if (state == g->flashSecurityState) return;
    // Stored before the children are written. Their listener compares with this field, so it finds
    // the state equal and returns instead of writing to the parent again.
    g->flashSecurityState = state;
    for (ChildMovieRecord* r : {g->curMovie, g->nextMovie})
        if (r && r->movie) SetFlashSecurity(r->movie, state);
}

// The upward direction: a change in a child is stored, then written to the parent, whose own
// listener finds the state equal and stops.
void ChildSecurityListener(Movie movie, OSType, OSType, void* refCon) {
    auto* g = static_cast<G*>(refCon);
    const UInt32 state = FlashSecurityOf(movie);
    if (state == g->flashSecurityState) return;
    g->flashSecurityState = state;
    SetFlashSecurity(g->parentMovie, state);
}

// A null record counts as not slaved, which is why ScheduleIdle tests the slot for null first.
bool ChildIsSlaved(const ChildMovieRecord* r) { return r && r->slaveTime; }

void ScheduleIdle(G* g) {
    if (!g->idleManager) return;
    // An active track needs idling every 250/1000 second while it runs, or while its child keeps
    // its own time and can move although the parent stands still. With rate 0 and a slaved child,
    // no idle is asked for. Idle ends with the same rule, so change both together.
    if (g->active && (g->rate != 0 || (g->curMovie && !ChildIsSlaved(g->curMovie))))
        VYIdleManagerSetNextIdleTimeDelta(g->idleManager, 250, 1000);
    else
        VYIdleManagerSetNextIdleTimeNever(g->idleManager);
}

}  // namespace

void ShareFlashSecurity(G* g, Movie child) {
    const UInt32 childState = FlashSecurityOf(child);
    // Only a one-sided 3 or 4 moves across. With 0 in G and 3 in the child, G and the parent
    // become 3; with 3 in G and 0 in the child, the child becomes 3. If both prevail, as with 3
    // and 4, or neither does, nothing is written.
    if (Prevails(g->flashSecurityState) && !Prevails(childState)) {
        SetFlashSecurity(child, g->flashSecurityState);
    } else if (!Prevails(g->flashSecurityState) && Prevails(childState)) {
        g->flashSecurityState = childState;
        SetFlashSecurity(g->parentMovie, childState);
    }
    // Added after the writes above, so they do not come back through this listener.
    VYAddMoviePropertyListener(child, kMovieClass, kFlashSecurity, ChildSecurityListener, g);
}

void StopSharingFlashSecurity(G* g, Movie child) {
    VYRemoveMoviePropertyListener(child, kMovieClass, kFlashSecurity, ChildSecurityListener, g);
}

// ---- Component frame ----

VYStatus Open(G*, ComponentInstance self) {
    G* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    // The delegate starts as the handler itself. Target hands its address on, and calls meant for
    // the outermost component, such as the one in InvalidateRegion, go through it.
    g->self = g->delegate = self;
    if (VYStatus err = VYNewAtomContainer(&g->dataRefTable)) return err;
    return OpenBaseComponent(self, kMediaHandlerComponentType, kGenericMediaHandlerSubType, &g->base);
}

VYStatus Close(G* g, ComponentInstance self) {
    // Without globals there is nothing to undo, as when Open failed to create them.
    if (!g) return kErrNone;
    CloseComponent(g->base);
    g->base = nullptr;
    DisposePtr(reinterpret_cast<Ptr>(g->eqBands));
    VYDisposeAtomContainer(g->dataRefTable);
    DisposeMediaElementArrayOf(g);
    CloseChildMovie(g, g->curMovie);
    CloseChildMovie(g, g->nextMovie);
    DisposeHandle(g->message);
    DisposeHandle(g->clip);
    // The subcontext is released through the track, so both must exist, and it goes before the
    // parent context below.
    if (g->audioSubcontext && g->track) PrivateReleaseTrackAudioSubContext(g->track, 0, g->audioSubcontext);
    g->audioSubcontext = nullptr;
    if (g->parentAudioContext) VYAudioContextRelease(g->parentAudioContext);
    g->parentAudioContext = nullptr;
    DisposePtr(static_cast<Ptr>(g->channelLayout));
    // The listeners hold g as their refCon. They must be gone before the globals are disposed of,
    // or a later change in the parent would call in with a dangling pointer.
    if (g->parentMovie) {
        for (OSType id : {kGain, kMute, kSoundSettings})
            VYRemoveMoviePropertyListener(g->parentMovie, kAudio, id, SoundListener, g);
        VYRemoveMoviePropertyListener(g->parentMovie, kMovieClass, kFlashSecurity, ParentSecurityListener, g);
    }
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus Version(G*) { return static_cast<VYStatus>(kMovieMediaHandlerVersion); }

VYStatus Target(G* g, ComponentInstance target) { return PassTargetOn(g->self, g->base, &g->delegate, target); }

// ---- Initialize and activation ----

VYStatus Initialize(G* g, const UInt8* record) {
    if (!record) return kErrParam;
    // The sizes are 16.16 fixed-point numbers stored big-endian: 0x01400000 is a width of 320.
    g->width = static_cast<Fixed>(LoadBE32(record + kMCWidth));
    g->height = static_cast<Fixed>(LoadBE32(record + kMCHeight));
    // Nine 4-byte cells, row by row: i = 5 reads at offset 20 and fills row 1, column 2.
    for (int i = 0; i < 9; ++i)
        g->matrix.matrix[i / 3][i % 3] = static_cast<Fixed>(LoadBE32(record + kMCTrackMatrix + 4 * i));
    g->media = VYMediaFromToken(LoadBE32(record + kMCMedia));
    g->track = VYTrackFromToken(LoadBE32(record + kMCTrack));
    g->parentMovie = VYMovieFromToken(LoadBE32(record + kMCMovie));
    g->volume = static_cast<SInt16>(LoadBE16(record + kMCVolume));
    // The port and device tokens of this host's record are 0: SetGWorld brings them.
    MediaSetHandlerCapabilities(g->base, kCapabilities, kCapabilities);
    g->activeSegmentStart = 0;
    // Until a segment is set, the whole track is active; without a track the duration is 0.
    g->activeSegmentDuration = g->track ? GetTrackDuration(g->track) : 0;
    g->trackOpaque = 1;
    g->gain = 1.0f;
    if (g->parentMovie) {
        for (OSType id : {kGain, kMute, kSoundSettings})
            VYAddMoviePropertyListener(g->parentMovie, kAudio, id, SoundListener, g);
        // A listener hears only of later changes, so it is called by hand once for the gain and
        // the mute the parent already has.
        SoundListener(g->parentMovie, kAudio, kGain, g);
        SoundListener(g->parentMovie, kAudio, kMute, g);
        const UInt32 state = FlashSecurityOf(g->parentMovie);
        // A parent state other than 3 or 4 is not taken over here, though the listener added next
        // takes any changed state.
        if (Prevails(state)) g->flashSecurityState = state;
        VYAddMoviePropertyListener(g->parentMovie, kMovieClass, kFlashSecurity, ParentSecurityListener, g);
    }
    g->instantiateImmediately = 0;
    VYAtomContainer props = nullptr;
    if (g->media && GetMediaPropertyAtom(g->media, &props) == kErrNone && props) {
        // A missing container, a missing atom or a failed copy leaves the flag at 0.
        if (const VYAtom inst = VYFindChildByID(props, kParentAtomIsContainer, kMovieMediaInstantiateAtom, 1, nullptr)) {
            UInt8 first = 0;
            // The true argument accepts a partial copy, so a longer atom also works and just its
            // first byte counts.
            if (VYCopyAtomDataToPtr(props, inst, true, 1, &first, nullptr) == kErrNone) g->instantiateImmediately = first;
        }
        VYDisposeAtomContainer(props);
    }
    return kErrNone;
}

VYStatus SetActive(G* g, Boolean enabled) {
    const UInt8 on = enabled ? 1 : 0;
    // Only a real change starts or stops anything; a repeated call merely schedules the idle
    // again.
    if (on != g->active) {
        if (!on) {
            if (g->audioSubcontext) VYAudioContextStop(g->audioSubcontext, nullptr, 1);
            // Deactivation closes both children. Activation loads none here: Idle asks for the
            // child through EnsureMovie.
            CloseChildMovie(g, g->curMovie);
            CloseChildMovie(g, g->nextMovie);
        } else if (g->audioSubcontext) {
            VYAudioContextStart(g->audioSubcontext, nullptr, nullptr, 0x11);
        }
        g->active = on;
    }
    // Must follow the update of g->active, which it reads: a track just switched off then asks for
    // no further idles.
    ScheduleIdle(g);
    return kErrNone;
}

VYStatus SetRate(G* g, Fixed rate) {
    // The old rate tells a start from a change of speed. Going from 0 to 1.0 arms the sound
    // anchor, 1.0 to 2.0 leaves it alone, and any call with 0 stops it.
    const Fixed was = g->rate;
    g->rate = rate;
    if (rate == 0)
        StopSoundAnchor(g);
    else if (was == 0)
        ArmSoundAnchor(g);
    // A child follows the parent's clock: the callbacks now due at the new rate fire at once.
    if (g->curMovie) VYTimeBaseClockMoved();
    ChildTracksFollowRate(g, g->curMovie);
    ChildTracksFollowRate(g, g->nextMovie);
    return kErrNone;
}

VYStatus SetHints(G* g, SInt32 hints) {
    const UInt32 old = g->playHints;
    g->playHints = static_cast<UInt32>(hints);
    if (g->curMovie && g->curMovie->movie && old != g->playHints) {
        // XOR leaves the bits that differ: 0101 to 0110 gives 0011. Each such bit the child
        // accepts is sent with itself as the mask, so the child's other hints stay untouched.
        const UInt32 changed = old ^ g->playHints;
        for (UInt32 bit : kChildPlayHintBits)
            if (changed & bit)
                SetMoviePlayHints(g->curMovie->movie, static_cast<SInt32>(g->playHints & bit), static_cast<SInt32>(bit));
    }
    return kErrNone;
}

// Only marks the records; nothing is cut or rebuilt during this call.
VYStatus TrackEdited(G* g) {
    if (g->curMovie) g->curMovie->edited = 1;
    if (g->nextMovie) g->nextMovie->edited = 1;
    return kErrNone;
}

VYStatus InvalidateRegion(G* g, RgnHandle region) {
    MediaForceUpdate(g->delegate, 1);
    if (g->curMovie && g->curMovie->movie) InvalidateMovieRegion(g->curMovie->movie, region);
    return kErrNone;
}

VYStatus GetName(G* g, StringPtr name, SInt32, SInt32* actualLanguage) {
    if (actualLanguage) {
        Str255 language{};
        // String 1 of the list is the language number as text, "0", and string 2 is the name
        // "Movie".
        if (VYStatus err = GetComponentIndString(g->self, language, kMovieMediaStringListID, 1)) return err;
        StringToNum(language, actualLanguage);
    }
    return GetComponentIndString(g->self, name, kMovieMediaStringListID, 2);
}

// Having no child is not an error: the result is kErrNone with a null movie. The movie stays the
// handler's and is closed on deactivation, so callers should not keep it.
VYStatus GetMovie(G* g, Movie* movie) {
    if (!movie) return kErrParam;
    *movie = g->curMovie ? g->curMovie->movie : nullptr;
    return kErrNone;
}

VYStatus GetMovieController(G* g, ComponentInstance* controller) {
    if (!controller) return kErrParam;
    *controller = g->curMovie ? g->curMovie->controller : nullptr;
    return kErrNone;
}

VYStatus GetIdleManager(G* g, IdleManager* manager) {
    if (!manager) return kErrParam;
    *manager = g->idleManager;
    return kErrNone;
}

VYStatus SetIdleManager(G* g, IdleManager manager) {
    g->idleManager = manager;
    // Asks for an idle at once, since the new manager has no time set by this handler yet; the
    // Idle call then sets the regular interval. A null manager turns scheduling off.
    if (manager) VYIdleManagerSetNextIdleTimeNow(manager);
    return kErrNone;
}

VYStatus HasCharacteristic(G* g, OSType characteristic, Boolean* has) {
    if (!has) return kErrParam;
    *has = false;
    ChildMovieRecord* cur = g->curMovie;
    if (characteristic == FourCC("ears")) {
        // The child is searched for an enabled sound track only if its audio is slaved.
        if (cur && cur->movie && cur->slaveAudio)
            *has = GetMovieIndTrackType(cur->movie, 1, characteristic,
                                        kMovieTrackCharacteristic | kMovieTrackEnabledOnly) != nullptr;
    } else if (characteristic == FourCC("actn")) {
        // The child's controller knows whether its movie has actions. Either way the track is
        // composed before the tracks it may act on.
        if (cur && cur->controller) {
            SInt32 info = 0;
            if (MCGetControllerInfo(cur->controller, &info) == kErrNone)
                *has = (info & kMCInfoMovieHasActions) != 0;
        }
        if (g->track) VYSetTrackPrecompositeFlags(g->track, kActionsPrecompositeFlag, kActionsPrecompositeFlag);
    } else if (characteristic == FourCC("noti") || characteristic == FourCC("timb")) {
        // Whether the track announces changes of the movie's layout: only with an element array.
        LoadElementsArray(g);
        if (g->elementArray) *has = g->notifyOnChange != 0;
    } else if (characteristic == FourCC("prlp")) {
        *has = true;
    } else if (characteristic == FourCC("keyf")) {
        // Whether the child has a target for the key focus: the controller's answer to a search
        // from the start.
        if (cur && cur->controller) {
            MCKeyFocusQuery q{0, 0, 0, 1};
            MCDoAction(cur->controller, kMCActionKeyFocus, &q);
            *has = (q.mode & 1) != 0;
        }
    }
    // A false from the branches above is not final: the base is asked and may still say yes.
    if (!*has) return MediaHasCharacteristic(g->base, characteristic, has);
    return kErrNone;
}

// ---- Component properties ----

namespace {

// The info of the two audio properties the handler answers itself; false for any other.
bool OwnPropertyInfo(G* g, ComponentPropertyClass propClass, ComponentPropertyID propID, ComponentValueType* type,
                     ByteCount* size, UInt32* flags) {
    if (propClass != kAudio) return false;
    if (propID == kStreamFormat) {
        // A sample rate of 0 means that no format is known yet, so the size is reported as 0 and
        // the value as available later. The channel layout below does the same with a null
        // pointer.
        const bool now = g->streamFormat.mSampleRate != 0;
        *type = FourCC("asbd");
        *size = now ? sizeof g->streamFormat : 0;
        *flags = now ? kPropertyCanGetNow : kPropertyCanGetLater;
        return true;
    }
    if (propID == kChannelLayout) {
        const bool now = g->channelLayout != nullptr;
        *type = FourCC("aclo");
        *size = now ? g->channelLayoutSize : 0;
        *flags = now ? kPropertyCanGetNow : kPropertyCanGetLater;
        return true;
    }
    return false;
}

}  // namespace

VYStatus GetPropertyInfo(G* g, ComponentPropertyClass propClass, ComponentPropertyID propID, ComponentValueType* type,
                         ByteCount* size, UInt32* flags) {
    // OwnPropertyInfo writes through its pointers without testing them, while callers here may
    // pass null for what they do not want.
    ComponentValueType t = 0;
    ByteCount s = 0;
    UInt32 f = 0;
    if (OwnPropertyInfo(g, propClass, propID, &t, &s, &f)) {
        if (type) *type = t;
        if (size) *size = s;
        if (flags) *flags = f;
        return kErrNone;
    }
    return VYGetComponentPropertyInfo(g->base, propClass, propID, type, size, flags);
}

VYStatus GetProperty(G* g, ComponentPropertyClass propClass, ComponentPropertyID propID, ByteCount bufferSize,
                     void* buffer, ByteCount* sizeUsed) {
    ComponentValueType t = 0;
    ByteCount s = 0;
    UInt32 f = 0;
    if (OwnPropertyInfo(g, propClass, propID, &t, &s, &f)) {
        // While the value is unknown, s is 0, so any buffer passes this test and the caller gets
        // kErrNotAvailableYet rather than a size mismatch.
        if (bufferSize < s) return kErrPropertySizeMismatch;
        if (!(f & kPropertyCanGetNow)) return kErrNotAvailableYet;
        if (!buffer) return kErrParam;
        if (propID == kStreamFormat)
            std::memcpy(buffer, &g->streamFormat, s);
        else
            std::memcpy(buffer, g->channelLayout, s);
        if (sizeUsed) *sizeUsed = s;
        return kErrNone;
    }
    const VYStatus info = VYGetComponentPropertyInfo(g->base, propClass, propID, &t, &s, &f);
    // An unsupported info query does not end the call: the base may still give the value, so it is
    // asked without the size and availability checks.
    if (info != kErrNone && info != kErrPropertyNotSupported) return info;
    if (info == kErrNone) {
        if (bufferSize < s) return kErrPropertySizeMismatch;
        if (!(f & kPropertyCanGetNow)) return kErrNotAvailableYet;
    }
    return VYGetComponentProperty(g->base, propClass, propID, bufferSize, buffer, sizeUsed);
}

VYStatus SetProperty(G* g, ComponentPropertyClass propClass, ComponentPropertyID propID, ByteCount size,
                     const void* value) {
    if (propClass == kAudio && propID == kSynchronousSound) {
        if (size != 1 || !value) return kErrPropertySizeMismatch;
        // Any nonzero byte becomes 1. Both children are told now, and Idle reads the field later
        // to choose between play and autoplay.
        g->synchronousSound = *static_cast<const UInt8*>(value) ? 1 : 0;
        PassSoundSync(g, g->curMovie);
        PassSoundSync(g, g->nextMovie);
        return kErrNone;
    }
    return VYSetComponentProperty(g->base, propClass, propID, size, value);
}

}  // namespace moviemedia
