// Text track actions 0x3000-0x3016: text property changes of the text media handler at the
// track's current sample, and a search that highlights what it finds and takes the movie there.
#include <cstring>

#include "controller/wired/actions/text_actions.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/interfaces/moviemedia_glue.h"
#include "host/interfaces/textmedia_glue.h"
#include "host/interfaces/textmedia_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"

namespace {

// Each action is turned into a property change on the text media handler, addressed by the media
// time of the sample now showing. The entry point checks the handler's type and works out that
// time once, then passes both to the helpers. Most cases fetch typed parameters, pack them into
// the layout the property takes and set it with its byte size. The search is the exception: it
// asks the handler for the next match, may move the movie to it through the proper controller, and
// then highlights it. A failed fetch ends the action before anything is set.
constexpr OSType kTextSubType = FourCC("text");
// Tested here to choose the starting offset, and also passed on to the handler with the rest of
// the flags.
constexpr UInt32 kFindAfterSelection = 0x10;
// Two bytes of font, one of face, one of padding, two of size and three colour parts of two bytes
// each make 12.
constexpr size_t kStoredStyleSize = 12;

// Lives for one action and refers to the caller's record. The time is not refreshed when the
// search moves the movie, so a step after such a move must use the found time.
struct Text {
    const WiredFamilyCall& call;
    ComponentInstance mh;
    TimeValue at;  // the media time of the current sample
};

VYStatus Fetch(const Text& t, SInt32 index, SInt32 type, void* out) {
    return fetchParameterAs(t.call.r, t.call.container, t.call.action, index, type, 0, nullptr, nullptr, nullptr, out,
                            false);
}
// data is either the address of the value or the value itself, made with ByValue, depending on the
// property; size counts the bytes of the value. Mixing up the two forms would make the handler
// read a number as an address.
VYStatus Set(const Text& t, SInt32 property, void* data, SInt32 size) {
    return TextMediaSetTextProperty(t.mh, t.at, property, data, size);
}
void* ByValue(SInt32 v) {
    return reinterpret_cast<void*>(static_cast<intptr_t>(v));
}

// Releases the handle on every return path. It must not be copied, or both copies would dispose
// the same handle.
struct OwnedHandle {
    Handle h = nullptr;
    ~OwnedHandle() { DisposeHandle(h); }
};

// A 32-bit value property (face, font, size, display flags).
VYStatus SetValue(const Text& t, SInt32 property) {
    SInt32 v = 0;
    if (VYStatus err = Fetch(t, 1, kWiredTypeLong, &v)) return err;
    return Set(t, property, ByValue(v), 4);
}

VYStatus SetColor(const Text& t, SInt32 index, SInt32 property) {
    WiredGraphicsMode g{};
    if (VYStatus err = Fetch(t, index, kWiredTypeGraphicsMode, &g)) return err;
    // Just the three colour parts are sent, 3 x 2 = 6 bytes; the mode that was fetched with them
    // is not used.
    UInt16 c[3] = {g.red, g.green, g.blue};
    return Set(t, property, c, 6);
}

// Delivers go-to-time to the controller that shows the target movie: a child movie's parent
// controller through the movie media handler that plays it.
void GoTo(const Text& t, TimeValue time) {
    StdPlayerInstance* r = t.call.r;
    TimeRecord rec{};
    rec.value = Int64ToWide(time);
    // The time value is expressed in the acting controller's scale, also when another controller
    // receives it.
    rec.scale = r->timeScale;
    ComponentInstance controller = t.call.controller;
    MCDoActionsProcPtr proc = t.call.doAction;
    RefConType refCon = t.call.doActionRefCon;
    Movie addressed = t.call.movie;
    // A movie without a parent track keeps the routing that came with the call. For a child movie
    // that routing is replaced, because the jump is addressed to the movie containing the text
    // movie's track.
    if (Track parent = t.call.movie ? GetMovieParentTrack(t.call.movie) : nullptr) {
        Movie p = GetTrackMovie(parent);
        if (!p) return;
        addressed = p;
        // The parent is the movie this controller shows. Clearing the procedure makes the delivery
        // below fall through to this controller's own dispatcher.
        if (p == r->movie) {
            controller = r->target;
            proc = nullptr;
        } else {
            Track grand = GetMovieParentTrack(p);
            Media m = grand ? GetTrackMedia(grand) : nullptr;
            ComponentInstance mmh = m ? GetMediaHandler(m) : nullptr;
            // Both are cleared so the child's own controller is not used by mistake. If the
            // handler one level up cannot be reached, they stay null and the jump is silently
            // dropped.
            controller = nullptr;
            proc = nullptr;
            if (mmh) {
                MovieMediaGetMovieController(mmh, &controller);
                void* cb = nullptr;
                // The callback's context is stored together with the procedure; when the call
                // fails the procedure stays null, so the context is not used.
                if (MovieMediaGetDoMCActionCallback(mmh, &cb, &refCon) == kErrNone)
                    proc = reinterpret_cast<MCDoActionsProcPtr>(cb);
            }
        }
    }
    // The order sets the preference: a procedure wins over this controller's dispatcher, and the
    // controller call comes last.
    if (proc) {
        Boolean handled = false;
        proc(refCon, kMCActionGoToTime, &rec, &handled);
    } else if (addressed == r->movie) {
        internalDoAction(r, kMCActionGoToTime, &rec);
    } else if (controller) {
        MCDoAction(controller, kMCActionGoToTime, &rec);
    }
}

VYStatus FindText(const Text& t) {
    SInt32 flags = 0;
    // A length-prefixed string: byte 0 is the count and the characters start at byte 1.
    Str255 text{};
    WiredGraphicsMode color{};
    if (VYStatus err = Fetch(t, 1, kWiredTypeLong, &flags)) return err;
    if (VYStatus err = Fetch(t, 2, kWiredTypeShortText, text)) return err;
    if (VYStatus err = Fetch(t, 3, kWiredTypeGraphicsMode, &color)) return err;
    SInt32 offset = 0;
    if (flags & kFindAfterSelection) {
        // The pair is the start and end of the selection. The search starts at the end, so
        // repeating the action moves on instead of finding the same text again.
        UInt32 selection[2] = {0, 0};
        if (VYStatus err = TextMediaGetTextProperty(t.mh, 0, kTextPropertySelection, selection, 8)) return err;
        offset = static_cast<SInt32>(selection[1]);
    }
    const TimeValue start = t.call.movie ? GetMovieTime(t.call.movie, nullptr) : 0;
    // The -1 stays when nothing is found and is tested below. The offset works both ways: it goes
    // in as the place to start and comes back as the place of the match.
    TimeValue foundTime = -1, foundDuration = 0;
    if (VYStatus err = TextMediaFindNextText(t.mh, reinterpret_cast<Ptr>(text + 1), text[0],
                                             static_cast<SInt16>(flags), start, &foundTime, &foundDuration, &offset))
        return err;
    const RGBColor c{color.red, color.green, color.blue};
    // No match is not an error: an empty range, 0 to 0, is set on the current sample.
    if (foundTime == -1) return TextMediaHiliteTextSample(t.mh, t.at, 0, 0, &c);
    // The jump comes before the highlight, so the movie is already at the sample when the range is
    // set. A match in the current sample causes no jump.
    if (foundTime != t.at) GoTo(t, foundTime);
    // The range ends after the last matched character: a five-letter text found at offset 12 gives
    // 12 to 17.
    return TextMediaHiliteTextSample(t.mh, foundTime, static_cast<SInt16>(offset),
                                     static_cast<SInt16>(offset + text[0]), &c);
}

}  // namespace

VYStatus performTextTrackAction(const WiredFamilyCall& call) {
    Media media = call.track ? GetTrackMedia(call.track) : nullptr;
    ComponentInstance mh = media ? GetMediaHandler(media) : nullptr;
    ComponentDescription d{};
    if (!mh || GetComponentInfo(mh, &d, nullptr, nullptr, nullptr) != kErrNone || d.componentSubType != kTextSubType)
        return kErrMediaTypesDontMatch;
    StdPlayerInstance* r = call.r;
    // The current sample: at the very end, the last one.
    TimeValue now = call.movie ? GetMovieTime(call.movie, nullptr) : 0;
    // At time 600 of 600 this gives 599, which lies inside the last sample. The second test keeps
    // an empty movie at 0 instead of -1.
    if (now == r->duration && now > 0) now -= 1;
    const Text t{call, mh, TrackTimeToMediaTime(now, call.track)};
    switch (call.code) {
        case 0x3000: {
            OwnedHandle text;
            text.h = NewHandle(0);
            if (!text.h) return MemErrorOr(kErrMemFull);
            SInt32 range[2] = {0, 0};
            if (VYStatus err = Fetch(t, 1, kWiredTypeText, &text.h)) return err;
            if (VYStatus err = Fetch(t, 2, kWiredTypeLong, &range[0])) return err;
            if (VYStatus err = Fetch(t, 3, kWiredTypeLong, &range[1])) return err;
            // The range is set first because it marks the place the text is meant for. If that
            // fails, the text is not sent.
            if (VYStatus err = Set(t, kTextPropertySelection, range, 8)) return err;
            const Size n = GetHandleSize(text.h);
            // Counts up to the first zero byte or the end of the handle, so a closing zero is not
            // sent as a character: "abc" with its zero gives 3.
            const size_t length = strnlen(*text.h, static_cast<size_t>(n));
            // This property takes the handle itself, not the address of its bytes.
            return Set(t, kTextPropertyText, text.h, static_cast<SInt32>(length));
        }
        case 0x3003: {
            SInt16 left = 0, top = 0, right = 0, bottom = 0;
            if (VYStatus err = Fetch(t, 1, kWiredTypeShort, &left)) return err;
            if (VYStatus err = Fetch(t, 2, kWiredTypeShort, &top)) return err;
            if (VYStatus err = Fetch(t, 3, kWiredTypeShort, &right)) return err;
            if (VYStatus err = Fetch(t, 4, kWiredTypeShort, &bottom)) return err;
            // The parameters come as left, top, right, bottom, while the rectangle is stored top
            // first, hence the changed order.
            Rect box{top, left, bottom, right};
            return Set(t, kTextPropertyTextBox, &box, 8);
        }
        case 0x3004: {
            OwnedHandle raw;
            raw.h = NewHandle(0);
            if (!raw.h) return MemErrorOr(kErrMemFull);
            if (VYStatus err = Fetch(t, 1, kWiredTypeHandle, &raw.h)) return err;
            // The record as stored: font, face, a pad byte, size, red, green, blue. Shorter data is
            // no style.
            if (GetHandleSize(raw.h) < static_cast<Size>(kStoredStyleSize)) return kErrParam;
            // Points into a handle that is not locked, so it is good just for the loads below. The
            // style is a separate copy, and the pointer is no longer needed when the property is
            // set.
            const auto* b = reinterpret_cast<const uint8_t*>(*raw.h);
            TextMediaStyleProperty style{};
            style.font = static_cast<SInt16>(LoadBE16(b));
            style.face = b[2];
            style.size = static_cast<SInt16>(LoadBE16(b + 4));
            style.red = LoadBE16(b + 6);
            style.green = LoadBE16(b + 8);
            style.blue = LoadBE16(b + 10);
            return Set(t, kTextPropertyStyle, &style, 12);
        }
        case 0x3005: {
            SInt32 range[2] = {0, 0};
            if (VYStatus err = Fetch(t, 1, kWiredTypeLong, &range[0])) return err;
            if (VYStatus err = Fetch(t, 2, kWiredTypeLong, &range[1])) return err;
            return Set(t, kTextPropertySelection, range, 8);
        }
        case 0x3006: return SetColor(t, 1, kTextPropertyBackColor);
        case 0x3007: return SetColor(t, 1, kTextPropertyTextColor);
        case 0x3008: return SetValue(t, kTextPropertyFace);
        case 0x3009: return SetValue(t, kTextPropertyFont);
        case 0x300A: return SetValue(t, kTextPropertySize);
        case 0x300E: return SetValue(t, kTextPropertyDisplayFlags);
        case 0x300B: {
            SInt16 v = 0;
            // Sent by address, unlike the 32-bit properties handled by SetValue.
            if (VYStatus err = Fetch(t, 1, kWiredTypeShort, &v)) return err;
            return Set(t, kTextPropertyAlignment, &v, 2);
        }
        case 0x300C: {
            SInt32 s = 0, e = 0;
            WiredGraphicsMode g{};
            if (VYStatus err = Fetch(t, 1, kWiredTypeLong, &s)) return err;
            if (VYStatus err = Fetch(t, 2, kWiredTypeLong, &e)) return err;
            if (VYStatus err = Fetch(t, 3, kWiredTypeGraphicsMode, &g)) return err;
            TextMediaHiliteProperty h{static_cast<UInt32>(s), static_cast<UInt32>(e), g.red, g.green, g.blue};
            return Set(t, kTextPropertyHilite, &h, 16);
        }
        case 0x300D: {
            Point offset{0, 0};
            SInt16 transparency = 0;
            if (VYStatus err = Fetch(t, 1, kWiredTypePoint, &offset)) return err;
            if (VYStatus err = Fetch(t, 2, kWiredTypeShort, &transparency)) return err;
            // The vertical part comes first in the record.
            TextMediaDropShadow shadow{offset.v, offset.h, transparency};
            return Set(t, kTextPropertyDropShadow, &shadow, 6);
        }
        case 0x300F: {
            SInt32 v = 0;
            if (VYStatus err = Fetch(t, 1, kWiredTypeLong, &v)) return err;
            UInt32 delay = static_cast<UInt32>(v);
            return Set(t, kTextPropertyScrollDelay, &delay, 4);
        }
        case 0x3010: {
            SInt16 h = 0, v = 0;
            if (VYStatus err = Fetch(t, 1, kWiredTypeShort, &h)) return err;
            if (VYStatus err = Fetch(t, 2, kWiredTypeShort, &v)) return err;
            // The first parameter is the horizontal amount, but a point is stored vertical first.
            Point delta{v, h};
            return Set(t, kTextPropertyRelativeScroll, &delta, 4);
        }
        case 0x3011:
            return FindText(t);
        case 0x3012: {
            SInt16 index = 0;
            SInt32 face = 0;
            if (VYStatus err = Fetch(t, 1, kWiredTypeShort, &index)) return err;
            if (VYStatus err = Fetch(t, 2, kWiredTypeLong, &face)) return err;
            TextMediaLinkFace f{index, static_cast<UInt32>(face)};
            return Set(t, kTextPropertyLinkFace, &f, 4);
        }
        case 0x3013: {
            SInt16 index = 0;
            WiredGraphicsMode g{};
            if (VYStatus err = Fetch(t, 1, kWiredTypeShort, &index)) return err;
            if (VYStatus err = Fetch(t, 2, kWiredTypeGraphicsMode, &g)) return err;
            TextMediaLinkColor c{index, g.red, g.green, g.blue};
            return Set(t, kTextPropertyLinkColor, &c, 8);
        }
        case 0x3014: {
            SInt16 key = 0;
            if (VYStatus err = Fetch(t, 1, kWiredTypeShort, &key)) return err;
            // Going through the unsigned type stops sign extension: a stored key of 0xFFE9 is sent
            // as 65513, not as -23.
            return Set(t, kTextPropertyKey, ByValue(static_cast<UInt16>(key)), 2);
        }
        case 0x3015: {
            // The action has no parameters; the place comes from the last mouse point the acting
            // controller noted.
            Point where = r->lastMousePoint;
            return Set(t, kTextPropertyMouseDown, &where, 4);
        }
        case 0x3016: {
            SInt16 v = 0;
            if (VYStatus err = Fetch(t, 1, kWiredTypeShort, &v)) return err;
            return Set(t, kTextPropertyEditState, ByValue(v), 2);
        }
        default:
            return kErrParam;
    }
}
