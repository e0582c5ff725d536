// Styled text-editing records: the text and its runs are read into plain vectors, changed there and
// written back, and every change wraps the lines again.
#include "host/text/text_edit.h"

#include <unicode/ubrk.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/text/fonts_internal.h"
#include "host/text/port_text.h"
#include "host/text/scrap.h"
#include "host/text/script_manager.h"
#include "host/threads/time.h"

namespace vistrel::text {

namespace {

// The units that may hang past a line's right edge; 0x3000 is the ideographic space, 0x2028 and
// 0x2029 the Unicode line and paragraph separators. BreakLines also breaks after these when it has
// no ICU iterator to ask.
bool IsWhite(uint16_t c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0x3000 || c == 0x2028 || c == 0x2029;
}

// One line-break iterator a thread, opened on first use.
UBreakIterator* LineIterator() {
    // The destructor closes the iterator when its thread ends. A failed open leaves the pointer
    // null, so the next call on that thread tries again and BreakLines falls back to its own rule
    // meanwhile.
    struct Holder {
        UBreakIterator* it = nullptr;
        ~Holder() {
            if (it != nullptr) ubrk_close(it);
        }
    };
    thread_local Holder holder;
    if (holder.it == nullptr) {
        UErrorCode status = U_ZERO_ERROR;
        holder.it = ubrk_open(UBRK_LINE, "", nullptr, 0, &status);
        if (U_FAILURE(status)) holder.it = nullptr;
    }
    return holder.it;
}

}  // namespace

// Width of the units [from, to) without the white space at their end, in the unit of prefix. With
// three units of 64 each, the last a space, prefix is 0, 64, 128, 192 and the result is 128. A
// range of nothing but white space measures 0.
int64_t VisibleWidth(const uint16_t* units, const std::vector<int64_t>& prefix, size_t from, size_t to) {
    while (to > from && IsWhite(units[to - 1])) --to;
    return prefix[to] - prefix[from];
}

// Returns the unit index at which each line starts, the first being 0 even for empty text. Lines
// are filled greedily: each takes the furthest break whose visible part fits in width, or ends
// early at a mandatory break. The advances and width must be in the same unit; Recalculate passes
// 64ths of a pixel.
std::vector<int32_t> BreakLines(const uint16_t* units, size_t length, const std::vector<int32_t>& advances,
                                int64_t width) {
    std::vector<int32_t> starts{0};
    if (length == 0) return starts;
    // Sums of the advances, so that the width of any range is one subtraction. 64 bits keep a long
    // text from overflowing the sum.
    std::vector<int64_t> prefix(length + 1, 0);
    for (size_t i = 0; i < length; ++i) prefix[i + 1] = prefix[i] + advances[i];
    // Break opportunities, and which are mandatory.
    std::vector<int32_t> breaks;
    std::vector<bool> hard;
    UBreakIterator* it = LineIterator();
    UErrorCode status = U_ZERO_ERROR;
    // The iterator reads units in place instead of copying them, so they must stay put until the
    // loop below is done. The next call on this thread sets a new text.
    if (it != nullptr) ubrk_setText(it, reinterpret_cast<const UChar*>(units), static_cast<int32_t>(length), &status);
    if (it != nullptr && U_SUCCESS(status)) {
        for (int32_t b = ubrk_following(it, 0); b != UBRK_DONE; b = ubrk_next(it)) {
            breaks.push_back(b);
            // ICU reports why it broke as a number, and the range from UBRK_LINE_HARD up to its
            // limit means that the text itself demands the break, as after a return.
            const int32_t rule = ubrk_getRuleStatus(it);
            hard.push_back(rule >= UBRK_LINE_HARD && rule < UBRK_LINE_HARD_LIMIT);
        }
    } else {
        // Without ICU, a break is allowed after each white unit and at the end of the text: "ab
        // cd" gives 3 and 5. The end must be among them, or the last word could not be placed
        // whole.
        for (size_t i = 1; i <= length; ++i) {
            if (i == length || IsWhite(units[i - 1])) {
                breaks.push_back(static_cast<int32_t>(i));
                hard.push_back(units[i - 1] == '\r' || units[i - 1] == '\n');
            }
        }
    }
    size_t start = 0, k = 0;
    while (start < length) {
        while (k < breaks.size() && static_cast<size_t>(breaks[k]) <= start) ++k;
        size_t end = 0;
        // Stops at the first break that is too far, leaving end at the last one that fitted. A
        // mandatory break is taken before the loop stops, so nothing after it joins this line.
        for (size_t j = k; j < breaks.size(); ++j) {
            const size_t b = static_cast<size_t>(breaks[j]);
            if (VisibleWidth(units, prefix, start, b) > width) break;
            end = b;
            if (hard[j]) break;
        }
        // No break fitted, so a word wider than the line is cut between characters. With width 100
        // and four units of 40, the first line takes two (80), as a third would make 120. Taking
        // at least one character even at width 0 is what makes the outer loop finish.
        if (end == 0) {
            // Nothing fits: as many characters as fit, at least one, never half of a surrogate pair.
            end = start + 1;
            if (end < length && units[end - 1] >= 0xD800 && units[end - 1] < 0xDC00) ++end;
            for (;;) {
                size_t next = end + 1;
                if (next < length && units[next - 1] >= 0xD800 && units[next - 1] < 0xDC00) ++next;
                // The length test has to come first, since prefix has no entry beyond index
                // length.
                if (next > length || prefix[next] - prefix[start] > width) break;
                end = next;
            }
        }
        // A line that reaches the end of the text adds no start, so no entry of starts lies past
        // the last unit.
        if (end >= length) break;
        starts.push_back(static_cast<int32_t>(end));
        start = end;
    }
    return starts;
}

}  // namespace vistrel::text

using namespace vistrel::text;

namespace {

// Every record made here, so that a stale or foreign handle is refused.
std::mutex gRecordsLock;
// Allocated once and never destroyed, so calls made while the program is shutting down still find
// the set. Hold gRecordsLock while using the reference.
std::unordered_set<const void*>& Records() {
    static auto* records = new std::unordered_set<const void*>;
    return *records;
}
// The gate of the public calls that take a record: they test the handle here before dereferencing
// it. The lock covers the set only, not the contents of a record, which stay unguarded after this
// returns.
bool Known(TEHandle h) {
    if (h == nullptr) return false;
    std::lock_guard<std::mutex> lock(gRecordsLock);
    return Records().count(h) != 0;
}

// A style that applies from byte offset start up to the start of the next run, or to the end of
// the text for the last one.
struct Run {
    int32_t start;
    STElement style;
};

// Leaves out stCount, stHeight and stAscent: the first is a use count and the others follow from
// font, face and size. Runs that differ only in those can therefore share one table entry.
bool SameStyle(const STElement& a, const STElement& b) {
    return a.stFont == b.stFont && a.stFace == b.stFace && a.stSize == b.stSize && a.stColor.red == b.stColor.red &&
           a.stColor.green == b.stColor.green && a.stColor.blue == b.stColor.blue;
}

// The style's font height and ascent.
void Measure(STElement* st) {
    // A font that cannot be resolved gets zero height and ascent, just as MeasureText gives its
    // text zero advances.
    ResolvedFont f;
    if (!ResolveFont(st->stFont, st->stFace, st->stSize, &f)) {
        st->stHeight = st->stAscent = 0;
        return;
    }
    const LineMetrics m = MetricsOf(f);
    st->stAscent = static_cast<SInt16>(m.ascent);
    st->stHeight = static_cast<SInt16>(m.ascent + m.descent + m.leading);
}

// Copies the runs out with their styles filled in, so callers can edit them freely while the
// record's blocks are resized. The closing entry that WriteRuns adds after the last run is not
// counted in nRuns and so is not returned.
std::vector<Run> ReadRuns(TEHandle hTE) {
    std::vector<Run> runs;
    TEStyleRec* sr = *(*hTE)->styleHandle;
    const STElement* table = *sr->styleTab;
    for (int i = 0; i < sr->nRuns; ++i) runs.push_back({sr->runs[i].startChar, table[sr->runs[i].styleIndex]});
    return runs;
}

// Writes the runs back (merged, their styles shared), with the text of that length.
VYStatus WriteRuns(TEHandle hTE, std::vector<Run> runs, int32_t length) {
    // Runs past the text, and empty ones, go (the first always stays, at 0).
    std::vector<Run> kept;
    // Of several runs at one start the last wins. With length 10, runs at 0 (A), 4 (B), 4 (C) and
    // 12 (D) become 0 (A) and 4 (C). For empty text the first run stays, which is how a record
    // remembers its style with no text in it.
    for (const Run& r : runs) {
        if (!kept.empty() && (r.start >= length || r.start <= kept.back().start)) {
            if (r.start == kept.back().start && r.start < length) kept.back() = r;
            continue;
        }
        // Same style as the run before: dropping this one lets the earlier run extend over its
        // text.
        if (!kept.empty() && SameStyle(kept.back().style, r.style)) continue;
        kept.push_back(r);
    }
    // With no runs given, one run of a zeroed style is made. ReadRuns and RunAt users rely on
    // there being at least one run, and it must start at 0 so that every byte has a style.
    if (kept.empty()) kept.push_back(runs.empty() ? Run{0, {}} : runs.front());
    kept.front().start = 0;
    std::vector<STElement> table;
    std::vector<StyleRun> out;
    // Builds the shared style table: each distinct style is measured once, and stCount ends up as
    // the number of runs using it. Three runs A, B, A give two entries with counts 2 and 1.
    for (Run& r : kept) {
        size_t index = 0;
        while (index < table.size() && !SameStyle(table[index], r.style)) ++index;
        if (index == table.size()) {
            STElement st = r.style;
            st.stCount = 0;
            Measure(&st);
            table.push_back(st);
        }
        ++table[index].stCount;
        out.push_back({static_cast<SInt16>(r.start), static_cast<SInt16>(index)});
    }
    // The closing entry, one past the end of the text. With length 10 and two runs, three entries
    // are written, the last starting at 11, while nRuns stays 2.
    out.push_back({static_cast<SInt16>(length + 1), 0});
    TEStyleHandle sh = (*hTE)->styleHandle;
    const Size recordSize = static_cast<Size>(offsetof(TEStyleRec, runs) + out.size() * sizeof(StyleRun));
    // Both blocks get their new size before any count or entry is written. The code dereferences
    // sh afresh after each resize instead of keeping a pointer across it, as a resize may move a
    // block.
    SetHandleSize(reinterpret_cast<Handle>(sh), recordSize);
    if (MemError() != kErrNone) return kErrMemFull;
    SetHandleSize(reinterpret_cast<Handle>((*sh)->styleTab), static_cast<Size>(table.size() * sizeof(STElement)));
    if (MemError() != kErrNone) return kErrMemFull;
    (*sh)->nRuns = static_cast<SInt16>(kept.size());
    (*sh)->nStyles = static_cast<SInt16>(table.size());
    std::memcpy((*sh)->runs, out.data(), out.size() * sizeof(StyleRun));
    std::memcpy(*(*sh)->styleTab, table.data(), table.size() * sizeof(STElement));
    return kErrNone;
}

// The run holding byte offset p (the last run starting at or before it).
size_t RunAt(const std::vector<Run>& runs, int32_t p) {
    size_t i = 0;
    while (i + 1 < runs.size() && runs[i + 1].start <= p) ++i;
    return i;
}

// The text of a record measured: its UTF-16 units, where each starts in bytes, their advances.
struct Measured {
    std::vector<uint16_t> units;
    // Ascending; the last entry is the length of the text, so the end of the text has a unit index
    // too.
    std::vector<int32_t> byteOf;  // units.size() + 1 entries
    // One per unit, in 64ths of a pixel.
    std::vector<int32_t> advances;
    // One entry more than units; the width from unit a to unit b is prefix[b] - prefix[a].
    std::vector<int64_t> prefix;
};

// Decodes each run by itself, in the script of its font, and joins the results. The runs must be
// ascending and start at 0, as WriteRuns leaves them, or byteOf would not be sorted for UnitOf.
void MeasureText(const uint8_t* text, int32_t length, const std::vector<Run>& runs, Measured* m) {
    m->units.clear();
    m->byteOf.clear();
    m->advances.clear();
    for (size_t i = 0; i < runs.size(); ++i) {
        const int32_t from = runs[i].start, to = i + 1 < runs.size() ? runs[i + 1].start : length;
        if (from >= to) continue;
        const STElement& st = runs[i].style;
        DecodedText d;
        DecodeBytes(text + from, to - from, FontToScript(st.stFont), &d);
        // When the font does not resolve, its units still get advances of 0, so that advances
        // keeps one entry for each unit.
        ResolvedFont f;
        std::vector<int32_t> adv;
        if (ResolveFont(st.stFont, st.stFace, st.stSize, &f))
            UnitAdvances(f, d.units.data(), d.units.size(), &adv);
        else
            adv.assign(d.units.size(), 0);
        m->units.insert(m->units.end(), d.units.begin(), d.units.end());
        // The decoder counts bytes from the start of the run, so the run's own offset is added: a
        // run at 4 whose characters start at 0 and 2 gives 4 and 6.
        for (size_t u = 0; u < d.units.size(); ++u) m->byteOf.push_back(from + d.starts[u]);
        m->advances.insert(m->advances.end(), adv.begin(), adv.end());
    }
    m->byteOf.push_back(length);
    m->prefix.assign(m->units.size() + 1, 0);
    for (size_t i = 0; i < m->units.size(); ++i) m->prefix[i + 1] = m->prefix[i] + m->advances[i];
}

// The unit at or after byte offset p.
size_t UnitOf(const Measured& m, int32_t p) {
    // An offset inside a character goes to the next one: with byteOf 0, 2, 3, offset 1 gives unit
    // 1. Keep p within the text's length; the last entry then matches at the latest and the result
    // is a valid index into prefix.
    return static_cast<size_t>(std::lower_bound(m.byteOf.begin(), m.byteOf.end(), p) - m.byteOf.begin());
}

// Wraps the text again and rebuilds lineStarts and the height table from the text, the runs and
// destRect. Anything that changes one of these must end here, after the text and runs are both
// written, since both are read back from the record.
VYStatus Recalculate(TEHandle hTE) {
    TERec* te = *hTE;
    const std::vector<Run> runs = ReadRuns(hTE);
    Measured m;
    MeasureText(reinterpret_cast<const uint8_t*>(*te->hText), te->teLength, runs, &m);
    // Pixels to 64ths, the unit of the advances: a rectangle 100 wide gives 6400. One whose right
    // side lies left of its left side counts as 0 wide.
    const int64_t width = int64_t{std::max<int32_t>(0, te->destRect.right - te->destRect.left)} * 64;
    const std::vector<int32_t> starts = BreakLines(m.units.data(), m.units.size(), m.advances, width);
    const size_t lines = starts.size();
    LHHandle lh = (*te->styleHandle)->lhTab;
    SetHandleSize(reinterpret_cast<Handle>(lh), static_cast<Size>((lines + 1) * sizeof(LHElement)));
    if (MemError() != kErrNone) return kErrMemFull;
    // Fetched again after the resize above, so that nothing is written through an old pointer.
    // Nothing in the record has been changed up to here, so running out of memory leaves the old
    // lines in place.
    te = *hTE;
    // Empty text has nLines 0, although BreakLines returns one start for it.
    te->nLines = static_cast<SInt16>(te->teLength == 0 ? 0 : lines);
    for (size_t i = 0; i < lines; ++i) te->lineStarts[i] = static_cast<SInt16>(m.byteOf[starts[i]]);
    // One entry past the last line holds the end of the text, so line i always covers
    // lineStarts[i] to lineStarts[i + 1].
    te->lineStarts[te->nLines] = te->teLength;
    // Heights: the largest ascent and the largest descent + leading among the line's runs.
    const size_t count = std::max<size_t>(lines, 1);
    // Runs once even for empty text, which gives entry 0 the height of the first run for the caret
    // and TEGetHeight to use.
    for (size_t i = 0; i < count; ++i) {
        const int32_t from = te->nLines == 0 ? 0 : te->lineStarts[i];
        const int32_t to = te->nLines == 0 ? 0 : te->lineStarts[i + 1];
        int32_t ascent = 0, below = 0;
        // The second half of the condition lets the first run through when the line is empty.
        // Ascent and the part below it are maximised separately: runs of 9 + 3 and 12 + 2 make a
        // line of 12 + 3 = 15, taller than either.
        for (size_t r = RunAt(runs, from); r < runs.size() && (runs[r].start < to || r == RunAt(runs, from)); ++r) {
            STElement st = runs[r].style;
            Measure(&st);
            ascent = std::max<int32_t>(ascent, st.stAscent);
            below = std::max<int32_t>(below, st.stHeight - st.stAscent);
        }
        (*lh)[i] = LHElement{static_cast<SInt16>(ascent + below), static_cast<SInt16>(ascent)};
    }
    return kErrNone;
}

// Changes only the bytes and teLength. The runs and lines still describe the old text until the
// caller has gone through WriteRuns and then Recalculate. Callers keep length within
// kVYTEMaxLength before coming here.
VYStatus ReplaceText(TEHandle hTE, const uint8_t* bytes, int32_t length) {
    Handle h = (*hTE)->hText;
    SetHandleSize(h, length);
    if (MemError() != kErrNone) return kErrMemFull;
    if (length > 0) std::memmove(*h, bytes, static_cast<size_t>(length));
    (*hTE)->teLength = static_cast<SInt16>(length);
    return kErrNone;
}

bool LineHeightAndAscent(TEHandle hTE, int32_t line, int32_t* height, int32_t* ascent) {
    const TERec* te = *hTE;
    if (te->lineHeight >= 0) {
        *height = te->lineHeight;
        *ascent = te->fontAscent;
        return true;
    }
    const LHElement* lh = *(*te->styleHandle)->lhTab;
    *height = lh[line].lhHeight;
    *ascent = lh[line].lhAscent;
    return true;
}

}  // namespace

// The record starts with no text and one run, styled like the current port at the time of the
// call; later changes to the port's font or colour do not reach it. Returns null for a missing
// rectangle or when memory runs out. The caller frees the record with TEDispose.
TEHandle TEStyleNew(const Rect* destRect, const Rect* viewRect) {
    if (destRect == nullptr || viewRect == nullptr) return nullptr;
    Handle record = NewHandleClear(sizeof(TERec));
    Handle text = NewHandle(0);
    // Room for two entries, the one real run and the closing one.
    Handle style = NewHandleClear(static_cast<Size>(offsetof(TEStyleRec, runs) + 2 * sizeof(StyleRun)));
    Handle table = NewHandleClear(sizeof(STElement));
    Handle heights = NewHandleClear(sizeof(LHElement));
    if (record == nullptr || text == nullptr || style == nullptr || table == nullptr || heights == nullptr) {
        for (Handle h : {record, text, style, table, heights}) DisposeHandle(h);
        return nullptr;
    }
    auto hTE = reinterpret_cast<TEHandle>(record);
    auto sh = reinterpret_cast<TEStyleHandle>(style);
    (*sh)->styleTab = reinterpret_cast<STHandle>(table);
    (*sh)->lhTab = reinterpret_cast<LHHandle>(heights);
    GrafPtr port = nullptr;
    GetPort(&port);
    STElement st{};
    st.stFont = port->txFont;
    st.stFace = port->txFace;
    // A port size of 0 or less stands for the default size.
    st.stSize = port->txSize > 0 ? port->txSize : GetDefFontSize();
    st.stColor = port->rgbFgColor;
    TERec* te = *hTE;
    te->destRect = *destRect;
    te->viewRect = *viewRect;
    te->lineHeight = -1;
    te->fontAscent = -1;
    te->just = kVYTEJustLeft;
    te->hText = text;
    te->styleHandle = sh;
    te->inPort = port;
    (*sh)->nRuns = 1;
    {
        // Registered before the first layout, because TEDispose ignores a handle that is not in
        // the set and the failure path below depends on it to free the blocks.
        std::lock_guard<std::mutex> lock(gRecordsLock);
        Records().insert(hTE);
    }
    if (WriteRuns(hTE, {{0, st}}, 0) != kErrNone || Recalculate(hTE) != kErrNone) {
        TEDispose(hTE);
        return nullptr;
    }
    return hTE;
}

// The handle leaves the set first, so a second dispose or any later call with it is refused. The
// inner blocks go before the blocks that hold their handles, as those are read on the way.
void TEDispose(TEHandle hTE) {
    if (!Known(hTE)) return;
    {
        std::lock_guard<std::mutex> lock(gRecordsLock);
        Records().erase(hTE);
    }
    TEStyleHandle sh = (*hTE)->styleHandle;
    DisposeHandle(reinterpret_cast<Handle>((*sh)->styleTab));
    DisposeHandle(reinterpret_cast<Handle>((*sh)->lhTab));
    DisposeHandle(reinterpret_cast<Handle>(sh));
    DisposeHandle((*hTE)->hText);
    DisposeHandle(reinterpret_cast<Handle>(hTE));
}

// Replaces the whole text; all of it takes the style of the old first run, and the caret goes to
// its end. Null text is accepted with length 0.
VYStatus TESetText(const void* text, SInt32 length, TEHandle hTE) {
    if (!Known(hTE) || length < 0 || length > kVYTEMaxLength || (text == nullptr && length > 0)) return kErrParam;
    std::vector<Run> runs = ReadRuns(hTE);
    VYStatus err = ReplaceText(hTE, static_cast<const uint8_t*>(text), length);
    if (err != kErrNone) return err;
    (*hTE)->selStart = (*hTE)->selEnd = static_cast<SInt16>(length);
    err = WriteRuns(hTE, {runs.front()}, length);
    return err != kErrNone ? err : Recalculate(hTE);
}

// Out-of-range ends are clamped and reversed ones swapped: 12 and -3 on a text of 10 bytes select
// 0 to 10. The lines do not depend on the selection, so no wrapping follows.
VYStatus TESetSelect(SInt32 selStart, SInt32 selEnd, TEHandle hTE) {
    if (!Known(hTE)) return kErrParam;
    const SInt32 n = (*hTE)->teLength;
    selStart = std::clamp<SInt32>(selStart, 0, n);
    selEnd = std::clamp<SInt32>(selEnd, 0, n);
    if (selStart > selEnd) std::swap(selStart, selEnd);
    (*hTE)->selStart = static_cast<SInt16>(selStart);
    (*hTE)->selEnd = static_cast<SInt16>(selEnd);
    return kErrNone;
}

namespace {

// The elements of a scrap, checked against its size.
bool ReadScrap(StScrpHandle hST, std::vector<Run>* out) {
    out->clear();
    if (hST == nullptr || *hST == nullptr) return false;
    const Size size = GetHandleSize(hST);
    if (size < 2) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(*hST);
    // The count comes from the data, so it is compared with the number of elements the block can
    // hold, by division to keep a large count from overflowing a product.
    const int32_t count = static_cast<int16_t>(LoadBE16(p));
    if (count < 0 || count > (size - 2) / static_cast<Size>(kVYStyleScrapElementSize)) return false;
    for (int32_t i = 0; i < count; ++i) {
        // Elements are big-endian: start at 0, height at 4, ascent at 6, font at 8, face at 10,
        // size at 12 and colour at 14. The height and ascent are read but have no lasting effect,
        // since WriteRuns measures each style anew.
        const uint8_t* e = p + 2 + i * kVYStyleScrapElementSize;
        Run r{};
        r.start = static_cast<int32_t>(LoadBE32(e));
        r.style.stHeight = static_cast<SInt16>(LoadBE16(e + 4));
        r.style.stAscent = static_cast<SInt16>(LoadBE16(e + 6));
        r.style.stFont = static_cast<SInt16>(LoadBE16(e + 8));
        r.style.stFace = e[10];
        r.style.stSize = static_cast<SInt16>(LoadBE16(e + 12));
        r.style.stColor = RGBColor{LoadBE16(e + 14), LoadBE16(e + 16), LoadBE16(e + 18)};
        if (r.start < 0) return false;
        out->push_back(r);
    }
    return true;
}

}  // namespace

// Inserts at selStart and does not remove the selection; ReplaceSelection does that first when it
// is wanted. A malformed scrap is refused even when length is 0. With a null scrap the text takes
// the style of the byte before it.
VYStatus TEStyleInsert(const void* text, SInt32 length, StScrpHandle hST, TEHandle hTE) {
    if (!Known(hTE) || length < 0 || (text == nullptr && length > 0)) return kErrParam;
    const int32_t old = (*hTE)->teLength;
    // Written as a subtraction so that a huge length cannot overflow old + length.
    if (length > kVYTEMaxLength - old) return kErrParam;
    std::vector<Run> scrap;
    if (hST != nullptr && !ReadScrap(hST, &scrap)) return kErrParam;
    if (length == 0) return kErrNone;
    const int32_t at = (*hTE)->selStart;
    std::vector<Run> runs = ReadRuns(hTE);
    // The text: the inserted bytes copied first, as they may lie in the record's own text.
    std::vector<uint8_t> bytes(static_cast<size_t>(old + length));
    const auto* cur = reinterpret_cast<const uint8_t*>(*(*hTE)->hText);
    if (at > 0) std::memcpy(bytes.data(), cur, static_cast<size_t>(at));
    if (old > at) std::memcpy(bytes.data() + at + length, cur + at, static_cast<size_t>(old - at));
    std::memcpy(bytes.data() + at, text, static_cast<size_t>(length));
    // The runs: those before the insertion, the inserted text's, the rest shifted.
    // The runs: those before the insertion, the inserted text's (in the style before the insertion
    // point where the scrap gives none), then the rest moved along.
    const STElement here = runs[RunAt(runs, at > 0 ? at - 1 : 0)].style;
    std::vector<Run> next;
    for (const Run& r : runs)
        if (r.start < at) next.push_back(r);
    // The scrap must cover the inserted bytes from 0 on, so a missing beginning is filled with the
    // style in force before the insertion. With runs A at 0 and B at 4, text inserted at 4
    // continues A.
    if (scrap.empty() || scrap.front().start != 0) scrap.insert(scrap.begin(), Run{0, here});
    for (const Run& r : scrap)
        if (r.start < length) next.push_back({at + r.start, r.style});
    if (at < old) {
        // The style that was interrupted has to start again after the inserted text. Runs A at 0
        // and B at 4 with 3 bytes inserted at 2 give A at 0, the inserted run at 2, A at 5 and B
        // at 7.
        const size_t tail = RunAt(runs, at);
        next.push_back({at + length, runs[tail].style});
        for (size_t i = tail + 1; i < runs.size(); ++i) next.push_back({runs[i].start + length, runs[i].style});
    }
    VYStatus err = ReplaceText(hTE, bytes.data(), old + length);
    if (err != kErrNone) return err;
    err = WriteRuns(hTE, next, old + length);
    if (err != kErrNone) return err;
    TERec* te = *hTE;
    // Both ends move by length, so a caret lands after the new text and a selection keeps the same
    // bytes: 3 to 5 with 2 bytes inserted becomes 5 to 7.
    if (te->selStart >= at) te->selStart = static_cast<SInt16>(te->selStart + length);
    if (te->selEnd >= at) te->selEnd = static_cast<SInt16>(te->selEnd + length);
    return Recalculate(hTE);
}

// Applies the parts of newStyle that mode names to the selected text; with just a caret it does
// nothing.
VYStatus TESetStyle(SInt16 mode, const TextStyle* newStyle, Boolean fRedraw, TEHandle hTE) {
    (void)fRedraw;
    if (!Known(hTE) || newStyle == nullptr) return kErrParam;
    const int32_t from = (*hTE)->selStart, to = (*hTE)->selEnd, length = (*hTE)->teLength;
    if (from >= to) return kErrNone;
    std::vector<Run> runs = ReadRuns(hTE);
    // Split at both ends of the selection.
    for (int32_t cut : {from, to}) {
        if (cut >= length) continue;
        const size_t i = RunAt(runs, cut);
        if (runs[i].start != cut) runs.insert(runs.begin() + static_cast<ptrdiff_t>(i) + 1, Run{cut, runs[i].style});
    }
    // Decided over the whole selection before anything changes, so that a toggle treats all runs
    // alike: the face bits are removed only if every selected run has them, otherwise they are
    // added to all.
    bool allHave = true;
    for (size_t i = 0; i < runs.size(); ++i)
        if (runs[i].start >= from && runs[i].start < to && (runs[i].style.stFace & newStyle->tsFace) != newStyle->tsFace)
            allHave = false;
    for (Run& r : runs) {
        if (r.start < from || r.start >= to) continue;
        STElement& st = r.style;
        if (mode & kVYTEDoFont) st.stFont = newStyle->tsFont;
        if (mode & kVYTEDoFace) {
            // Toggling works only together with kVYTEDoFace. Without it the face is replaced
            // outright.
            if (!(mode & kVYTEDoToggle))
                st.stFace = newStyle->tsFace;
            else if (allHave)
                st.stFace = static_cast<StyleField>(st.stFace & ~newStyle->tsFace);
            else
                st.stFace = static_cast<StyleField>(st.stFace | newStyle->tsFace);
        }
        // Here tsSize is a difference and takes precedence over kVYTEDoSize. The sum is kept at 1
        // or more: size 3 with -5 gives 1.
        if (mode & kVYTEAddSize)
            st.stSize = static_cast<SInt16>(std::clamp<int32_t>(st.stSize + newStyle->tsSize, 1, 32767));
        else if (mode & kVYTEDoSize)
            st.stSize = newStyle->tsSize;
        if (mode & kVYTEDoColor) st.stColor = newStyle->tsColor;
    }
    const VYStatus err = WriteRuns(hTE, runs, length);
    return err != kErrNone ? err : Recalculate(hTE);
}

StScrpHandle TEGetStyleScrapHandle(TEHandle hTE) {
    if (!Known(hTE)) return nullptr;
    const int32_t from = (*hTE)->selStart, to = (*hTE)->selEnd;
    const std::vector<Run> runs = ReadRuns(hTE);
    std::vector<Run> picked;
    // Starts are made relative to the selection. Runs at 0, 4 and 9 with 6 to 12 selected give
    // elements at 0 and 3. A caret still gets one element, through the empty test.
    for (size_t i = RunAt(runs, from); i < runs.size() && (picked.empty() || runs[i].start < to); ++i)
        picked.push_back({std::max(runs[i].start, from) - from, runs[i].style});
    // In the layout that ReadScrap takes, so the result can be passed to TEStyleInsert. The new
    // handle belongs to the caller, and is null if there is no memory.
    Handle h = NewHandle(static_cast<Size>(2 + picked.size() * kVYStyleScrapElementSize));
    if (h == nullptr) return nullptr;
    auto* p = reinterpret_cast<uint8_t*>(*h);
    StoreBE16(p, static_cast<uint16_t>(picked.size()));
    for (size_t i = 0; i < picked.size(); ++i) {
        uint8_t* e = p + 2 + i * kVYStyleScrapElementSize;
        STElement st = picked[i].style;
        Measure(&st);
        StoreBE32(e, static_cast<uint32_t>(picked[i].start));
        StoreBE16(e + 4, static_cast<uint16_t>(st.stHeight));
        StoreBE16(e + 6, static_cast<uint16_t>(st.stAscent));
        StoreBE16(e + 8, static_cast<uint16_t>(st.stFont));
        e[10] = st.stFace;
        e[11] = 0;
        StoreBE16(e + 12, static_cast<uint16_t>(st.stSize));
        StoreBE16(e + 14, st.stColor.red);
        StoreBE16(e + 16, st.stColor.green);
        StoreBE16(e + 18, st.stColor.blue);
    }
    return h;
}

// For callers that changed something the layout depends on, such as destRect, directly in the
// record.
VYStatus TECalText(TEHandle hTE) {
    if (!Known(hTE)) return kErrParam;
    return Recalculate(hTE);
}

// The point lies on the bottom edge of the line holding offset, since v includes that line's own
// height. An offset outside the text gives 0, 0.
Point TEGetPoint(SInt16 offset, TEHandle hTE) {
    if (!Known(hTE) || offset < 0 || offset > (*hTE)->teLength) return Point{0, 0};
    const TERec* te = *hTE;
    // An offset equal to a line's start belongs to that line: with starts 0, 12 and 20, offset 12
    // is on the second line. The end of the text stays on the last one.
    int32_t line = 0;
    while (line + 1 < te->nLines && te->lineStarts[line + 1] <= offset) ++line;
    int32_t v = te->destRect.top, height = 0, ascent = 0;
    for (int32_t i = 0; i <= line; ++i) {
        LineHeightAndAscent(hTE, i, &height, &ascent);
        v += height;
    }
    const std::vector<Run> runs = ReadRuns(hTE);
    Measured m;
    MeasureText(reinterpret_cast<const uint8_t*>(*te->hText), te->teLength, runs, &m);
    const size_t lineStart = UnitOf(m, te->lineStarts[line]);
    const size_t lineEnd = te->nLines == 0 ? 0 : UnitOf(m, te->lineStarts[line + 1]);
    const size_t at = UnitOf(m, offset);
    // Justification uses the visible width, so spaces at the end of a line do not shift it.
    const int64_t lineWidth = VisibleWidth(m.units.data(), m.prefix, lineStart, lineEnd);
    const int64_t destWidth = int64_t{te->destRect.right - te->destRect.left} * 64;
    const int64_t x = int64_t{LineOffset(destWidth - lineWidth, te->just)} * 64 + m.prefix[at] - m.prefix[lineStart];
    // Adding 32, half of 64, rounds to the nearest pixel: x of 680 is 10.625 pixels and gives 712
    // / 64, so 11.
    return Point{static_cast<int16_t>(v), static_cast<int16_t>(te->destRect.left + FloorDiv64(x + 32))};
}

SInt32 TEGetHeight(SInt32 endLine, SInt32 startLine, TEHandle hTE) {
    if (!Known(hTE)) return 0;
    if (startLine > endLine) std::swap(startLine, endLine);
    const int32_t lines = std::max<int32_t>((*hTE)->nLines, 1);
    startLine = std::clamp(startLine, 1, lines);
    endLine = std::clamp(endLine, 1, lines);
    SInt32 sum = 0;
    for (int32_t i = startLine - 1; i < endLine; ++i) {
        int32_t h, a;
        LineHeightAndAscent(hTE, i, &h, &a);
        sum += h;
    }
    return sum;
}

// ---- Editing as a person does ----

namespace {

std::mutex gScrapLock;
// The private scrap shared by all records: plain bytes without styles. Hold gScrapLock while using
// the reference.
std::vector<uint8_t>& TEScrap() {
    static auto* bytes = new std::vector<uint8_t>;
    return *bytes;
}

// The bytes [from, to) removed with their runs; the selection becomes the caret at from.
VYStatus RemoveRange(TEHandle hTE, int32_t from, int32_t to) {
    const int32_t old = (*hTE)->teLength;
    from = std::clamp(from, 0, old);
    to = std::clamp(to, from, old);
    if (from == to) {
        (*hTE)->selStart = (*hTE)->selEnd = static_cast<SInt16>(from);
        return kErrNone;
    }
    const int32_t gone = to - from;
    std::vector<Run> runs = ReadRuns(hTE), next;
    // Runs that start inside the removed bytes move to from. Removing 2 to 6 with runs at 0, 3, 5
    // and 8 gives 0, 2, 2 and 4; the one from 5 wins at 2, as it also styled the byte at 6 that
    // now follows.
    for (const Run& r : runs) {
        if (r.start < from) next.push_back(r);
        else if (r.start >= to) next.push_back({r.start - gone, r.style});
        else next.push_back({from, r.style});  // WriteRuns keeps the last run starting at from
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(old - gone));
    const auto* cur = reinterpret_cast<const uint8_t*>(*(*hTE)->hText);
    if (from > 0) std::memcpy(bytes.data(), cur, static_cast<size_t>(from));
    if (old > to) std::memcpy(bytes.data() + from, cur + to, static_cast<size_t>(old - to));
    VYStatus err = ReplaceText(hTE, bytes.data(), old - gone);
    if (err == kErrNone) err = WriteRuns(hTE, next, old - gone);
    (*hTE)->selStart = (*hTE)->selEnd = static_cast<SInt16>(from);
    return err != kErrNone ? err : Recalculate(hTE);
}

// Restarts the blink with the caret on, so TEIdle leaves it visible for a full interval after each
// click or key.
void ShowCaret(TEHandle hTE) {
    (*hTE)->caretShown = (*hTE)->active ? 1 : 0;
    (*hTE)->caretTime = TickCount();
}

// The selection replaced by bytes (in the style before it).
void ReplaceSelection(TEHandle hTE, const uint8_t* bytes, int32_t length) {
    const TERec* te = *hTE;
    // Tested before anything is removed, so that a text too long to fit does not cost the user the
    // selection. The selected bytes count as free: 100 bytes with 10 selected leave 90 to add to.
    if (length > kVYTEMaxLength - (te->teLength - (te->selEnd - te->selStart))) return;
    if (RemoveRange(hTE, te->selStart, te->selEnd) != kErrNone) return;
    TEStyleInsert(bytes, length, nullptr, hTE);
}

}  // namespace

// Finds the line by height, then the offset on it whose TEGetPoint position is horizontally
// closest. A point above the text uses the first line, one below it the last.
SInt16 TEGetOffset(Point pt, TEHandle hTE) {
    if (!Known(hTE)) return 0;
    const TERec* te = *hTE;
    // The line under pt: each line's bottom from the destination's top.
    int32_t line = 0, bottom = te->destRect.top;
    const int32_t lines = std::max<int32_t>(te->nLines, 1);
    for (; line < lines; ++line) {
        int32_t height = 0, ascent = 0;
        LineHeightAndAscent(hTE, line, &height, &ascent);
        bottom += height;
        if (pt.v < bottom) break;
    }
    line = std::min(line, lines - 1);
    const int32_t first = te->nLines > 0 ? te->lineStarts[line] : 0;
    const int32_t last = te->nLines > 0 ? te->lineStarts[line + 1] : te->teLength;
    SInt16 best = static_cast<SInt16>(first);
    int32_t bestDistance = INT32_MAX;
    for (int32_t at = first; at <= last; ++at) {
        const int32_t d = std::abs(TEGetPoint(static_cast<SInt16>(at), hTE).h - pt.h);
        if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<SInt16>(at);
        }
    }
    return best;
}

void TEClick(Point pt, Boolean extend, TEHandle hTE) {
    if (!Known(hTE)) return;
    const SInt16 at = TEGetOffset(pt, hTE);
    TERec* te = *hTE;
    // The anchor stays where the last plain click or key put it, so repeated extending turns about
    // it: with the anchor at 5, extending to 9 selects 5 to 9, and then to 2 selects 2 to 5.
    if (extend) {
        te->selStart = std::min(te->clickAnchor, at);
        te->selEnd = std::max(te->clickAnchor, at);
    } else {
        te->clickAnchor = at;
        te->selStart = te->selEnd = at;
    }
    ShowCaret(hTE);
}

void TEKey(SInt16 key, TEHandle hTE) {
    if (!Known(hTE)) return;
    TERec* te = *hTE;
    const int32_t a = te->selStart, b = te->selEnd, n = te->teLength;
    // With 3 to 7 selected, 8 and 127 both remove the selection, while 28 collapses it to 3 and 29
    // to 7. 30 and 31 go to the start and end of the text. With a caret, the clamps make 8 at the
    // start and 127 at the end remove nothing.
    switch (key & 0xFF) {
        case 8: RemoveRange(hTE, a == b ? std::max(a - 1, 0) : a, b); break;
        case 127: RemoveRange(hTE, a, a == b ? std::min(b + 1, n) : b); break;
        case 28: te->selStart = te->selEnd = static_cast<SInt16>(a == b ? std::max(a - 1, 0) : a); break;
        case 29: te->selStart = te->selEnd = static_cast<SInt16>(a == b ? std::min(b + 1, n) : b); break;
        case 30: te->selStart = te->selEnd = 0; break;
        case 31: te->selStart = te->selEnd = static_cast<SInt16>(n); break;
        default: {
            const auto byte = static_cast<uint8_t>(key & 0xFF);
            ReplaceSelection(hTE, &byte, 1);
            break;
        }
    }
    (*hTE)->clickAnchor = (*hTE)->selStart;
    ShowCaret(hTE);
}

void TEActivate(TEHandle hTE) {
    if (!Known(hTE)) return;
    (*hTE)->active = 1;
    ShowCaret(hTE);
}
// The selection is kept, so activating the record again continues with it.
void TEDeactivate(TEHandle hTE) {
    if (!Known(hTE)) return;
    (*hTE)->active = 0;
    (*hTE)->caretShown = 0;
}
void TEIdle(TEHandle hTE) {
    if (!Known(hTE)) return;
    TERec* te = *hTE;
    if (!te->active || te->selStart != te->selEnd) return;
    const UInt32 now = TickCount();
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFFB to 5 is 10
    // ticks.
    if (now - te->caretTime < kVYTECaretTicks) return;
    te->caretShown = te->caretShown ? 0 : 1;
    te->caretTime = now;
}

void TEDelete(TEHandle hTE) {
    if (!Known(hTE)) return;
    RemoveRange(hTE, (*hTE)->selStart, (*hTE)->selEnd);
}
void TECopy(TEHandle hTE) {
    if (!Known(hTE)) return;
    const TERec* te = *hTE;
    const auto* text = reinterpret_cast<const uint8_t*>(*te->hText);
    std::lock_guard<std::mutex> lock(gScrapLock);
    // With only a caret, the scrap is emptied and not left with its earlier contents.
    if (te->selEnd > te->selStart && text) TEScrap().assign(text + te->selStart, text + te->selEnd);
    else TEScrap().clear();
}
void TECut(TEHandle hTE) {
    // The copy has to come first, while the selected bytes are still in the record.
    TECopy(hTE);
    TEDelete(hTE);
}
void TEPaste(TEHandle hTE) {
    if (!Known(hTE)) return;
    std::vector<uint8_t> bytes;
    {
        // Copied out so that the lock is not held while the record is edited and wrapped.
        std::lock_guard<std::mutex> lock(gScrapLock);
        bytes = TEScrap();
    }
    ReplaceSelection(hTE, bytes.data(), static_cast<int32_t>(bytes.size()));
}

VYStatus TEToScrap() {
    std::vector<uint8_t> bytes;
    {
        std::lock_guard<std::mutex> lock(gScrapLock);
        bytes = TEScrap();
    }
    // Cleared before the reference is fetched, so that the text goes into the emptied scrap. The
    // first call that fails ends the transfer with its error.
    if (const VYStatus err = ClearCurrentScrap()) return err;
    ScrapRef scrap = nullptr;
    if (const VYStatus err = GetCurrentScrap(&scrap)) return err;
    return PutScrapFlavor(scrap, kScrapFlavorTypeText, 0, static_cast<Size>(bytes.size()), bytes.data());
}
VYStatus TEFromScrap() {
    ScrapRef scrap = nullptr;
    Size size = 0;
    std::vector<uint8_t> bytes;
    VYStatus err = GetCurrentScrap(&scrap);
    if (err == kErrNone) err = GetScrapFlavorSize(scrap, kScrapFlavorTypeText, &size);
    if (err == kErrNone && size > 0) {
        // Text beyond the longest a record can hold is cut off here.
        bytes.resize(static_cast<size_t>(std::min<Size>(size, kVYTEMaxLength)));
        Size got = static_cast<Size>(bytes.size());
        err = GetScrapFlavorData(scrap, kScrapFlavorTypeText, &got, bytes.data());
        // Shortens the buffer to what was delivered; the clamp keeps a larger reported size from
        // lengthening it with zero bytes.
        bytes.resize(static_cast<size_t>(std::clamp<Size>(got, 0, static_cast<Size>(bytes.size()))));
    }
    std::lock_guard<std::mutex> lock(gScrapLock);
    // Any failure, such as a scrap without text, empties the private scrap as well as returning
    // the error, so a later paste cannot bring back older text.
    TEScrap() = err == kErrNone ? bytes : std::vector<uint8_t>{};
    return err;
}
// In bytes, not characters.
SInt32 TEGetScrapLength() {
    std::lock_guard<std::mutex> lock(gScrapLock);
    return static_cast<SInt32>(TEScrap().size());
}
