// The time-code media handler's routines: the time code at a media time and the current one,
// source references, flags and idle scheduling, display options and the 'tcmi' atom, drawing.
#include "media/timecode/timecode_handler.h"

#include <algorithm>
#include <cstring>

#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/core/timerecord.h"
#include "host/graphics/graphics.h"
#include "host/memory/memory.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"
#include "host/bedrock/string_numbers.h"
#include "host/text/fonts.h"
#include "host/text/port_text.h"
#include "media/timecode/timecode_records.h"

namespace timecode {
namespace {

// Stands in when SetDisplayOptions is given null, as Open does: 12-point black text on white in
// font number 0.
constexpr TimeCodeDisplayOptions kDefaultOptions{0, 0, 12, 0, {0, 0, 0}, {0xFFFF, 0xFFFF, 0xFFFF}};
constexpr UInt32 kShowCapabilities = 0x91;
constexpr UInt32 kHideCapabilities = 0x20;
// The union of the two sets above, 0x91 | 0x20 = 0xB1, so that switching to one set also clears
// the bits of the other.
constexpr UInt32 kCapabilityMask = 0xB1;
constexpr SInt16 kMaxTextSize = 2000;
// A time-code sample is a frame number of 4 (or 8) bytes; a larger one is refused unread.
constexpr SInt32 kMaxSampleBytes = 4096;

bool Shows(const G* g) { return (g->handlerFlags & kTimeCodeShowTimeCode) != 0; }
// The flags are kept in 16 bits and widened with sign, so 0x8000 comes back as 0xFFFF8000.
// Comparisons in SetTimeCodeFlags and the saved atom both use this widened form.
SInt32 StoredFlags(const G* g) { return static_cast<SInt16>(g->handlerFlags); }

// Idle time now while the handler is active, playing and showing (`show`: the flags in force or
// about to be), else none.
void ScheduleIdle(G* g, bool show) {
    // Without a manager nothing is lost: the active state and rate stay in the globals, and
    // SetIdleManager schedules from them once a manager arrives.
    if (!g->idleManager) return;
    if (g->active && g->rate != 0 && show)
        VYIdleManagerSetNextIdleTimeNow(g->idleManager);
    else
        VYIdleManagerSetNextIdleTimeNever(g->idleManager);
}
void ScheduleIdle(G* g) { ScheduleIdle(g, Shows(g)); }

// The description's usable length: its size field, within the handle.
Size DescriptionLength(Handle d) {
    // A handle too short for its size field reports its own length, under 4, which is below every
    // minimum the callers test for. Otherwise the smaller figure wins: a field of 60 in a 50-byte
    // handle gives 50, a field of 40 gives 40.
    const Size handleSize = GetHandleSize(d);
    if (handleSize < 4) return handleSize;
    return std::min<Size>(handleSize, static_cast<Size>(LoadBE32(*d)));
}

// The definition of a description of at least 34 bytes (else -208), checked for use in a lookup.
VYStatus DefinitionOf(Handle d, TimeCodeDef* def) {
    if (DescriptionLength(d) < static_cast<Size>(kTimeCodeDescSourceRef)) return kErrBadSampleDescription;
    // The bytes are copied as stored, without swapping; fields wider than a byte must be read
    // through the TimeCodeDef accessor functions.
    std::memcpy(def, *d + kTimeCodeDescDefinition, sizeof *def);
    return DefinitionUsableForLookup(*def) ? kErrNone : kErrParam;
}

// Frames from the sample's start to the media time, in the definition's own counting.
SInt32 FramesInto(G* g, SInt64 delta, const TimeCodeDef& def) {
    // The distance is rescaled from media units to the definition's time scale, then divided by
    // the frame duration. With a media scale of 600, a definition scale of 2500 and a frame
    // duration of 100, a delta of 240 becomes 1000 units and so 10 frames. The record has no time
    // base because it holds a duration.
    TimeRecord t{Int64ToWide(delta), GetMediaTimeScale(g->media), nullptr};
    ConvertTimeScale(&t, static_cast<VYTimeScale>(TimeCodeDefTimeScale(def)));
    return CompDiv(&t.value, static_cast<SInt32>(TimeCodeDefFrameDuration(def)), nullptr);
}

// The media time whose time code is shown now: at the movie's very end, the last media instant.
VYStatus CurrentMediaTime(G* g, TimeValue* mediaTime) {
    // Both stay null until Initialize has run, so an earlier request for the current time code
    // ends here.
    if (!g->movie || !g->track) return kErrInvalidTime;
    const TimeValue movieTime = GetMovieTime(g->movie, nullptr);
    // The result is negative where the track has no media at this movie time, which includes the
    // movie's end because an edit stops just before its end time.
    TimeValue t = TrackTimeToMediaTime(movieTime, g->track);
    if (t < 0) {
        const TimeValue movieDuration = GetMovieDuration(g->movie);
        // The step back applies only when the track is as long as the movie and the movie stands
        // exactly at its end. With both durations 3000 and the movie at 3000, time 2999 is tried
        // instead; a gap anywhere else remains an error.
        if (GetTrackDuration(g->track) != movieDuration || movieTime != movieDuration || movieTime <= 0)
            return kErrInvalidTime;
        t = TrackTimeToMediaTime(movieTime - 1, g->track);
        if (t < 0) return kErrInvalidTime;
    }
    *mediaTime = t;
    return kErrNone;
}

// Idle compares definitions as well as frame numbers, since the same number reads differently
// under another frame rate or drop-frame setting.
bool SameDefinition(const TimeCodeDef& a, const TimeCodeDef& b) {
    return TimeCodeDefFlags(a) == TimeCodeDefFlags(b) && TimeCodeDefTimeScale(a) == TimeCodeDefTimeScale(b) &&
           TimeCodeDefFrameDuration(a) == TimeCodeDefFrameDuration(b) && a.framesPerSecond == b.framesPerSecond;
}

// Takes a Pascal string, so a name of 6 characters needs 7 bytes. The old handle goes first, so
// the name passed in must not point into it. The field is cleared at once, so an empty name or a
// failed allocation leaves null, which PutMediaInfo treats as no name.
void ReplaceFontName(G* g, ConstStringPtr name) {
    DisposeHandle(g->fontName);
    g->fontName = nullptr;
    if (name[0] == 0) return;
    Handle h = NewHandle(name[0] + 1);
    if (!h) return;
    std::memcpy(*h, name, static_cast<size_t>(name[0]) + 1);
    g->fontName = h;
}

}  // namespace

// ---- Component frame ----

VYStatus Open(G*, ComponentInstance self) {
    ComponentDescription desc{};
    if (VYStatus err = GetComponentInfo(self, &desc, nullptr, nullptr, nullptr)) return err;
    G* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    // Kept because Idle chooses between the 32-bit and 64-bit lookups by this subtype.
    g->mediaSubType = desc.componentSubType;
    // Until Target names another instance, the handler's own calls come back to itself.
    g->self = g->callsTarget = self;
    if (OpenBaseComponent(self, kMediaHandlerComponentType, kGenericMediaHandlerSubType, &g->base) != kErrNone)
        return kErrCantOpenHandler;
    // Goes through the component call on self, so the globals must already exist. Null loads the
    // defaults and looks up the matching font name.
    return TCSetDisplayOptions(self, nullptr);
}

VYStatus Close(G* g, ComponentInstance self) {
    if (!g) return kErrNone;
    CloseComponent(g->base);
    DisposeHandle(g->fontName);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus Version(G*) { return static_cast<VYStatus>(kTimeCodeHandlerVersion); }

// The routines here make their TC calls through callsTarget rather than directly, so a component
// that targets this instance can override any of those steps.
VYStatus Target(G* g, ComponentInstance target) {
    return PassTargetOn(g->self, g->base, &g->callsTarget, target);
}

// ---- Time codes of media times ----

VYStatus GetTimeCodeAtTime(G* g, TimeValue mediaTime, SInt32* frameNumber, void* def, void* record,
                           void* source) {
    if (mediaTime < 0) return kErrInvalidTime;
    // Only a starting size: GetMediaSample grows the handle as needed, up to kMaxSampleBytes.
    OwnedHandle data(NewHandle(4));
    if (!data) return MemErrorOr(kErrMemFull);
    OwnedHandle desc(NewHandle(0));
    if (!desc) return MemErrorOr(kErrMemFull);
    SInt32 size = 0;
    TimeValue sampleTime = 0;
    // One sample is asked for. Its start time comes back in sampleTime, and its description, which
    // carries the definition, in desc.
    const VYStatus err = GetMediaSample(g->media, data.get(), kMaxSampleBytes, &size, mediaTime, &sampleTime,
                                        nullptr, desc.get(), nullptr, 1, nullptr, nullptr);
    if (err) return err;
    // Both the reported size and the real handle must cover the four bytes read below.
    if (size < 4 || GetHandleSize(data.get()) < 4) return kErrBadPublicMovieAtom;
    TimeCodeDef d{};
    if (VYStatus bad = DefinitionOf(desc.get(), &d)) return bad;
    const SInt32 frames = FramesInto(g, static_cast<SInt64>(mediaTime) - sampleTime, d);
    // The sample holds the number of its first frame, so a stored 1000 and a time 10 frames in
    // give 1010. Adding as unsigned makes an overflow wrap instead of being undefined.
    const auto n = static_cast<SInt32>(static_cast<UInt32>(LoadBE32(*data.get())) + static_cast<UInt32>(frames));
    if (frameNumber) *frameNumber = n;
    if (def) std::memcpy(def, &d, sizeof d);
    if (record) timecode::FrameNumberToTimeCode(n, d, static_cast<TimeCodeRecord*>(record));
    if (source) TCGetSourceRef(g->callsTarget, desc.get(), static_cast<UserData*>(source));
    return err;
}

VYStatus GetFrameAndTimeCodeDefAtTime(G* g, const TimeValue64* mediaTime, wide* frameNumber, TimeCodeDef* def) {
    if (!mediaTime) return kErrParam;
    if (*mediaTime < 0) return kErrInvalidTime;
    // The 64-bit form reads one 8-byte number, so a fixed buffer serves and no handle has to grow.
    // A 4-byte sample is refused by the size test below.
    UInt8 data[8] = {};
    OwnedHandle desc(NewHandle(0));
    if (!desc) return MemErrorOr(kErrMemFull);
    SInt64 size = 0;
    TimeValue64 sampleTime = 0;
    const VYStatus err = GetMediaSample2(g->media, data, sizeof data, &size, *mediaTime, &sampleTime, nullptr,
                                         nullptr, desc.get(), nullptr, 1, nullptr, nullptr);
    if (err) return err;
    if (size < 8) return kErrBadPublicMovieAtom;
    TimeCodeDef d{};
    if (VYStatus bad = DefinitionOf(desc.get(), &d)) return bad;
    const SInt32 frames = FramesInto(g, *mediaTime - sampleTime, d);
    // The frame count is widened with its sign before the unsigned addition, so a negative count
    // would still subtract correctly.
    const UInt64 n = LoadBE64(data) + static_cast<UInt64>(static_cast<SInt64>(frames));
    if (frameNumber) *frameNumber = Int64ToWide(static_cast<SInt64>(n));
    if (def) *def = d;
    return err;
}

VYStatus GetCurrentTimeCode(G* g, SInt32* frameNumber, TimeCodeDef* def, TimeCodeRecord* record, UserData* source) {
    TimeValue t = 0;
    if (VYStatus err = CurrentMediaTime(g, &t)) return err;
    // Asking through the target lets an overriding component supply the time code for the current
    // time as well.
    return TCGetTimeCodeAtTime(g->callsTarget, t, frameNumber, def, record, source);
}

VYStatus GetCurrentFrameAndTimeCodeDef(G* g, wide* frameNumber, TimeCodeDef* def) {
    TimeValue t = 0;
    if (VYStatus err = CurrentMediaTime(g, &t)) return err;
    const TimeValue64 t64 = t;
    return TCGetFrameAndTimeCodeDefAtTime(g->callsTarget, &t64, frameNumber, def);
}

// ---- Conversions ----

VYStatus TimeCodeToString(G*, const TimeCodeDef* def, const TimeCodeRecord* record, StringPtr string) {
    if (!def || !record || !string) return kErrParam;
    // The overload without globals does the arithmetic. The component entry points in this section
    // check pointers and convert between wide and SInt64 around such calls.
    return timecode::TimeCodeToString(*def, *record, string);
}

VYStatus TimeCodeToFrameNumber(G*, const TimeCodeDef* def, const TimeCodeRecord* record, SInt32* frameNumber) {
    if (!def || !record) return kErrParam;
    return timecode::TimeCodeToFrameNumber(*def, *record, frameNumber);
}

VYStatus FrameNumberToTimeCode(G*, SInt32 frameNumber, const TimeCodeDef* def, TimeCodeRecord* record) {
    if (!def) return kErrParam;
    return timecode::FrameNumberToTimeCode(frameNumber, *def, record);
}

VYStatus TimeCodeTimeToFrameNumber(G*, const TimeCodeDef* def, const TimeCodeTime* time, wide* frameNumber) {
    if (!def || !time || !frameNumber) return kErrParam;
    // A local receives the result, so the caller's frame number is left untouched when the
    // conversion fails.
    SInt64 n = 0;
    if (VYStatus err = timecode::TimeCodeTimeToFrameNumber(*def, *time, &n)) return err;
    *frameNumber = Int64ToWide(n);
    return kErrNone;
}

VYStatus TimeCodeCounterToFrameNumber(G*, const TimeCodeDef* def, const wide* counter, wide* frameNumber) {
    if (!def || !counter || !frameNumber) return kErrParam;
    SInt64 n = 0;
    if (VYStatus err = timecode::TimeCodeCounterToFrameNumber(*def, WideToInt64(*counter), &n)) return err;
    *frameNumber = Int64ToWide(n);
    return kErrNone;
}

VYStatus FrameNumberToTimeCodeTime(G*, const wide* frameNumber, const TimeCodeDef* def, TimeCodeTime* time) {
    if (!def || !frameNumber) return kErrParam;
    return timecode::FrameNumberToTimeCodeTime(WideToInt64(*frameNumber), *def, time);
}

VYStatus FrameNumberToTimeCodeCounter(G*, const wide* frameNumber, const TimeCodeDef* def, wide* counter) {
    if (!def || !frameNumber || !counter) return kErrParam;
    SInt64 c = 0;
    if (VYStatus err = timecode::FrameNumberToTimeCodeCounter(WideToInt64(*frameNumber), *def, &c)) return err;
    *counter = Int64ToWide(c);
    return kErrNone;
}

VYStatus TimeRecordText(G* g, const TimeCodeDef& def, const TimeCodeTime& time, StringPtr out) {
    const UInt32 flags = TimeCodeDefFlags(def);
    // A counter has no hours, minutes, seconds or frames to print; TimeCodeCounterToString deals
    // with those definitions.
    if (flags & kTimeCodeCounter) return kErrParam;
    if (VYStatus err = CheckTimeCodeType(def, time)) return err;
    const bool drop = (flags & kTimeCodeDropFrame) != 0;
    SInt32 h = TimeCodeTimeField(time, kTCTHours), m = TimeCodeTimeField(time, kTCTMinutes);
    SInt32 s = TimeCodeTimeField(time, kTCTSeconds), f = TimeCodeTimeField(time, kTCTFrames);
    // With no negative field the values are printed as given. They are not passed through a frame
    // number, and the hours are not reduced even under the 24-hour flag.
    if (h >= 0 && m >= 0 && s >= 0 && f >= 0) {
        TwelveCharacterText(false, h, m, s, f, drop, out);
        return kErrNone;
    }
    // A negative field is resolved through the frame number: its sign is set aside, and the
    // magnitude is converted back into ordinary fields. A result of -30 at 25 frames a second
    // becomes 30, that is 1 second and 5 frames, with the sign kept separately.
    wide n{};
    TCTimeCodeTimeToFrameNumber(g->callsTarget, &def, &time, &n);
    const SInt64 v = WideToInt64(n);
    const bool negative = v < 0;
    // Negating in unsigned arithmetic avoids signed overflow for the most negative 64-bit value.
    const wide magnitude = Int64ToWide(negative ? static_cast<SInt64>(0 - static_cast<UInt64>(v)) : v);
    TimeCodeTime back = time;
    if (VYStatus err = TCFrameNumberToTimeCodeTime(g->callsTarget, &magnitude, &def, &back)) return err;
    h = TimeCodeTimeField(back, kTCTHours);
    m = TimeCodeTimeField(back, kTCTMinutes);
    s = TimeCodeTimeField(back, kTCTSeconds);
    f = TimeCodeTimeField(back, kTCTFrames);
    bool sign = negative;
    if (flags & kTimeCode24HourMax) {
        // Whole days are dropped here, so 26 hours prints as 2.
        h %= 24;
        if (negative && !(flags & kTimeCodeNegativeTimesOK)) {
            h = 23 - h;
            m = 59 - m;
            s = 59 - s;
            f = def.framesPerSecond - f;
            sign = false;
        }
    }
    TwelveCharacterText(sign, h, m, s, f, drop, out);
    return kErrNone;
}

VYStatus TimeCodeTimeToString(G* g, const TimeCodeDef* def, const TimeCodeTime* time, BKStringRef* string) {
    if (!string || !def || !time) return kErrParam;
    // One length byte and twelve characters.
    unsigned char text[13];
    if (VYStatus err = TimeRecordText(g, *def, *time, text)) return err;
    *string = BKStringCreateWithPascalString(nullptr, text, kBKStringEncodingASCII);
    return *string ? kErrNone : kErrMemFull;
}

VYStatus TimeCodeCounterToString(G*, const TimeCodeDef* def, const wide* counter, BKStringRef* string) {
    // The reverse of the test in TimeRecordText: only definitions with the counter flag are
    // accepted.
    if (!string || !def || !counter || !(TimeCodeDefFlags(*def) & kTimeCodeCounter)) return kErrParam;
    unsigned char text[256];
    CounterText(static_cast<UInt64>(WideToInt64(*counter)), text);
    *string = BKStringCreateWithPascalString(nullptr, text, kBKStringEncodingASCII);
    return *string ? kErrNone : kErrMemFull;
}

// ---- Source references ----

VYStatus GetSourceRef(G*, Handle description, UserData* source) {
    // Cleared before any check, so a caller can tell a description without a reference, which
    // returns no error and null, from one that has it.
    if (source) *source = nullptr;
    if (!description || !*description || !source) return kErrParam;
    const Size length = DescriptionLength(description);
    // Fewer than an item's header after the definition, or a stored length past the end: none.
    if (length < static_cast<Size>(kTimeCodeDescSourceRef) + 8) return kErrNone;
    const Size stored = LoadBE32(*description + kTimeCodeDescSourceRef);
    // The stored length counts its own 8-byte header and must fit in what follows the definition.
    // In a 60-byte description 26 bytes follow byte 34, so lengths from 8 to 26 are accepted.
    if (stored < 8 || stored > length - static_cast<Size>(kTimeCodeDescSourceRef)) return kErrNone;
    OwnedHandle copy(NewHandle(stored));
    if (!copy) return MemErrorOr(kErrMemFull);
    // The description is dereferenced again here because allocating the copy may have moved its
    // block.
    std::memcpy(*copy.get(), *description + kTimeCodeDescSourceRef, static_cast<size_t>(stored));
    return NewUserDataFromHandle(copy.get(), source);
}

VYStatus SetSourceRef(G*, Handle description, UserData source) {
    if (!description || !*description || !source) return kErrParam;
    if (GetHandleSize(description) < static_cast<Size>(kTimeCodeDescSourceRef)) return kErrBadSampleDescription;
    OwnedHandle flat(NewHandle(0));
    if (!flat) return MemErrorOr(kErrMemFull);
    // Flattened before the description is touched, so a failure up to this point leaves the
    // description as it was.
    if (VYStatus err = PutUserDataIntoHandle(source, flat.get())) return err;
    const Size n = GetHandleSize(flat.get());
    // Everything after the definition is replaced, including an earlier reference, and the handle
    // shrinks if the new one is shorter.
    SetHandleSize(description, static_cast<Size>(kTimeCodeDescSourceRef) + n);
    if (VYStatus err = MemError()) return err;
    std::memcpy(*description + kTimeCodeDescSourceRef, *flat.get(), static_cast<size_t>(n));
    // The size field must follow the new length, since DescriptionLength trusts no byte beyond it.
    // A 30-byte reference gives 34 + 30 = 64.
    StoreBE32(*description, static_cast<UInt32>(kTimeCodeDescSourceRef + static_cast<size_t>(n)));
    return kErrNone;
}

// ---- Flags and idle time ----

VYStatus SetTimeCodeFlags(G* g, SInt32 flags, SInt32 mask) {
    const SInt32 stored = StoredFlags(g);
    if (flags == stored) return kErrNone;
    if ((flags ^ stored) & kTimeCodeShowTimeCode) {
        const bool show = (flags & kTimeCodeShowTimeCode) != 0;
        MediaSetHandlerCapabilities(g->base, show ? kShowCapabilities : kHideCapabilities, kCapabilityMask);
        // Flags can be set before Initialize has supplied a track.
        if (g->track) TrackCompositingChanged(g->track);
        // The new flags are not stored until below, so the coming show state is passed in rather
        // than read from the globals.
        ScheduleIdle(g, show);
    }
    // Bits in the mask come from the caller, the rest keep their stored value: stored 0x1 with
    // flags 0x4 and mask 0x4 gives 0x5.
    g->handlerFlags = static_cast<UInt16>((flags & mask) | (stored & ~mask));
    return kErrNone;
}

VYStatus GetTimeCodeFlags(G* g, SInt32* flags) {
    if (!flags) return kErrParam;
    *flags = StoredFlags(g);
    return kErrNone;
}

VYStatus SetActive(G* g, Boolean active) {
    g->active = active;
    ScheduleIdle(g);
    return kErrNone;
}

VYStatus SetRate(G* g, Fixed rate) {
    if (rate == g->rate) return kErrNone;
    g->rate = rate;
    // A rate of zero, a stopped movie, cancels idle time; any other rate, backwards included, asks
    // for it at once if the handler is active and showing.
    ScheduleIdle(g);
    return kErrNone;
}

VYStatus GetIdleManager(G* g, IdleManager* manager) {
    if (!manager) return kErrParam;
    *manager = g->idleManager;
    return kErrNone;
}

VYStatus SetIdleManager(G* g, IdleManager manager) {
    g->idleManager = manager;
    // The active state and rate may have been set before the manager arrived, so they are applied
    // to it now.
    ScheduleIdle(g);
    return kErrNone;
}

// ---- Geometry ----

VYStatus Initialize(G* g, const UInt8* record) {
    if (!record) return kErrParam;
    // The record is read as big-endian bytes at fixed offsets, and its movie, track and media are
    // tokens that must be turned into references.
    g->movie = VYMovieFromToken(LoadBE32(record + kMCMovie));
    g->track = VYTrackFromToken(LoadBE32(record + kMCTrack));
    g->media = VYMediaFromToken(LoadBE32(record + kMCMedia));
    g->width = static_cast<Fixed>(LoadBE32(record + kMCWidth));
    g->height = static_cast<Fixed>(LoadBE32(record + kMCHeight));
    // Nine consecutive 4-byte values fill the matrix row by row: i = 5 is read from offset 20 into
    // row 1, column 2.
    for (int i = 0; i < 9; ++i)
        g->matrix.matrix[i / 3][i % 3] = static_cast<Fixed>(LoadBE32(record + kMCTrackMatrix + 4 * i));
    // The stored flags take effect as if they had just changed.
    const SInt32 flags = StoredFlags(g);
    // Inverting every bit defeats the early return for unchanged flags and makes the show bit
    // count as changed, so a stored 0x0001 becomes 0xFFFE. The call below restores the value
    // through its full mask. The track must be set before this, or it would not be told of the
    // change.
    g->handlerFlags = static_cast<UInt16>(~g->handlerFlags);
    return TCSetTimeCodeFlags(g->callsTarget, flags, -1);
}

VYStatus SetDimensions(G* g, Fixed width, Fixed height) {
    g->width = width;
    g->height = height;
    return kErrNone;
}

VYStatus SetMatrix(G* g, const MatrixRecord* matrix) {
    if (!matrix) return kErrParam;
    g->matrix = *matrix;
    return kErrNone;
}

// ---- Display options and the media information atom ----

VYStatus SetDisplayOptions(G* g, const TimeCodeDisplayOptions* options) {
    g->displayOptions = options ? *options : kDefaultOptions;
    Str255 name{};
    // The name is kept beside the number because font numbers can differ between systems;
    // PutMediaInfo saves it and GetMediaInfo looks the number up again from it.
    GetFontName(g->displayOptions.txFont, name);
    ReplaceFontName(g, name);
    return kErrNone;
}

VYStatus GetDisplayOptions(G* g, TimeCodeDisplayOptions* options) {
    if (!options) return kErrParam;
    *options = g->displayOptions;
    return kErrNone;
}

VYStatus PutMediaInfo(G* g, Handle info) {
    if (!info) return kErrParam;
    // The name is stored as a Pascal string, length byte included, and takes no space at all when
    // there is none.
    const Size nameBytes = g->fontName ? (*g->fontName)[0] + 1 : 0;
    const Size size = static_cast<Size>(kTcmiHeaderSize) + nameBytes;
    SetHandleSize(info, size);
    if (VYStatus err = MemError()) return err;
    // Taken only after the resize, which may move the block. Nothing below allocates, so the
    // pointer stays valid.
    UInt8* p = reinterpret_cast<UInt8*>(*info);
    const TimeCodeDisplayOptions& o = g->displayOptions;
    StoreBE32(p, static_cast<UInt32>(size));
    StoreBE32(p + 4, FourCC("tcmi"));
    StoreBE32(p + 8, static_cast<UInt32>(StoredFlags(g)));
    StoreBE16(p + 12, static_cast<UInt16>(o.txFont));
    StoreBE16(p + 14, static_cast<UInt16>(o.txFace));
    StoreBE16(p + 16, static_cast<UInt16>(o.txSize));
    StoreBE16(p + 18, static_cast<UInt16>(o.pad));
    const UInt16 colours[6] = {o.foreColor.red, o.foreColor.green, o.foreColor.blue,
                               o.backColor.red, o.backColor.green, o.backColor.blue};
    for (int i = 0; i < 6; ++i) StoreBE16(p + 20 + 2 * i, colours[i]);
    if (nameBytes) std::memcpy(p + kTcmiHeaderSize, *g->fontName, static_cast<size_t>(nameBytes));
    return kErrNone;
}

VYStatus GetMediaInfo(G* g, Handle info) {
    if (!info || !*info) return kErrParam;
    const Size handleSize = GetHandleSize(info);
    // An atom shorter than its options changes nothing.
    if (handleSize < static_cast<Size>(kTcmiHeaderSize)) return kErrNone;
    const SInt8 state = HGetState(info);
    // The pointer into the atom is used across calls that can move memory, such as replacing the
    // font name and setting the flags. The saved state is put back at the end, so a handle that
    // came in locked stays locked.
    HLock(info);
    const UInt8* p = reinterpret_cast<const UInt8*>(*info);
    // An atom of another type is ignored without an error.
    if (LoadBE32(p + 4) == FourCC("tcmi")) {
        TimeCodeDisplayOptions& o = g->displayOptions;
        o.txFont = LoadBES16(p + 12);
        o.txFace = LoadBES16(p + 14);
        o.txSize = std::min<SInt16>(LoadBES16(p + 16), kMaxTextSize);
        o.pad = LoadBES16(p + 18);
        o.foreColor = {LoadBE16(p + 20), LoadBE16(p + 22), LoadBE16(p + 24)};
        o.backColor = {LoadBE16(p + 26), LoadBE16(p + 28), LoadBE16(p + 30)};
        // The name may extend neither past the atom's own size nor past the handle. If 8 bytes
        // follow the header, a name of up to 7 characters fits beside its length byte; a longer
        // one is skipped.
        const Size n = std::min<Size>(static_cast<Size>(LoadBE32(p)), handleSize);
        if (n > static_cast<Size>(kTcmiHeaderSize) && p[kTcmiHeaderSize] + 1 <= n - static_cast<Size>(kTcmiHeaderSize)) {
            Str255 name{};
            std::memcpy(name, p + kTcmiHeaderSize, static_cast<size_t>(p[kTcmiHeaderSize]) + 1);
            ReplaceFontName(g, name);
            SInt16 font = 0;
            // The number found by name replaces the stored one. GetFNum gives 0, the system font,
            // for a font that is not installed.
            GetFNum(name, &font);
            o.txFont = font;
        }
        const auto flags = static_cast<SInt32>(LoadBE32(p + 8));
        // With a movie the flags take full effect, including capabilities and idle time. Before
        // Initialize they are only stored below, and Initialize applies them later.
        if (g->movie) TCSetTimeCodeFlags(g->callsTarget, flags, -1);
        g->handlerFlags = static_cast<UInt16>(flags);
    }
    HSetState(info, state);
    return kErrNone;
}

VYStatus GetName(G* g, StringPtr name, SInt32, SInt32* actualLanguage) {
    if (actualLanguage) {
        // The language code is kept as decimal text in string 1 of the list and the name in string
        // 2. The requested language is ignored.
        Str255 language{};
        if (VYStatus err = GetComponentIndString(g->self, language, kTimeCodeStringListID, 1)) return err;
        StringToNum(language, actualLanguage);
    }
    return GetComponentIndString(g->self, name, kTimeCodeStringListID, 2);
}

// ---- Drawing ----

VYStatus Idle(G* g, TimeValue, SInt32 flagsIn, SInt32* flagsOut, const TimeRecord*) {
    // Cleared first, so each early return reports that nothing was drawn.
    if (flagsOut) *flagsOut = 0;
    if (!Shows(g)) return kErrNone;
    const bool wide64 = g->mediaSubType == kTimeCode64MediaSubType;
    TimeCodeDef def{};
    SInt64 frame = 0;
    TimeCodeRecord record{};
    VYStatus status = kErrNone;
    if (wide64) {
        wide n{};
        status = TCGetCurrentFrameAndTimeCodeDef(g->callsTarget, &n, &def);
        frame = WideToInt64(n);
    } else {
        SInt32 n = 0;
        status = TCGetCurrentTimeCode(g->callsTarget, &n, &def, &record, nullptr);
        frame = n;
    }
    // A failed lookup is an unchanged frame, and a forced redraw after one draws nothing.
    if (status) return status;
    // Idle can be called far more often than the frame changes, so an unchanged frame under the
    // same definition is skipped unless a redraw is demanded.
    if (!(flagsIn & kMediaIdleMustDraw) && frame == g->lastFrameNumber && SameDefinition(def, g->lastDefinition))
        return status;

    GrafPtr port = nullptr;
    GetPort(&port);
    // The port is shared with other drawing, so its text settings and colours are saved here and
    // put back at the end. No path may return between the two.
    const SInt16 font = GetPortTextFont(port), size = GetPortTextSize(port), mode = GetPortTextMode(port);
    const StyleField face = GetPortTextFace(port);
    RGBColor fore{}, back{};
    GetForeColor(&fore);
    GetBackColor(&back);
    const TimeCodeDisplayOptions& o = g->displayOptions;
    TextFont(o.txFont);
    TextFace(static_cast<StyleField>(o.txFace));
    TextSize(o.txSize);
    TextMode(0);
    RGBForeColor(&o.foreColor);
    RGBBackColor(&o.backColor);

    // The handler's Fixed size becomes a whole-pixel box at the origin, a height of 15.5 rounding
    // to 16, and the track matrix then places it where the text is drawn.
    Rect box{0, 0, static_cast<SInt16>(FixRound(g->height)), static_cast<SInt16>(FixRound(g->width))};
    TransformRect(&g->matrix, &box, nullptr);
    // Recorded before the text is made, so a failed conversion is not tried again until the frame
    // or definition changes or a redraw is forced.
    g->lastDefinition = def;
    g->lastFrameNumber = frame;

    unsigned char text[256] = {};
    VYStatus made = kErrNone;
    // The 32-bit lookup has already filled in a record. The 64-bit one gives only a frame number,
    // which must first become a counter or a time.
    if (!wide64) {
        made = TCTimeCodeToString(g->callsTarget, &def, &record, text);
    } else if (TimeCodeDefFlags(def) & kTimeCodeCounter) {
        wide n = Int64ToWide(frame), counter{};
        made = TCFrameNumberToTimeCodeCounter(g->callsTarget, &n, &def, &counter);
        if (!made) CounterText(static_cast<UInt64>(WideToInt64(counter)), text);
    } else {
        wide n = Int64ToWide(frame);
        TimeCodeTime t{};
        made = TCFrameNumberToTimeCodeTime(g->callsTarget, &n, &def, &t);
        if (!made) made = TimeRecordText(g, def, t, text);
    }
    // The text starts after the length byte, and justification 1 centres it. TETextBox erases the
    // box first, which is where the background colour shows.
    if (!made) TETextBox(text + 1, text[0], &box, 1);
    if (flagsOut) *flagsOut |= kMediaIdleDrew;

    TextFont(font);
    TextFace(face);
    TextSize(size);
    TextMode(mode);
    RGBForeColor(&fore);
    RGBBackColor(&back);
    return made;
}

}  // namespace timecode
