// The Flash media handler's component frame: open, close and target, initialisation with the
// security mode, rate, sound, hints, characteristics, load state, name, activity and idle
// manager, and the Flash queries on the player.
#include "flash/handler/flash_handler.h"

#include <atomic>
#include <cstring>

#include "flash/core/engine_strings.h"
#include "flash/player/flash_allow_list.h"
#include "flash/player/vy_player.h"
#include "host/bedrock/string_numbers.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/interfaces/generic_glue.h"
#include "host/memory/memory.h"
#include "host/movies/media_queries.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/settings/settings.h"
#include "host/timebase/timebase.h"

namespace flash_handler {
namespace {

inline constexpr OSType kCharacteristicHears = FourCC("ears");
inline constexpr OSType kCharacteristicKeyFocus = FourCC("keyf");

// The security properties hold a native 32-bit integer (as the movie media handler shares the
// movie's with its child movies, and as the process properties are set).
SInt32 NativeValue(const UInt8* bytes) {
    // The copy works at any alignment of bytes and does no byte swap, unlike the big-endian loads
    // used on the initialisation record.
    SInt32 v = 0;
    std::memcpy(&v, bytes, 4);
    return v;
}

// The movie property changed: the mode follows it.
void flashUpdatePlaybackPropertyCallback(Movie movie, OSType propClass, OSType propID, void* refCon) {
    // A change of another property is ignored, and if the new value cannot be read the old mode
    // stays.
    if (propClass != kFlashSecurityPropertyClass || propID != kFlashSecurityPropertyID) return;
    auto* g = static_cast<G*>(refCon);
    UInt8 value[4] = {};
    if (VYGetMovieProperty(movie, kFlashSecurityPropertyClass, kFlashSecurityPropertyID, 4, value, nullptr) ==
        kErrNone)
        g->securityMode = NativeValue(value);
}

// The movie's time jumped: the next idle seeks. The callback fires once per arming, where the
// jump is made (the host's own jumps, on its threads: hence the atomic store).
void timeJumpCallBack(TimeBaseCallBack cb, RefConType refCon) {
    auto* g = reinterpret_cast<G*>(refCon);
    std::atomic_ref<uint8_t>(g->resync).store(1, std::memory_order_release);
    CallMeWhen(cb, timeJumpCallBack, refCon, 0, 0, 0);
}

// Publishes the instance's mode on the movie in the same native byte order that NativeValue reads
// back.
VYStatus WriteSecurityMode(G* g) {
    UInt8 value[4];
    std::memcpy(value, &g->securityMode, 4);
    return VYSetMovieProperty(g->movie, kFlashSecurityPropertyClass, kFlashSecurityPropertyID, 4, value);
}

// Once per instance, however often it is initialised.
void AddListener(G* g) {
    VYRemoveMoviePropertyListener(g->movie, kFlashSecurityPropertyClass, kFlashSecurityPropertyID,
                                  flashUpdatePlaybackPropertyCallback, g);
    VYAddMoviePropertyListener(g->movie, kFlashSecurityPropertyClass, kFlashSecurityPropertyID,
                               flashUpdatePlaybackPropertyCallback, g);
}

// The idle manager idles an active instance now and never an inactive one.
void ScheduleIdle(G* g) {
    // SetActive and SetIdleManager both end here, so the manager and the active flag may arrive in
    // either order. Without a manager there is nothing to schedule.
    auto manager = static_cast<IdleManager>(g->idleManager);
    if (!manager) return;
    if (g->active)
        VYIdleManagerSetNextIdleTimeNow(manager);
    else
        VYIdleManagerSetNextIdleTimeNever(manager);
}

// Null when there is no player or the player has no layer 0; callers must test the result.
flash::ScriptThread* MainTimeline(G* g) { return g->player ? g->player->FindLayer(0) : nullptr; }

// The script target the path names under the main timeline, or null.
flash::ScriptThread* FindPathTarget(G* g, const char* path) {
    // A non-null result also proves that g->player exists, and the variable calls rely on this
    // when they use the player without testing it again.
    flash::ScriptThread* root = MainTimeline(g);
    if (!root || !path) return nullptr;
    return g->player->FindTarget(root->rootObject, path);
}

}  // namespace

// ---- Component frame ----

VYStatus Open(G*, ComponentInstance self) {
    // The instance starts as its own delegate until Target is called. The base handler is opened
    // last, because its instance is stored in the globals made here.
    G* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = g->delegate = self;
    g->lastMediaTime = -1;
    return OpenBaseComponent(self, kMediaHandlerComponentType, kGenericMediaHandlerSubType, &g->base);
}

// Tears down in dependency order: the property listener and the time-jump callback both carry g as
// their context, so both must be gone before the globals are disposed. The player goes while the
// base component is still open.
VYStatus Close(G* g, ComponentInstance self) {
    if (!g) return kErrNone;
    if (g->hasher) {
        // A hash may still be under way when the instance closes. It is finished here and the
        // digest is dropped.
        char digest[41];
        HasherCleanup(g->hasher, digest);
        g->hasher = nullptr;
    }
    if (g->movie)
        VYRemoveMoviePropertyListener(g->movie, kFlashSecurityPropertyClass, kFlashSecurityPropertyID,
                                      flashUpdatePlaybackPropertyCallback, g);
    delete[] g->allowList;
    g->allowList = nullptr;
    DeletePlayer(g);
    CloseComponent(g->base);
    g->base = nullptr;
    if (g->decompressor) CloseComponent(g->decompressor);
    g->decompressor = nullptr;
    DisposeRgn(g->clip);
    DisposeHandle(g->sampleDescription);
    DisposeCallBack(g->timeJumpCallback);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus Version(G*) { return static_cast<VYStatus>(kFlashHandlerVersion); }

VYStatus Target(G* g, ComponentInstance target) { return PassTargetOn(g->self, g->base, &g->delegate, target); }

// ---- Initialisation ----

VYStatus Initialize(G* g, const UInt8* record) {
    // Can run more than once on an instance, so whatever an earlier run allocated is released
    // before it is replaced: the sample description, the callback and the allow list.
    if (!record) return kErrParam;
    MediaInitialize(g->base, record);
    // Record fields are big-endian, and the movie, media and track arrive as 32-bit tokens that
    // must be turned back into objects.
    g->movie = VYMovieFromToken(LoadBE32(record + kMCMovie));
    g->media = VYMediaFromToken(LoadBE32(record + kMCMedia));
    g->track = VYTrackFromToken(LoadBE32(record + kMCTrack));
    g->width = static_cast<Fixed>(LoadBE32(record + kMCWidth));
    g->height = static_cast<Fixed>(LoadBE32(record + kMCHeight));
    // Nine consecutive 32-bit values fill the matrix row by row: i = 5 lands in row 1, column 2.
    for (int i = 0; i < 9; ++i)
        g->trackMatrix.matrix[i / 3][i % 3] = static_cast<Fixed>(LoadBE32(record + kMCTrackMatrix + 4 * i));
    // The record carries no port or device here (tokens 0): SetGWorld brings them.
    g->port = nullptr;
    g->device = nullptr;
    // Kept as the record gives it (an object token); never consulted.
    g->inputMap = reinterpret_cast<void*>(static_cast<uintptr_t>(LoadBE32(record + kMCInputMap)));
    g->lastMediaTime = -1;
    g->sampleNumber = 0;
    g->volume = static_cast<SInt16>(LoadBE16(record + kMCVolume));

    MediaSetHandlerCapabilities(g->base, kFlashHandlerCapabilities, kFlashHandlerCapabilities);

    DisposeHandle(g->sampleDescription);
    g->sampleDescription = NewHandle(0);
    if (!g->sampleDescription) return MemErrorOr(kErrMemFull);

    const TimeBase tb = GetMovieTimeBase(g->movie);
    if (!tb) return kErrMemFull;
    DisposeCallBack(g->timeJumpCallback);
    // The interrupt flag lets the callback run outside the normal flow of calls, which is why it
    // only stores a flag and arms itself again.
    g->timeJumpCallback = NewCallBack(tb, static_cast<SInt16>(kCallBackAtTimeJump | kCallBackAtInterrupt));
    if (!g->timeJumpCallback) return kErrMemFull;
    // The callback casts this context value back to G*, so it must be g itself. A time jump needs
    // no rate or time, hence the zeros.
    if (VYStatus err = CallMeWhen(g->timeJumpCallback, timeJumpCallBack, reinterpret_cast<RefConType>(g), 0, 0, 0))
        return err;

    UInt8 value[4] = {};
    // Unset is the starting point, so a movie without the property is handled by the unset branch
    // further down.
    g->securityMode = kFlashSecurityUnset;
    if (VYGetMovieProperty(g->movie, kFlashSecurityPropertyClass, kFlashSecurityPropertyID, 4, value, nullptr) ==
        kErrNone)
        g->securityMode = NativeValue(value);
    g->hasher = nullptr;
    // Taken from the movie's own mode. A process mode applied further down does not alter it.
    g->checkPending = g->securityMode != kFlashSecurityPlays;

    delete[] g->allowList;
    g->allowList = nullptr;
    g->allowListIndex = -1;
    int32_t entries = 0;
    if (VYStatus err = FlashMediaWhitelistCreate(&g->allowList, &entries)) return err;
    g->allowListCount = entries;

    // A movie already marked blocked or plays is final. Otherwise a process-wide blocked or plays
    // wins, and failing that the movie's own mode decides. For example, an unset movie in a
    // process set to plays becomes plays, and the value is written to the movie, where another
    // instance reading it would stop at this line.
    if (g->securityMode == kFlashSecurityBlocked || g->securityMode == kFlashSecurityPlays) return kErrNone;
    UInt8 process[4] = {};
    SInt32 processMode = 0;
    if (VYGetProcessProperty(kVYProcessPropertyClass, kFlashSecurityPropertyID, 4, nullptr, process) == kErrNone)
        processMode = NativeValue(process);
    if (processMode == kFlashSecurityBlocked || processMode == kFlashSecurityPlays) {
        g->securityMode = processMode;
        WriteSecurityMode(g);
    } else if (g->securityMode == kFlashSecurityFollowOnce) {
        // The movie is moved on to the plain follow mode, so an instance that reads the property
        // afterwards takes the last branch and only listens. On a first initialisation the write
        // comes before the listener is added, so it does not call back into this instance.
        g->securityMode = kFlashSecurityFollow;
        WriteSecurityMode(g);
        AddListener(g);
    } else if (g->securityMode == kFlashSecurityUnset) {
        // With no decision from the movie or the process, the content is blocked.
        g->securityMode = kFlashSecurityBlocked;
        WriteSecurityMode(g);
    } else if (g->securityMode == kFlashSecurityFollow) {
        AddListener(g);
    }
    return kErrNone;
}

// ---- Playback settings ----

VYStatus SetRate(G* g, Fixed rate) {
    // The comparisons below need the previous rate, so g->rate is updated only after them. Going
    // from 0 to non-zero starts the main timeline, going to 0 stops it, and a change such as
    // 0x10000 to 0x20000 only alters the player's rate. A rate of 0 is not passed to the player,
    // which keeps its last running rate.
    if (rate != g->rate && g->player) {
        if (rate != 0) g->player->rate = rate;
        if (flash::ScriptThread* root = MainTimeline(g)) {
            if (g->rate == 0 && rate != 0)
                root->Play(0);
            else if (rate == 0)
                root->StopPlay();
        }
    }
    g->rate = rate;
    return MediaSetRate(g->base, rate);
}

void ApplySoundVolume(G* g) {
    if (!g->player) return;
    // Balance only ever lowers one side: a negative value reduces the right, a positive one the
    // left. With volume 256 and balance -64, right is 256 + (-64 * 256 / 128) = 128 and left stays
    // 256; at balance 128 the left falls to 0.
    const int v = g->volume, b = g->balance;
    int left = v, right = v;
    if (b < 0)
        right = static_cast<SInt16>(v + b * v / 128);
    else if (b > 0)
        left = static_cast<SInt16>(v - b * v / 128);
    g->player->setSoundVolume(left, right);
}

VYStatus SetVolume(G* g, SInt16 volume) {
    const bool changed = volume != g->volume;
    // Stored before ApplySoundVolume runs, since that reads the volume from g. Without a player
    // the value simply stays there.
    g->volume = volume;
    if (changed) ApplySoundVolume(g);
    return kErrNone;
}

VYStatus SetSoundBalance(G* g, SInt16 balance) {
    // The base gets every balance, changed or not, whereas the player's volumes are recomputed
    // only on a change.
    MediaSetSoundBalance(g->base, balance);
    const bool changed = balance != g->balance;
    g->balance = balance;
    if (changed) ApplySoundVolume(g);
    return kErrNone;
}

VYStatus SetHints(G* g, SInt32 hints) {
    // Each call replaces the whole set: a bit missing from hints clears its flag. For example,
    // 0x900 sets hint100 and hint800 and clears the other four.
    const auto bit = [hints](SInt32 mask) -> UInt8 { return (hints & mask) ? 1 : 0; };
    g->hint100 = bit(0x100);
    g->hint800 = bit(0x800);
    g->hint1 = bit(0x1);
    g->hint1000 = bit(0x1000);
    g->hint40000 = bit(0x40000);
    g->hint400000 = bit(0x400000);
    // The player holds its own copy of this one flag, so a change must be passed on while a player
    // exists.
    if (g->player) g->player->sequenceFlag = g->hint400000;
    return kErrNone;
}

VYStatus HasCharacteristic(G* g, OSType characteristic, Boolean* has) {
    // These two are answered here without asking the base. Every other characteristic goes to the
    // base with the caller's pointer unchecked.
    if (characteristic == kCharacteristicHears || characteristic == kCharacteristicKeyFocus) {
        if (!has) return kErrParam;
        *has = true;
        return kErrNone;
    }
    return MediaHasCharacteristic(g->base, characteristic, has);
}

VYStatus GetLoadState(G* g, SInt32* state) {
    // The state is derived from the security mode at each call, so it turns to settled as soon as
    // the property listener stores a blocked or plays mode.
    if (!state) return kErrParam;
    *state = g->securityMode == kFlashSecurityBlocked || g->securityMode == kFlashSecurityPlays
                 ? kFlashLoadStateSettled
                 : kFlashLoadStateChecking;
    return kErrNone;
}

VYStatus GetName(G* g, StringPtr name, SInt32, SInt32* actualLanguage) {
    // String 1 of the list holds the language as a number in text and string 2 the name. The
    // requested language is ignored. If string 1 cannot be fetched, the name is left unwritten.
    if (actualLanguage) {
        Str255 index{};
        if (VYStatus err = GetComponentIndString(g->self, index, kFlashStringListID, 1)) return err;
        StringToNum(index, actualLanguage);
    }
    return GetComponentIndString(g->self, name, kFlashStringListID, 2);
}

VYStatus SetActive(G* g, Boolean active) {
    // The flag must be stored before ScheduleIdle, which reads it to choose between idling now and
    // never.
    g->active = active ? 1 : 0;
    ScheduleIdle(g);
    return kErrNone;
}

VYStatus GetIdleManager(G* g, IdleManager* manager) {
    if (!manager) return kErrParam;
    *manager = static_cast<IdleManager>(g->idleManager);
    return kErrNone;
}

VYStatus SetIdleManager(G* g, IdleManager manager) {
    g->idleManager = manager;
    // Applies the current active flag to the new manager at once, so an instance activated earlier
    // starts idling without another SetActive.
    ScheduleIdle(g);
    return kErrNone;
}

VYStatus SetActionsCallback(G* g, void* proc, void* refCon) {
    g->actionsCallback = proc;
    g->actionsRefCon = refCon;
    return kErrNone;
}

VYStatus SetDoMCActionCallback(G* g, void* proc, void* refCon) {
    g->doMCActionCallback = reinterpret_cast<FlashDoMCActionProc>(proc);
    g->doMCActionRefCon = refCon;
    return kErrNone;
}

// ---- Time ----

VYStatus GetNextStepTime(G* g, SInt16, TimeValue time, TimeValue* out, Fixed rate) {
    if (!out) return kErrParam;
    // A step of 0 (no sample, no frames, or a duration shorter than the frame count) leaves the
    // stepping to the base.
    const SInt32 step = g->sampleDuration && g->frameCount ? g->sampleDuration / g->frameCount : 0;
    if (step == 0) return kErrBadComponentSelector;
    // Moves to the neighbouring frame boundary, never staying on the current one when going
    // forward. With a duration of 600 and 30 frames the step is 20: from time 45, forward gives 20
    // * (65 / 20) = 60 and backward 20 * (44 / 20) = 40. From 40 itself they give 60 and 20.
    // Backward from 0 stays at 0, because -1 / 20 truncates to 0. A rate of 0 counts as backward.
    if (rate > 0)
        *out = step * ((time + step) / step);
    else
        *out = step * ((time - 1) / step);
    return kErrNone;
}

// How far into the sample's data each step from start must be loaded: native 32-bit entries,
// the last the whole sample. The handle is sized for every data reference asked of (64-bit
// arithmetic, at most kFlashMaxTimeTableBytes); only the first row is filled.
VYStatus MakeMediaTimeTable(G* g, Handle table, TimeValue start, TimeValue end, TimeValue increment,
                            SInt16 firstDataRef, SInt16 lastDataRef, SInt32* size) {
    // A positive increment is required because it divides the span below.
    if (!table || !size || increment <= 0) return kErrParam;
    SInt32 sampleNumber = 0;
    TimeValue duration = 0, sampleStart = 0;
    MediaTimeToSampleNum(g->media, start, &sampleNumber, nullptr, &duration);
    // The negative rate searches backward from start for the beginning of the sample; the loop
    // below measures its progress from that time.
    if (VYStatus err = GetMediaNextInterestingTime(g->media, kFlashSampleSearchFlags, start, -0x10000, &sampleStart,
                                                   nullptr))
        return err;
    // Only the byte count is used later; the offset is fetched because the call returns both.
    SInt32 offset = 0, bytes = 0;
    if (VYStatus err = GetMediaSampleReference(g->media, &offset, &bytes, start, nullptr, nullptr, nullptr, nullptr, 1,
                                               nullptr, nullptr))
        return err;
    const int64_t span = static_cast<int64_t>(end) - start;
    // Rounds up, so a partial last step still gets an entry: a span of 350 with an increment of
    // 100 gives 3 + 1 = 4. An end at or before start gives none.
    const int64_t n = span <= 0 ? 0 : span / increment + (span % increment ? 1 : 0);
    const int64_t references = static_cast<int64_t>(lastDataRef) - firstDataRef + 1;
    // Four bytes per entry for each data reference, and a reversed reference range counts as none.
    // The size returned covers one row only: 4 entries over 2 references make a 32-byte handle but
    // report 16.
    const int64_t total = n * (references > 0 ? references : 0) * 4;
    // Tested while the total is still 64-bit, before it is narrowed for the resize.
    if (total > kFlashMaxTimeTableBytes) return kErrMemFull;
    if (VYStatus err = VYSetHandleSize(table, static_cast<Size>(total))) return err;
    if (n > 0 && references > 0) {
        // Resizing can move the block, so the handle is dereferenced only after it.
        auto* entries = reinterpret_cast<SInt32*>(*table);
        // Entries grow in proportion to the time elapsed in the sample. With start and sample
        // start 0, increment 100, duration 400, 4 entries and 8000 bytes, the loop writes 0, 2000
        // and 4000, and the line after it writes 8000.
        for (int64_t i = 0; i + 1 < n; ++i) {
            // A sample of no duration is all there at once.
            const float part = duration > 0 ? static_cast<float>(start + i * increment - sampleStart) /
                                                   static_cast<float>(duration)
                                             : 1.0f;
            entries[i] = static_cast<SInt32>(part * static_cast<float>(bytes));
        }
        entries[n - 1] = bytes;
    }
    *size = static_cast<SInt32>(n * 4);
    return kErrNone;
}

// ---- Flash queries ----

VYStatus SetPan(G* g, SInt16 h, SInt16 v) {
    // Pan and both zoom calls report success without a player but keep nothing, so the request is
    // not replayed to a player made later.
    if (g->player) g->player->Pan(h, v, 1);
    return kErrNone;
}

VYStatus SetZoom(G* g, SInt16 factor) {
    if (g->player) g->player->Zoom(static_cast<int>(factor));
    return kErrNone;
}

VYStatus SetZoomRect(G* g, SInt32 left, SInt32 top, SInt32 right, SInt32 bottom) {
    // Pixels to twips.
    if (g->player) g->player->SetZoomRect(left * 20L, top * 20L, right * 20L, bottom * 20L);
    return kErrNone;
}

VYStatus GetDisplayedFrameNumber(G* g, SInt32* frame) {
    if (!frame) return kErrParam;
    flash::ScriptThread* root = MainTimeline(g);
    // With no main timeline the call succeeds and leaves *frame as the caller set it. Once there
    // is one, a current frame of -1 is reported as 0.
    if (!root) return kErrNone;
    *frame = root->currentFrame == -1 ? 0 : root->currentFrame;
    return kErrNone;
}

VYStatus FrameNumberToMovieTime(G* g, SInt32 frame, TimeValue* movieTime) {
    if (!movieTime) return kErrParam;
    *movieTime = -1;
    // The output already holds -1 here, so a caller that skips the status still sees an invalid
    // time after a refused frame number.
    if (frame < 0 || frame > g->frameCount || !g->player) return kErrParam;
    *movieTime = g->player->FrameNumToMovieTime(frame);
    return kErrNone;
}

VYStatus FrameLabelToMovieTime(G* g, const char* label, TimeValue* movieTime) {
    if (!movieTime) return kErrParam;
    *movieTime = -1;
    // A missing player has its own error code and is tested before the label, so it is reported
    // even when the label is null too.
    if (!g->player) return kFlashErrNoPlayer;
    if (!label) return kErrParam;
    *movieTime = g->player->FrameLabelToMovieTime(label);
    return kErrNone;
}

// Hands the caller a new handle with a null-terminated copy of the variable's text. The output is
// cleared first, so it stays null on every later failure.
VYStatus GetFlashVariable(G* g, const char* path, const char* name, Handle* text) {
    if (!text) return kErrParam;
    *text = nullptr;
    flash::ScriptThread* target = name ? FindPathTarget(g, path) : nullptr;
    if (!target) return kErrParam;
    char* value = g->player->GetVariable(target, name);
    // A variable with no value is not an error: it yields a one-byte handle holding just the
    // terminator. A five-character value takes six bytes.
    const size_t length = value ? std::strlen(value) : 0;
    Handle h = NewHandle(static_cast<Size>(length + 1));
    if (!h) {
        flash::FreeStr(value);
        return MemErrorOr(kErrMemFull);
    }
    if (length) std::memcpy(*h, value, length);
    (*h)[length] = 0;
    // The player's string is released on this path and on the failed allocation above; the caller
    // owns only the handle.
    flash::FreeStr(value);
    *text = h;
    return kErrNone;
}

VYStatus SetFlashVariable(G* g, const char* path, const char* name, const char* value, Boolean updateFocus) {
    // A null name or value skips the path lookup and is refused with the same error as a path that
    // names no target.
    flash::ScriptThread* target = name && value ? FindPathTarget(g, path) : nullptr;
    if (!target) return kErrParam;
    g->player->SetVariable(target, name, value, updateFocus ? 1 : 0);
    return kErrNone;
}

VYStatus GetSupportedSwfVersion(G*, UInt8* version) {
    if (!version) return kErrParam;
    *version = kFlashSupportedSwfVersion;
    return kErrNone;
}

}  // namespace flash_handler
