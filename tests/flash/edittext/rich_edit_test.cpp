/*
 * Drives RichEdit fields from edit-text record to edited text and back to script variables. The
 * record tests compare the parsed fields with a text listing and feed hand-built, truncated
 * records straight to the constructor. The model tests call the editing methods directly, then
 * compare the text and usually run ExpectInvariants, so an edit that gives the right string but
 * leaves broken bookkeeping should still fail. The binding tests go through the player and display
 * instead, where a variable change is followed by UpdateEditText before the field is read. Most
 * tests build their own TextStage, but the insert mode is static and has to be put back by hand.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "flash/core/engine_strings.h"
#include "tests/flash/edittext/edit_text_fixtures.h"

namespace flash::testing {
namespace {

// ---- Records, as yaswfp reads them ----

TEST(EditTextRecord, FieldsReadAsYaswfpReadsThem) {
    TextStage s;
    // Frame 1 places fields that frame 0 lacks, such as "late", and a listed record can only be
    // checked once its object is on the stage.
    s.movie->DrawFrame(1, 0);
    std::ifstream in(VISTREL_TEST_DATA "/flash/text/edit_records.txt");
    std::string line;
    int checked = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ls(line);
        int id, flags, maxLength, font, height, align, left, right, indent, leading;
        std::string color;
        ls >> id >> flags >> maxLength >> font >> height >> color >> align >> left >> right >> indent >> leading;
        std::string rest;
        std::getline(ls, rest);
        // The text runs to the end of the line, so it may hold spaces. For " var=v text=hi", v is
        // 1 and t is 6: the name is one character from 5, and the text starts at 12.
        const size_t v = rest.find("var="), t = rest.find(" text=");
        const std::string var = rest.substr(v + 4, t - v - 4), text = rest.substr(t + 6);
        RichEdit* e = nullptr;
        for (SObject* o = s.movie->rootObject->firstChild; o; o = o->next) {
            if (o->characterId == id) e = dynamic_cast<RichEdit*>(o->editText);
        }
        ASSERT_NE(e, nullptr) << line;
        SCOPED_TRACE(line);
        EXPECT_EQ(e->flags, flags);
        EXPECT_EQ(e->maxLength, maxLength);
        EXPECT_EQ(std::string(e->recordVarName, e->recordVarNameLength), var);
        EXPECT_EQ(e->initialText ? std::string(e->initialText, e->initialTextLength) : "", text);
        // A record with a font stores its height negated, so 240 is expected as -240; font 0 means
        // the default height, whatever the height column says.
        EXPECT_EQ(e->typingFormat.height, font ? -height : kVYEditDefaultHeight);
        if (color != "-") {
            // Eight hex digits, first component in the top byte: "FF000080" splits into FF, 00, 00
            // and 80. A "-" stands for a record without a colour, which must come out as
            // 0xFF000000.
            const uint32_t rgba = static_cast<uint32_t>(std::stoul(color, nullptr, 16));
            EXPECT_EQ(e->typingFormat.color.all,
                      MakeSRGB(rgba >> 24, rgba >> 16 & 0xFF, rgba >> 8 & 0xFF, rgba & 0xFF).all);
        } else {
            EXPECT_EQ(e->typingFormat.color.all, 0xFF000000u);
        }
        // The alignment of an HTML field is not taken from its record.
        EXPECT_EQ(e->typingParaFormat.align, (flags & kVYEditHTML) ? 0 : align);
        EXPECT_EQ(e->typingParaFormat.leftMargin, left);
        EXPECT_EQ(e->typingParaFormat.rightMargin, right);
        EXPECT_EQ(e->typingParaFormat.indent, indent);
        EXPECT_EQ(e->typingParaFormat.leading, leading);
        ++checked;
    }
    // If the listing fails to open, the loop runs zero times and no other check would notice.
    EXPECT_GT(checked, 0);
}

TEST(EditTextRecord, FontNamesAndStylesComeFromTheFontCharacter) {
    TextStage s;
    EXPECT_STREQ(s.Field("limited")->typingFormat.faceName, "_sans");
    EXPECT_STREQ(s.Field("reader")->typingFormat.faceName, "_serif");
    // No font: the host's serif face at 360 (tenths of a point).
    EXPECT_STREQ(s.Field("boxed")->typingFormat.faceName, EditSerifFontName());
    EXPECT_EQ(s.Field("boxed")->typingFormat.height, 360);
}

// A record cut short: the strings end at the tag's end, never past it.
TEST(EditTextRecord, StringsWithoutTheirNulEndAtTheTagsEnd) {
    struct Case {
        const char* what;
        std::vector<uint8_t> record;
        std::string var, text;
        int flags;
    };
    // The flags are two bytes, low byte first, so {0x80, 0x00} reads as 0x80. Half a flag word
    // counts as none: the lone 0x40 must give 0.
    const Case cases[] = {
        {"name without NUL", {0x00, 0x00, 'a', 'b', 'c'}, "abc", "", 0},
        {"text without NUL", {0x80, 0x00, 'v', 0, 'h', 'i'}, "v", "hi", 0x80},
        {"text flag, no bytes left", {0x80, 0x00, 'v', 0}, "v", "", 0x80},
        {"font cut in the middle", {0x01, 0x00, 0x05}, "", "", 0x01},
        {"one flag byte", {0x40}, "", "", 0},
        {"nothing", {}, "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The record inside a larger block whose next bytes are not a terminator.
        std::vector<uint8_t> block = c.record;
        block.insert(block.end(), 16, 'X');
        SCharacter ch;
        ch.type = kVYCharKindEditText;
        ch.data = block.data();
        // The end comes from the record's size, not the block's. A read that ran past it would
        // pick up the filler and turn "abc" into "abcXXX...".
        ch.dataEnd = block.data() + c.record.size();
        ch.bounds = SRECT{0, 1000, 0, 500};
        SObject obj;
        obj.charType = 9;
        obj.character = &ch;
        // The block, character and object are declared before the field, so they outlive it when
        // the scope unwinds.
        RichEdit e(&obj);
        EXPECT_EQ(e.flags, c.flags);
        // The name is compared by pointer and length because a name that was cut short has no NUL
        // to stop at.
        EXPECT_EQ(std::string(e.recordVarName ? e.recordVarName : "", static_cast<size_t>(e.recordVarNameLength)),
                  c.var);
        EXPECT_EQ(e.initialText ? std::string(e.initialText, static_cast<size_t>(e.initialTextLength)) : "", c.text);
        ExpectInvariants(&e, c.what);
    }
}

// ---- The model ----

TEST(EditTextModel, MaximumLengthLimitsTypingOnly) {
    TextStage s;
    RichEdit* e = s.Field("limited");
    ASSERT_NE(e, nullptr);
    e->SetText("abc");
    e->SetSel(3, 3, 0);
    // Two of the three characters fit: 3 + 2 reaches this field's limit of 5, and the caret ends
    // after the last one accepted.
    e->Insert("def", 3, 1);
    EXPECT_EQ(TextOf(e), "abcde");
    EXPECT_EQ(e->selCaret, 5);
    ExpectInvariants(e, "typed");
    // A variable's text is not limited.
    s.player.SetVariable(s.movie, "limited", "0123456789", 1);
    s.player.UpdateEditText();
    EXPECT_EQ(TextOf(e), "0123456789");
    ExpectInvariants(e, "variable");
}

TEST(EditTextModel, OverwriteReplacesWithinALineAndInsertsAtABreak) {
    TextStage s;
    RichEdit* e = s.Field("plain");
    e->SetText("ab\ncd");
    ASSERT_EQ(e->lineCount, 2);
    // The mode is static, so it applies to every field and outlasts this test. The one ASSERT that
    // could leave early stands before this line; the later EXPECTs carry on, so the mode is set
    // back to 1 below.
    RichEdit::m_insertMode = 0;
    e->SetSel(2, 2, 0);
    e->Insert("X", 1, 1);  // over the line feed: inserted
    EXPECT_EQ(TextOf(e), "abX\ncd");
    e->SetSel(0, 0, 0);
    e->Insert("Z", 1, 1);  // over 'a': replaced
    EXPECT_EQ(TextOf(e), "ZbX\ncd");
    e->SetSel(0, 0, 0);
    e->Insert("Q", 1, 0);  // untyped input always inserts
    EXPECT_EQ(TextOf(e), "QZbX\ncd");
    RichEdit::m_insertMode = 1;
    ExpectInvariants(e, "overwrite");
}

TEST(EditTextModel, EditsKeepTheInvariants) {
    TextStage s;
    struct Step {
        const char* what;
        std::function<void(RichEdit*)> act;
        std::string text;
        int lines;
    };
    // The steps run in order on one field, each starting from the text the last one left, so
    // moving or dropping one changes later expectations. In the first delete, 14 falls after "sec"
    // and 30 before "ine", which join as "secine".
    const Step steps[] = {
        {"set", [](RichEdit* e) { e->SetText("first line\nsecond line\nthird line\nfourth"); },
         "first line\nsecond line\nthird line\nfourth", 4},
        // From the middle of line 1 to the middle of line 3: one joined line.
        {"delete across lines", [](RichEdit* e) { e->Delete(14, 30); }, "first line\nsecine\nfourth", 3},
        {"delete within a line", [](RichEdit* e) { e->Delete(0, 6); }, "line\nsecine\nfourth", 3},
        {"insert with breaks",
         [](RichEdit* e) {
             // The break that used to end "line" now ends an empty line, which is why five lines
             // result from three plus two breaks.
             e->SetSel(4, 4, 0);
             e->Insert("A\nB\n", 4, 0);
         },
         "lineA\nB\n\nsecine\nfourth", 5},
        {"code 0 ends the input",
         [](RichEdit* e) {
             const uint16_t t[] = {'x', 0, 'y'};
             e->SetSel(0, 0, 0);
             e->Insert(t, 3, 0);
         },
         "xlineA\nB\n\nsecine\nfourth", 5},
        {"selection replaced",
         [](RichEdit* e) {
             // Positions 1 to 5 cover "line" in "xlineA", and the insert removes them before
             // adding its own character.
             e->SetSel(1, 5, 0);
             e->Insert("-", 1, 1);
         },
         "x-A\nB\n\nsecine\nfourth", 5},
        {"everything deleted", [](RichEdit* e) { e->Delete(0, e->TextLength()); }, "", 1},
        {"final line feed", [](RichEdit* e) { e->SetText("ab\n"); }, "ab\n", 2},
    };
    RichEdit* e = s.Field("para");
    for (const Step& st : steps) {
        st.act(e);
        EXPECT_EQ(TextOf(e), st.text) << st.what;
        EXPECT_EQ(e->lineCount, st.lines) << st.what;
        ExpectInvariants(e, st.what);
    }
    // The index after a final line feed: the next row, column 0.
    int row = -1, col = -1;
    e->IndexToRowCol(3, row, col);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(col, 0);
    EXPECT_EQ(e->RowColToIndex(1, 0), 3);
    EXPECT_EQ(e->RowColToIndex(0, 99), 2);  // limited to the line without its break
    // A row above the first gives index 0, and the column is ignored.
    EXPECT_EQ(e->RowColToIndex(-1, 5), 0);
}

TEST(EditTextModel, DeleteAcrossLinesRewrapsTheJoinedLine) {
    TextStage s;
    RichEdit* e = s.Field("wrapper");
    const SRECT narrow{0, 120, 0, 1000};
    e->SetBounds(&narrow);
    e->SetText("one two three four five six seven eight nine ten eleven twelve");
    ASSERT_GE(e->lineCount, 4);
    const int64_t before = e->length;
    const int from = e->LineIndex(1) + 2, to = e->LineIndex(3) + 2;
    e->Delete(from, to);
    // Exactly the deleted span may go: joining and rewrapping must neither add nor lose
    // characters.
    EXPECT_EQ(e->length, before - (to - from));
    ExpectInvariants(e, "wrapped delete");
    // Every line but the last fills the field as far as its words allow.
    for (int i = 0; i + 1 < e->lineCount; ++i) {
        int end = 0;
        e->CalcXPos(i, e->lines[i]->length, &end, 1);
        EXPECT_LT(end, narrow.xmax) << i;
        const ELine* next = e->lines[i + 1];
        int w = 0;
        int k = 0;
        while (k < next->length && next->chars[k].code != ' ') ++k;
        e->device.Lock(nullptr);
        // The word is measured in the typing format, so the check is valid only while the whole
        // text has that one format.
        e->device.SetCharFormat(e->typingFormat);
        e->device.GetTextWidth(next->chars, k, w);
        e->device.Unlock();
        EXPECT_GE(end + w, narrow.xmax) << "line " << i << " could hold the next word";
    }
}

TEST(EditTextModel, SetSelClampsAndTheSameSelectionDoesNotScroll) {
    TextStage s;
    RichEdit* e = s.Field("plain");
    e->SetText("0\n1\n2\n3\n4\n5\n6\n7\n8\n9");
    // Ten digits and nine breaks make 19 characters, so the request is cut to 0 and 19.
    e->SetSel(-5, 999, 1);
    EXPECT_EQ(e->selAnchor, 0);
    EXPECT_EQ(e->selCaret, e->TextLength());
    e->vscroll = 0;
    e->SetSel(-5, 999, 0);  // the same selection: nothing, no scroll
    EXPECT_EQ(e->vscroll, 0);
    e->SetSel(1, 999, 0);  // a new one scrolls the caret into view
    EXPECT_GT(e->vscroll, 0);
    EXPECT_LE(e->vscroll, e->CalcMaxVScrollIndex());
}

TEST(EditTextBinding, FieldsReadTheirVariablesWhenPlaced) {
    TextStage s;
    s.player.SetVariable(s.movie, "count", "7", 0);
    ASSERT_EQ(s.Named("late"), nullptr);
    s.movie->DrawFrame(1, 0);
    RichEdit* late = s.Field("late");
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(TextOf(late), "7");
    // Initial text without a variable: the text, and no variable made.
    RichEdit* initial = s.Field("initial");
    EXPECT_EQ(TextOf(initial), "hello");
    EXPECT_STREQ(initial->varName, "");
    // The initial text is used as a name here, to show that it was not mistaken for a variable.
    char* none = s.player.GetVariable(s.movie, "hello");
    EXPECT_EQ(none, nullptr);
    FreeStr(none);
    // A bound field without a variable and without initial text stays empty; a script's change shows.
    RichEdit* para = s.Field("para");
    EXPECT_EQ(TextOf(para), "");
    // Scripts see "\r" as the line break while the field holds "\n"; GetBuffer converts back, and
    // the caller frees its result.
    s.player.SetVariable(s.movie, "para", "changed\rtext", 1);
    s.player.UpdateEditText();
    EXPECT_EQ(TextOf(para), "changed\ntext");
    char* back = para->GetBuffer();
    EXPECT_STREQ(back, "changed\rtext");
    FreeStr(back);
}

TEST(EditTextBinding, InitialTextIsWrittenToTheBoundVariable) {
    // A bound field with initial text and no variable sets the variable.
    TextStage s;
    RichEdit* e = s.Field("para");
    e->initialText = "seed";
    e->initialTextLength = 4;
    // With no variable to read, the update runs the other way and writes the initial text out.
    e->UpdateFromVariable();
    EXPECT_EQ(TextOf(e), "seed");
    char* v = s.player.GetVariable(s.movie, "para");
    EXPECT_STREQ(v, "seed");
    FreeStr(v);
}

TEST(EditTextBinding, ARecreatedFieldRegainsFocusSelectionAndScrolls) {
    TextStage s;
    SObject* obj = s.Named("plain");
    RichEdit* e = s.Field("plain");
    s.player.SetVariable(s.movie, "plain", "0\n1\n2\n3\n4\n5\n6\n7\n8\n9", 1);
    s.player.UpdateEditText();
    e->SetSel(2, 5, 1);
    e->vscroll = 3;
    e->selecting = 1;
    s.player.focusedEdit = obj;
    // The state must be saved while the field still exists: removing it clears the focus, and
    // placing its successor restores it.
    s.display.SaveFocus();
    // The frame is rebuilt: the field goes and comes back at the same depth.
    const int depth = obj->depth;
    // Everything needed to place the field again is copied out of the old object here, since it is
    // not touched after its removal.
    FlashPlaceInfo info;
    info.depth = depth;
    info.flags = kVYPlaceCharacter | kVYPlaceName;
    info.character = obj->characterId;
    info.characterType = kVYCharEditText;
    info.characterEntry = obj->character;
    info.name = "plain";
    s.display.RemoveObject(s.movie->rootObject, depth);
    EXPECT_EQ(s.player.focusedEdit, nullptr);
    SObject* again = s.display.PlaceObject(s.movie->rootObject, info);
    ASSERT_NE(again, nullptr);
    RichEdit* f = dynamic_cast<RichEdit*>(again->editText);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(s.player.focusedEdit, again);
    EXPECT_EQ(f->selAnchor, 2);
    EXPECT_EQ(f->selCaret, 5);
    EXPECT_EQ(f->selecting, 1);
    // The saved scroll of 3 is limited to what the new field's layout allows.
    EXPECT_EQ(f->vscroll, std::min(3, f->CalcMaxVScrollIndex()));
    s.display.ClearSavedFocus();
    // Cleared: a field placed now gains nothing.
    s.player.focusedEdit = nullptr;
    s.display.RemoveObject(s.movie->rootObject, depth);
    SObject* third = s.display.PlaceObject(s.movie->rootObject, info);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(s.player.focusedEdit, nullptr);
}

TEST(EditTextModel, FormatTablesStopAtTheirLimit) {
    TextStage s;
    RichEdit* e = s.Field("plain");
    // Equal formats share one entry; the metrics flag does not make a format differ.
    ECharFormat f = e->typingFormat;
    const int a = e->FindCharFormat(f);
    f.flags |= kVYFormatMetricsValid;
    EXPECT_EQ(e->FindCharFormat(f), a);
    // Past 65,535 entries the last one answers (a 16-bit index must not wrap): a full table.
    auto* full = static_cast<ECharFormat*>(std::malloc(sizeof(ECharFormat) * kVYEditFormatsMax));
    ASSERT_NE(full, nullptr);
    for (int i = 0; i < kVYEditFormatsMax; ++i) {
        full[i] = f;
        // Each entry gets a height of its own from -1000 downwards, so -1010 is found at index 10
        // and -1 matches nothing.
        full[i].height = -(i + 1000);
    }
    std::free(e->charFormats);
    e->charFormats = full;
    e->charFormatCount = kVYEditFormatsMax;
    f.height = -1010;
    EXPECT_EQ(e->FindCharFormat(f), 10);
    f.height = -1;
    EXPECT_EQ(e->FindCharFormat(f), kVYEditFormatsMax - 1);
    // An unchanged count shows that the failed lookup did not append beyond the full table.
    EXPECT_EQ(e->charFormatCount, kVYEditFormatsMax);
}

TEST(EditTextModel, GetTextWritesNewlinesAndDoubleByteCodes) {
    TextStage s;
    RichEdit* e = s.Field("plain");
    // The carriage return is stored and takes up index 1; it is dropped only on output. That is
    // why the range 1 to 4 below covers it, 'b' and the line feed, yet yields just two characters.
    const uint16_t t[] = {'a', 13, 'b', 10, 0x8140, 'c'};
    e->Insert(t, 6, 0);
    char* crlf = e->GetText(0, e->TextLength(), "\r\n", 0);
    // 0x8140 is written high byte first. The literal is split because 'c' is a hex digit and would
    // otherwise be read as part of the escape.
    EXPECT_STREQ(crlf, "ab\r\n\x81\x40" "c");
    FreeStr(crlf);
    char* part = e->GetText(1, 4, nullptr, 0);
    EXPECT_STREQ(part, "b\r");  // a carriage return is dropped, a line feed becomes "\r"
    FreeStr(part);
    // An empty range must give an allocated empty string, not null.
    char* empty = e->GetText(3, 3, nullptr, 0);
    EXPECT_STREQ(empty, "");
    FreeStr(empty);
}

}  // namespace
}  // namespace flash::testing
