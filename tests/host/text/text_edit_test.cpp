#include "host/text/text_edit.h"

#include <gtest/gtest.h>
#include <unicode/ubrk.h>

#include <string>
#include <vector>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/text/port_text.h"
#include "host/text/scrap.h"
#include "host/threads/time.h"

namespace {

struct Port {
    GWorldPtr world = nullptr;
    Port() {
        const Rect bounds{0, 0, 16, 16};
        EXPECT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), kErrNone);
        SetGWorld(world, nullptr);
        TextFont(kVYSansSerifFont);
        TextFace(0);
        TextSize(12);
    }
    ~Port() { DisposeGWorld(world); }
};

TEHandle NewRecord(int16_t width) {
    const Rect dest{10, 20, 400, static_cast<int16_t>(20 + width)};
    const Rect view{-100, -100, -99, -99};
    return TEStyleNew(&dest, &view);
}

std::vector<int> LineStarts(TEHandle te) {
    std::vector<int> out;
    for (int i = 0; i < (*te)->nLines; ++i) out.push_back((*te)->lineStarts[i]);
    return out;
}

// ICU's line-break opportunities of ASCII text (every position after which a line may end).
std::vector<int> IcuBreaks(const std::string& text) {
    std::u16string u(text.begin(), text.end());
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* it = ubrk_open(UBRK_LINE, "", reinterpret_cast<const UChar*>(u.data()),
                                   static_cast<int32_t>(u.size()), &status);
    EXPECT_TRUE(U_SUCCESS(status));
    std::vector<int> out;
    for (int32_t b = ubrk_following(it, 0); b != UBRK_DONE; b = ubrk_next(it)) out.push_back(b);
    ubrk_close(it);
    return out;
}

bool EndsOnCarriageReturn(const std::string& text, int to) {
    return to > 0 && text[to - 1] == '\r';
}

int Visible(const std::string& text, int from, int to) {
    while (to > from && (text[to - 1] == ' ' || text[to - 1] == '\r')) --to;
    return TextWidth(text.data(), static_cast<SInt16>(from), static_cast<SInt16>(to - from));
}

// Every line ends on one of ICU's break opportunities (or inside a word too wide for any line), fits
// the width without its trailing spaces, and would not fit with the next word: line breaking is
// greedy on UAX #14 opportunities. TEGetPoint gives each line's start at the left edge on the line's
// bottom.
TEST(TextEdit, LinesBreakGreedilyOnIcuOpportunities) {
    Port port;
    struct Case {
        std::string text;
        int16_t width;
    };
    const Case cases[] = {
        {"The quick brown fox jumps over the lazy dog.", 100},
        {"The quick brown fox jumps over the lazy dog.", 60},
        {"well-known co-operative self-contained", 70},
        {"spaces    between     words      here", 50},
        {"Unbreakablewordthatislongerthantheline and more", 60},
        {"short\rlines\r\rand a longer one after them", 90},
        {"a b c d e f g h", 0},
    };
    for (const Case& c : cases) {
        TEHandle te = NewRecord(c.width);
        ASSERT_NE(te, nullptr);
        ASSERT_EQ(TEStyleInsert(c.text.data(), static_cast<SInt32>(c.text.size()), nullptr, te), kErrNone);
        const std::vector<int> starts = LineStarts(te);
        const std::vector<int> breaks = IcuBreaks(c.text);
        ASSERT_FALSE(starts.empty());
        EXPECT_EQ(starts[0], 0);
        const int n = static_cast<int>(c.text.size());
        SInt32 bottom = (*te)->destRect.top;
        for (size_t i = 0; i < starts.size(); ++i) {
            const int from = starts[i], to = i + 1 < starts.size() ? starts[i + 1] : n;
            ASSERT_LT(from, to) << c.text;
            const bool onBreak = std::find(breaks.begin(), breaks.end(), to) != breaks.end();
            const int width = Visible(c.text, from, to);
            // The line's start point.
            bottom += TEGetHeight(static_cast<SInt32>(i + 1), static_cast<SInt32>(i + 1), te);
            const Point p = TEGetPoint(static_cast<SInt16>(from), te);
            EXPECT_EQ(p.v, bottom) << c.text << " line " << i;
            EXPECT_EQ(p.h, (*te)->destRect.left) << c.text << " line " << i;
            if (c.width == 0) {
                // Nothing fits: one character a line (a line of white space alone is empty).
                EXPECT_TRUE(to - from == 1 || width == 0) << c.text << " line " << i;
            } else if (onBreak) {
                EXPECT_LE(width, c.width) << c.text << " line " << i;
                // Unless a CR ended it, the next opportunity would not have fitted (widths are
                // rounded here, exact in the record: a rounded width may equal the line's).
                const auto next = std::upper_bound(breaks.begin(), breaks.end(), to);
                if (!EndsOnCarriageReturn(c.text, to) && next != breaks.end() && to < n) {
                    EXPECT_GE(Visible(c.text, from, *next), c.width) << c.text;
                }
            } else {
                // Inside a word: as many characters as fit.
                EXPECT_LE(width, c.width);
                EXPECT_GE(Visible(c.text, from, to + 1), c.width);
            }
        }
        EXPECT_EQ(TEGetHeight(32767, 1, te), bottom - (*te)->destRect.top);
        // A point inside a line: its left edge is the width of the text before it.
        const Point mid = TEGetPoint(3, te);
        if (starts.size() == 1 || starts[1] > 3) {
            EXPECT_EQ(mid.h, (*te)->destRect.left + TextWidth(c.text.data(), 0, 3)) << c.text;
        }
        TEDispose(te);
    }
}

// Heights: every line of 12-point DejaVu Sans is ascent + descent + leading; a 24-point run makes its
// line taller.
TEST(TextEdit, LineHeightsFollowTheRuns) {
    Port port;
    FontInfo fi;
    GetFontInfo(&fi);
    TEHandle te = NewRecord(120);
    const std::string text = "one two three four five six seven";
    ASSERT_EQ(TEStyleInsert(text.data(), static_cast<SInt32>(text.size()), nullptr, te), kErrNone);
    ASSERT_GE((*te)->nLines, 2);
    EXPECT_EQ((*te)->lineHeight, -1);
    EXPECT_EQ(TEGetHeight(1, 1, te), fi.ascent + fi.descent + fi.leading);
    const int16_t secondLine = (*te)->lineStarts[1];
    TESetSelect(0, 3, te);
    TextStyle big{};
    big.tsSize = 24;
    ASSERT_EQ(TESetStyle(kVYTEDoSize, &big, false, te), kErrNone);
    TextSize(24);
    FontInfo bigInfo;
    GetFontInfo(&bigInfo);
    EXPECT_EQ(TEGetHeight(1, 1, te), bigInfo.ascent + bigInfo.descent + bigInfo.leading);
    EXPECT_LT((*te)->lineStarts[1], secondLine);  // the bigger word takes more of the line
    TEDispose(te);
}

// Style runs: TESetStyle splits and merges runs; the scrap of the whole text goes through the
// system scrap and back into a new record unchanged.
TEST(TextEdit, StylesAndTheStyleScrapRoundTrip) {
    Port port;
    TEHandle te = NewRecord(300);
    const std::string text = "plain bold italic";
    ASSERT_EQ(TEStyleInsert(text.data(), static_cast<SInt32>(text.size()), nullptr, te), kErrNone);
    TextStyle style{};
    style.tsFace = kVYFaceBold;
    TESetSelect(6, 10, te);
    ASSERT_EQ(TESetStyle(kVYTEDoFace, &style, false, te), kErrNone);
    style.tsFace = kVYFaceItalic;
    style.tsFont = kVYSerifFont;
    style.tsColor = RGBColor{0xFFFF, 0, 0x8000};
    TESetSelect(11, 17, te);
    ASSERT_EQ(TESetStyle(kVYTEDoFace | kVYTEDoFont | kVYTEDoColor, &style, false, te), kErrNone);
    TEStyleRec* sr = *(*te)->styleHandle;
    ASSERT_EQ(sr->nRuns, 4);  // plain, bold, the plain space, serif italic
    EXPECT_EQ(sr->runs[1].startChar, 6);
    EXPECT_EQ(sr->runs[2].startChar, 10);
    EXPECT_EQ(sr->runs[3].startChar, 11);
    EXPECT_EQ(sr->runs[4].startChar, 18);  // the stop entry: length + 1
    EXPECT_EQ(sr->nStyles, 3);              // the two plain runs share one entry
    EXPECT_EQ(sr->runs[0].styleIndex, sr->runs[2].styleIndex);
    EXPECT_EQ((*sr->styleTab)[sr->runs[0].styleIndex].stCount, 2);

    // Toggling bold over the bold run and a plain one adds it; again over the bold run alone removes it.
    style.tsFace = kVYFaceBold;
    TESetSelect(6, 10, te);
    ASSERT_EQ(TESetStyle(kVYTEDoFace | kVYTEDoToggle, &style, false, te), kErrNone);
    EXPECT_EQ((*(*te)->styleHandle)->nRuns, 2);  // plain runs merged back
    TESetSelect(6, 10, te);
    ASSERT_EQ(TESetStyle(kVYTEDoFace | kVYTEDoToggle, &style, false, te), kErrNone);
    EXPECT_EQ((*(*te)->styleHandle)->nRuns, 4);

    TESetSelect(0, 32767, te);
    StScrpHandle scrap = TEGetStyleScrapHandle(te);
    ASSERT_NE(scrap, nullptr);
    ASSERT_EQ(GetHandleSize(scrap), static_cast<Size>(2 + 4 * kVYStyleScrapElementSize));
    const auto* p = reinterpret_cast<const uint8_t*>(*scrap);
    EXPECT_EQ(LoadBE16(p), 4);
    struct Element {
        uint32_t start;
        int16_t font;
        uint8_t face;
        uint16_t red;
    };
    const Element want[] = {{0, 21, 0, 0}, {6, 21, kVYFaceBold, 0}, {10, 21, 0, 0}, {11, 20, kVYFaceItalic, 0xFFFF}};
    FontInfo fi;
    GetFontInfo(&fi);
    for (int i = 0; i < 4; ++i) {
        const uint8_t* e = p + 2 + i * kVYStyleScrapElementSize;
        EXPECT_EQ(LoadBE32(e), want[i].start);
        EXPECT_EQ(static_cast<int16_t>(LoadBE16(e + 8)), want[i].font);
        EXPECT_EQ(e[10], want[i].face);
        EXPECT_EQ(LoadBE16(e + 12), 12);
        EXPECT_EQ(LoadBE16(e + 14), want[i].red);
    }
    EXPECT_EQ(LoadBE16(p + 2 + 4), fi.ascent + fi.descent + fi.leading);  // height
    EXPECT_EQ(LoadBE16(p + 2 + 6), fi.ascent);

    // Through the scrap of the text services and into another record.
    ASSERT_EQ(ClearCurrentScrap(), kErrNone);
    ScrapRef ref = nullptr;
    ASSERT_EQ(GetCurrentScrap(&ref), kErrNone);
    ASSERT_EQ(PutScrapFlavor(ref, kScrapFlavorTypeTextStyle, 0, GetHandleSize(scrap), *scrap), kErrNone);
    ASSERT_EQ(PutScrapFlavor(ref, kScrapFlavorTypeText, 0, static_cast<Size>(text.size()), text.data()), kErrNone);
    Size size = 0;
    ASSERT_EQ(GetScrapFlavorSize(ref, kScrapFlavorTypeTextStyle, &size), kErrNone);
    Handle fromScrap = NewHandle(size);
    ASSERT_EQ(GetScrapFlavorData(ref, kScrapFlavorTypeTextStyle, &size, *fromScrap), kErrNone);
    TEHandle copy = NewRecord(300);
    const std::string prefix = "> ";
    ASSERT_EQ(TEStyleInsert(prefix.data(), 2, nullptr, copy), kErrNone);
    ASSERT_EQ(TEStyleInsert(text.data(), static_cast<SInt32>(text.size()), fromScrap, copy), kErrNone);
    EXPECT_EQ((*copy)->teLength, 2 + static_cast<int>(text.size()));
    EXPECT_EQ(std::string(*(*copy)->hText, 2), "> ");
    TESetSelect(2, 32767, copy);
    StScrpHandle again = TEGetStyleScrapHandle(copy);
    ASSERT_EQ(GetHandleSize(again), GetHandleSize(scrap));
    EXPECT_EQ(std::memcmp(*again, *scrap, static_cast<size_t>(GetHandleSize(scrap))), 0);
    for (Handle h : {scrap, fromScrap, again}) DisposeHandle(h);
    TEDispose(copy);
    TEDispose(te);
}

// Bad offsets, lengths and handles are refused and change nothing.
TEST(TextEdit, RefusesWhatIsPastTheText) {
    Port port;
    TEHandle te = NewRecord(100);
    ASSERT_EQ(TESetText("abc", 3, te), kErrNone);
    EXPECT_EQ((*te)->selStart, 3);
    std::string big(kVYTEMaxLength, 'x');
    EXPECT_EQ(TEStyleInsert(big.data(), static_cast<SInt32>(big.size()), nullptr, te), kErrParam);
    EXPECT_EQ(TESetText(big.data(), kVYTEMaxLength + 1, te), kErrParam);
    EXPECT_EQ(TEStyleInsert("x", -1, nullptr, te), kErrParam);
    EXPECT_EQ((*te)->teLength, 3);
    const Point none = TEGetPoint(4, te);
    EXPECT_EQ(none.h, 0);
    EXPECT_EQ(none.v, 0);
    Handle damaged = NewHandle(2);
    StoreBE16(reinterpret_cast<uint8_t*>(*damaged), 3);  // three elements claimed, none there
    EXPECT_EQ(TEStyleInsert("x", 1, damaged, te), kErrParam);
    DisposeHandle(damaged);
    EXPECT_EQ(TESetSelect(-5, 99, te), kErrNone);
    EXPECT_EQ((*te)->selStart, 0);
    EXPECT_EQ((*te)->selEnd, 3);
    TEDispose(te);
    EXPECT_EQ(TECalText(te), kErrParam);  // disposed
    EXPECT_EQ(TEGetStyleScrapHandle(te), nullptr);
    // The full length is taken.
    TEHandle full = NewRecord(0);
    ASSERT_EQ(TESetText(big.data(), kVYTEMaxLength, full), kErrNone);
    EXPECT_EQ((*full)->nLines, kVYTEMaxLength);  // width 0: a character a line
    TEDispose(full);
}

}  // namespace

namespace {

std::string Text(TEHandle te) { return std::string(*(*te)->hText, size_t((*te)->teLength)); }
std::pair<int, int> Selection(TEHandle te) { return {(*te)->selStart, (*te)->selEnd}; }

}  // namespace

// Keys at the selection: bytes replace it, backspace and forward delete take the selection or one byte,
// the arrows move the caret; the runs follow a deletion (a styled run after the deleted bytes keeps its
// style and moves back).
TEST(TextEdit, KeysAtTheSelection) {
    Port port;
    TEHandle te = NewRecord(300);
    ASSERT_NE(te, nullptr);
    ASSERT_EQ(TESetText("abcdef", 6, te), kErrNone);
    struct Case {
        int selStart, selEnd;
        SInt16 key;
        const char* text;
        std::pair<int, int> selection;
    };
    const std::vector<Case> cases = {
        {6, 6, 'g', "abcdefg", {7, 7}},  {1, 3, 'X', "aXdefg", {2, 2}},  {2, 2, 8, "adefg", {1, 1}},
        {0, 0, 8, "adefg", {0, 0}},      {0, 0, 127, "defg", {0, 0}},    {4, 4, 127, "defg", {4, 4}},
        {1, 3, 8, "dg", {1, 1}},         {1, 1, 29, "dg", {2, 2}},       {2, 2, 29, "dg", {2, 2}},
        {0, 2, 28, "dg", {0, 0}},        {0, 2, 29, "dg", {2, 2}},       {1, 1, 31, "dg", {2, 2}},
        {1, 1, 30, "dg", {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << Text(te) << " [" << c.selStart << ", " << c.selEnd << "] key " << c.key);
        TESetSelect(c.selStart, c.selEnd, te);
        TEKey(c.key, te);
        EXPECT_EQ(Text(te), c.text);
        EXPECT_EQ(Selection(te), c.selection);
    }
    // A bold run after deleted bytes keeps its style.
    ASSERT_EQ(TESetText("plainBOLD", 9, te), kErrNone);
    TESetSelect(5, 9, te);
    TextStyle bold{};
    bold.tsFace = 1;
    ASSERT_EQ(TESetStyle(kVYTEDoFace, &bold, false, te), kErrNone);
    TESetSelect(1, 4, te);
    TEKey(8, te);
    EXPECT_EQ(Text(te), "pnBOLD");
    TEStyleRec* sr = *(*te)->styleHandle;
    ASSERT_EQ(sr->nRuns, 2);
    EXPECT_EQ(sr->runs[1].startChar, 2);
    EXPECT_EQ((*sr->styleTab)[sr->runs[1].styleIndex].stFace, 1);
    TEDispose(te);
}

// Clicks place the caret at the nearest offset of the line under them; extended, they select from the
// last click; the caret blinks only while active with an empty selection.
TEST(TextEdit, ClicksActivationAndTheCaret) {
    Port port;
    TEHandle te = NewRecord(300);
    ASSERT_EQ(TESetText("one two", 7, te), kErrNone);
    const Point three = TEGetPoint(3, te), end = TEGetPoint(7, te);
    TEClick(Point{SInt16(three.v - 2), SInt16(three.h + 1)}, false, te);
    EXPECT_EQ(Selection(te), std::make_pair(3, 3));
    TEClick(Point{SInt16(end.v - 2), SInt16(end.h + 50)}, true, te);  // right of the text: its end
    EXPECT_EQ(Selection(te), std::make_pair(3, 7));
    TEClick(Point{-500, -500}, true, te);  // above and left: the first line's start
    EXPECT_EQ(Selection(te), std::make_pair(0, 3));
    EXPECT_EQ(TEGetOffset(Point{SInt16(three.v - 2), SInt16(three.h)}, te), 3);

    VYSetManualTickCount(true, 1000);
    TESetSelect(2, 2, te);
    TEIdle(te);
    EXPECT_EQ((*te)->caretShown, 0);  // inactive
    TEActivate(te);
    EXPECT_EQ((*te)->caretShown, 1);
    TEIdle(te);
    EXPECT_EQ((*te)->caretShown, 1);
    VYSetManualTickCount(true, 1000 + kVYTECaretTicks);
    TEIdle(te);
    EXPECT_EQ((*te)->caretShown, 0);
    TEDeactivate(te);
    VYSetManualTickCount(true, 2000);
    TEIdle(te);
    EXPECT_EQ((*te)->caretShown, 0);
    VYSetManualTickCount(false, 0);
    TEDispose(te);
}

// Cut, copy, paste and delete through the text-edit scrap, and the scrap manager's 'TEXT' both ways.
TEST(TextEdit, TheTextEditScrap) {
    Port port;
    TEHandle te = NewRecord(300);
    ASSERT_EQ(TESetText("hello world", 11, te), kErrNone);
    TESetSelect(0, 5, te);
    TECut(te);
    EXPECT_EQ(Text(te), " world");
    EXPECT_EQ(TEGetScrapLength(), 5);
    TESetSelect(6, 6, te);
    TEPaste(te);
    EXPECT_EQ(Text(te), " worldhello");
    EXPECT_EQ(Selection(te), std::make_pair(11, 11));
    TESetSelect(0, 1, te);
    TEDelete(te);
    EXPECT_EQ(Text(te), "worldhello");
    TESetSelect(0, 5, te);
    TECopy(te);
    EXPECT_EQ(Text(te), "worldhello");
    ASSERT_EQ(TEToScrap(), kErrNone);
    ScrapRef scrap = nullptr;
    ASSERT_EQ(GetCurrentScrap(&scrap), kErrNone);
    char got[16] = {};
    Size size = sizeof got;
    ASSERT_EQ(GetScrapFlavorData(scrap, kScrapFlavorTypeText, &size, got), kErrNone);
    EXPECT_EQ(std::string(got, size_t(size)), "world");
    // From the scrap manager: its text replaces the text-edit scrap; a scrap without text empties it.
    ASSERT_EQ(ClearCurrentScrap(), kErrNone);
    ASSERT_EQ(GetCurrentScrap(&scrap), kErrNone);
    ASSERT_EQ(PutScrapFlavor(scrap, kScrapFlavorTypeText, 0, 3, "xyz"), kErrNone);
    ASSERT_EQ(TEFromScrap(), kErrNone);
    EXPECT_EQ(TEGetScrapLength(), 3);
    ASSERT_EQ(ClearCurrentScrap(), kErrNone);
    EXPECT_NE(TEFromScrap(), kErrNone);
    EXPECT_EQ(TEGetScrapLength(), 0);
    // The calls refuse unknown records quietly.
    TEKey('a', nullptr);
    TEClick(Point{0, 0}, false, nullptr);
    TEPaste(nullptr);
    TEDispose(te);
}
