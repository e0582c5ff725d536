/*
 * Holds the text of an edit field as an array of lines whose characters carry indices into a table
 * of character formats and one of paragraph formats. The constructor reads the field's record and
 * registers its variable name; UpdateFromVariable later fills in the text, from the script
 * variable or else from the record's initial text, through SetBuffer. Insert and Delete turn
 * character indices into rows and columns, split or join lines at breaks, and leave the reflow to
 * BreakLine. The field's length must stay equal to the sum of its line lengths, which ELine keeps
 * up through its owner pointer. Selection ends are plain character indices, so code that changes
 * the text also has to set or clamp them.
 */
#include "flash/edittext/rich_edit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "flash/core/engine_alloc.h"
#include "flash/core/engine_strings.h"
#include "flash/core/multibyte.h"
#include "flash/display/char_maps.h"
#include "flash/display/display_list.h"
#include "flash/player/splayer.h"
#include "flash/swf/script_player.h"
#include "host/memory/memory.h"

namespace flash {

// Shared by all fields. Zero means that typed text replaces the characters after the caret; text
// that is not typed is inserted in either mode.
std::atomic<int> RichEdit::m_insertMode{1};

namespace {

// Copies at most n bytes of s into out (n bytes), terminated in its last byte.
void CopyField(char* out, size_t n, const char* s) {
    if (!s) s = "";
    // strncpy writes no terminator when s has n or more bytes, hence the byte set by hand below.
    // Longer names are cut to n - 1 bytes.
    std::strncpy(out, s, n);
    out[n - 1] = 0;
}

// The largest character or line count a field keeps: what one host block can hold.
int64_t MaxEntries(size_t entrySize) {
    int64_t limit = static_cast<int64_t>(MaxBlock()) / static_cast<int64_t>(entrySize);
    // The second bound keeps the counts within int32_t, the type the lines store them in.
    return std::min<int64_t>(limit, 0x7FFFFFFF - 1024);
}

}  // namespace

// ---- Formats ----

void ECharFormat::Init(const char* face, int32_t h, int32_t f, SRGB c) {
    std::memset(this, 0, sizeof *this);
    CopyField(faceName, sizeof faceName, face);
    height = h;
    // The valid bit is masked out of the caller's flags, because nothing has been measured for
    // this format yet; the -1 metrics below go with that.
    flags = f & ~kVYFormatMetricsValid;
    color = c;
    ascent = descent = charWidth = -1;
    fontNumber = kVYFontUnresolved;
}

void ECharFormat::SetFont(const char* face) {
    CopyField(faceName, sizeof faceName, face);
    FlushCachedMetrics();
    // The number belonged to the old face, so the font has to be looked up again.
    fontNumber = kVYFontUnresolved;
}

void ECharFormat::SetLink(const char* link) {
    CopyField(url, sizeof url, link);
    FlushCachedMetrics();
}

void ECharFormat::SetWindow(const char* window) {
    CopyField(target, sizeof target, window);
    FlushCachedMetrics();
}

// Compares what the format asks for and leaves out cached metrics, their valid bit and fontNumber.
// Otherwise FindCharFormat would add a second entry for a format merely because one of the two had
// been measured.
bool ECharFormat::IsEqual(const ECharFormat& o) const {
    return std::strcmp(faceName, o.faceName) == 0 && std::strcmp(url, o.url) == 0 &&
           std::strcmp(target, o.target) == 0 && height == o.height &&
           (flags & ~kVYFormatMetricsValid) == (o.flags & ~kVYFormatMetricsValid) && color.all == o.color.all;
}

void ECharFormat::FlushCachedMetrics() {
    flags &= ~kVYFormatMetricsValid;
    ascent = descent = charWidth = -1;
}

// Measures once and then answers from the cache until FlushCachedMetrics clears the bit. The
// format is selected into the device first, since the metrics come from the device's current font.
void ECharFormat::CalcMetrics(EDevice& device) {
    if (flags & kVYFormatMetricsValid) return;
    device.SetCharFormat(*this);
    int a = 0, d = 0, w = 0;
    device.GetFontMetrics(a, d, w);
    ascent = a;
    descent = d;
    charWidth = w;
    flags |= kVYFormatMetricsValid;
}

// ---- Lines ----

void ELine::Init(RichEdit* o) {
    owner = o;
    chars = nullptr;
    metricsValid = 0;
    ascent = descent = leading = height = 0;
    length = 0;
    capacity = 0;
}

bool ELine::EndsWithBreak() const { return length > 0 && IsLineBreak(chars[length - 1].code); }

// Returns 0 when the line cannot grow, leaving it unchanged, and 1 otherwise, also when there is
// nothing to insert. For a line of 5, putting 4 characters at 3 gives length 7 when overwriting
// and 9 when inserting.
int ELine::Insert(int at, const EChar* text, int n, int overwrite) {
    if (n <= 0) return 1;
    if (at < 0) at = 0;
    if (at > length) {
        at = length;
        overwrite = 0;
    }
    // At the end of the line, or right on its break, there is nothing to replace, so the text is
    // inserted and the break moves along behind it.
    if (overwrite && (at >= length || IsLineBreak(chars[at].code))) overwrite = 0;
    const int64_t newLength = overwrite ? std::max<int64_t>(length, int64_t{at} + n) : int64_t{length} + n;
    if (newLength > MaxEntries(sizeof(EChar))) return 0;
    if (newLength > capacity) {
        const int64_t room = newLength + kVYEditCharGrowth;
        if (!EngineMayAllocate(static_cast<size_t>(room) * sizeof(EChar))) return 0;
        // The result goes to a separate pointer because a failed realloc leaves the old block
        // valid and still owned by the line.
        void* p = std::realloc(chars, static_cast<size_t>(room) * sizeof(EChar));
        if (!p) return 0;
        chars = static_cast<EChar*>(p);
        capacity = static_cast<int32_t>(room);
    }
    if (!overwrite) std::memmove(chars + at + n, chars + at, static_cast<size_t>(length - at) * sizeof(EChar));
    std::memcpy(chars + at, text, static_cast<size_t>(n) * sizeof(EChar));
    // Must come before length is updated, as the field's total grows by the difference between the
    // two.
    if (owner) owner->length += newLength - length;
    length = static_cast<int32_t>(newLength);
    metricsValid = 0;
    return 1;
}

void ELine::Delete(int at, int n) {
    if (at < 0) {
        // The part that lies before the line is dropped from the count: at = -2 with n = 5 deletes
        // the first 3 characters.
        n += at;
        at = 0;
    }
    if (at >= length || n <= 0) return;
    if (n > length - at) n = length - at;
    std::memmove(chars + at, chars + at + n, static_cast<size_t>(length - at - n) * sizeof(EChar));
    length -= n;
    if (owner) owner->length -= n;
    metricsValid = 0;
}

// Releases the characters and takes them off the field's total, but not the ELine itself, which
// the caller deletes. The line is left empty and could be filled again.
void ELine::Free() {
    if (owner) owner->length -= length;
    std::free(chars);
    chars = nullptr;
    length = capacity = 0;
}

// ---- Edge lists ----

void EEdgeList::FreeCache(DisplayList* display) {
    // Without a display there is nothing to hand the lists back to, and only the pointers are
    // cleared.
    if (display) {
        display->FreeEdges(edges);
        display->FreeColors(colors);
    }
    edges = nullptr;
    colors = nullptr;
}

// ---- The field ----

RichEdit::RichEdit(SObject* o) {
    object = o;
    selAnchor = selCaret = 0;
    device.owner = this;
    typingFormat.Init("", kVYEditDefaultHeight, 0, SRGB{0xFF000000u});
    typingParaFormat.SetDefaults();
    if (SCharacter* ch = Character()) {
        if (ch->player) player = ch->player->player;
        bounds = ch->bounds;
    }
    if (!player && o && o->parent && o->parent->thread) player = o->parent->thread->player;
    ReadRecord();
    SetVarName();
    GetFontDesc(typingFormat);
    InsertLine(0);
}

RichEdit::~RichEdit() {
    // The field is entered in editTexts under its name, so it must be taken out while the name
    // still exists.
    if (player && object && varName && varName[0]) player->editTexts.Remove(varName, this);
    FreeStr(varName);
    varName = nullptr;
    for (int i = 0; i < lineCount; ++i) {
        lines[i]->Free();
        delete lines[i];
    }
    std::free(lines);
    lines = nullptr;
    lineCount = 0;
    std::free(charFormats);
    std::free(paraFormats);
    FreeCache();
    while (device.lockCount > 0) device.Unlock();
}

SCharacter* RichEdit::Character() const { return object ? object->character : nullptr; }

DisplayList* RichEdit::Display() const {
    return player ? dynamic_cast<DisplayList*>(player->display) : nullptr;
}

void RichEdit::FreeCache() {
    DisplayList* d = Display();
    decorations.FreeCache(d);
    clip.FreeCache(d);
    if (d) {
        d->FreeEdges(edges);
        d->FreeColors(colors);
    }
    edges = nullptr;
    colors = nullptr;
}

// Reads the record without going past dataEnd. Once the bytes run out u8 gives 0 and clears ok, so
// a group of reads needs just one test at its end.
void RichEdit::ReadRecord() {
    SCharacter* ch = Character();
    if (!ch || !ch->data || !ch->dataEnd || ch->dataEnd < ch->data) return;
    const uint8_t* p = ch->data;
    const uint8_t* end = ch->dataEnd;
    auto u8 = [&](int& ok) -> int {
        if (p >= end) {
            ok = 0;
            return 0;
        }
        return *p++;
    };
    auto u16 = [&](int& ok) -> int {
        // The low byte comes first: the bytes 34 12 (hex) read as 0x1234. It is read in a
        // statement of its own because the operands of | have no fixed order of evaluation.
        const int lo = u8(ok);
        return lo | u8(ok) << 8;
    };
    int ok = 1;
    flags = u16(ok);
    if (!ok) {
        flags = 0;
        return;
    }
    // Four bytes are stepped over here only to reach the fields behind them. If fewer are left, p
    // goes to the end and later reads fail or give empty strings.
    if (flags & kVYEditHasFont) p = end - p >= 4 ? p + 4 : end;
    if (flags & kVYEditHasTextColor) p = end - p >= 4 ? p + 4 : end;
    if (flags & kVYEditHasMaxLength) {
        const int v = u16(ok);
        if (ok) maxLength = v;
    }
    if (flags & kVYEditHasLayout) {
        EParaFormat f;
        f.SetDefaults();
        f.align = u8(ok);
        f.leftMargin = u16(ok);
        f.rightMargin = u16(ok);
        f.indent = u16(ok);
        // The cast restores the sign: 0xFFFE becomes -2.
        f.leading = static_cast<int16_t>(u16(ok));
        // A layout cut short is ignored as a whole, and the default paragraph format stays.
        if (ok) {
            if (flags & kVYEditHTML) f.align = 0;
            if (f.align < 0 || f.align > 2) f.align = 0;
            typingParaFormat = f;
        }
    }
    // The strings end at their NUL or at the tag's end, whichever comes first.
    auto str = [&](const char*& out, int32_t& n) {
        // Nothing is copied: the pointers refer to the character's data, which must outlive their
        // use, and the length goes with them because the string may have no NUL.
        out = reinterpret_cast<const char*>(p);
        const uint8_t* q = static_cast<const uint8_t*>(std::memchr(p, 0, static_cast<size_t>(end - p)));
        n = static_cast<int32_t>((q ? q : end) - p);
        p = q ? q + 1 : end;
    };
    str(recordVarName, recordVarNameLength);
    if (flags & kVYEditHasText) {
        str(initialText, initialTextLength);
    }
}

// Takes any index from zero up: one past the table gives the last entry, and an empty table gives
// typingFormat. The reference points into the table, so it does not survive the table's
// reallocation by FindCharFormat.
ECharFormat& RichEdit::CharFormatAt(int index) {
    if (charFormatCount == 0) return typingFormat;
    return charFormats[std::min(index, charFormatCount - 1)];
}

const EParaFormat& RichEdit::ParaFormatAt(int index) {
    if (paraFormatCount == 0) return typingParaFormat;
    return paraFormats[std::min(index, paraFormatCount - 1)];
}

// Equal formats share one entry, and characters store its index. When the table is full or memory
// runs out the last entry's index is returned, so the text is kept, though in another format. With
// an empty table that is 0, which CharFormatAt answers with typingFormat.
int RichEdit::FindCharFormat(const ECharFormat& f) {
    for (int i = 0; i < charFormatCount; ++i) {
        if (charFormats[i].IsEqual(f)) return i;
    }
    if (charFormatCount >= kVYEditFormatsMax) return charFormatCount - 1;
    const size_t bytes = sizeof(ECharFormat) * static_cast<size_t>(charFormatCount + 1);
    void* p = EngineMayAllocate(bytes) ? std::realloc(charFormats, bytes) : nullptr;
    if (!p) return charFormatCount > 0 ? charFormatCount - 1 : 0;
    charFormats = static_cast<ECharFormat*>(p);
    charFormats[charFormatCount] = f;
    return charFormatCount++;
}

// Same scheme and same fallbacks as FindCharFormat.
int RichEdit::FindParaFormat(const EParaFormat& f) {
    for (int i = 0; i < paraFormatCount; ++i) {
        if (paraFormats[i].IsEqual(f)) return i;
    }
    if (paraFormatCount >= kVYEditFormatsMax) return paraFormatCount - 1;
    const size_t bytes = sizeof(EParaFormat) * static_cast<size_t>(paraFormatCount + 1);
    void* p = EngineMayAllocate(bytes) ? std::realloc(paraFormats, bytes) : nullptr;
    if (!p) return paraFormatCount > 0 ? paraFormatCount - 1 : 0;
    paraFormats = static_cast<EParaFormat*>(p);
    paraFormats[paraFormatCount] = f;
    return paraFormatCount++;
}

// Adds one fixed step of capacity, which suits InsertLine as it asks for a single slot more. On
// failure the old array and its capacity stay valid.
bool RichEdit::GrowLines(int64_t need) {
    if (need <= lineCapacity) return true;
    const int64_t cap = int64_t{lineCapacity} + kVYEditLineGrowth;
    if (cap > MaxEntries(sizeof(ELine*))) return false;
    const size_t bytes = static_cast<size_t>(cap) * sizeof(ELine*);
    void* p = EngineMayAllocate(bytes) ? std::realloc(lines, bytes) : nullptr;
    if (!p) return false;
    lines = static_cast<ELine**>(p);
    lineCapacity = static_cast<int32_t>(cap);
    return true;
}

int RichEdit::InsertLine(int at) {
    if (at < 0) at = 0;
    if (at > lineCount) at = lineCount;
    if (!GrowLines(int64_t{lineCount} + 1)) return 0;
    ELine* l = EngineNew<ELine>();
    if (!l) return 0;
    l->Init(this);
    // Only pointers move, never the ELine objects, so a line pointer held across this call, as in
    // Insert, stays good.
    std::memmove(lines + at + 1, lines + at, static_cast<size_t>(lineCount - at) * sizeof(ELine*));
    lines[at] = l;
    ++lineCount;
    return 1;
}

// Both ends are included and clamped to existing lines. An empty range does nothing, which Delete
// relies on: for the neighbouring rows 2 and 3 it passes 3 to 2.
void RichEdit::DeleteLines(int first, int last) {
    first = std::max(first, 0);
    last = std::min(last, lineCount - 1);
    if (first > last) return;
    for (int i = first; i <= last; ++i) {
        lines[i]->Free();
        delete lines[i];
    }
    std::memmove(lines + first, lines + last + 1, static_cast<size_t>(lineCount - last - 1) * sizeof(ELine*));
    lineCount -= last - first + 1;
}

int64_t RichEdit::LineStart(int line) {
    int64_t s = 0;
    for (int i = 0; i < line && i < lineCount; ++i) s += lines[i]->length;
    return s;
}

// Finds the row and column of a character index. With the lines "ab", break and "cd", index 3 is
// row 1, column 0 and index 5, the end, is row 1, column 2. If the text ends with a break, its end
// is row lineCount, column 0, a row with no line behind it, so callers must check the row before
// using lines[row].
void RichEdit::IndexToRowCol(int index, int& row, int& col) {
    row = col = 0;
    if (lineCount == 0) return;
    // At or past the last line's start (where text is set and typed at its end), without the walk:
    // the field's length is the sum of its lines.
    const int64_t lastStart = length - lines[lineCount - 1]->length;
    if (index >= lastStart && index < length) {
        row = lineCount - 1;
        col = static_cast<int>(index - lastStart);
        return;
    }
    int64_t start = index >= length ? lastStart : 0;
    for (int i = index >= length ? lineCount - 1 : 0; i < lineCount; ++i) {
        const int64_t end = start + lines[i]->length;
        // The strict comparison steps over empty lines and puts an index on a boundary at the
        // start of the next line.
        if (end > index) {
            row = i;
            col = static_cast<int>(std::max<int64_t>(index - start, 0));
            return;
        }
        start = end;
    }
    ELine* last = lines[lineCount - 1];
    if (last->EndsWithBreak()) {
        row = lineCount;
        col = 0;
    } else {
        row = lineCount - 1;
        col = last->length;
    }
}

// The inverse of IndexToRowCol. A column beyond the line stops before its break, so column 9 on
// "ab" plus break gives index 2 and not the start of the next line. The row after a final break
// gives the whole length.
int RichEdit::RowColToIndex(int row, int col) {
    if (row < 0) return 0;
    int64_t sum = 0;
    for (int i = 0; i < lineCount; ++i) {
        if (i == row) {
            ELine* l = lines[i];
            const int limit = l->EndsWithBreak() ? l->length - 1 : l->length;
            col = std::clamp(col, 0, limit);
            return static_cast<int>(sum + col);
        }
        sum += lines[i]->length;
    }
    return static_cast<int>(sum + std::max(col, 0));
}

// Line -1 stands for the caret's line. The result is -1 if there is no such line, which includes a
// caret placed after a final break.
int RichEdit::LineIndex(int line) {
    if (line == -1) {
        int r, c;
        IndexToRowCol(selCaret, r, c);
        line = r;
    }
    if (line < 0 || line >= lineCount) return -1;
    return static_cast<int>(LineStart(line));
}

int RichEdit::LineLength(int line) {
    if (line == -1) {
        int r, c;
        IndexToRowCol(selCaret, r, c);
        line = r;
    }
    if (line < 0 || line >= lineCount) return -1;
    return lines[line]->length;
}

// Returns the characters from start up to but not including end as a new string for the caller to
// free with FreeStr, or null when memory is short. Line feeds become newline, carriage returns are
// dropped, and codes above 255 are written as two bytes, high byte first, the reverse of how the
// byte version of Insert reads them.
char* RichEdit::GetText(int start, int end, const char* newline, int mapChars) {
    if (!newline) newline = "\r";
    const size_t nl = std::strlen(newline);
    start = static_cast<int>(std::clamp<int64_t>(start, 0, length));
    end = static_cast<int>(std::clamp<int64_t>(end, start, length));
    // Room: the worst case of every character a newline or two bytes.
    const size_t room = static_cast<size_t>(end - start) * std::max<size_t>(nl, 2) + 1;
    if (!EngineMayAllocate(room)) return nullptr;
    char* out = static_cast<char*>(std::malloc(room));
    if (!out) return nullptr;
    size_t n = 0;
    int64_t index = 0;
    for (int i = 0; i < lineCount && index < end; ++i) {
        ELine* l = lines[i];
        for (int k = 0; k < l->length; ++k, ++index) {
            if (index < start) continue;
            if (index >= end) break;
            const uint16_t c = l->chars[k].code;
            if (c == 10) {
                std::memcpy(out + n, newline, nl);
                n += nl;
            } else if (c == 13) {
                continue;
            } else if (c > 255) {
                out[n++] = static_cast<char>(c >> 8);
                out[n++] = static_cast<char>(c & 0xFF);
            } else {
                const uint16_t b = mapChars ? MapSingleChar(c, 0) : c;
                out[n++] = static_cast<char>(b);
            }
        }
    }
    out[n] = 0;
    char* s = CreateStr(out);
    std::free(out);
    return s;
}

char* RichEdit::GetBuffer() {
    if (flags & kVYEditHTML) return GetHtmlText(0, static_cast<int>(length));
    // Plain fields: a carriage return for every line feed.
    return GetText(0, static_cast<int>(length), "\r", 0);
}

void RichEdit::SetBuffer(const char* text) {
    if (!text) text = "";
    // The same text again touches nothing: selection, formats and scrolls stay.
    char* current = GetBuffer();
    // Plain text is compared in GetBuffer's form, where breaks are carriage returns, so the same
    // text with line feeds counts as different and is set again.
    const bool same = current && std::strcmp(current, text) == 0;
    FreeStr(current);
    if (same) return;
    CheckTransform();
    const int anchor = selAnchor, caret = selCaret;
    if (flags & kVYEditHTML) {
        Locked lock(this);
        Delete(0, static_cast<int>(length));
        selAnchor = selCaret = 0;
        SetHtmlText(text);
    } else {
        // Line feeds in place of carriage returns.
        const size_t n = std::strlen(text);
        if (!EngineMayAllocate(n + 1)) return;
        char* copy = static_cast<char*>(std::malloc(n + 1));
        if (!copy) return;
        // Running to i <= n copies the terminator too.
        for (size_t i = 0; i <= n; ++i) copy[i] = text[i] == '\r' ? '\n' : text[i];
        SetText(copy);
        std::free(copy);
    }
    const int len = static_cast<int>(length);
    // Replacing the text reset the selection, so the old ends are put back within the new length:
    // a caret at 15 in a text now 8 long goes to 8. The last argument keeps the view from
    // following it.
    SetSel(std::clamp(anchor, 0, len), std::clamp(caret, 0, len), 1);
}

void RichEdit::Modify() {
    if (!object) return;
    object->modified = 1;
    if (DisplayList* d = Display()) d->Modify(object);
}

void RichEdit::SetScrollLine(int line) { vscroll = std::clamp(line, 0, CalcMaxVScrollIndex()); }

// ---- Editing ----

void RichEdit::Insert(const char* text, int count, int typed) {
    if (!text || count < 1) return;
    if (!EngineMayAllocate(static_cast<size_t>(count) * 2)) return;
    uint16_t* codes = static_cast<uint16_t*>(std::malloc(static_cast<size_t>(count) * sizeof(uint16_t)));
    if (!codes) return;
    int n = 0;
    for (int i = 0; i < count && text[i]; ++i) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (PlayerIsLeadByte(b) && i + 1 < count && text[i + 1]) {
            codes[n++] = static_cast<uint16_t>(b << 8 | static_cast<unsigned char>(text[i + 1]));
            ++i;
        } else {
            codes[n++] = b;
        }
    }
    Insert(codes, n, typed);
    std::free(codes);
}

// Puts text at the caret in the typing formats, replacing any selection, and leaves the caret
// behind what was inserted. When memory or the length limit stops it part way, the text inserted
// so far stays.
void RichEdit::Insert(const uint16_t* text, int count, int typed) {
    if (!text || count < 1) return;
    Locked lock(this);
    if (selAnchor != selCaret) {
        const int s = std::min(selAnchor, selCaret), e = std::max(selAnchor, selCaret);
        Delete(s, e);
        selAnchor = selCaret = s;
        FindCursor();
    }
    int row, col;
    IndexToRowCol(selCaret, row, col);
    // A caret after a final break has no line yet, so one is made for it.
    if (row >= lineCount) {
        if (!InsertLine(lineCount)) return;
        row = lineCount - 1;
        col = 0;
    }
    const int charIndex = FindCharFormat(typingFormat);
    const int paraIndex = FindParaFormat(typingParaFormat);
    if (!EngineMayAllocate(static_cast<size_t>(count) * sizeof(EChar))) return;
    EChar* chars = static_cast<EChar*>(std::malloc(static_cast<size_t>(count) * sizeof(EChar)));
    if (!chars) return;
    // The filter of outline fields: glyphs the font has; line breaks always.
    int n = 0;
    int codeTable = 0;
    SCharacter* font = (flags & kVYEditUseOutlines) ? device.GetFontChar(typingFormat, codeTable) : nullptr;
    for (int i = 0; i < count; ++i) {
        uint16_t c = text[i];
        if (c == 0) break;
        if ((flags & kVYEditUseOutlines) && !IsLineBreak(c)) {
            // With no font no glyph can be shown, so only line breaks get through.
            if (!font) continue;
            if (device.FindGlyph(font, codeTable, c) == 0xFFFF) {
                uint16_t other = 0;
                // A typed letter the font lacks is tried in the other case, so 'a' (97) may go in
                // as 'A' (65). Text that was not typed gets no such substitute and loses the
                // character.
                if (typed && c >= 'a' && c <= 'z') other = static_cast<uint16_t>(c - 32);
                else if (typed && c >= 'A' && c <= 'Z') other = static_cast<uint16_t>(c + 32);
                if (!other || device.FindGlyph(font, codeTable, other) == 0xFFFF) continue;
                c = other;
            }
        }
        chars[n++] = EChar{c, static_cast<uint16_t>(charIndex), static_cast<uint16_t>(paraIndex)};
    }
    const int overwrite = (m_insertMode.load() == 0 && typed) ? 1 : 0;
    const int firstRow = row;
    int inserted = 0;
    int pos = 0;
    // Works through the text one segment at a time, each ending with its break if it has one.
    // Putting "ab", break, "cd" at column 1 of "xy" first makes "xab", break, "y"; the "y" then
    // moves to a new line, and "cd" goes in front of it. Five characters were inserted, so the
    // caret goes from 1 to 6, just before the "y".
    while (pos < n) {
        int segEnd = pos;
        while (segEnd < n && !IsLineBreak(chars[segEnd].code)) ++segEnd;
        if (segEnd < n) ++segEnd;  // the break ends its segment
        const int whole = segEnd - pos;
        int seg = whole;
        ELine* l = lines[row];
        if (typed && maxLength > 0) {
            int replaced = 0;
            if (overwrite && col < l->length) {
                for (int k = col; k < l->length && replaced < seg && !IsLineBreak(l->chars[k].code); ++k) ++replaced;
            }
            // Characters about to be replaced do not count against the limit: with maxLength 10,
            // length 10 and 2 replaced, there is room for 2.
            const int64_t room = int64_t{maxLength} - (length - replaced);
            if (room < seg) seg = static_cast<int>(std::max<int64_t>(room, 0));
            if (seg <= 0) break;
        }
        if (!l->Insert(col, chars + pos, seg, overwrite)) break;
        inserted += seg;
        col += seg;
        const bool endsWithBreak = IsLineBreak(chars[pos + seg - 1].code);
        pos += seg;
        if (seg < whole) break;  // shortened: the rest is dropped
        if (endsWithBreak) {
            // What followed the insertion point goes to a new line after this one.
            if (!InsertLine(row + 1)) break;
            ELine* next = lines[row + 1];
            const int tail = l->length - col;
            if (tail > 0) {
                // The tail is copied before it is deleted from the old line, so a failed copy
                // loses no text; just the new line is taken away again.
                if (!next->Insert(0, l->chars + col, tail, 0)) {
                    DeleteLines(row + 1, row + 1);
                    break;
                }
                l->Delete(col, tail);
            }
            ++row;
            col = 0;
        }
    }
    std::free(chars);
    const int lastRow = row;
    // Begins one row early, since the row above may belong to the same paragraph.
    if (flags & kVYEditWordWrap) Rebreak(std::max(firstRow - 1, 0), lastRow);
    if (inserted > 0) {
        const int caret = selCaret + inserted;
        selAnchor = selCaret = std::min(caret, static_cast<int>(length));
    }
}

void RichEdit::Rebreak(int first, int last) {
    // BreakLine reflows a paragraph; the lines it adds or joins move the last one.
    int line = first;
    // Counting from the end keeps the limit right while BreakLine changes the number of lines.
    // With 10 lines and last = 4, after is 6; if two lines are added, the limit becomes 12 - 6 =
    // 6, the same line as before.
    const int after = lineCount - last;  // lines after the last touched one, kept as they are
    while (line < lineCount && line <= lineCount - after) {
        BreakLine(line);
        // Past this paragraph.
        while (line < lineCount && !lines[line]->EndsWithBreak()) ++line;
        ++line;
    }
}

// Removes the characters from start up to but not including end. The selection is not adjusted, so
// callers set selAnchor and selCaret themselves.
void RichEdit::Delete(int start, int end) {
    if (lineCount == 0 || start >= end) return;
    start = static_cast<int>(std::clamp<int64_t>(start, 0, length));
    end = static_cast<int>(std::clamp<int64_t>(end, 0, length));
    if (start >= end) return;
    Locked lock(this);
    int r1, c1, r2, c2;
    IndexToRowCol(start, r1, c1);
    IndexToRowCol(end, r2, c2);
    if (r1 >= lineCount) return;
    // The end of a text that closes with a break maps to a row with no line, so it is moved to the
    // end of the last line.
    if (r2 >= lineCount) {
        r2 = lineCount - 1;
        c2 = lines[r2]->length;
    }
    if (r1 == r2) {
        lines[r1]->Delete(c1, c2 - c1);
    } else {
        // Cuts the tail of the first row and the head of the last, then drops the rows between.
        // Deleting 1 to 7 from "ab", "cd" (each with a break) and "ef" leaves "a" and "f", joined
        // below to "af".
        lines[r1]->Delete(c1, lines[r1]->length - c1);
        lines[r2]->Delete(0, c2);
        DeleteLines(r1 + 1, r2 - 1);
        // Joined by the breaker: the first line has lost its break, so the next is appended.
        ELine* a = lines[r1];
        if (r1 + 1 < lineCount && !a->EndsWithBreak()) {
            ELine* b = lines[r1 + 1];
            // The second line goes only once its characters are in the first. Insert adds them to
            // the field's length and DeleteLines takes the originals off, so the total comes out
            // right.
            if (a->Insert(a->length, b->chars, b->length, 0)) DeleteLines(r1 + 1, r1 + 1);
        }
    }
    if (lineCount == 0) InsertLine(0);
    if (r1 == 0) {
        BreakLine(0);
    } else {
        // The row above is reflowed first, as text may now fit there; that can remove rows, hence
        // the test before r1 is used.
        BreakLine(r1 - 1);
        if (r1 < lineCount) BreakLine(r1);
    }
}

void RichEdit::Clear() {
    if (selAnchor == selCaret) return;
    const int s = std::min(selAnchor, selCaret), e = std::max(selAnchor, selCaret);
    Delete(s, e);
    selAnchor = selCaret = s;
}

void RichEdit::SetText(const char* text) {
    Locked lock(this);
    Delete(0, static_cast<int>(length));
    selAnchor = selCaret = 0;
    // Passed as not typed, so neither maxLength nor overtyping applies to text set this way.
    if (text && *text) Insert(text, static_cast<int>(std::min<size_t>(std::strlen(text), 0x7FFFFFFF)), 0);
}

void RichEdit::SetSel(int anchor, int caret, int noScroll) {
    const int len = static_cast<int>(length);
    anchor = std::clamp(anchor, 0, len);
    caret = std::clamp(caret, 0, len);
    // An unchanged selection returns here, which also keeps a typing format chosen since the caret
    // was placed.
    if (anchor == selAnchor && caret == selCaret) return;
    selAnchor = anchor;
    selCaret = caret;
    int row, col;
    IndexToRowCol(caret, row, col);
    // Typing takes on the format of the character after the caret. At the end of the text there is
    // none, and the typing format stays as it was.
    if (row < lineCount && col < lines[row]->length) {
        typingFormat = CharFormatAt(lines[row]->chars[col].charFormat);
    }
    if (!noScroll) FindCursor();
}

void RichEdit::SelectAll() {
    if (flags & kVYEditNoSelect) return;
    SetSel(0, static_cast<int>(length), 0);
    // Set after SetSel, whose call to FindCursor may have scrolled towards the caret at the end of
    // the text.
    hscroll = 0;
}

// Gives the selected characters the index of one shared table entry. Only lines with a changed
// character lose their cached metrics.
void RichEdit::SetSelectionCharFormat(const ECharFormat& f) {
    const int index = FindCharFormat(f);
    const int64_t s = std::min(selAnchor, selCaret), e = std::max(selAnchor, selCaret);
    int64_t at = 0;
    for (int i = 0; i < lineCount; ++i) {
        ELine* l = lines[i];
        bool touched = false;
        for (int k = 0; k < l->length; ++k, ++at) {
            if (at >= s && at < e) {
                l->chars[k].charFormat = static_cast<uint16_t>(index);
                touched = true;
            }
        }
        if (touched) l->FlushCachedMetrics();
    }
}

// ---- Variables ----

void RichEdit::SetVarName() {
    const bool hadName = varName != nullptr;
    if (varName) {
        // Has to precede FreeStr, as the entry is looked up by the name about to be released.
        if (player && varName[0]) player->editTexts.Remove(varName, this);
        FreeStr(varName);
        varName = nullptr;
    }
    // The record's name may lack a NUL, so its length is passed. Without one the name becomes an
    // empty string, which is never registered.
    char* name = recordVarName ? CreateStr(recordVarName, recordVarNameLength) : CreateStr("");
    if (!name) return;
    if (name[0] && player) {
        ScriptThread* t = object && object->parent ? object->parent->thread : nullptr;
        char* canonical = player->CanonicalizeVariableName(t, name);
        FreeStr(name);
        name = canonical;
        if (!name) return;
        varName = name;
        player->editTexts.Add(varName, this);
    } else {
        varName = name;
    }
    // False on the first call, from the constructor, so building a field does not load its text; a
    // later change of name does.
    if (hadName) UpdateFromVariable();
}

// The variable's value wins if there is one. Otherwise the record's initial text is used and also
// stored in the variable, so that scripts see what the field shows.
void RichEdit::UpdateFromVariable() {
    ScriptThread* t = object && object->parent ? object->parent->thread : nullptr;
    bool set = false;
    if (player && varName && varName[0]) {
        char* value = player->GetVariable(t, varName);
        if (value) {
            SetBuffer(value);
            FreeStr(value);
            set = true;
        }
    }
    if (!set && initialText) {
        char* text = CreateStr(initialText, initialTextLength);
        if (text) {
            SetBuffer(text);
            if (player && varName && varName[0]) player->SetVariable(t, varName, text, 0);
            FreeStr(text);
        }
    }
    SaveFocus* saved = player ? PlayerSaveFocus(player) : nullptr;
    // The saved state is matched by depth and variable name rather than by object, so a newly
    // built field can take over the focus of the one it replaces. It must come after the text is
    // set, because selection and scrolls are clamped to the present text.
    if (saved && saved->varName && object && saved->depth == object->depth && varName &&
        StrEqual(saved->varName, varName)) {
        SetSel(saved->anchor, saved->caret, 1);
        selecting = saved->selecting;
        hscroll = std::clamp(saved->hscroll, 0, CalcMaxHScroll());
        vscroll = std::clamp(saved->vscroll, 0, CalcMaxVScrollIndex());
        player->focusedEdit = object;
    }
}

// ---- Saved focus ----

void SaveFocus::Clear() {
    FreeStr(varName);
    varName = nullptr;
    depth = anchor = caret = hscroll = vscroll = selecting = 0;
}

void SaveFocus::Save(SPlayer* p) {
    // Clearing first means that with no focused field the saved name stays null, which
    // UpdateFromVariable takes as nothing to restore.
    Clear();
    SObject* o = p ? p->focusedEdit : nullptr;
    RichEdit* e = o ? dynamic_cast<RichEdit*>(o->editText) : nullptr;
    if (!e) return;
    varName = CreateStr(e->varName ? e->varName : "");
    depth = o->depth;
    anchor = e->selAnchor;
    caret = e->selCaret;
    hscroll = e->hscroll;
    vscroll = e->vscroll;
    selecting = e->selecting;
}

SaveFocus* PlayerSaveFocus(SPlayer* player) {
    DisplayList* d = player ? dynamic_cast<DisplayList*>(player->display) : nullptr;
    return d ? d->savedEditFocus : nullptr;
}

// ---- Objects ----

void CreateEditText(SObject* obj) {
    if (!obj || obj->editText) return;
    obj->editText = EngineNew<RichEdit>(obj);
    if (obj->editText) obj->ownsEditText = 1;
}

void UpdateEditTextTree(SObject* obj) {
    if (!obj) return;
    if (RichEdit* e = dynamic_cast<RichEdit*>(obj->editText)) e->UpdateFromVariable();
    // Depth first, without recursion (trees may be deep).
    SObject* o = obj->firstChild;
    while (o) {
        if (RichEdit* e = dynamic_cast<RichEdit*>(o->editText)) e->UpdateFromVariable();
        // Goes down first, then across, and climbs through parents when a node has no next
        // sibling. If obj has children A and B and A has a child C, the order is obj, A, C, B.
        if (o->firstChild) {
            o = o->firstChild;
            continue;
        }
        while (o && o != obj && !o->next) o = o->parent;
        // Climbing back to obj ends the walk, so obj's own siblings are not visited.
        if (!o || o == obj) break;
        o = o->next;
    }
}

}  // namespace flash
