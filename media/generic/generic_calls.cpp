// Calls that pass through the generic handler on their way between the movie toolbox, the
// derived handler (the target) and the sample-table base below. Every derived operation is a
// component call on `target`, so a derived handler that made itself our target takes over
// whatever it implements.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "host/atoms/atom_container.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/generic_glue.h"
#include "host/memory/memory.h"
#include "host/movies/track_display.h"
#include "host/settings/settings.h"
#include "media/generic/generic_globals.h"
#include "media/generic/generic_routines.h"

using namespace generic;

namespace {

// Bad-selector means that the component does not implement the call. Any other error is a real
// answer and must not lead to a fallback.
bool IsBadSelector(VYStatus r) {
    return r == kErrBadComponentSelector;
}

// Media time tables: the target's new form, its old form (only for one data reference), then the
// base's; the first answer other than bad-selector stands.
VYStatus MakeTimeTable(G* g, Handle table, TimeValue start, TimeValue end, TimeValue increment,
                              SInt16 first, SInt16 last, SInt32* skew, SInt32* oldCount) {
    VYStatus r = MediaMakeMediaTimeTable(g->target, table, start, end, increment, first, last, skew);
    if (!IsBadSelector(r)) return r;
    // The old form has no arguments for a data reference range, so it can stand in only for the
    // range 1 to 1. It also reports its number of entries, which oldCount hands to a caller that
    // has to walk the table.
    if (first == 1 && last == 1) {
        SInt32 count = 0, oldSkew = 0;
        r = MediaMakeMediaTimeTableOld(g->target, table, start, end, increment, &count, &oldSkew);
        if (!IsBadSelector(r)) {
            if (oldCount) *oldCount = count;
            return r;
        }
    }
    return MediaMakeMediaTimeTablePriv(g->base, table, start, end, increment, first, last, skew);
}

}  // namespace

namespace generic {

// ---- Calls passed through on their way to the target ----

VYStatus PreRoll(G* g, TimeValue time, Fixed rate) {
    const VYStatus r = MediaPreRoll(g->base, time, rate);
    // The names differ by one capital: MediaPreRoll goes to the base and MediaPreroll to the
    // derived handler. The target is told only after the base succeeded, and its answer is
    // dropped.
    if (r == kErrNone) MediaPreroll(g->target, time, rate);
    return r;
}

VYStatus SetVolume(G* g, SInt16 volume) {
    // The plain volume is stored and the target gets it scaled by the modifier: 128 with a
    // modifier volume of 0x80 reaches it as 64. Storing the scaled value instead would apply the
    // modifier again on the next call.
    g->volume = volume;
    MediaGSetVolume(g->target, EffectiveVolume(g));
    return kErrNone;
}

VYStatus LoadIntoRam(G* g, TimeValue time, TimeValue duration, SInt32 flags) {
    // The state is -1 for negative flags, 1 for others and 0 once LoadIntoRamComplete is through.
    // It is stored before the base call, so it is already in place when the first reads start.
    std::atomic_ref<SInt8>(g->loadIntoRamState).store(flags < 0 ? -1 : 1);
    return MediaLoadIntoRam(g->base, time, duration, flags);
}

VYStatus LoadIntoRamComplete(G* g) {
    // The base waits here for the reads still out; they belong to the load and are reported.
    const VYStatus r = MediaLoadIntoRamComplete(g->base);
    // Cleared after the wait whatever its result, so a failed load does not leave the state set.
    std::atomic_ref<SInt8>(g->loadIntoRamState).store(0);
    return r;
}

VYStatus NextInterestingTime(G* g, SInt16 flags, TimeValue time, Fixed rate, TimeValue* interesting,
                                    TimeValue* duration, TimeValue searchTime) {
    if (flags & kNextTimeStep) {
        // A step answer leaves *duration as it was, because the step call has no argument for it.
        // Only bad-selector goes on to the base; any other failure of the target ends the search
        // here.
        const VYStatus r = MediaGetNextStepTime(g->target, flags, time, interesting, rate);
        if (!IsBadSelector(r)) return r;
    }
    return MediaNextInterestingTime(g->base, flags, time, rate, interesting, duration, searchTime);
}

VYStatus NextInterestingTime64(G* g, Boolean displayTimes, SInt16 flags, const TimeValue64* time,
                                      Fixed rate, TimeValue64* interesting, TimeValue64* duration,
                                      const TimeValue64* searchTime) {
    // The step call is 32-bit: a time beyond that is left to the base's 64-bit answer.
    if ((flags & kNextTimeStep) && time && *time >= INT32_MIN && *time <= INT32_MAX) {
        TimeValue step = 0;
        const VYStatus r =
            MediaGetNextStepTime(g->target, flags, static_cast<TimeValue>(*time), &step, rate);
        // The 32-bit result is widened on success alone, so after a failed step the caller's value
        // is unchanged.
        if (r == kErrNone && interesting) *interesting = step;
        if (!IsBadSelector(r)) return r;
    }
    return MediaNextInterestingTime64(g->base, displayTimes, flags, time, rate, interesting, duration,
                                      searchTime);
}

VYStatus MediaTimeScaleChanged(G* g, VYTimeScale scale) {
    // The target learns the new scale before the base does. Its answer is dropped and the base's
    // is returned.
    MediaSetMediaTimeScale(g->target, scale);
    return MediaMediaTimeScaleChanged(g->base, scale);
}

VYStatus GetStatus(G* g, VYStatus* status) {
    // Cleared first because the test below reads it: a base that succeeds without writing a status
    // then counts as having nothing to report, and the target is asked.
    if (status) *status = 0;
    const VYStatus r = CallComponent(g->base, kMediaGetStatusSelect, status);
    if (r == kErrNone && status && *status == 0) return MediaGGetStatus(g->target, status);
    return r;
}

VYStatus CompareForCopy(G* g, UInt8* canCopy, Media other, ComponentInstance otherHandler) {
    const VYStatus r = MediaCompareForCopy(g->base, canCopy, other, otherHandler);
    // The target is asked only about media the base already accepts, so it can withdraw a yes but
    // cannot turn the base's no into one.
    if (r == kErrNone && canCopy && *canCopy) MediaCompare(g->target, canCopy, other, otherHandler);
    return r;
}

VYStatus CopySettingsFromComponent(G* g, ComponentInstance other) {
    SInt32 mode = 0;
    // Starts as our own colour, so another handler that reports a mode without writing a colour
    // leaves ours in force.
    RGBColor color = g->opColor;
    if (MediaGetGraphicsMode(other, &mode, &color) == kErrNone) MediaSetGraphicsMode(g->target, mode, &color);
    SInt16 balance = 0;
    if (MediaGetSoundBalance(other, &balance) == kErrNone) MediaSetSoundBalance(g->target, balance);
    if (OwnedHandle info{NewHandle(0)}) {
        // Put writes the other handler's info into the handle and Get has the target read it, the
        // direction DefPutMediaInfo and DefGetMediaInfo follow. A setting the other handler does
        // not give is skipped and the rest are still copied.
        if (MediaPutMediaInfo(other, info.get()) == kErrNone) MediaGetMediaInfo(g->target, info.get());
    }
    return kErrNone;
}

VYStatus IsTrackOpaque(G* g, UInt8* opaque) {
    if (!opaque) return kErrParam;
    *opaque = TrackIsOpaque(g) ? 1 : 0;
    // The answer from mode and matte is in place before the target is asked, so a target that
    // leaves the byte alone confirms it.
    return MediaGetTrackOpaque(g->target, opaque);
}

VYStatus GetNextSpatialChange(G* g, TimeValue* when) {
    // A handler that does not draw has no spatial changes: the call succeeds and *when keeps the
    // caller's value.
    if (!Has(g, kMediaHandlerCapDraws)) return kErrNone;
    return MediaGetNextBoundsChange(g->target, when);
}

VYStatus GetSrcSpatialRgn(G* g, RgnHandle rgn, TimeValue atMediaTime) {
    if (!Has(g, kMediaHandlerCapDraws)) {
        if (rgn) SetEmptyRgn(rgn);
        return kErrNone;
    }
    const VYStatus r = MediaGetSrcRgn(g->target, rgn, atMediaTime);
    if (g->hasModifierClip && g->modifierClip && rgn) {
        // A target without the call has put nothing usable in the region, so the clip itself
        // becomes the answer. Otherwise the clip narrows it: a region spanning 0 to 100 across and
        // a clip from 50 to 150 leave 50 to 100.
        if (IsBadSelector(r)) {
            CopyRgn(g->modifierClip, rgn);
        } else {
            SectRgn(rgn, g->modifierClip, rgn);
        }
    }
    return r;
}

VYStatus SetPlayHints(G* g, SInt32 hints, SInt32 mask) {
    const auto h = static_cast<UInt32>(hints), m = static_cast<UInt32>(mask);
    if (m & kGenericHintAllowIdleSleep) g->allowIdleSleep = (h & kGenericHintAllowIdleSleep) ? 1 : 0;
    if (MediaSetPlayHints(g->base, hints, mask) != kErrNone) return kErrNone;
    // Only the bits named in the mask change. With stored hints 0101, mask 0011 and hints 0010,
    // the upper bits stay 0100 and the result is 0110.
    g->playHints = (g->playHints & ~m) | (h & m);
    // The offscreen hint is added for the target alone. It is not merged into playHints, so
    // GetPlayHints does not report it from there.
    MediaSetHints(g->target, static_cast<SInt32>(g->playHints | g->offscreenHint));
    return kErrNone;
}

VYStatus GetPlayHints(G* g, SInt32* hints) {
    SInt32 baseHints = 0;
    // A base that fails without writing leaves the zero, and the answer is then our own hints.
    MediaGetPlayHints(g->base, &baseHints);
    if (hints) *hints = baseHints | static_cast<SInt32>(g->playHints);
    return kErrNone;
}

VYStatus SetSampleDescription(G* g, SInt32 index, Handle description) {
    const VYStatus r = MediaSetSampleDescription(g->base, index, description);
    if (r == kErrNone) {
        // Reached only when the base took the description, so the target is not told of a change
        // that did not happen.
        g->needsRedraw = 1;
        MediaSampleDescriptionChanged(g->target, index);
    }
    return r;
}

VYStatus SetPropertyAtom(G* g, Handle atoms) {
    const VYStatus r = MediaSetPropertyAtom(g->base, atoms);
    // The notice carries no atoms. They stay with the base, where DefHasCharacteristic reads them.
    if (r == kErrNone) MediaTrackPropertyAtomChanged(g->target);
    return r;
}

VYStatus MakeMediaTimeTablePriv(G* g, Handle table, TimeValue start, TimeValue end,
                                       TimeValue increment, SInt16 first, SInt16 last, SInt32* skew) {
    return MakeTimeTable(g, table, start, end, increment, first, last, skew, nullptr);
}

VYStatus MakeMediaTimeTable64Priv(G* g, Handle table, TimeValue start, TimeValue end,
                                         TimeValue increment, SInt16 first, SInt16 last, SInt32* skew) {
    VYStatus r = MediaMakeMediaTimeTable64(g->target, table, start, end, increment, first, last, skew);
    if (!IsBadSelector(r)) return r;
    if (!table) return kErrParam;
    // The target has no 64-bit form, so a 32-bit table is built in a work handle and widened into
    // the caller's table below. The four bytes are room for one entry; the builder sizes the
    // handle to its needs.
    Handle work = NewHandle(4);
    if (!work) return kErrBadComponentSelector;
    // Minus one means that the old form did not answer. Zero cannot serve, because it is a valid
    // count of an empty table.
    SInt32 oldCount = -1;
    r = MakeTimeTable(g, work, start, end, increment, first, last, skew, &oldCount);
    if (r == kErrNone) {
        int64_t count = 0;
        if (oldCount >= 0) {
            count = oldCount;
        } else if (skew) {
            // Skew is the number of entries per data reference: references 2 to 4 with a skew of
            // 10 give 3 * 10 = 30 entries. The product is formed in 64 bits, so it cannot overflow
            // before it is clamped.
            count = (int64_t{last} - first + 1) * *skew;
        }
        const int64_t available = GetHandleSize(work) / 4;
        // Never read past what the table builder left in the work handle.
        if (count < 0) count = 0;
        if (count > available) count = available;
        SetHandleSize(table, static_cast<Size>(count * 8));
        r = MemError();
        if (r == kErrNone) {
            // Both pointers are read after the resize, which may have moved the block behind the
            // table handle.
            const auto* in = reinterpret_cast<const SInt32*>(*work);
            auto* out = reinterpret_cast<SInt64*>(*table);
            for (int64_t i = 0; i < count; ++i)
                out[i] = in[i];
        }
    }
    DisposeHandle(work);
    return r;
}

VYStatus GetLoadState(G* g, SInt32* state) {
    if (!state) return kErrParam;
    SInt32 baseState = 100000;
    // Set again on failure, in case the base wrote a value before it failed. The lower state wins
    // below: a base at 100000 and a target at 20000 give 20000, and a target that fails has no
    // say.
    if (MediaGetLoadState(g->base, &baseState) != kErrNone) baseState = 100000;
    SInt32 targetState = 0;
    if (MediaGetMediaLoadState(g->target, &targetState) == kErrNone)
        baseState = std::min(baseState, targetState);
    *state = baseState;
    return kErrNone;
}

VYStatus GetLatency(G* g, TimeRecord* latency) {
    if (!latency) return kErrParam;
    return MediaGGetLatency(g->target, latency);
}

VYStatus SetVisualContext(G* g, void* context) {
    return MediaGSetVisualContext(g->target, context);
}

VYStatus GetVisualContext(G* g, void** context) {
    return MediaGGetVisualContext(g->target, context);
}

VYStatus SetParentAudioContext(G* g, void* context) {
    return MediaGSetParentAudioContext(g->target, context);
}

VYStatus GetAudioContext(G* g, void** context) {
    return MediaGGetAudioContext(g->target, context);
}

VYStatus SetForceSrcCopy(G* g, Boolean on) {
    const UInt8 want = on ? 1 : 0;
    // Asking for the state already in force returns early, so it causes no redraw and no change of
    // the media seed.
    if (want == g->forceSourceCopy) return kErrNone;
    g->forceSourceCopy = want;
    // While the nesting count is not zero, DefSetGraphicsMode writes the modifier's mode and
    // colour. The track's own mode in graphicsMode therefore survives the forced copy and can be
    // sent again when forcing ends. Without the count, forcing would overwrite it.
    ++g->graphicsModeNesting;
    if (want) {
        g->hasModifierGraphicsMode = 1;
        MediaSetGraphicsMode(g->target, kSrcCopyMode, &g->opColor);
    } else {
        // Cleared before the call, so that EffectiveMode already answers with the track's own mode
        // while the target handles the change.
        g->hasModifierGraphicsMode = 0;
        MediaSetGraphicsMode(g->target, static_cast<SInt32>(g->graphicsMode), &g->opColor);
    }
    --g->graphicsModeNesting;
    return kErrNone;
}

}  // namespace generic
