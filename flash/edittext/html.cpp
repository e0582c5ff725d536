// The HTML form of a field's text: the tags read into character and paragraph formats, and the
// formatted text written back as HTML.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "flash/core/engine_alloc.h"
#include "flash/core/engine_strings.h"
#include "flash/core/url_builder.h"
#include "flash/edittext/rich_edit.h"
#include "flash/script/xml_parser.h"

namespace flash {

namespace {

// Just A to Z change, whatever the locale; other bytes, double-byte halves included, compare as
// they are.
char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The loop ends at the first mismatch or at the end of the shorter string, and the last test is
// true just when both ended together, so "b" does not match "br". A null argument equals nothing,
// not even another null.
bool EqualNoCase(const char* a, const char* b) {
    if (!a || !b) return false;
    for (; *a && *b; ++a, ++b) {
        if (Fold(*a) != Fold(*b)) return false;
    }
    return *a == *b;
}

// The tags HTML text may use; any other element is ignored.
enum HtmlTag { kTagP, kTagEndP, kTagBr, kTagSbr, kTagA, kTagFont, kTagB, kTagI, kTagU, kTagEndB, kTagEndI,
               kTagEndA, kTagEndU, kTagEndFont, kTagCount };

// The order must follow HtmlTag, since LookupTag returns an index here and HtmlElement switches on
// it as the enum value. A closing tag is listed with its slash because the slash is part of the
// element name being looked up.
const char* const kHtmlTags[kTagCount] = {"p", "/p", "br", "sbr", "a", "font", "b", "i", "u",
                                         "/b", "/i", "/a", "/u", "/font"};

int LookupTag(const char* name) {
    for (int i = 0; i < kTagCount; ++i) {
        if (EqualNoCase(name, kHtmlTags[i])) return i;
    }
    return -1;
}

// "#" and six hexadecimal digits, red first; 0 for anything else.
int ParseColor(const char* v, SRGB& out) {
    if (!v || v[0] != '#') return 0;
    uint32_t rgb = 0;
    for (int i = 1; i <= 6; ++i) {
        const int d = ParseHexChar(v[i]);
        if (d < 0) return 0;
        rgb = rgb << 4 | static_cast<uint32_t>(d);
    }
    // Exactly six digits are accepted: "#FF80001" has a seventh and is refused. As out is written
    // after this test, a caller's colour is untouched on failure.
    if (v[7] != 0) return 0;
    // "#FF8000" has become 0xFF8000 and splits into 255, 128 and 0, with alpha set to opaque.
    out = MakeSRGB(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF, 255);
    return 1;
}

// A size in points, an optional sign and decimal digits, into a height: n x 20 twips, relative to
// current (twips) when signed, limited to 20..2540 and negated. The digits are read in 64 bits and
// held below any sum that could wrap. 0 when v is not such a number.
int ParseSize(const char* v, int32_t current, int32_t& height) {
    if (!v) return 0;
    const bool relative = *v == '+' || *v == '-';
    const bool negative = *v == '-';
    if (relative) ++v;
    if (*v < '0' || *v > '9') return 0;
    int64_t n = 0;
    for (; *v >= '0' && *v <= '9'; ++v) {
        // Once n has seven digits, further ones are consumed without being added. The loop still
        // walks to the end of the digits, so the terminator test below sees what follows them, and
        // n stays at or below 9999999.
        if (n < 1000000) n = n * 10 + (*v - '0');
    }
    if (*v != 0) return 0;
    int64_t twips = n * 20;
    if (negative) twips = -twips;
    // The current height may have either sign, so its magnitude is used. With current at -240,
    // "+2" gives 40 + 240 = 280 and a height of -280, while "-2" gives 200 and a height of -200.
    if (relative) twips += current < 0 ? -int64_t{current} : int64_t{current};
    twips = std::clamp<int64_t>(twips, 20, 2540);
    height = static_cast<int32_t>(-twips);
    return 1;
}

// An attribute's value with the entities of the engine's table in place of their characters, and
// character references for line breaks (which would end the value when read back).
void AppendValue(URLBuilder& out, const char* s) {
    // A null s writes nothing, so the attribute comes out with an empty value.
    for (; s && *s; ++s) {
        if (*s == '\n' || *s == '\r') {
            out.AppendString(*s == '\n' ? "&#10;" : "&#13;");
        } else if (const char* name = LookupXMLEntity(*s, kVYXMLEntities)) {
            out.AppendChar('&');
            out.AppendString(name);
            out.AppendChar(';');
        } else {
            out.AppendChar(*s);
        }
    }
}

// The leading space is written here, so a caller can append attributes straight after the tag name
// or after one another.
void AppendAttribute(URLBuilder& out, const char* name, const char* value) {
    out.AppendChar(' ');
    out.AppendString(name);
    out.AppendString("=\"");
    AppendValue(out, value);
    out.AppendChar('"');
}

// The characters the entity table names.
bool HasEntity(uint16_t c) { return c == '&' || c == '"' || c == '\'' || c == '<' || c == '>'; }

void AppendHex2(URLBuilder& out, uint32_t v) {
    out.AppendChar(HexChar(static_cast<int>(v >> 4)));
    out.AppendChar(HexChar(static_cast<int>(v)));
}

}  // namespace

// ---- The format stack ----

int EFormatStack::Push(const char* tag, const ECharFormat& charFormat, const EParaFormat& paraFormat) {
    Entry* e = EngineNew<Entry>();
    if (!e) return 0;
    e->tag = nullptr;
    if (tag) {
        // The entry holds its own copy of the tag, which Pop frees. If the copy fails, the entry
        // is deleted before it is linked, leaving the stack as it was.
        e->tag = CreateStr(tag);
        if (!e->tag) {
            delete e;
            return 0;
        }
    }
    e->charFormat = charFormat;
    e->paraFormat = paraFormat;
    e->next = top;
    top = e;
    return 1;
}

// The entry is unlinked before it is destroyed. The saved formats go with it, so a caller that
// wants them must copy them out first.
void EFormatStack::Pop() {
    Entry* e = top;
    if (!e) return;
    top = e->next;
    FreeStr(e->tag);
    delete e;
}

void EFormatStack::FreeAll() {
    while (top) Pop();
}

// ---- Reading ----

void RichEdit::HtmlElement(const XMLTag& tag, EFormatStack& stack, int& paragraphOpen) {
    const int which = LookupTag(tag.text);
    if (which < 0) return;
    // A reference, not a copy: the changes below alter the typing format itself. That is why each
    // opening tag pushes the formats first, so the entry holds the state from before the tag.
    ECharFormat& f = typingFormat;
    switch (which) {
    case kTagP:
        stack.Push("p", typingFormat, typingParaFormat);
        if (const char* align = tag.GetAttr("align")) {
            // The codes are shared with GetHtmlText and CalcXPos: 1 is right, 2 is centred, and
            // any other word counts as left. Without the attribute the alignment stays as it was.
            typingParaFormat.align = EqualNoCase(align, "right") ? 1 : EqualNoCase(align, "center") ? 2 : 0;
        }
        paragraphOpen = 1;
        break;
    case kTagEndP:
        // The break is inserted when a paragraph is open and the mark is then cleared, so a second
        // "</p>" in a row adds no empty line.
        if (paragraphOpen) {
            Insert("\n", 1, 0);
            paragraphOpen = 0;
        }
        break;
    case kTagBr:
        Insert("\n", 1, 0);
        break;
    case kTagSbr:
        Insert("\r", 1, 0);
        break;
    case kTagA:
        stack.Push("a", typingFormat, typingParaFormat);
        if (const char* href = tag.GetAttr("href")) f.SetLink(href);
        if (const char* target = tag.GetAttr("target")) f.SetWindow(target);
        break;
    case kTagFont: {
        stack.Push("font", typingFormat, typingParaFormat);
        if (const char* face = tag.GetAttr("face")) f.SetFont(face);
        SRGB color;
        // A missing or malformed attribute makes the parser function return 0, and the format
        // keeps its value. The local must not be read in that case, as nothing has been stored in
        // it.
        if (ParseColor(tag.GetAttr("color"), color)) f.color = color;
        int32_t height;
        if (ParseSize(tag.GetAttr("size"), f.height, height)) {
            f.height = height;
            // The cached metrics belong to the old height, so they are dropped with it.
            f.FlushCachedMetrics();
        }
        break;
    }
    case kTagB:
    case kTagI:
    case kTagU:
        stack.Push(kHtmlTags[which], typingFormat, typingParaFormat);
        // The bits accumulate, so italic inside bold gives both. They are not cleared bit by bit:
        // the closing tag brings back the whole saved format.
        f.flags |= which == kTagB ? kVYFormatBold : which == kTagI ? kVYFormatItalic : kVYFormatUnderline;
        f.FlushCachedMetrics();
        break;
    // The closing names other than "/p" arrive here, and tag.text + 1 steps over the slash. In
    // "<b><i>x</b></i>" the "/b" finds "i" on top and is ignored; the "/i" then restores the bold
    // format saved when "<i>" was met.
    default:
        // A closing tag restores the formats its opening found, when it closes the newest one.
        if (stack.top && stack.top->tag && EqualNoCase(stack.top->tag, tag.text + 1)) {
            typingFormat = stack.top->charFormat;
            typingParaFormat = stack.top->paraFormat;
            stack.Pop();
        }
        break;
    }
}

void RichEdit::SetHtmlText(const char* text) {
    // Reading starts from the format the field's definition gives, not from what earlier typing or
    // an earlier call left in typingFormat.
    GetFontDesc(typingFormat);
    typingParaFormat.align = 0;
    EFormatStack stack;
    // The bottom entry has no tag name, so the closing-tag test in HtmlElement can't match it and
    // it is not popped by surplus closing tags.
    stack.Push(nullptr, typingFormat, typingParaFormat);
    XMLParser parser;
    if (!parser.StartParse(const_cast<char*>(text), 1, 0)) return;
    XMLTag tag;
    int paragraphOpen = 0;
    // The first result other than kVYXMLOk ends the reading; text inserted up to that point stays
    // in the field.
    while (parser.GetNext(tag, kVYXMLEntities) == kVYXMLOk) {
        if (tag.type == kVYXMLText) {
            const size_t n = std::strlen(tag.text);
            if (n > 0) Insert(tag.text, static_cast<int>(std::min<size_t>(n, 0x7FFFFFFF)), 0);
        } else if (tag.type == kVYXMLElement) {
            HtmlElement(tag, stack, paragraphOpen);
        }
    }
}

// ---- Writing ----

void BeginHtmlStyle(URLBuilder& out, const ECharFormat* format, const ECharFormat* previous, ECharFmtStack& stack) {
    if (!format) return;
    // A null previous marks the first run of a paragraph, where no FONT is open to inherit from,
    // so face, size and colour are all written. Later runs write just what differs from the run
    // before.
    const bool face = !previous || std::strcmp(format->faceName, previous->faceName) != 0;
    const bool color = !previous || format->color.all != previous->color.all;
    const bool size = !previous || format->height != previous->height;
    if (face || color || size) {
        int open = -1;
        // Formats are matched by address. For runs in formats X, Y, X the third run finds X still
        // open, so one "</FONT>" closing Y is enough and no new tag is written.
        for (int i = stack.count - 1; i >= 0; --i) {
            if (stack.formats[i] == format) {
                open = i;
                break;
            }
        }
        if (open >= 0) {
            while (stack.count > open + 1) {
                --stack.count;
                out.AppendString("</FONT>");
            }
        } else {
            if (stack.count < ECharFmtStack::kMax) stack.formats[stack.count++] = format;
            out.AppendString("<FONT");
            if (face) AppendAttribute(out, "FACE", format->faceName);
            if (size) {
                const int32_t h = format->height;
                out.AppendString(" SIZE=\"");
                // A negative height is in twips, so -240 is written as 12, the inverse of
                // ParseSize. A positive height is divided by 10 instead.
                out.AppendInt(h < 0 ? -(h / 20) : h / 10, 10);
                out.AppendChar('"');
            }
            if (color) {
                // The low byte goes out first and the top byte is left out: 0xFF0080FF is written
                // as "#FF8000", and alpha is not kept.
                const uint32_t c = format->color.all;
                out.AppendString(" COLOR=\"#");
                AppendHex2(out, c & 0xFF);
                AppendHex2(out, c >> 8 & 0xFF);
                AppendHex2(out, c >> 16 & 0xFF);
                out.AppendChar('"');
            }
            out.AppendChar('>');
        }
    }
    if (format->url[0]) {
        out.AppendString("<A HREF=\"");
        AppendValue(out, format->url);
        if (format->target[0]) {
            out.AppendString("\" TARGET=\"");
            AppendValue(out, format->target);
        }
        out.AppendString("\">");
    }
    if (format->flags & kVYFormatBold) out.AppendString("<B>");
    if (format->flags & kVYFormatItalic) out.AppendString("<I>");
    if (format->flags & kVYFormatUnderline) out.AppendString("<U>");
}

// Closes in the reverse of the order BeginHtmlStyle opened, so it must be given the same format.
// FONT is left alone here, since those tags span runs and are closed through the stack. Null means
// no run is open.
void FinishHtmlStyle(URLBuilder& out, const ECharFormat* format) {
    if (!format) return;
    if (format->flags & kVYFormatUnderline) out.AppendString("</U>");
    if (format->flags & kVYFormatItalic) out.AppendString("</I>");
    if (format->flags & kVYFormatBold) out.AppendString("</B>");
    if (format->url[0]) out.AppendString("</A>");
}

char* RichEdit::GetHtmlText(int start, int end) {
    // Both ends are brought into the text, and end is raised to at least start, so a reversed
    // range gives no characters.
    start = static_cast<int>(std::clamp<int64_t>(start, 0, length));
    end = static_cast<int>(std::clamp<int64_t>(end, start, length));
    URLBuilder out;
    ECharFmtStack stack;
    const ECharFormat* current = nullptr;
    int currentIndex = -1;
    bool paragraphOpen = false;
    bool paragraphStart = true;
    int row = 0, col = 0;
    IndexToRowCol(start, row, col);
    for (int64_t index = start; index < end && row < lineCount; ++index) {
        ELine* l = lines[row];
        // Moving to the next row takes no character, so the decrement cancels the loop's
        // increment. Empty rows are passed in the same way.
        if (col >= l->length) {
            ++row;
            col = 0;
            --index;
            continue;
        }
        const EChar& ch = l->chars[col++];
        if (paragraphStart) {
            const int align = ParaFormatAt(ch.paraFormat).align;
            out.AppendString("<P ALIGN=\"");
            out.AppendString(align == 0 ? "LEFT" : align == 1 ? "RIGHT" : align == 2 ? "CENTER" : "");
            out.AppendString("\">");
            paragraphOpen = true;
            paragraphStart = false;
            current = nullptr;
            currentIndex = -1;
        }
        if (ch.charFormat != currentIndex) {
            // The stack keeps this address and compares by it later, so the format table must not
            // move while the loop runs.
            const ECharFormat* next = &CharFormatAt(ch.charFormat);
            // The old run's inner tags close before the new run's FONT changes, which keeps the
            // nesting right.
            FinishHtmlStyle(out, current);
            BeginHtmlStyle(out, next, current, stack);
            current = next;
            currentIndex = ch.charFormat;
        }
        // The break has already opened its paragraph and style above, so an empty paragraph still
        // gets its own P element. Every open FONT closes before "</P>", and the reset makes the
        // next paragraph state its style in full.
        if (IsLineBreak(ch.code)) {
            FinishHtmlStyle(out, current);
            for (; stack.count > 0; --stack.count) out.AppendString("</FONT>");
            out.AppendString("</P>");
            paragraphOpen = false;
            paragraphStart = true;
            current = nullptr;
            currentIndex = -1;
        } else if (ch.code > 255) {
            // A double-byte code is written lead byte first: 0x8140 becomes 0x81, 0x40.
            out.AppendChar(static_cast<char>(ch.code >> 8));
            out.AppendChar(static_cast<char>(ch.code & 0xFF));
        } else if (const char* name = HasEntity(ch.code) ? LookupXMLEntity(static_cast<char>(ch.code), kVYXMLEntities)
                                                         : nullptr) {
            out.AppendChar('&');
            out.AppendString(name);
            out.AppendChar(';');
        } else {
            // A run of plain bytes of this format in this line goes in at once.
            char run[256];
            int n = 0;
            run[n++] = static_cast<char>(ch.code);
            // index stands on the last character taken, hence index + 1 in the range test; col
            // already points one further. Both advance together, and whatever stops the run is
            // left for the outer loop. A run longer than 256 continues on the next turn without
            // new tags.
            while (n < static_cast<int>(sizeof run) && col < l->length && index + 1 < end) {
                const EChar& c = l->chars[col];
                if (c.charFormat != currentIndex || c.code > 255 || IsLineBreak(c.code) || HasEntity(c.code)) break;
                run[n++] = static_cast<char>(c.code);
                ++col;
                ++index;
            }
            out.AppendBytes(run, static_cast<size_t>(n));
        }
    }
    // Text that stops without a final line break leaves its style, FONT tags and paragraph open,
    // and they close here. After a final break there is nothing left to close.
    FinishHtmlStyle(out, current);
    for (; stack.count > 0; --stack.count) out.AppendString("</FONT>");
    if (paragraphOpen) out.AppendString("</P>");
    char* s = out.TakeText();
    return s ? s : CreateStr("");
}

}  // namespace flash
