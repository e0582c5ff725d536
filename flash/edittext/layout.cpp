// Layout, scrolling and drawing of edit-text fields.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "flash/core/multibyte.h"
#include "flash/display/display_list.h"
#include "flash/edittext/rich_edit.h"
#include "flash/geom/fixed.h"
#include "flash/player/splayer.h"
#include "flash/swf/script_player.h"

namespace flash {

namespace {

// DefineFont2's flags byte.
enum : int32_t {
    kVYFont2Bold = 0x01,
    kVYFont2Italic = 0x02,
    kVYFont2ShiftJIS = 0x40,
    // These two are tested against the flags of the font information record, where 0x02 is bold;
    // in DefineFont2's byte the same bit is italic. The two sets must not be mixed.
    kVYFontInfoBold = 0x02,
    kVYFontInfoItalic = 0x04,
    kVYTagDefineFont2 = 48,
};

// The line-break tables: 1 and a lead byte set the lead byte (0 at first); 2 and a low and a high
// trail byte make a range; any other non-zero byte is one trail byte; 0 ends the table.
const uint8_t table_ch1[] = {0x24, 0x28, 0x5B, 0x5C, 0x7B, 0xA2, 1,    0x81, 0x65, 0x67, 0x69, 0x6B,
                             0x6D, 0x6F, 0x71, 0x73, 0x75, 0x77, 0x79, 0x8F, 0x90, 0x92, 0};
// Codes that a line may not begin with: LineBreakOK refuses a break before them, as it refuses one
// after the codes of table_ch1.
const uint8_t table_ch2[] = {0x21, 0x25, 0x29, 0x2C, 0x2E, 0x3F, 0x5D, 0x7D, 0xA1, 2,    0xA3, 0xB0, 0xDE,
                             0xDF, 1,    0x81, 2,    0x41, 0x4B, 2,    0x52, 0x55, 0x58, 0x5B, 0x66, 0x68,
                             0x6A, 0x6C, 0x6E, 0x70, 0x72, 0x74, 0x76, 0x78, 0x7A, 2,    0x8B, 0x8E, 0x91,
                             0x93, 0xF1, 1,    0x82, 0x9F, 0xA1, 0xA3, 0xA5, 0xA7, 0xC1, 0xE1, 0xE3, 0xE5,
                             0xEC, 1,    0x83, 0x40, 0x42, 0x44, 0x46, 0x48, 0x62, 0x83, 0x85, 0x87, 0x8E,
                             0x95, 0x96, 0};
// Codes that stay with a digit following them, while digit_table_ch2 has those that stay with a
// digit before them.
const uint8_t digit_table_ch1[] = {1, 0x81, 0x60, 0x8F, 0x90, 0x91, 0x92, 0x97, 2, 0xE5, 0xE8, 0};
const uint8_t digit_table_ch2[] = {1, 0x81, 2, 0x8B, 0x8E, 0x93, 1, 0x87, 2, 0x9F, 0xB5, 2, 0xBD, 0xC1, 0};

// The lead byte stays in force until the next marker, so entries before the first marker match
// single-byte codes. The operands of a marker are stepped over as they are read, so they are not
// taken for markers themselves.
bool InTable(const uint8_t* t, uint16_t code) {
    int lead = 0;
    const int hi = code >> 8, lo = code & 0xFF;
    for (size_t i = 0; t[i]; ++i) {
        if (t[i] == 1) {
            lead = t[++i];
        } else if (t[i] == 2) {
            const int a = t[i + 1], b = t[i + 2];
            i += 2;
            if (hi == lead && lo >= a && lo <= b) return true;
        } else if (hi == lead && lo == t[i]) {
            return true;
        }
    }
    return false;
}

bool IsDigit(uint16_t c) { return c >= '0' && c <= '9'; }

// What CalcXPos measures for each character of a password field. Draw builds its own stars, which
// carry the format of their run.
const EChar kStar{'*', 0, 0};

}  // namespace

// Tells whether a line may break between ch1 and ch2. Under the single-byte rule ch1 decides
// alone: a break is allowed after a space (32) or a hyphen (45). The double-byte rule needs the
// flag, a multibyte player and at least one code from 0x80 up; there a break is allowed unless a
// table forbids it.
int ELocal::LineBreakOK(uint16_t ch1, uint16_t ch2, int doubleByte) {
    if (!doubleByte || !PlayerIsMultiByte() || (ch1 < 0x80 && ch2 < 0x80)) return ch1 == 32 || ch1 == 45;
    if (InTable(table_ch1, ch1) || InTable(table_ch2, ch2)) return 0;
    if (IsDigit(ch2) && InTable(digit_table_ch1, ch1)) return 0;
    if (IsDigit(ch1) && InTable(digit_table_ch2, ch2)) return 0;
    return 1;
}

// ---- The default format ----

void RichEdit::GetFontDesc(ECharFormat& f) {
    SCharacter* ch = Character();
    const uint8_t* p = ch && ch->data ? ch->data : nullptr;
    const uint8_t* end = ch ? ch->dataEnd : nullptr;
    SRGB color{0xFF000000u};
    std::string face;
    int32_t style = 0;
    int32_t height = kVYEditDefaultHeight;
    bool haveFont = false;
    // The record is read in order, each field after a check of the bytes left. Whatever is missing
    // keeps the defaults set above: opaque black, the default height, no style.
    if (p && end && end - p >= 2) {
        p += 2;  // flags
        if ((flags & kVYEditHasFont) && end - p >= 4) {
            const uint16_t fontId = static_cast<uint16_t>(p[0] | p[1] << 8);
            const uint16_t h = static_cast<uint16_t>(p[2] | p[3] << 8);
            p += 4;
            // The stored height is unsigned and is held negated, as ParseSize does: bytes F0 00
            // read as 240 and give -240.
            height = -static_cast<int32_t>(h);
            // Set because the field names a font, even if the lookup below finds none; the face is
            // then left empty and the default serif name is not used.
            haveFont = true;
            SCharacter* font = ch->player ? ch->player->FindCharacter(fontId) : nullptr;
            if (font && font->type == kVYCharKindFont) {
                if (font->tagCode == kVYTagDefineFont2 && font->data && font->fontNameOffset >= 3) {
                    const uint8_t* name = font->data - font->fontNameOffset;
                    // The name's length byte stands fontNameOffset bytes before the font data.
                    // With an offset of 10 at most 7 characters are taken, so the name ends two
                    // bytes before the data whatever its length byte says.
                    const int n = std::min<int>(name[0], font->fontNameOffset - 3);
                    face.assign(reinterpret_cast<const char*>(name + 1), static_cast<size_t>(n));
                    const int fl = font->fontFlags & 0xFF;
                    // An HTML field gets bold and italic from its tags, so the font's own style is
                    // left out. The Shift-JIS bit is kept in both cases, as it decides how text is
                    // broken and how keys are read.
                    if (!(flags & kVYEditHTML)) {
                        style |= (fl & kVYFont2Bold) ? kVYFormatBold : 0;
                        style |= (fl & kVYFont2Italic) ? kVYFormatItalic : 0;
                    }
                    style |= (fl & kVYFont2ShiftJIS) ? kVYFormatShiftJIS : 0;
                } else if (font->fontInfo && font->player && font->player->data) {
                    // The information record: name length, name, flags; within the movie's data.
                    const uint8_t* info = font->fontInfo;
                    const uint8_t* limit = font->player->data + font->player->dataLength;
                    if (info < limit) {
                        const int n = std::min<int64_t>(info[0], limit - info - 1);
                        face.assign(reinterpret_cast<const char*>(info + 1), static_cast<size_t>(std::max(n, 0)));
                        // The flags byte follows the name directly, so it is read just when it too
                        // lies within the movie's data.
                        if (info + 1 + n < limit && !(flags & kVYEditHTML)) {
                            const int fl = info[1 + n];
                            style |= (fl & kVYFontInfoBold) ? kVYFormatBold : 0;
                            style |= (fl & kVYFontInfoItalic) ? kVYFormatItalic : 0;
                        }
                    }
                }
            }
        } else if (flags & kVYEditHasFont) {
            // The font fields are cut short, so the place of the colour after them is unknown.
            // Moving to the end makes the next test fail and keeps the default colour.
            p = end;
        }
        if ((flags & kVYEditHasTextColor) && end - p >= 4) {
            color = MakeSRGB(p[0], p[1], p[2], p[3]);
        }
    }
    if (!haveFont) face = EditSerifFontName();
    // A stored name may have a NUL inside its counted length; the face is cut at the first one.
    face.resize(std::strlen(face.c_str()));
    f.Init(face.c_str(), height, style, color);
}

// ---- Transform and bounds ----

void RichEdit::CheckTransform() {
    MATRIX m{0x10000, 0, 0, 0x10000, 0, 0};
    // Starts from the identity (0x10000 is 1.0) and takes in each object's matrix up to the root;
    // the camera comes last.
    for (SObject* o = object; o; o = o->parent) MatrixConcat(&m, &o->matrix, &m);
    DisplayList* d = Display();
    if (d) {
        if (flags & kVYEditUseOutlines) {
            MatrixConcat(&m, &d->camera, &m);
        } else {
            MATRIX cam;
            d->GetCameraMatrix(&cam);
            MatrixConcat(&m, &cam, &m);
        }
    }
    // The first check always lays out: the bounds start as the character's, without the inset.
    if (transformChecked && std::memcmp(&m, &matrix, sizeof m) == 0) return;
    transformChecked = 1;
    matrix = m;
    MatrixInvert(&m, &inverseMatrix);
    // Character and line metrics were measured for the old scale, so they are dropped before
    // SetBounds can lay out with them.
    FlushCachedMetrics();
    SRECT r{kVYRectEmpty, 0, 0, 0};
    if (SCharacter* ch = Character()) r = ch->bounds;
    if (!RectIsEmpty(&r)) {
        r.xmin += kVYEditInset;
        r.xmax -= kVYEditInset;
        r.ymin += kVYEditInset;
        r.ymax -= kVYEditInset;
        // A box narrower or lower than the two insets together becomes empty at its inset edge
        // instead of turning inside out.
        if (r.xmax < r.xmin) r.xmax = r.xmin;
        if (r.ymax < r.ymin) r.ymax = r.ymin;
        // Here the field's unit is chosen: outline text stays in the character's own coordinates,
        // other text works in mapped ones. ScaleH and ScaleV make the same choice, so margins and
        // bounds agree.
        if (!(flags & kVYEditUseOutlines)) {
            SRECT mapped;
            MatrixTransformRect(&matrix, &r, &mapped);
            r = mapped;
        }
    }
    SetBounds(&r);
}

void RichEdit::SetBounds(const SRECT* r) {
    if (!r) return;
    // Unchanged bounds need no new layout, which spares the reflow when just the position within
    // the matrix changed for outline text.
    if (std::memcmp(r, &bounds, sizeof *r) == 0) return;
    bounds = *r;
    Locked lock(this);
    FlushCachedMetrics();
    // Every line re-broken: BreakLine reflows its line's paragraph to the paragraph's end, so a call
    // for each later line of it would break that line where it already is (a paragraph of n lines
    // took n reflows); one call a paragraph, from its first line.
    for (int i = 0; i < lineCount; ++i) {
        // The line count is read again on each turn, since BreakLine adds and removes lines. The
        // inner loop stops on the paragraph's last line, and the outer step goes on to the next
        // paragraph.
        BreakLine(i);
        while (i < lineCount && !lines[i]->EndsWithBreak()) ++i;
    }
    // The reflow may have left fewer or narrower lines, so both scroll positions are brought back
    // into range.
    vscroll = std::clamp(vscroll, 0, CalcMaxVScrollIndex());
    hscroll = std::clamp(hscroll, 0, CalcMaxHScroll());
}

// CalcLineMetrics trusts a line while its metricsValid is set, so a change of scale or font must
// come through here or old heights stay in use. Formats are flushed along with the lines that are
// computed from them.
void RichEdit::FlushCachedMetrics() {
    for (int i = 0; i < charFormatCount; ++i) charFormats[i].FlushCachedMetrics();
    typingFormat.FlushCachedMetrics();
    for (int i = 0; i < lineCount; ++i) lines[i]->FlushCachedMetrics();
}

// Multiplies by the 16.16 horizontal scale in 64 bits: 100 with a = 0x20000 gives 200. The matrix
// terms b and c are left out, which fits Draw, as it refuses to draw such text when either is not
// 0.
int32_t RichEdit::ScaleH(int32_t v) const {
    if (flags & kVYEditUseOutlines) return v;
    return static_cast<int32_t>((int64_t{v} * matrix.a) / 65536);
}

int32_t RichEdit::ScaleV(int32_t v) const {
    if (flags & kVYEditUseOutlines) return v;
    return static_cast<int32_t>((int64_t{v} * matrix.d) / 65536);
}

// A line takes its paragraph format from its first character. An empty line has none, so it is
// laid out with the format that typing would use there.
const EParaFormat& RichEdit::LinePara(int line) {
    if (line < 0 || line >= lineCount || lines[line]->length == 0) return typingParaFormat;
    return ParaFormatAt(lines[line]->chars[0].paraFormat);
}

// ---- Metrics and positions ----

void RichEdit::CalcLineMetrics(int line, ELineMetrics* out) {
    // The first member of the result tells whether the line exists; for a line out of range
    // everything is 0.
    if (line < 0 || line >= lineCount) {
        if (out) *out = ELineMetrics{0, 0, 0, 0, 0};
        return;
    }
    ELine* l = lines[line];
    if (!l->metricsValid) {
        Locked lock(this);
        int32_t ascent = 0, descent = 0;
        if (l->length == 0) {
            // An empty line takes its height from the typing format, so the caret has a height to
            // stand in.
            typingFormat.CalcMetrics(device);
            ascent = typingFormat.ascent;
            descent = typingFormat.descent;
        } else {
            int last = -1;
            for (int k = 0; k < l->length; ++k) {
                const int fi = l->chars[k].charFormat;
                if (fi == last) continue;
                last = fi;
                ECharFormat& f = CharFormatAt(fi);
                f.CalcMetrics(device);
                // Ascent and descent are maximised separately: fonts of 200/50 and 160/80 make a
                // line of 200/80. Neighbouring characters of the same format are measured once.
                ascent = std::max(ascent, f.ascent);
                descent = std::max(descent, f.descent);
            }
        }
        l->ascent = ascent;
        l->descent = descent;
        l->leading = ScaleV(LinePara(line).leading);
        l->height = ascent + descent + l->leading;
        l->metricsValid = 1;
    }
    if (out) *out = ELineMetrics{1, l->ascent, l->descent, l->leading, l->height};
}

int RichEdit::CalcXPos(int line, int col, int* lineEnd, int noAlign) {
    // The result is the x of the column's left edge before horizontal scrolling, so callers
    // subtract hscroll themselves. BreakLine passes noAlign, as alignment must not influence where
    // a line is broken.
    if (line < 0 || line >= lineCount) {
        if (lineEnd) *lineEnd = bounds.xmin;
        return bounds.xmin;
    }
    Locked lock(this);
    ELine* l = lines[line];
    const EParaFormat& para = LinePara(line);
    // The indent applies to the first line of a paragraph: the first line of the field, or one
    // after an empty line or a line ending in a break.
    const bool firstOfParagraph = line == 0 || lines[line - 1]->length == 0 || lines[line - 1]->EndsWithBreak();
    const int32_t indent = firstOfParagraph ? ScaleH(para.indent) : 0;
    int64_t x0 = int64_t{bounds.xmin} + ScaleH(para.leftMargin) + indent;
    if (x0 > bounds.xmax) x0 = bounds.xmax;
    const int64_t avail = int64_t{bounds.xmax} - bounds.xmin - ScaleH(para.rightMargin);
    int measured = l->length;
    // A final line break takes no width and is not measured.
    if (measured > 0 && IsLineBreak(l->chars[measured - 1].code)) --measured;
    const bool password = (flags & kVYEditPassword) != 0;
    int32_t tab = 0;
    if (!password) {
        typingFormat.CalcMetrics(device);
        tab = 4 * std::max(typingFormat.charWidth, 0);
    }
    int64_t x = x0;
    int64_t colX = -1;
    // Without the end asked and no alignment shift, nothing after the column moves it: the walk
    // stops there (runs are not even scanned beyond it).
    const bool upToCol = !lineEnd && (noAlign || para.align == 0);
    if (col <= 0) {
        colX = x0;
        if (upToCol) return static_cast<int>(std::clamp<int64_t>(colX, INT32_MIN, INT32_MAX));
    }
    // When the walk may stop at the column, a run is not extended beyond it, so finding a column
    // near the start of a long line stays cheap.
    const int runLimit = upToCol ? std::min(measured, col) : measured;
    int k = 0;
    EChar stars[64];
    while (k < measured) {
        if (!password && l->chars[k].code == 9) {
            // A tab: the next multiple of the tab width strictly beyond x; no width, no advance.
            if (tab > 0) {
                // Tab stops are multiples counted from coordinate 0, not from the start of the
                // line. With a tab of 40, x = 85 and x = 80 both go to 120. Division rounds
                // towards zero, so a negative x needs the correction: -10 goes to 0.
                int64_t q = x / tab;
                if (x < 0 && x % tab) --q;
                x = (q + 1) * tab;
            }
            ++k;
            if (k == col) {
                colX = x;
                if (upToCol) return static_cast<int>(std::clamp<int64_t>(colX, INT32_MIN, INT32_MAX));
            }
            continue;
        }
        int e = k + 1;
        const uint16_t fi = l->chars[k].charFormat;
        while (e < runLimit && l->chars[e].charFormat == fi && (password || l->chars[e].code != 9)) ++e;
        device.SetCharFormat(CharFormatAt(fi));
        // Password text is measured as stars, at most 64 at a time, and summed in 64 bits; other
        // text is measured as one run, with the format set just above.
        auto width = [&](int from, int n) -> int64_t {
            int w = 0;
            if (!password) {
                device.GetTextWidth(l->chars + from, n, w);
                return w;
            }
            int64_t sum = 0;
            while (n > 0) {
                const int m = std::min(n, 64);
                for (int i = 0; i < m; ++i) stars[i] = kStar;
                device.GetTextWidth(stars, m, w);
                sum += w;
                n -= m;
            }
            return sum;
        };
        // A column inside the run needs the width of the part before it. One exactly at the run's
        // end is caught after x has advanced.
        if (col > k && col < e) {
            colX = x + width(k, col - k);
            if (upToCol) return static_cast<int>(std::clamp<int64_t>(colX, INT32_MIN, INT32_MAX));
        }
        x += width(k, e - k);
        k = e;
        if (k == col) {
            colX = x;
            if (upToCol) return static_cast<int>(std::clamp<int64_t>(colX, INT32_MIN, INT32_MAX));
        }
    }
    const int64_t end = x;
    // A column beyond the measured text, such as the one after a line break, gets the end of the
    // text.
    if (colX < 0) colX = end;
    const int64_t extra = std::max<int64_t>(avail, 0) + (x0 - end);
    int64_t shift = 0;
    // Right alignment moves the line by the spare width less one, so 100 spare units shift it by
    // 99. A line too wide for the space gets a negative value here, which the test below leaves
    // unapplied.
    if (para.align == 1) shift = extra - 1;
    else if (para.align == 2) shift = static_cast<int64_t>(static_cast<uint64_t>(extra) >> 1 & 0x7FFFFFFF);
    int64_t result = colX, e2 = end;
    if (!noAlign && shift > 0) {
        result += shift;
        e2 += shift;
    }
    auto clamp32 = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    if (lineEnd) *lineEnd = clamp32(e2);
    return clamp32(result);
}

void RichEdit::PosToRowCol(int x, int y, int& row, int& col) {
    row = col = 0;
    if (lineCount == 0) return;
    // A point outside the field is moved to its nearest edge, so a drag beyond the border still
    // selects text.
    x = std::clamp(x, std::min(bounds.xmin, bounds.xmax), std::max(bounds.xmin, bounds.xmax));
    y = std::clamp(y, std::min(bounds.ymin, bounds.ymax), std::max(bounds.ymin, bounds.ymax));
    int line = std::clamp(vscroll, 0, lineCount - 1);
    int64_t y0 = bounds.ymin;
    for (;;) {
        ELineMetrics m;
        CalcLineMetrics(line, &m);
        // Goes down from the first visible line and stops at the one containing y, at the last
        // line, or at the one that reaches the bottom of the field.
        if ((y >= y0 && y < y0 + m.height) || line + 1 >= lineCount || y0 + m.height >= bounds.ymax) break;
        y0 += m.height;
        ++line;
    }
    row = line;
    const int xs = x + hscroll;
    const int len = lines[line]->length;
    // A binary search that relies on x not falling as the column grows. Without an exact hit, lo
    // ends at the first column to the right of the point, or at len if there is none.
    int lo = 0, hi = len - 1, found = -1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const int mx = CalcXPos(line, mid, nullptr, 0);
        if (mx == xs) {
            found = mid;
            break;
        }
        if (mx < xs) lo = mid + 1;
        else hi = mid - 1;
    }
    int c = found >= 0 ? found : lo;
    if (c > 0 && c < len) {
        // Takes the nearer of the two edges around the point: with edges at 100 and 110, x = 104
        // gives the left one and x = 105 the right one.
        const int prev = CalcXPos(line, c - 1, nullptr, 0) - hscroll;
        const int here = CalcXPos(line, c, nullptr, 0) - hscroll;
        if (x < prev + (here - prev) / 2) c = c - 1;
    }
    // A final line break is not a column to stand after.
    if (c >= len && len > 0 && IsLineBreak(lines[line]->chars[len - 1].code)) c = len - 1;
    col = std::max(c, 0);
}

// Answers for the gap after the character at index, so callers asking about the gap before i pass
// i - 1. The following character may be on the next row.
int RichEdit::LineBreakOK_Index(int index) {
    int row, col;
    IndexToRowCol(index, row, col);
    if (row >= lineCount || col >= lines[row]->length) return 0;
    const EChar a = lines[row]->chars[col];
    int r2, c2;
    IndexToRowCol(index + 1, r2, c2);
    // With nothing after it, the character is judged by the single-byte rule alone.
    if (r2 >= lineCount || c2 >= lines[r2]->length) return ELocal::LineBreakOK(a.code, 0, 0);
    const EChar b = lines[r2]->chars[c2];
    // One Shift-JIS character of the two is enough for the double-byte rules.
    const int db = ((CharFormatAt(a.charFormat).flags | CharFormatAt(b.charFormat).flags) & kVYFormatShiftJIS) ? 1 : 0;
    return ELocal::LineBreakOK(a.code, b.code, db);
}

void RichEdit::BreakLine(int L) {
    Locked lock(this);
    // Each pass either splits (moving on to the new line), joins (shrinking the line count) or
    // returns, so the walk ends.
    while (L >= 0 && L < lineCount) {
        ELine* l = lines[L];
        // Moves the characters from at onwards to a new line below. They are copied first and
        // deleted from this line afterwards; if the copy fails, the new line is removed, this line
        // is still whole, and the walk stops.
        auto split = [&](int at) -> bool {
            if (!InsertLine(L + 1)) return false;
            ELine* next = lines[L + 1];
            const int tail = l->length - at;
            if (tail > 0) {
                if (!next->Insert(0, l->chars + at, tail, 0)) {
                    DeleteLines(L + 1, L + 1);
                    return false;
                }
                l->Delete(at, tail);
            }
            return true;
        };
        bool fits = true;
        int c = 0;
        if ((flags & kVYEditWordWrap) && l->length > 0) {
            const int32_t limit = std::max<int64_t>(bounds.xmin, int64_t{bounds.xmax} - ScaleH(LinePara(L).rightMargin));
            // x grows with the column: the first column reaching the limit lies between a probe that
            // does not and one that does (probes doubling from 16, so a long line is not measured whole).
            int lo = 0, hi = l->length;
            // For a line of 100 characters the probes are 16, 32 and 64. If 16 is within the limit
            // and 32 is not, the search below runs between 17 and 32. The full length is measured
            // just when no probe reached the limit.
            for (int probe = 16; probe < l->length; probe *= 2) {
                if (CalcXPos(L, probe, nullptr, 1) >= limit) {
                    hi = probe;
                    break;
                }
                lo = probe + 1;
            }
            if (hi < l->length || CalcXPos(L, l->length, nullptr, 1) >= limit) {
                fits = false;
                while (lo < hi) {
                    const int mid = lo + (hi - lo) / 2;
                    if (CalcXPos(L, mid, nullptr, 1) < limit) lo = mid + 1;
                    else hi = mid;
                }
                // c becomes the last column whose left edge lies within the limit. The characters
                // before it fit, and c is the one that crosses the edge.
                c = std::min(lo, l->length - 1);
                while (c > 0 && CalcXPos(L, c, nullptr, 1) >= limit) --c;
            }
        }
        if (!fits) {
            // A line break within the part that fits splits after it.
            int brk = -1;
            // The line's last character is left out of the search, because a break there already
            // ends the line properly.
            for (int k = 0; k <= std::min(c, l->length - 2); ++k) {
                if (IsLineBreak(l->chars[k].code)) {
                    brk = k;
                    break;
                }
            }
            if (brk >= 0) {
                if (!split(brk + 1)) return;
                ++L;
                continue;
            }
            int at = -1;
            // Looks backwards for the latest place to break, so the line keeps as many words as
            // fit. In "hello world" with c = 8 the space at 5 is found and at becomes 6: "hello "
            // stays and "world" moves down.
            for (int k = c - 1; k >= 1; --k) {
                const int db = (CharFormatAt(l->chars[k].charFormat).flags & kVYFormatShiftJIS) ? 1 : 0;
                if (ELocal::LineBreakOK(l->chars[k].code, l->chars[k + 1].code, db)) {
                    at = k + 1;
                    break;
                }
            }
            // A word longer than the line is cut before the character that crosses the edge. At
            // least two characters must stay; with fewer, the line is left too wide.
            if (at < 0 && c >= 2) at = c;
            if (at >= 0) {
                if (!split(at)) return;
                ++L;
                continue;
            }
        }
        // No split needed.
        for (int k = 0; k + 1 < l->length; ++k) {
            if (IsLineBreak(l->chars[k].code)) {
                if (!split(k + 1)) return;
                l = nullptr;
                break;
            }
        }
        if (!l) {
            ++L;
            continue;
        }
        if (l->EndsWithBreak()) {
            // Text ending in a line break needs an empty line after it, where the caret can stand.
            if (L == lineCount - 1) InsertLine(lineCount);
            return;
        }
        if (L == lineCount - 1) return;
        ELine* next = lines[L + 1];
        // The paragraph goes on, so the next line is pulled up and the same line is measured
        // again; this lets text flow back when there is more room. The next line is deleted after
        // its characters have been copied, so a failed copy loses nothing.
        if (!l->Insert(l->length, next->chars, next->length, 0)) return;
        DeleteLines(L + 1, L + 1);
    }
}

// ---- Scrolling ----

int RichEdit::CalcVisibleLines() {
    int n = 0;
    int64_t y = bounds.ymin;
    for (int i = std::max(vscroll, 0); i < lineCount; ++i) {
        ELineMetrics m;
        CalcLineMetrics(i, &m);
        // The leading is left out of the test: a line counts as visible when its ascent and
        // descent fit, even if the space below it does not. The result is at least 1, also for a
        // field lower than one line.
        if (y + m.ascent + m.descent > bounds.ymax) break;
        y += m.height;
        ++n;
    }
    return std::max(n, 1);
}

namespace {
// The lines that count for scrolling: a read-only field's empty last line does not.
int CountedLines(RichEdit* e) {
    int n = e->lineCount;
    if ((e->flags & kVYEditReadOnly) && n > 0 && e->lines[n - 1]->length == 0) --n;
    return n;
}
}  // namespace

int RichEdit::CalcMaxVScrollIndex() {
    const int n = CountedLines(this);
    if (n <= 0) return 0;
    const int64_t fieldHeight = int64_t{bounds.ymax} - bounds.ymin;
    int64_t sum = 0;
    int first = n - 1;
    for (int i = n - 1; i >= 0; --i) {
        ELineMetrics m;
        CalcLineMetrics(i, &m);
        if (sum + m.ascent + m.descent > fieldHeight) break;
        first = i;
        sum += m.height;
    }
    return std::min(first, lineCount - 1);
}

// The same limit as a distance instead of a line: the height of the counted lines beyond the
// field, or 0 when they fit. With Uniform() true, one line is measured for all.
int RichEdit::CalcMaxVScroll() {
    const int n = CountedLines(this);
    int64_t total = 0;
    if (Uniform() && n > 0) {
        ELineMetrics m;
        CalcLineMetrics(0, &m);
        total = int64_t{n} * m.height;
    } else {
        for (int i = 0; i < n; ++i) {
            ELineMetrics m;
            CalcLineMetrics(i, &m);
            total += m.height;
        }
    }
    return static_cast<int>(std::clamp<int64_t>(total - (int64_t{bounds.ymax} - bounds.ymin), 0, INT32_MAX));
}

int RichEdit::CalcLineY(int line) {
    // lineCount itself is allowed and gives the y below the last line.
    line = std::clamp(line, 0, lineCount);
    int64_t y = 0;
    if (Uniform() && lineCount > 0) {
        ELineMetrics m;
        CalcLineMetrics(0, &m);
        y = int64_t{line} * m.height;
    } else {
        for (int i = 0; i < line; ++i) {
            ELineMetrics m;
            CalcLineMetrics(i, &m);
            y += m.height;
        }
    }
    return static_cast<int>(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX));
}

int RichEdit::CalcLineFromY(int y) {
    if (lineCount == 0) return 0;
    if (Uniform()) {
        ELineMetrics m;
        CalcLineMetrics(0, &m);
        // Lines of no height (no font) all stand at 0.
        if (m.height <= 0) return 0;
        return std::clamp(y / m.height, 0, lineCount - 1);
    }
    int64_t bottom = 0;
    for (int i = 0; i < lineCount; ++i) {
        ELineMetrics m;
        CalcLineMetrics(i, &m);
        bottom += m.height;
        if (bottom > y) return i;
    }
    return lineCount - 1;
}

void RichEdit::SetVScroll(int y) {
    const int maxIndex = CalcMaxVScrollIndex();
    // Scrolling goes by whole lines, so y is turned into the line containing it. From the largest
    // distance on, the last permitted first line is taken directly, so the end of the text can be
    // reached.
    const int line = y < CalcMaxVScroll() ? CalcLineFromY(y) : maxIndex;
    vscroll = std::clamp(line, 0, maxIndex);
}

void RichEdit::LineScroll(int n) {
    // The sum is made in 64 bits, so a very large n in either direction ends at a limit and does
    // not wrap.
    vscroll = static_cast<int>(std::clamp<int64_t>(int64_t{vscroll} + n, 0, CalcMaxVScrollIndex()));
}

int RichEdit::CalcMaxHScroll() {
    if ((flags & kVYEditWordWrap) || (flags & kVYEditNoSelect)) return 0;
    int64_t widest = 0;
    for (int i = 0; i < lineCount; ++i) {
        int end = 0;
        const int x0 = CalcXPos(i, 0, &end, 0);
        widest = std::max<int64_t>(widest, int64_t{end} - x0);
    }
    const int64_t width = int64_t{bounds.xmax} - bounds.xmin;
    // An editable field can scroll past its widest line, to leave room for typing at its end. With
    // a widest line of 500 in a width of 400 the limit is 500 + 100 - 400 = 200; a read-only field
    // gets 100.
    if (!(flags & kVYEditReadOnly)) widest += std::max<int64_t>(width / 4, 16);
    return static_cast<int>(std::clamp<int64_t>(widest - width, 0, INT32_MAX));
}

void RichEdit::FindCursor() {
    Locked lock(this);
    int row, col;
    IndexToRowCol(selCaret, row, col);
    if (row < vscroll) {
        vscroll = row;
    } else {
        const int visible = CalcVisibleLines();
        // Scrolls just far enough to make the caret's row the last visible one: row 12 with 5
        // visible lines gives a first line of 8.
        if (row - vscroll >= visible) vscroll = std::clamp(row - visible + 1, 0, CalcMaxVScrollIndex());
    }
    if (flags & kVYEditWordWrap) return;
    const int64_t x = CalcXPos(row, col, nullptr, 0);
    const int64_t step = std::max<int64_t>((int64_t{bounds.xmax} - bounds.xmin) / 4, 16);
    int64_t h = hscroll;
    // Sideways scrolling goes in whole steps of a quarter of the width, rounded up, so the view
    // does not move with every character typed. For bounds 0 to 400, x = 450 is 54 beyond the edge
    // at 396, and one step of 100 is made.
    if (x - h >= int64_t{bounds.xmax} - 4) {
        const int64_t over = x - h - (int64_t{bounds.xmax} - 4);
        h += step * ((over + step - 1) / step);
    } else if (x - h < bounds.xmin) {
        const int64_t under = bounds.xmin - (x - h);
        h -= step * ((under + step - 1) / step);
    }
    hscroll = static_cast<int>(std::clamp<int64_t>(h, 0, CalcMaxHScroll()));
}

// ---- Drawing ----

void RichEdit::Draw(CGrafPtr port) {
    // The caret shows when this field's character is the player's focused one, the field can be
    // selected and the player has the cursor visible.
    showCursor = 0;
    if (player && player->focusedEdit && player->focusedEdit->character == Character() && Character() &&
        !(flags & kVYEditNoSelect) && player->cursorVisible) {
        showCursor = 1;
    }
    const bool outlines = (flags & kVYEditUseOutlines) != 0;
    Locked lock(this, outlines ? nullptr : port);
    // Must come before anything is measured or drawn, since a changed matrix replaces the bounds
    // and breaks the lines anew.
    CheckTransform();
    // Text not drawn from outlines is placed with the scale alone, so a rotated or skewed field is
    // not drawn at all.
    if (!outlines && (matrix.b != 0 || matrix.c != 0)) return;
    if (flags & kVYEditBorder) {
        SRECT r{kVYRectEmpty, 0, 0, 0};
        if (SCharacter* ch = Character()) r = ch->bounds;
        if (!RectIsEmpty(&r)) {
            if (!outlines) {
                SRECT m;
                // The border follows the character's full bounds; the text area inside is smaller
                // by the inset.
                MatrixTransformRect(&matrix, &r, &m);
                r = m;
            }
            device.DrawBorderAndBackground(r.xmin, r.ymin, r.xmax, r.ymax);
        }
    }
    // Outline text is clipped just when its lines can be wider than the field allows, other text
    // in every case.
    if (!outlines || CalcMaxHScroll() != 0) device.ClipRect(bounds.xmin, bounds.ymin, bounds.xmax, bounds.ymax);
    const int selStart = std::min(selAnchor, selCaret), selEnd = std::max(selAnchor, selCaret);
    int caretRow = -1, caretCol = 0;
    // With a selection caretRow stays -1, so no line matches it and no caret is drawn.
    if (selStart == selEnd) IndexToRowCol(selCaret, caretRow, caretCol);
    int64_t y = bounds.ymin;
    // The text index of the current line's first character. It has to grow by each line's full
    // length, break included, to stay comparable with the selection.
    int64_t index = LineStart(vscroll);
    const bool password = (flags & kVYEditPassword) != 0;
    EChar stars[64];
    for (int i = std::max(vscroll, 0); i < lineCount; ++i) {
        ELine* l = lines[i];
        ELineMetrics m;
        CalcLineMetrics(i, &m);
        // A line that does not fit in full is left out, except the first visible one, so a very
        // low field still shows something.
        if (y + m.ascent + m.descent > bounds.ymax && i != vscroll) break;
        int drawn = l->length;
        if (drawn > 0 && IsLineBreak(l->chars[drawn - 1].code)) --drawn;
        SRGB lastColor{0xFF000000u};
        bool anyRun = false;
        int a = 0;
        while (a < drawn) {
            const EChar& first = l->chars[a];
            const bool isTab = !password && first.code == 9;
            int b = a + 1;
            while (b < drawn && l->chars[b].charFormat == first.charFormat &&
                   (!password ? (l->chars[b].code == 9) == isTab : true)) {
                // A run also ends at the edges of the selection, so each run has one colour. With
                // 3 to 6 selected in ten characters of one format, the runs are 0 to 3, 3 to 6 and
                // 6 to 10.
                const int64_t at = index + b;
                if (at == selStart || at == selEnd) break;
                ++b;
            }
            ECharFormat& f = CharFormatAt(first.charFormat);
            device.SetCharFormat(f);
            const int x1 = CalcXPos(i, a, nullptr, 0) - hscroll;
            const int x2 = CalcXPos(i, b, nullptr, 0) - hscroll;
            const bool selected = index + a >= selStart && index + a < selEnd;
            SRGB color = f.color;
            if (selected) {
                // When the selection goes on below this line, the fill takes in the leading, so
                // that no gap shows between selected lines. On its last line the fill ends with
                // the descent.
                const int64_t bottom = index + l->length < selEnd ? y + m.height : y + m.ascent + m.descent;
                const int fx1 = std::max(x1, bounds.xmin), fx2 = std::min(x2, bounds.xmax);
                const int fy1 = static_cast<int>(std::max<int64_t>(y, bounds.ymin));
                const int fy2 = static_cast<int>(std::min<int64_t>(bottom, bounds.ymax));
                if (fx1 < fx2 && fy1 < fy2) device.EDFillRect(fx1, fy1, fx2, fy2, SRGB{0xFF000000u});
                color = SRGB{0xFFFFFFFFu};
            }
            // A tab has no glyph to draw, but it still gets its selection fill above and its
            // underline below.
            if (!isTab) {
                const int ty = static_cast<int>(y + m.ascent);
                if (password) {
                    int x = x1;
                    for (int n = b - a; n > 0;) {
                        const int k = std::min(n, 64);
                        for (int s = 0; s < k; ++s) stars[s] = EChar{'*', first.charFormat, first.paraFormat};
                        device.TextOut(x, ty, stars, k, color);
                        int w = 0;
                        device.GetTextWidth(stars, k, w);
                        // Each group of stars starts where the measured width of the one before it
                        // ended, matching how CalcXPos adds up password text.
                        x = static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(x) + w, INT32_MIN, INT32_MAX));
                        n -= k;
                    }
                } else {
                    device.TextOut(x1, ty, l->chars + a, b - a, color);
                }
            }
            if (f.flags & kVYFormatUnderline) {
                const int uy = static_cast<int>(y + m.ascent + m.descent / 2);
                device.DrawLine(x1, uy, x2, uy, color, 0);
            }
            lastColor = color;
            anyRun = true;
            a = b;
        }
        if (!(flags & kVYEditReadOnly) && showCursor && i == caretRow) {
            // Held within the bounds, so a caret scrolled to the edge or past it remains visible
            // there.
            const int x = std::clamp(CalcXPos(i, caretCol, nullptr, 0) - hscroll, bounds.xmin, bounds.xmax);
            // The caret takes the colour of the last run drawn on its line, or black when the line
            // has no run.
            const SRGB c = anyRun ? lastColor : SRGB{0xFF000000u};
            device.DrawLine(x, static_cast<int>(y), x, static_cast<int>(y + m.ascent + m.descent), c, outlines ? 1 : 0);
        }
        index += l->length;
        y += m.height;
        if (y > bounds.ymax) break;
    }
}

}  // namespace flash
