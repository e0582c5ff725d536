/*
 * Parses the attribute texts of a SMIL document into times, rectangles, sizes and small heap
 * records. Clock values and time codes both go through Fields, which splits from the right so that
 * absent leading fields count as 0. The attribute copiers look a text up by number, parse it and
 * return a zero-filled record, or null when there is nothing to return. Such a record owns the
 * blocks it points to and is released by its matching dispose function.
 */
#include "smil/importer/smil_values.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "smil/util/smil_utils.h"

namespace smil {

// The zero fill matters: a record dropped half-built has null pointers, which its dispose function
// can free without harm. A size of 0 asks for one byte, so null means only that memory ran out.
void* SMILNewBlock(size_t size) {
    return std::calloc(1, size ? size : 1);
}

void SMILDisposeBlock(void* block) {
    std::free(block);
}

// Copies exactly length bytes without looking for a zero byte, so text must have that many. A
// negative length gives null, as does a failed allocation.
char* SMILStrNCopy(const char* text, SInt32 length) {
    if (length < 0) return nullptr;
    auto* copy = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, text, static_cast<size_t>(length));
    copy[length] = 0;
    return copy;
}

char* SMILStrCopy(const char* text) {
    return SMILStrNCopy(text, static_cast<SInt32>(std::strlen(text)));
}

namespace {

// A piece of a longer text, borrowed and not zero-terminated, so it must not outlive that text.
struct Span {
    const char* p;
    SInt32 n;
};

bool EndsWith(const char* text, SInt32 n, const char* suffix) {
    // The length test comes first, so the comparison never begins before the start of the text.
    const auto k = static_cast<SInt32>(std::strlen(suffix));
    return n >= k && std::memcmp(text + n - k, suffix, static_cast<size_t>(k)) == 0;
}

// Widened to double so that products such as hours * 3600 cannot overflow an integer.
double Integer(const Span& s) {
    return ParseInteger(s.p, s.n, 10);
}

// The fields of a clock or time-code form, from the right: fields[0] after the rightmost separator.
// *fractionFirst: the rightmost separator is ".".
std::vector<Span> Fields(const char* text, SInt32 n, size_t most, bool* fractionFirst) {
    // With most at 4, "1:02:03.5" gives "5", "03", "02", "1". After most - 1 splits the last field
    // takes everything left, separators included. There is always at least one field, possibly
    // empty.
    std::vector<Span> fields;
    *fractionFirst = false;
    SInt32 end = n;
    for (SInt32 i = n - 1; i >= 0 && fields.size() + 1 < most; --i) {
        if (text[i] != ':' && text[i] != '.') continue;
        if (fields.empty()) *fractionFirst = text[i] == '.';
        fields.push_back({text + i + 1, end - i - 1});
        end = i;
    }
    fields.push_back({text, end});
    return fields;
}

double FieldAt(const std::vector<Span>& f, size_t i) {
    return i < f.size() ? Integer(f[i]) : 0;
}

// A float held to what a float holds (NaN 0), and a 16-bit coordinate held to its range.
float Held(double v) {
    // NaN is tested first because clamp would let it through. The limit lies just inside the float
    // range, which keeps the narrowing cast defined.
    if (std::isnan(v)) return 0;
    return static_cast<float>(std::clamp(v, -3.4e38, 3.4e38));
}

// Clamps before narrowing, so 40000 becomes 32767 and does not wrap to a negative coordinate.
SInt16 Held16(SInt64 v) {
    return static_cast<SInt16>(std::clamp<SInt64>(v, -32768, 32767));
}

const char* AttributeText(const XMLAttributeRecord* attributes, UInt32 number) {
    // The list ends at a record whose identifier is 0. The first match wins, and the text returned
    // still belongs to the record.
    for (const XMLAttributeRecord* a = attributes; a && a->identifier; ++a)
        if (a->identifier == number) return a->valueStr;
    return nullptr;
}

}  // namespace

float ParseClockValue(const char* text, SInt32 n) {
    if (n > 2 && EndsWith(text, n, "min")) return Held(static_cast<double>(ParseFloat(text, n - 3)) * 60);
    if (n > 1 && EndsWith(text, n, "ms")) return Held(static_cast<double>(ParseFloat(text, n - 2)) / 1000);
    // Must precede the tests below, which read text[n - 1].
    if (n == 0) return 0;
    if (text[n - 1] == 's') return ParseFloat(text, n - 1);
    if (text[n - 1] == 'h') return Held(static_cast<double>(ParseFloat(text, n - 1)) * 60 * 60);
    bool fraction = false;
    const std::vector<Span> f = Fields(text, n, 4, &fraction);
    double seconds;
    if (fraction) {
        // The fraction's digits after a decimal point: "05" is five hundredths.
        double frac = 0, scale = 1;
        for (SInt32 i = 0; i < f[0].n && f[0].p[i] >= '0' && f[0].p[i] <= '9'; ++i) {
            scale /= 10;
            frac += (f[0].p[i] - '0') * scale;
        }
        // The fraction takes field 0, so seconds, minutes and hours sit one place further along
        // than in the other branch. "1:02:03.5" gives 3600 + 120 + 3 + 0.5 = 3723.5.
        seconds = FieldAt(f, 3) * 3600 + FieldAt(f, 2) * 60 + FieldAt(f, 1) + frac;
    } else {
        seconds = FieldAt(f, 2) * 3600 + FieldAt(f, 1) * 60 + FieldAt(f, 0);
    }
    return Held(seconds);
}

// The event is written only after the id has been copied, so a false result leaves it untouched.
// On success it owns elementID, which DisposeTimeEvent frees.
Boolean ParseElementEvent(const char* text, SMILTimeEvent* event) {
    if (std::strncmp(text, "id(", 3) != 0) return false;
    const char* close = std::strchr(text + 3, ')');
    if (!close || close[1] != '(') return false;
    char* id = SMILStrNCopy(text + 3, static_cast<SInt32>(close - text - 3));
    if (!id) return false;
    const char* rest = close + 2;
    event->isEvent = true;
    event->seconds = 0;
    event->elementID = id;
    event->offset = 0;
    if (std::strncmp(rest, "begin", 5) == 0) {
        event->eventKind = kSMILEventBegin;
    } else if (std::strncmp(rest, "end", 3) == 0) {
        event->eventKind = kSMILEventEnd;
    } else {
        // Whatever begins with neither word is read as a clock value: "id(a)(2s)" gives an offset
        // of 2. Without a closing parenthesis the rest of the text is used.
        event->eventKind = kSMILEventOffset;
        const char* end = std::strchr(rest, ')');
        event->offset = ParseClockValue(rest, static_cast<SInt32>(end ? end - rest : std::strlen(rest)));
    }
    return true;
}

// The result is a frame count with the frame rate as its scale. At 25 frames, "0:01:10:05" gives
// 70 * 25 + 5 = 1755 with scale 25.
Boolean ParseTimeCode(const char* text, float framesPerSecond, Boolean dropFrame, SMILClipTime* clipTime) {
    // The drop-frame constants below are built on 30 counted frames a second, so another rate is
    // refused.
    if (dropFrame && framesPerSecond != 30) return false;
    bool fraction = false;
    const std::vector<Span> f = Fields(text, static_cast<SInt32>(std::strlen(text)), 5, &fraction);
    double frames, seconds, minutes, hours;
    if (fraction) {
        frames = FieldAt(f, 1) + FieldAt(f, 0) / 100;
        seconds = FieldAt(f, 2), minutes = FieldAt(f, 3), hours = FieldAt(f, 4);
    } else if (f.size() >= 3) {
        frames = FieldAt(f, 0), seconds = FieldAt(f, 1), minutes = FieldAt(f, 2), hours = FieldAt(f, 3);
    } else {
        // One or two fields carry no frames: "1:10" is 70 seconds, not 1 second and 10 frames.
        frames = 0, seconds = FieldAt(f, 0), minutes = FieldAt(f, 1), hours = 0;
    }
    double value;
    if (dropFrame) {
        // Drop-frame counting skips two frame numbers each minute except every tenth: 1800 - 2 =
        // 1798 a minute, 10 * 1798 + 2 = 17982 per ten minutes, six times that an hour. Eleven
        // minutes give 17982 + 1798 = 19780.
        const double tens = std::floor(minutes / 10);
        value = hours * 107892 + tens * 17982 + (minutes - tens * 10) * 1798 + seconds * 30 + frames;
    } else {
        value = (hours * 3600 + minutes * 60 + seconds) * framesPerSecond + frames;
    }
    clipTime->value = Held(value);
    clipTime->scale = dropFrame ? 29.97f : framesPerSecond;
    return true;
}

Boolean ParseClipTimeValue(const char* text, SInt32 length, SMILClipTime* clipTime) {
    // The search is bounded by length, because the value may be part of a longer text.
    const void* eq = std::memchr(text, '=', static_cast<size_t>(length));
    if (!eq) return false;
    const auto nameLength = static_cast<size_t>(static_cast<const char*>(eq) - text);
    const char* value = static_cast<const char*>(eq) + 1;
    const auto valueLength = static_cast<SInt32>(static_cast<size_t>(length) - nameLength - 1);
    static const char* const kNames[] = {"npt", "smpte", "smpte-30-drop", "smpte-25"};
    for (int i = 0; i < 4; ++i) {
        // A name matches when it is the beginning of a listed one, and the first in list order
        // wins. So "smpte" stops at entry 1, ahead of the two longer names, and is read at 30
        // frames.
        if (std::strlen(kNames[i]) < nameLength || std::strncmp(kNames[i], text, nameLength) != 0) continue;
        if (i == 0) {
            // Kept in thousandths: "npt=3.5s" gives value 3500 with scale 1000.
            clipTime->value = Held(static_cast<double>(ParseClockValue(value, valueLength)) * 1000);
            clipTime->scale = 1000;
            return true;
        }
        // ParseTimeCode measures its text with strlen, so the value needs a copy with its own zero
        // byte.
        std::vector<char> code(value, value + valueLength);
        code.push_back(0);
        return ParseTimeCode(code.data(), i == 3 ? 25 : 30, i == 2, clipTime);
    }
    return false;
}

Boolean ParseCoordinates(const char* text, Rect* rect, const Rect* referenceRect) {
    if (!std::strchr(text, ',')) return false;
    SInt64 v[4] = {};
    bool percent = false;
    const char* p = text;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            const char* comma = std::strchr(p, ',');
            // Fewer than four numbers fail here, before rect is written. Text after a fourth comma
            // is ignored.
            if (!comma) return false;
            p = comma + 1;
        }
        const auto n = static_cast<SInt32>(std::strcspn(p, ","));
        v[i] = ParseInteger(p, n, 10);
        // A single percent sign makes all four numbers percentages.
        if (n > 0 && p[n - 1] == '%') percent = true;
    }
    const SInt64 left = v[0], top = v[1], right = v[2], bottom = v[3];
    if (percent) {
        // referenceRect is read only in this branch, so it must be given whenever the text may
        // hold a percent sign. With left 10 and right 330, "25%" as the left number gives 10 + 25
        // * 320 / 100 = 90.
        const SInt64 height = referenceRect->bottom - referenceRect->top;
        const SInt64 width = referenceRect->right - referenceRect->left;
        rect->top = Held16(referenceRect->top + top * height / 100);
        rect->left = Held16(referenceRect->left + left * width / 100);
        rect->bottom = Held16(referenceRect->top + bottom * height / 100);
        rect->right = Held16(referenceRect->left + right * width / 100);
    } else {
        rect->top = Held16(top);
        rect->left = Held16(left);
        rect->bottom = Held16(bottom);
        rect->right = Held16(right);
    }
    return true;
}

// The number before the "X" goes to size[1] and the one after it to size[0], so "320X240" gives
// {240, 320}. Without a capital "X" the result is false and size is unchanged.
Boolean ParseDimensions(const char* text, SInt16 size[2]) {
    const char* x = std::strchr(text, 'X');
    if (!x) return false;
    size[1] = Held16(ParseInteger(text, static_cast<SInt32>(x - text), 10));
    size[0] = Held16(ParseInteger(x + 1, static_cast<SInt32>(std::strlen(x + 1)), 10));
    return true;
}

// Reports where the id stands instead of copying it: "id(ab)" gives start 3 and length 2. Nothing
// is allocated.
Boolean ParseIDRef(const char* text, SInt32* start, SInt32* length) {
    if (std::strncmp(text, "id(", 3) != 0) return false;
    const char* close = std::strchr(text + 3, ')');
    if (!close) return false;
    *start = 3;
    *length = static_cast<SInt32>(close - text - 3);
    return true;
}

// Null stands for both an absent attribute and a failed allocation. The caller releases the event
// with DisposeTimeEvent.
SMILTimeEvent* CopyTimeEventAttribute(const XMLAttributeRecord* attributes, UInt32 number) {
    const char* text = AttributeText(attributes, number);
    if (!text) return nullptr;
    auto* event = static_cast<SMILTimeEvent*>(SMILNewBlock(sizeof(SMILTimeEvent)));
    if (!event) return nullptr;
    if (!ParseElementEvent(text, event)) {
        *event = SMILTimeEvent{};
        // Any text not taken as an element event is a plain time, with isEvent false and no
        // elementID.
        event->seconds = ParseClockValue(text, static_cast<SInt32>(std::strlen(text)));
    }
    return event;
}

void DisposeTimeEvent(SMILTimeEvent* event) {
    if (!event) return;
    // elementID is null for a plain time, and freeing null does nothing.
    SMILDisposeBlock(event->elementID);
    SMILDisposeBlock(event);
}

namespace {

// A weight ("50%": grey of that share) or a colour text; false when it is neither.
bool WeightOrColor(const char* text, RGBColor* color) {
    if (*text >= '0' && *text <= '9') {
        const SInt64 p = ParseInteger(text, static_cast<SInt32>(std::strcspn(text, "%")), 10);
        // "50%" gives 50 * 65535 / 100 = 32767, and shares above 100 are held at full white.
        const auto grey = static_cast<UInt16>(std::clamp<SInt64>(p * 65535 / 100, 0, 65535));
        *color = RGBColor{grey, grey, grey};
        return true;
    }
    return ParseColorStr(text, color);
}

// False only when memory runs out. A text that is no colour returns true and leaves mode->color
// null, so the mode itself survives.
bool SetColor(SMILCompositeMode* mode, const char* text, bool weight) {
    RGBColor c{};
    if (!(weight ? WeightOrColor(text, &c) : ParseColorStr(text, &c))) return true;
    mode->color = static_cast<RGBColor*>(SMILNewBlock(sizeof(RGBColor)));
    if (!mode->color) return false;
    *mode->color = c;
    return true;
}

}  // namespace

SMILCompositeMode* CopyCompositeModeAttribute(const XMLAttributeRecord* attributes, UInt32 number) {
    // The position in this list becomes mode->mode and is compared with the kSMILComposite
    // constants, so both must keep the same order.
    static const char* const kModes[] = {"copy", "none", "direct", "blend", "transparent-color", "alpha",
                                         "straight-alpha", "premultiplied-white-alpha", "premultiplied-black-alpha",
                                         "straight-alpha-blend"};
    const char* text = AttributeText(attributes, number);
    if (!text) return nullptr;
    const size_t nameLength = std::strcspn(text, ";");
    UInt32 index = 0;
    // Names match by their beginning, first in the list winning: "straight-alpha" stops at entry
    // 6, before "straight-alpha-blend". "blend;50%" has a name length of 5, which selects entry 3
    // and leaves "50%" as its parameter.
    while (index < 10 && (std::strlen(kModes[index]) < nameLength || std::strncmp(kModes[index], text, nameLength) != 0))
        ++index;
    if (index == 10) return nullptr;
    auto* mode = static_cast<SMILCompositeMode*>(SMILNewBlock(sizeof(SMILCompositeMode)));
    if (!mode) return nullptr;
    mode->mode = index;
    const char* params = text[nameLength] == ';' ? text + nameLength + 1 : nullptr;
    bool ok = true;
    if (params && *params) {
        if (index == kSMILCompositeBlend) {
            ok = SetColor(mode, params, true);
        } else if (index == kSMILCompositeTransparentColor) {
            // Here a leading digit is not read as a weight; the text has to be a colour.
            ok = SetColor(mode, params, false);
        } else if (index >= kSMILCompositeAlpha) {
            // Every mode from alpha onwards keeps its first parameter as text. Only the last mode
            // reads a second one: "straight-alpha-blend;m1;50%" stores "m1" and a grey of 32767.
            const size_t n = std::strcspn(params, ";");
            ok = (mode->parameter = SMILStrNCopy(params, static_cast<SInt32>(n))) != nullptr;
            if (ok && index == kSMILCompositeStraightAlphaBlend && params[n] == ';' && params[n + 1])
                ok = SetColor(mode, params + n + 1, true);
        }
    }
    if (!ok) {
        // Frees whichever parts were already attached; the others are still null from the
        // zero-filled block.
        DisposeCompositeMode(mode);
        return nullptr;
    }
    return mode;
}

// Color and parameter are both null for modes that take neither, and for those given without
// parameters.
void DisposeCompositeMode(SMILCompositeMode* mode) {
    if (!mode) return;
    SMILDisposeBlock(mode->color);
    SMILDisposeBlock(mode->parameter);
    SMILDisposeBlock(mode);
}

}  // namespace smil
