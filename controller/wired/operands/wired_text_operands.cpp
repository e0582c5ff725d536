// Text-track operands: a text track's edit state, selection, text box, length, active link and its
// text at media time 0, and the text between two offsets at the current time (the selection put
// back afterwards, also when reading fails), through the text media handler's properties.
#include <string>

#include "controller/wired/operands/wired_operands.h"
#include "host/bedrock/decimal.h"
#include "host/interfaces/textmedia_glue.h"
#include "host/interfaces/textmedia_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"

namespace wired_operands {

namespace {

// Answers operand codes about a text track by reading properties of its media handler. TextOperand
// resolves the track, checks that its media is of type 'text' and switches on the code. Fixed-size
// properties are read into locals and returned as floats. Text comes back in a temporary handle
// that Deliver turns into text or a number, depending on the requested type. TextBetween is the
// one path that changes handler state, since it moves the selection to read a range.
bool TextType(SInt32 type) {
    return type == kWiredTypeShortText || type == kWiredTypeText;
}
bool NumericType(SInt32 type) {
    return type == kWiredTypeBoolean || type == kWiredTypeShort || type == kWiredTypeLong ||
           type == kWiredTypeFloat || type == kWiredTypeFixed;
}

// Text out of a property handle, delivered by the requested type.
VYStatus Deliver(Handle h, float* value, SInt32 type, Handle* text) {
    // The text ends at the first NUL or at the handle's size, whichever comes first, so a handle
    // without a NUL is not overrun.
    const Size size = GetHandleSize(h);
    size_t len = 0;
    while (static_cast<Size>(len) < size && (*h)[len])
        ++len;
    const std::string s(*h, len);
    if (TextType(type)) return GiveText(s, text);
    // Text such as "12.5" gives 12.5 for a numeric type. Empty or unparsable text leaves *value
    // untouched and still returns kErrNone.
    if (NumericType(type) && !s.empty()) {
        decimal d{};
        int16_t ix = 0, valid = 0;
        const std::string cut = s.substr(0, 255);
        str2dec(cut.c_str(), &ix, &d, &valid);
        if (valid) *value = static_cast<float>(dec2num(&d));
    }
    return kErrNone;
}

// Operand 6145: the text between two offsets at the current time.
VYStatus TextBetween(StdPlayerInstance* r, VYAtomContainer c, VYAtom op, const WiredOperandFrame* frame, Track t,
                     ComponentInstance h, float* value, SInt32 type, Handle* text) {
    SInt32 start = 0, end = 0;
    if (VYStatus err = Long(r, c, op, 1, &start)) return err;
    if (VYStatus err = Long(r, c, op, 2, &end)) return err;
    TimeValue now = GetMovieTime(frame->targetMovie, nullptr);
    // At the very end no sample is current any more, so the last time unit is used: with a
    // duration of 600, time 600 becomes 599. The second test keeps an empty movie from going to
    // -1.
    if (now == r->duration && now > 0) --now;
    const TimeValue m = TrackTimeToMediaTime(now, t);
    UInt32 kept[2] = {0, 0};
    if (VYStatus err = TextMediaGetTextProperty(h, 0, kTextPropertySelection, kept, sizeof kept)) return err;
    // Negative offsets wrap in the cast, so -1 reaches the handler as 4294967295.
    UInt32 wanted[2] = {static_cast<UInt32>(start), static_cast<UInt32>(end)};
    if (VYStatus err = TextMediaSetTextProperty(h, m, kTextPropertySelection, wanted, sizeof wanted)) return err;
    Handle got = NewHandle(0);
    // A failed allocation is only recorded in err here. Returning at once would leave the track
    // with the wanted selection.
    VYStatus err = got ? TextMediaGetTextProperty(h, m, kTextPropertyText, got, 0) : MemErrorOr(kErrMemFull);
    const VYStatus putBack = TextMediaSetTextProperty(h, m, kTextPropertySelection, kept, sizeof kept);
    // The first failure wins: an error from restoring the selection is reported only if the read
    // worked, and text is delivered only when both did.
    if (!err) err = putBack;
    if (!err) err = Deliver(got, value, type, text);
    DisposeHandle(got);
    return err;
}

}  // namespace

VYStatus TextOperand(StdPlayerInstance* r, VYAtomContainer c, VYAtom op, OSType code, const WiredOperandFrame* frame,
                     float* value, SInt32 type, Handle* text) {
    Track t = nullptr;
    if (VYStatus err = OperandTrack(r, c, op, frame, &t)) return err;
    Media media = GetTrackMedia(t);
    OSType subType = 0;
    if (media) GetMediaHandlerDescription(media, &subType, nullptr, nullptr);
    ComponentInstance h = media ? GetMediaHandler(media) : nullptr;
    if (subType != FourCC("text") || !h) return kErrMediaTypesDontMatch;
    switch (code) {
        case 6144:
        case 6153: {
            SInt16 v = 0;
            const SInt32 property = code == 6144 ? kTextPropertyEditState : kTextPropertyActiveLink;
            if (VYStatus err = TextMediaGetTextProperty(h, 0, property, &v, sizeof v)) return err;
            *value = v;
            return kErrNone;
        }
        case 6145:
            return TextBetween(r, c, op, frame, t, h, value, type, text);
        case 6146:
        case 6147: {
            // The pair is start, then end, read together even though each code returns one of
            // them.
            UInt32 selection[2] = {0, 0};
            if (VYStatus err = TextMediaGetTextProperty(h, 0, kTextPropertySelection, selection, sizeof selection))
                return err;
            *value = static_cast<float>(selection[code == 6146 ? 0 : 1]);
            return kErrNone;
        }
        case 6148: case 6149: case 6150: case 6151: {
            Rect box{};
            if (VYStatus err = TextMediaGetTextProperty(h, 0, kTextPropertyTextBox, &box, sizeof box)) return err;
            // Rect stores top before left, so the sides are reordered to match the codes: 6150
            // gives index 2, the right side.
            const SInt16 sides[4] = {box.left, box.top, box.right, box.bottom};
            *value = sides[code - 6148];
            return kErrNone;
        }
        case 6152: {
            SInt32 v = 0;
            if (VYStatus err = TextMediaGetTextProperty(h, 0, kTextPropertyTextLength, &v, sizeof v)) return err;
            *value = static_cast<float>(v);
            return kErrNone;
        }
        case 6154: {
            // The handle belongs to this case and is disposed of on success and failure alike;
            // Deliver only reads it.
            Handle got = NewHandle(0);
            if (!got) return MemErrorOr(kErrMemFull);
            VYStatus err = TextMediaGetTextProperty(h, 0, kTextPropertyActiveLinkText, got, 0);
            if (!err) err = Deliver(got, value, type, text);
            DisposeHandle(got);
            return err;
        }
        // An unknown code succeeds without touching *value or *text.
        default:
            return kErrNone;
    }
}

}  // namespace wired_operands
