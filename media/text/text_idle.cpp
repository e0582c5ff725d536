// The text media handler's idle: loading the sample at the media time (highlight samples over their
// sync sample), the text procedure, karaoke, blinking, scrolling positions, the wired idle events
// and the next idle time; and raw text drawn outside a track.
#include <algorithm>
#include <climits>
#include <cstring>

#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/movies/media_queries.h"
#include "host/movies/movies.h"
#include "host/text/script_manager.h"
#include "host/threads/time.h"
#include "host/timebase/idle_manager.h"
#include "media/text/text_routines.h"

namespace textmedia {
namespace {

// Bits 0x8, 0x20 and 0x800 are read from an idle's incoming flags, while the kIdleOut values 0x4
// and 0x20 go back to the caller. The number 0x20 therefore means one thing inward (preflight) and
// another outward (actions pending).
constexpr SInt32 kIdleMustDraw = 0x8;
constexpr SInt32 kIdlePreflight = 0x20;
constexpr SInt32 kIdleSkip = 0x800;
constexpr SInt32 kIdleOutNeedsDraw = 0x4;
constexpr SInt32 kIdleOutActionsPending = 0x20;
constexpr UInt32 kWantsIdle = 0x80;
constexpr SInt16 kSampleNotSync = 0x1;
constexpr UInt32 kIdleDelayCap = 255;
constexpr UInt32 kMillisecondsPerTick = 17;
constexpr SInt32 kScrollGap = 20;

// The result points into a relocatable block, so it holds only until something moves or resizes
// that block. The loading code calls Record again after each extraction instead of keeping the old
// pointer.
TextSampleData* Record(Handle h) { return h && *h ? reinterpret_cast<TextSampleData*>(*h) : nullptr; }

bool Scrolls(const TextSampleData* r) { return r->horizontalScroll || r->verticalScroll; }

// The last argument is a mask: only the idle bit is set or cleared, and the handler's other
// capabilities keep their values.
void AskForIdle(G* g, bool want) {
    MediaSetHandlerCapabilities(g->baseHandler, want ? kWantsIdle : 0, kWantsIdle);
}

void CapIdleDelay(G* g) {
    if (g->idleDelay > kIdleDelayCap) g->idleDelay = kIdleDelayCap;
}

// Appends one zeroed record with the type at byte 4, in the machine's own byte order. The pending
// flag is raised only after the append succeeds, so a failure leaves no promise of an event that
// is not in the queue.
VYStatus QueueEvent(G* g, OSType type) {
    UInt8 event[kTextEventRecordSize] = {};
    std::memcpy(event + 4, &type, sizeof type);
    if (!g->idleActionQueue) {
        g->idleActionQueue = NewHandle(0);
        if (!g->idleActionQueue) return MemErrorOr(kErrMemFull);
    }
    if (VYStatus err = PtrAndHand(event, g->idleActionQueue, sizeof event)) return err;
    g->idleActionsPending = true;
    return kErrNone;
}

// A 3GPP description (IsTimedTextDescription) in textDescription becomes timedTextDescription beside its conversion.
VYStatus ConvertTimedDescription(G* g) {
    Handle d = g->textDescription;
    if (!IsTimedTextDescription(d)) return kErrNone;
    Handle converted = nullptr;
    // The result goes to a local first, so a failed conversion leaves both descriptions in g as
    // they were. On success the 3GPP handle changes owner from textDescription to
    // timedTextDescription, which is why the previous timed handle is disposed first and d itself
    // is not.
    if (VYStatus err = ConvertTx3gDescription(d, g->media ? GetMediaLanguage(g->media) : 0, &converted)) return err;
    DisposeHandle(g->timedTextDescription);
    g->timedTextDescription = d;
    g->textDescription = converted;
    g->karaokeHilite = false;
    g->blinkPhase = 1;
    // The period is one second in media time units, since a time scale counts units per second.
    // Without a media it falls back to 600.
    g->blinkPeriod = g->media ? static_cast<UInt32>(GetMediaTimeScale(g->media)) : 600;
    return kErrNone;
}

// Interpolates a phase from p to q of length L resting at S for the delay, at x (64-bit: long samples
// would overflow the product).
SInt32 Interpolate(SInt32 p, SInt32 q, int64_t S, int64_t L, int64_t x, int64_t delay) {
    // L must be at least 1, which the callers check before dividing. With p 100, q 0, S and L 200
    // and a delay of 40, x 50 gives 75, and x from 200 to 240 rests at 0. Past the rest the delay
    // is taken off x, so motion resumes where it stopped instead of jumping.
    const int64_t span = int64_t{q} - p;
    int64_t at = x;
    if (x >= S && x <= S + delay)
        at = S;
    else if (x > S + delay)
        at = x - delay;
    return static_cast<SInt32>(p + at * span / L);
}

enum class Group { kStart, kEnd, kCentre };

// Offsets at the beginning (p) and end (q) of one movement, along whichever axis scrolls.
struct Positions {
    SInt32 p, q;
};

// B is the visible extent, T the text's extent, G the gap and H half of B - T. With B 200, T 320
// and G 20, an unreversed end group runs from 200 to -120, which brings the text's far edge to the
// box's edge. When the text fits, that group instead runs from T + G to 0, or to B - T if
// continuous.
Positions ScrollIn(Group j, bool reversed, bool fits, bool continuous, SInt32 B, SInt32 T, SInt32 G, SInt32 H) {
    switch (j) {
    case Group::kStart:
        if (!reversed) return {B, continuous ? B - T - G : 0};
        return {-(T + G), 0};
    case Group::kEnd:
        if (!reversed) {
            if (fits) return {T + G, continuous ? B - T : 0};
            return {B, B - T};
        }
        if (fits) return {-B, 0};
        return {-(T + G), continuous ? 0 : B - T};
    case Group::kCentre:
        if (!reversed) return fits ? Positions{B - H, 0} : Positions{B, H};
        return fits ? Positions{H - B, 0} : Positions{-(T + G), H};
    }
    return {0, 0};
}

// The counterpart of ScrollIn: p is the resting offset and q the one where the text has left the
// box. With B 200, T 320 and G 20, an unreversed centre group rests at H, -60, and leaves at -340.
// Continuous scrolling makes no difference here.
Positions ScrollOut(Group j, bool reversed, bool fits, SInt32 B, SInt32 T, SInt32 G, SInt32 H) {
    switch (j) {
    case Group::kStart: return reversed ? Positions{0, B} : Positions{0, -(T + G)};
    case Group::kEnd:
        if (!reversed) return fits ? Positions{0, -B} : Positions{B - T, -(T + G)};
        return fits ? Positions{0, T + G} : Positions{B - T, B};
    case Group::kCentre:
        if (!reversed) return fits ? Positions{0, H - B} : Positions{H, -(T + G)};
        return fits ? Positions{0, B - H} : Positions{H, B};
    }
    return {0, 0};
}

}  // namespace

// Turns media time into an offset along the scrolling axis. D is the time left for movement and
// delay the time spent at rest: a duration of 600 with a stored delay of 100 gives D 499, so the
// movement ends exactly on the sample's last unit, 599. The sums are 64-bit so that long samples
// do not overflow.
SInt32 TextScrollOffset(G* g, const TextSampleData* r, TimeValue mediaTime) {
    const int64_t e = int64_t{mediaTime} - g->currentSampleTime;
    const int64_t duration = g->sampleDuration;
    const int64_t stored = static_cast<SInt32>(g->scrollDelay);
    const int64_t D = duration - stored - 1;
    const int64_t delay = std::clamp<int64_t>(stored, 0, std::max<int64_t>(duration, 0));
    const UInt32 mode = r->displayFlags & (kTextScrollIn | kTextScrollOut);
    Rect visible{};
    // With no overlap between text box and track box there is nothing visible to scroll through,
    // and the offset is 0.
    if (!SectRect(&g->textBoxOverride, &g->trackBox, &visible)) return 0;
    const bool tx3g = g->timedTextDescription != nullptr;
    SInt32 B = 0, T = 0, J = 0, G = 0;
    if (r->horizontalScroll) {
        B = visible.right - visible.left;
        T = FixRound(r->textWidth);
        J = r->justification;
        // Default justification follows the system's script direction, so on a right-to-left
        // system the text scrolls as right-justified. This applies to horizontal scrolling only.
        if (J == 0 && GetSysDirection() == -1) J = kTextJustRight;
        G = kScrollGap;
    } else {
        B = visible.bottom - visible.top;
        T = FixRound(r->textHeight);
        J = r->verticalJustification;
        G = tx3g && (r->displayFlags & kTextVerticalText) ? kScrollGap : 0;
    }
    const Group j = J == kTextJustRight ? Group::kEnd : (J == kTextJustCenter ? Group::kCentre : Group::kStart);
    const bool reversed = r->reverseScroll, continuous = r->continuousScroll, fits = T <= B;
    // H is negative when the text is larger than the box. The shift rounds down: B 200 and T 321
    // give -61, where a division by 2 would give -60.
    const SInt32 H = (B - T) >> 1;
    if (mode == kTextScrollIn) {
        const Positions in = ScrollIn(j, reversed, fits, continuous, B, T, G, H);
        // A delay that uses up the sample leaves D below 1, and dividing by it must be avoided.
        // Scrolling in then shows the final position, and scrolling out, further down, the
        // starting one.
        if (D < 1) return in.q;
        return Interpolate(in.p, in.q, delay == 0 ? duration : D, D, e, delay);
    }
    if (mode == kTextScrollOut) {
        const Positions out = ScrollOut(j, reversed, fits, B, T, G, H);
        if (D < 1) return out.p;
        // S is 0 here, so the rest comes first: the text stays at out.p for the delay and only
        // then moves, reaching out.q when e - delay equals D.
        return Interpolate(out.p, out.q, 0, D, e, delay);
    }
    Positions in = ScrollIn(j, reversed, fits, continuous, B, T, G, H);
    // From here on the text both enters and leaves. Ending the entry at 0 makes it meet out.p,
    // which is 0 for this group, so the text does not jump between the two movements.
    if (j == Group::kStart && !reversed && continuous && fits) in.q = 0;
    const Positions out = ScrollOut(j, reversed, fits, B, T, G, H);
    // P is the time at which the entry ends. It splits D in proportion to the distances so both
    // movements run at about the same speed: D 499, B 200 and T 300 give 199 for an unreversed
    // start group and 299 for a reversed one. The centre group takes half: duration 600 and delay
    // 100 give 250.
    int64_t P = 0;
    if (T + B > 0 && ((j == Group::kStart && !reversed) || (j == Group::kEnd && reversed)))
        P = D * B / (T + B);
    else if (T + B > 0 && j != Group::kCentre)
        P = D * T / (T + B);
    else if (j == Group::kCentre)
        P = (duration >> 1) - (delay >> 1);
    // The rest is shared between the two movements. With P 199 and delay 100 the entry arrives at
    // 199 and holds until 249, out.p holds through 299, and then the exit starts. A P below 1
    // leaves no entry to interpolate, so the midpoint is used instead of dividing by zero.
    if (e < P + (delay >> 1)) {
        if (P < 1) return in.p + (in.q - in.p) / 2;
        return Interpolate(in.p, in.q, P, P, e, delay);
    }
    if (e <= P + delay) return out.p;
    // L is what remains of D for the exit. Continuing the example, D 499 and P 199 give 300, and e
    // 599 less 299 is exactly 300, which lands on out.q.
    const int64_t L = D - P;
    if (L < 1) return out.p + (out.q - out.p) / 2;
    return Interpolate(out.p, out.q, L, L, e - (P + delay), delay);
}

// Sets blinkPhase from one of two clocks: system ticks while the text is edited and has focus,
// otherwise media time for timed text with a blink list. True means that blinking applies, not
// that the phase changed, so callers redraw on each such idle. The cap keeps the next idle close
// enough to catch a phase change.
Boolean CheckBlink(G* g, TimeValue mediaTime) {
    const TextSampleData* r = Record(g->currentSample);
    Boolean result = false;
    if ((g->editState & 1) && r && r->hasFocus) {
        const UInt32 period = std::max<UInt32>(GetDblTime(), 1);
        g->blinkPhase = (TickCount() / period) % 2 == 0 ? 1 : 0;
        result = true;
    } else if (g->timedTextDescription && g->blinkList) {
        // A media time scale of 1 makes half a period 0; it counts as 1.
        const SInt32 half = std::max<SInt32>(static_cast<SInt32>(g->blinkPeriod) >> 1, 1);
        const SInt32 t = static_cast<SInt32>(int64_t{mediaTime} - g->currentSampleTime);
        // With a period of 600, half is 300: times 0 to 299 after the sample's start give phase 1,
        // and 300 to 599 give phase 0.
        g->blinkPhase = (t / half) % 2 == 0 ? 1 : 0;
        result = true;
    }
    if (result) CapIdleDelay(g);
    return result;
}

// Karaoke at time t after the sample's start; true when the highlight changed.
bool AdvanceKaraoke(G* g, TimeValue time) {
    TextSampleData* r = Record(g->currentSample);
    if (!r || !g->karaokeData || g->karaokeFirst == 0) return false;
    const Size size = GetHandleSize(g->karaokeData);
    if (size < 4) return false;
    // The count stored in the data is limited to the entries the handle can hold, 8 bytes each
    // after a 4-byte header. A 20-byte handle yields at most 2, whatever its header says, so the
    // reads below stay inside the block.
    const SInt32 count = std::min<SInt32>(LoadBES32(*g->karaokeData), static_cast<SInt32>((size - 4) / 8));
    if (count <= 0) return false;
    const bool tx3g = g->timedTextDescription != nullptr;
    const int64_t t = int64_t{time} - g->currentSampleTime;
    const UInt8* entries = reinterpret_cast<const UInt8*>(*g->karaokeData) + 4;
    // Before the karaoke start any highlight is withdrawn once. Index -2 matches no entry, so the
    // first entry reached afterwards is applied even if it was the last one shown. Timed text
    // reports true here regardless, which keeps it redrawing.
    if (t < g->karaokeStart) {
        if (g->karaokeLast >= 0) {
            r->hiliteStart = r->hiliteEnd = -1;
            g->karaokeLast = -1;
            g->karaokeIndex = -2;
            return true;
        }
        return tx3g;
    }
    // Each entry starts with its end time, and the first entry whose end is not before t wins.
    // With ends 100, 250 and 400, t 100 picks entry 0, t 101 entry 1 and t 900 stays on entry 2,
    // so the last highlight remains after the data runs out.
    SInt32 i = 0;
    if (t > static_cast<SInt32>(LoadBE32(entries))) {
        i = count - 1;
        for (SInt32 k = 1; k < count; ++k)
            if (t <= static_cast<SInt32>(LoadBE32(entries + 8 * k))) {
                i = k;
                break;
            }
    }
    g->karaokeLast = i;
    if (i == g->karaokeIndex) return tx3g;
    r->hiliteStart = LoadBE16(entries + 8 * i + 4);
    r->hiliteEnd = LoadBE16(entries + 8 * i + 6);
    g->karaokeIndex = i;
    if (tx3g && r->hasHiliteColor) g->karaokeHilite = true;
    return true;
}

// Converts ticks to milliseconds at 17 per tick, so 60 becomes 1020. The "never" value passes
// through unchanged instead of being multiplied.
UInt32 IdleDelayOfFrequency(UInt32 frequency) {
    if (frequency == kTextIdleNever) return kTextIdleNever;
    // Saturated: a large frequency must not wrap into a short delay.
    const uint64_t ms = uint64_t{frequency} * kMillisecondsPerTick;
    UInt32 delay = ms > static_cast<uint64_t>(INT32_MAX) ? static_cast<UInt32>(INT32_MAX) : static_cast<UInt32>(ms);
    if (delay >= 1 && delay <= 7) delay = 8;
    return delay;
}

namespace {

// Loads the sample at mediaTime: the sample (and the sync sample a highlight sample follows) extracted.
VYStatus LoadSample(G* g, TimeValue mediaTime, bool* draw) {
    const SInt32 width = g->trackWidth >> 16, height = g->trackHeight >> 16;
    DisposeHandle(g->timedTextDescription);
    g->timedTextDescription = nullptr;
    TextSampleData* r = Record(g->currentSample);
    if (!r) return kErrParam;
    r->selectionStart = r->selectionEnd = 0;
    g->textEncoding = 0;
    Handle d = g->textDescription;
    // The old format is zeroed before the fetch reuses this handle, so a format left from the
    // previous sample cannot be taken for the new one.
    if (GetHandleSize(d) >= static_cast<Size>(kTextDescFormat + 4)) StoreBE32(*d + kTextDescFormat, 0);
    if (!g->sampleBuffer) {
        g->sampleBuffer = NewHandle(0);
        if (!g->sampleBuffer) return MemErrorOr(kErrMemFull);
    }
    SInt32 size = 0;
    TimeValue sampleTime = 0, sampleDuration = 0;
    SInt16 sampleFlags = 0;
    if (VYStatus err = GetMediaSample(g->media, g->sampleBuffer, 0, &size, mediaTime, &sampleTime, &sampleDuration, d,
                                      nullptr, 1, nullptr, &sampleFlags))
        return err;
    if (VYStatus err = ConvertTimedDescription(g)) return err;
    d = g->textDescription;
    const OSType format = GetHandleSize(d) >= static_cast<Size>(kTextDescFormat + 4) ? LoadBE32(*d + kTextDescFormat) : 0;
    // Any other format is not an error, but loading ends before currentSampleNumber is updated, so
    // a later idle that looks the sample up will try again.
    if (format != kTextDescriptionFormat && format != kPlainTextDescriptionFormat) return kErrNone;
    if (VYStatus err = PrepareToDraw(g, kTextPrepareFindDepth, nullptr, g->device)) return err;
    d = g->textDescription;
    // A default style with a zero or negative size gets 12, written into the description held in
    // memory before extraction.
    if (GetHandleSize(d) >= static_cast<Size>(kTextDescDefaultStyle + kScrpSTSize + 2) &&
        LoadBES16(*d + kTextDescDefaultStyle + kScrpSTSize) <= 0)
        StoreBE16(*d + kTextDescDefaultStyle + kScrpSTSize, 12);
    const UInt32 flags = GetHandleSize(d) >= static_cast<Size>(kTextDescDisplayFlags + 4)
                             ? LoadBE32(*d + kTextDescDisplayFlags)
                             : 0;
    AskForIdle(g, (flags & (kTextScrollIn | kTextScrollOut)) != 0);
    SInt32 number = -1;
    MediaTimeToSampleNum(g->media, mediaTime, &number, nullptr, nullptr);
    g->currentSampleNumber = number;

    // The sample to extract fresh, and the highlight sample extracted over it.
    Handle freshSample = g->sampleBuffer;
    SInt32 freshSize = size;
    TimeValue freshTime = sampleTime;
    Handle syncSample = nullptr;
    bool highlightOnly = false, highlight = false;
    // A sample without the sync flag carries only a highlight and needs the text of the sync
    // sample before it, found by searching backwards. currentSampleTime holds the time of the last
    // sample extracted fresh, so a match means its text is already in the record and only the
    // highlight must be applied.
    if (sampleFlags & kSampleNotSync) {
        highlight = true;
        TimeValue syncTime = -1;
        GetMediaNextInterestingTime(g->media, kNextTimeSyncSample | kNextTimeEdgeOK, mediaTime, -kFixed1, &syncTime,
                                    nullptr);
        if (syncTime < 0) return -1;
        if (syncTime == g->currentSampleTime) {
            highlightOnly = true;
        } else {
            // The sync sample gets its own buffers: sampleBuffer still holds the highlight sample
            // needed at the end, and textDescription belongs to that sample. freshTime becomes the
            // sync sample's time, so scrolling, blinking and karaoke count from when the text
            // first appeared.
            syncSample = NewHandle(0);
            if (!syncSample) return MemErrorOr(kErrMemFull);
            Handle syncDescription = NewHandle(0);
            SInt32 syncSize = 0;
            VYStatus err = syncDescription ? GetMediaSample(g->media, syncSample, 0, &syncSize, syncTime, &freshTime,
                                                            nullptr, syncDescription, nullptr, 1, nullptr, nullptr)
                                           : MemErrorOr(kErrMemFull);
            // Only the conversion's error counts here; the converted description is thrown away.
            if (!err && IsTimedTextDescription(syncDescription)) {
                Handle converted = nullptr;
                err = ConvertTx3gDescription(syncDescription, GetMediaLanguage(g->media), &converted);
                DisposeHandle(converted);
            }
            DisposeHandle(syncDescription);
            if (err) {
                DisposeHandle(syncSample);
                return err;
            }
            freshSample = syncSample;
            freshSize = syncSize;
        }
    }
    // From here the sync buffer is released on whichever return is taken. The failures above had
    // to dispose it by hand.
    OwnedHandle ownedSync(syncSample);
    if (!highlightOnly) {
        g->currentSampleTime = freshTime;
        if (g->textProc) {
            // The procedure's answer decides visibility: 1 hides the text, 0 leaves it to the
            // description's flag, and any other value shows it even if that flag says not to.
            SInt16 displayFlag = 0;
            g->textProc(freshSample, g->movie, &displayFlag, g->textProcRefCon);
            g->hidden = displayFlag == 1 || (displayFlag == 0 && (flags & kTextDontDisplay));
        } else {
            g->hidden = (flags & kTextDontDisplay) != 0;
        }
        if (width == 0 || height == 0) return -1;
        r = Record(g->currentSample);
        r->sampleNumber = g->currentSampleNumber;
        Rect box{};
        SInt32 delay = 0;
        if (VYStatus err = ExtractTextData(g, r, freshSample, freshSize, true, &box, &delay)) return err;
        r = Record(g->currentSample);
        g->scrollDelay = static_cast<UInt32>(delay);
        g->textBoxOverride = box;
        // The box in track coordinates: the record's box matrix places it.
        OffsetRect(&g->textBoxOverride, static_cast<SInt16>(r->boxMatrix.matrix[2][0] >> 16),
                   static_cast<SInt16>(r->boxMatrix.matrix[2][1] >> 16));
        g->rawBox = g->textBoxOverride;
        TransformRect(&g->displayMatrix, &g->rawBox, nullptr);
        if (Scrolls(r) || g->karaokeData || (g->timedTextDescription && g->blinkList)) AskForIdle(g, true);
        // Scrolling lasts until the next media sample starts, or the media ends, measured from
        // currentSampleTime. With the text at 600 and the next sample at 1200 it runs for 600
        // units.
        if (Scrolls(r)) {
            TimeValue next = -1;
            GetMediaNextInterestingTime(g->media, kNextTimeMediaSample, mediaTime, kFixed1, &next, nullptr);
            g->sampleDuration = (next >= 0 ? next : GetMediaDuration(g->media)) - g->currentSampleTime;
        }
        // karaokeFirst receives the entry count from the data's header, so 0 means no karaoke and
        // the idles skip AdvanceKaraoke.
        g->karaokeIndex = -2;
        g->karaokeLast = -1;
        g->karaokeFirst = g->karaokeData && GetHandleSize(g->karaokeData) >= 4 ? LoadBES32(*g->karaokeData) : 0;
    }
    // The highlight goes on after the sync text, since it refines the record just filled. Passing
    // false and no outputs keeps the box and delay found for the text.
    if (highlight) {
        r = Record(g->currentSample);
        r->sampleNumber = g->currentSampleNumber;
        if (VYStatus err = ExtractTextData(g, r, g->sampleBuffer, size, false, nullptr, nullptr)) return err;
    }
    if (g->frameActions)
        if (VYStatus err = QueueEvent(g, FourCC("fram"))) return err;
    *draw = true;
    return kErrNone;
}

}  // namespace

// The order matters: choose the base delay, load the sample if it changed, advance karaoke and
// blinking, draw, then queue idle events, and reschedule last, when every step has had its chance
// to shorten the delay. With the skip flag the events and rescheduling still take place.
VYStatus Idle(G* g, TimeValue mediaTime, SInt32 flagsIn, SInt32* flagsOut, const TimeRecord* movieTime) {
    if (!g->textDescription) return kErrNone;
    g->idleDelay = IdleDelayOfFrequency(g->idleFrequency);
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    SInt32 localOut = 0;
    SInt32* out = flagsOut ? flagsOut : &localOut;
    VYStatus result = kErrNone;
    if (!(flagsIn & kIdleSkip)) {
        // A must-draw idle draws the sample shown even when nothing else changed.
        bool draw = (flagsIn & kIdleMustDraw) != 0;
        // A stopped movie does not look up a new sample unless a draw is demanded, but scrolling,
        // karaoke and blinking are still evaluated for the sample already loaded.
        if ((flagsIn & kIdleMustDraw) || g->rate != 0) {
            if (mediaTime < 0) return kErrNone;
            if (flagsIn & kIdlePreflight) {
                *out |= kIdleOutNeedsDraw;
                return kErrNone;
            }
            SInt32 number = -1;
            MediaTimeToSampleNum(g->media, mediaTime, &number, nullptr, nullptr);
            // A negative number means the lookup found no sample; it counts as changed, so it
            // never passes for the one already loaded.
            if (number != g->currentSampleNumber || number < 0) {
                const VYStatus err = LoadSample(g, mediaTime, &draw);
                if (err) {
                    SetGWorld(savedPort, savedDevice);
                    return err;
                }
            }
        }
        const TextSampleData* r = Record(g->currentSample);
        // Scrolling and timed text are redrawn on each idle, because their look depends on the
        // time even within one sample.
        if ((r && Scrolls(r)) || g->timedTextDescription) {
            draw = true;
            CapIdleDelay(g);
        }
        if (g->karaokeFirst != 0 && g->karaokeData && AdvanceKaraoke(g, mediaTime)) {
            draw = true;
            g->idleDelay = 0;
            TextRescheduleIdle(g);
        }
        if (CheckBlink(g, mediaTime)) draw = true;
        if (draw) result = TextMediaDraw(g, mediaTime, movieTime, flagsIn, out);
    }
    // idleBusy keeps a nested idle from queueing a second event while this block runs.
    if (g->actionsCallback && g->idleFrequency != kTextIdleNever && !g->idleBusy) {
        g->idleBusy = true;
        const UInt32 now = TickCount();
        // The signed difference survives the tick counter's wrap: now 5 against a due tick of
        // 0xFFFFFFFE gives 7, so the event is due. The next one is counted from now, so a late
        // idle does not cause a burst to catch up.
        if (static_cast<SInt32>(now - g->nextIdleTick) >= 0) {
            QueueEvent(g, FourCC("idle"));
            g->nextIdleTick = now + g->idleFrequency;
        }
        g->idleBusy = false;
    }
    if (g->idleActionsPending) {
        AskForIdle(g, true);
        *out |= kIdleOutActionsPending;
    }
    SetGWorld(savedPort, savedDevice);
    // A draw that reports more drawing to do cancels any wait, so the next idle comes at once.
    if (*out & kIdleOutNeedsDraw) g->idleDelay = 0;
    TextRescheduleIdle(g);
    return result;
}

namespace {

// Prepares the instance from caller-supplied bytes, following the steps of LoadSample without a
// media. Null data is accepted only with size 0. The old timed description is dropped before
// converting, since the conversion may install a new one.
VYStatus SetUpRaw(G* g, GDHandle device, void* data, SInt32 size, Handle description) {
    if (!description || size < 0 || (!data && size > 0)) return kErrParam;
    DisposeHandle(g->textDescription);
    g->textDescription = nullptr;
    if (VYStatus err = VYrHandToHand(description, &g->textDescription)) return err;
    DisposeHandle(g->timedTextDescription);
    g->timedTextDescription = nullptr;
    if (VYStatus err = ConvertTimedDescription(g)) return err;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    VYStatus err = PrepareToDraw(g, kTextPrepareFindDepth, nullptr, device);
    TextSampleData* r = Record(g->currentSample);
    if (!err && r) {
        // The caller's bytes stand as the sample: a handle whose master pointer is the data.
        Ptr master = static_cast<Ptr>(data);
        // The handle is the address of a local variable, so it lives only for this call and must
        // never be disposed or resized. Without bytes there is nothing for it to point at, and a
        // real empty handle, released on return, takes its place.
        Handle sample = size > 0 ? &master : nullptr;
        OwnedHandle empty;
        if (!sample) {
            empty.reset(NewHandle(0));
            sample = empty.get();
        }
        Rect box{};
        SInt32 delay = 0;
        err = sample ? ExtractTextData(g, r, sample, size, true, &box, &delay) : MemErrorOr(kErrMemFull);
        r = Record(g->currentSample);
        if (!err) {
            g->scrollDelay = static_cast<UInt32>(delay);
            g->textBoxOverride = box;
            OffsetRect(&g->textBoxOverride, static_cast<SInt16>(r->boxMatrix.matrix[2][0] >> 16),
                       static_cast<SInt16>(r->boxMatrix.matrix[2][1] >> 16));
            g->rawBox = g->textBoxOverride;
            TransformRect(&g->displayMatrix, &g->rawBox, nullptr);
            g->karaokeIndex = -2;
            g->karaokeLast = -1;
            // Raw samples start at time 0, so the times passed to RawIdle count directly as time
            // since the sample's start.
            g->currentSampleTime = 0;
            g->karaokeFirst = g->karaokeData && GetHandleSize(g->karaokeData) >= 4 ? LoadBES32(*g->karaokeData) : 0;
        }
    }
    SetGWorld(savedPort, savedDevice);
    return err;
}

}  // namespace

// The duration must come from the caller, as there is no next sample to measure against;
// TextScrollOffset needs it to pace the movement.
VYStatus RawSetup(G* g, GWorldPtr, GDHandle device, void* data, SInt32 size, Handle description, TimeValue duration) {
    g->sampleDuration = duration;
    return SetUpRaw(g, device, data, size, description);
}

// Sets up and draws in a single call, at time 1 and with the must-draw flag. It does not touch
// sampleDuration, so scrolling text uses whatever value was set before.
VYStatus DrawRaw(G* g, GWorldPtr port, GDHandle device, void* data, SInt32 size, Handle description) {
    g->port = port;
    g->device = device;
    if (VYStatus err = SetUpRaw(g, device, data, size, description)) return err;
    SInt32 out = 0;
    return TextMediaDraw(g, 1, nullptr, kIdleMustDraw, &out);
}

// The raw counterpart of Idle, which neither loads samples, queues events nor reschedules: it only
// redraws what an earlier setup left in the instance, and does nothing without a description.
VYStatus RawIdle(G* g, GWorldPtr port, GDHandle device, TimeValue sampleTime, SInt32 flagsIn, SInt32* flagsOut) {
    if (!g->textDescription) return kErrNone;
    g->port = port;
    g->device = device;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    const TextSampleData* r = Record(g->currentSample);
    const bool moving = (r && Scrolls(r)) || g->timedTextDescription;
    if (moving) CapIdleDelay(g);
    // Karaoke and blinking are worked out before the test below, not inside it, so that a redraw
    // wanted for another reason cannot short-circuit them and leave their state behind the time.
    const bool karaoke = g->karaokeFirst != 0 && g->karaokeData && AdvanceKaraoke(g, sampleTime);
    const bool blinking = CheckBlink(g, sampleTime);
    SInt32 localOut = 0;
    VYStatus err = kErrNone;
    if (blinking || (flagsIn & kIdleMustDraw) || moving || karaoke)
        err = TextMediaDraw(g, sampleTime, nullptr, flagsIn, flagsOut ? flagsOut : &localOut);
    SetGWorld(savedPort, savedDevice);
    return err;
}

}  // namespace textmedia
