/*
 * Converts between script values and encoded text in both directions. Decoding rests on
 * ExtractCharacter, which takes one encoded character at a time; DecodeQueryString drives it to
 * split a query into names and values and set them as slots, and unescape drives it over a whole
 * string. EncodeVariables does the reverse for a chain of variables. EscapeProc is the entry for
 * script calls: it converts the first argument to text, picks the operation by info.data and frees
 * that text at the end.
 */
#include "flash/script/escape_natives.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "flash/core/engine_strings.h"
#include "flash/core/numbers.h"
#include "flash/player/splayer.h"
#include "flash/script/xml_parser.h"

namespace flash {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Letters count on from 10 to 35 for radixes up to 36. The 99 for anything else, the terminator
// included, is above every radix, so a digit loop needs only the test against its radix to stop.
int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

void SetResultText(NativeInfo& info, URLBuilder& b) {
    if (char* s = b.TakeText()) info.result.SetString(s, 0);
}

}  // namespace

const char* ExtractCharacter(const char* p, URLBuilder* out) {
    if (!p || !*p) return p;
    if (*p == '+') {
        out->AppendChar(' ');
        return p + 1;
    }
    if (*p != '%') {
        out->AppendChar(*p);
        return p + 1;
    }
    if (!p[1]) return p + 1;
    const int hi = HexDigit(p[1]);
    if (hi < 0) return p + 2;
    // A text ending in "%4" returns the position of the terminator here; stepping three characters
    // would pass it.
    if (!p[2]) return p + 2;
    const int lo = HexDigit(p[2]);
    if (lo >= 0) out->AppendChar(static_cast<char>(hi << 4 | lo));
    return p + 3;
}

void DecodeQueryString(ScriptThread* thread, const char* query) {
    if (!thread || !thread->object || !query) return;
    const char* p = query;
    while (*p) {
        // Separators are looked for in the encoded text, before decoding, so "%26" inside a name
        // or value becomes a '&' in it and doesn't end the pair. The value runs on to '&' alone:
        // "a=b=c" sets a to "b=c".
        URLBuilder name;
        URLBuilder value;
        while (*p && *p != '=' && *p != '&') p = ExtractCharacter(p, &name);
        if (*p == '=') {
            ++p;
            while (*p && *p != '&') p = ExtractCharacter(p, &value);
        }
        if (*p == '&') ++p;
        if (!*name.Text()) continue;
        char* v = value.TakeText();
        if (!v) continue;
        ScriptAtom atom;
        atom.SetString(v, 0);
        thread->object->SetSlot(name.Text(), atom, 0, 0);
    }
}

void ExtractVariables(ScriptThread* thread, const char* url) {
    const char* q = url ? std::strchr(url, '?') : nullptr;
    if (q) DecodeQueryString(thread, q + 1);
}

void EncodeVariables(URLBuilder& out, SPlayer* player, ScriptVariable* first) {
    // Set once a pair has been written, so skipped variables leave no stray '&' at the start or
    // between pairs.
    bool written = false;
    for (ScriptVariable* v = first; v; v = v->next) {
        char* text = player->ToString(v->value);
        if (v->name && text && v->name[0] != '$' && !(v->flags & kVYSlotDontEnum)) {
            if (written) out.AppendChar('&');
            out.EncodeString(v->name, true);
            out.AppendChar('=');
            out.EncodeString(text, true);
            written = true;
        }
        // Runs for skipped variables too, as the text was made before the test.
        FreeStr(text);
    }
}

double ParseIntText(const char* text, int radix, bool radixGiven) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const char* p = text;
    if (!radixGiven) {
        const char* q = text;
        if (*q == '+' || *q == '-') ++q;
        if (q[0] == '0' && q[1] == 'x') {
            radix = 16;
            p = text + 2;
        } else {
            // A leading 0 means octal only if all characters after it are octal digits: "017" is
            // read in radix 8 and gives 15, while "019" and "017px" are read in radix 10 and give
            // 19 and 17.
            q = text;
            if (*q == '-') ++q;
            bool octal = q[0] == '0';
            for (const char* c = q + 1; octal && *c; ++c) octal = *c >= '0' && *c <= '7';
            radix = octal ? 8 : 10;
        }
    }
    if (radix < 2 || radix > 36) return nan;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    double value = 0;
    bool any = false;
    // Stops at the first character that is no digit of the radix, so "12px" in radix 10 gives 12.
    // Summing in a double lets long digit runs lose precision instead of overflowing.
    for (int d; (d = DigitValue(*p)) < radix; ++p) {
        value = value * radix + d;
        any = true;
    }
    if (!any) return nan;
    return negative ? -value : value;
}

void EscapeProc(NativeInfo& info) {
    if (info.numArgs < 1) return;
    char* s = info.player->ToString(info.args[0]);
    if (!s) return;
    URLBuilder b;
    switch (info.data) {
        case kVYEscape:
            b.EncodeString(s, false);
            SetResultText(info, b);
            break;
        case kVYUnescape:
            for (const char* p = s; *p;) p = ExtractCharacter(p, &b);
            SetResultText(info, b);
            break;
        case kVYParseInt: {
            int radix = 0;
            const bool given = info.numArgs >= 2;
            if (given) {
                const double r = std::trunc(info.player->ToNumber(info.args[1], 0));
                // The range test comes before the cast because converting NaN or a huge double to
                // int is undefined. A rejected radix becomes 0 with given still true, which makes
                // ParseIntText answer NaN.
                radix = r >= 2 && r <= 36 ? static_cast<int>(r) : 0;
            }
            info.result.SetNumber(ParseIntText(s, radix, given));
            break;
        }
        case kVYParseFloat: {
            double d = 0;
            info.result.SetNumber(ConvertStringToDouble(s, &d, false) ? d : std::numeric_limits<double>::quiet_NaN());
            break;
        }
        case kVYEscapeXML:
            for (const char* p = s; *p; ++p) {
                if (const char* name = LookupXMLEntity(*p, kVYXMLEntities)) {
                    b.AppendChar('&');
                    b.AppendString(name);
                    b.AppendChar(';');
                } else {
                    b.AppendChar(*p);
                }
            }
            SetResultText(info, b);
            break;
        default: break;  // trace and other data: undefined
    }
    FreeStr(s);
}

}  // namespace flash
