/*
 * Sends key codes with modifiers to HandleKeyDown and checks the text, the selection, the scroll
 * and the returned value. The table of single keys builds a new stage for each row, so no row sees
 * the text of another. Insert mode and the double-byte state are shared beyond one field, so the
 * tests that change them set them back at their end.
 */
#include <gtest/gtest.h>

#include "flash/core/multibyte.h"
#include "host/settings/settings.h"
#include "tests/flash/edittext/edit_text_fixtures.h"

namespace flash::testing {
namespace {

struct Key {
    // Editing and movement keys have small codes of their own, such as 1 and 2 for left and right;
    // printable keys are their character. In modifiers, 1 extends the selection, 2 moves by word
    // or to the end of the text, and 8 is command.
    int key, modifiers;
};

// Keys on a field, as tables: the text and the selection after each.
TEST(EditTextKeys, MovesTypingAndDeleting) {
    struct Case {
        const char* what;
        const char* field;
        const char* text;
        int anchor, caret;
        std::vector<Key> keys;
        const char* after;
        int wantAnchor, wantCaret;
        // What the last key returned. It is 1 even where the key changes nothing, as with
        // backspace at 0 or typing in a read-only field, and 0 for a printable key with command.
        int handled;
    };
    // Indices count the line feed as a character. In "abc\nde", index 6 is column 2 of the second
    // line, so up goes to 2; in "abc\nd", down from column 3 lands at the shorter line's end,
    // index 5. Word right stops at the end of a word: 3, then 7.
    const Case cases[] = {
        {"word right from 0", "plain", "one two", 0, 0, {{2, 2}}, "one two", 3, 3, 1},
        {"word right twice", "plain", "one two", 0, 0, {{2, 2}, {2, 2}}, "one two", 7, 7, 1},
        {"word left twice", "plain", "one two", 7, 7, {{1, 2}, {1, 2}}, "one two", 0, 0, 1},
        {"shift extends", "plain", "one two", 1, 1, {{2, 1}, {2, 1}}, "one two", 1, 3, 1},
        {"right collapses a selection", "plain", "one two", 1, 4, {{2, 0}}, "one two", 4, 4, 1},
        {"left collapses a selection", "plain", "one two", 4, 1, {{1, 0}}, "one two", 1, 1, 1},
        {"home and end", "plain", "ab\ncd", 4, 4, {{3, 0}}, "ab\ncd", 3, 3, 1},
        {"end before the break", "plain", "ab\ncd", 0, 0, {{4, 0}}, "ab\ncd", 2, 2, 1},
        {"end of text", "plain", "ab\ncd", 0, 0, {{4, 2}}, "ab\ncd", 5, 5, 1},
        {"up keeps the column", "plain", "abc\nde", 6, 6, {{14, 0}}, "abc\nde", 2, 2, 1},
        {"down to a shorter line", "plain", "abc\nd", 3, 3, {{15, 0}}, "abc\nd", 5, 5, 1},
        {"up from the first line", "plain", "abc", 2, 2, {{14, 0}}, "abc", 0, 0, 1},
        {"typing", "plain", "ac", 1, 1, {{'b', 0}}, "abc", 2, 2, 1},
        {"command declines a printable key", "plain", "ac", 1, 1, {{'b', 8}}, "ac", 1, 1, 0},
        {"backspace", "plain", "abc", 2, 2, {{8, 0}}, "ac", 1, 1, 1},
        {"backspace at 0", "plain", "abc", 0, 0, {{8, 0}}, "abc", 0, 0, 1},
        {"delete", "plain", "abc", 1, 1, {{6, 0}}, "ac", 1, 1, 1},
        {"delete a selection", "plain", "abcd", 3, 1, {{6, 0}}, "ad", 1, 1, 1},
        {"clear", "plain", "abcd", 1, 3, {{7, 0}}, "ad", 1, 1, 1},
        {"enter in a multiline field", "plain", "ab", 1, 1, {{13, 0}}, "a\nb", 2, 2, 1},
        {"enter in a single-line field", "limited", "ab", 1, 1, {{13, 0}}, "ab", 1, 1, 1},
        {"read-only ignores typing", "reader", "ab", 1, 1, {{'x', 0}, {8, 0}, {6, 0}}, "ab", 1, 1, 1},
        {"select all", "plain", "abc", 1, 1, {{12, 0}}, "abc", 0, 3, 1},
        {"select all in a NoSelect field", "boxed", "abc", 1, 1, {{12, 0}}, "abc", 1, 1, 1},
    };
    for (const Case& c : cases) {
        TextStage s;
        RichEdit* e = s.Field(c.field);
        ASSERT_NE(e, nullptr) << c.what;
        e->SetText(c.text);
        // The selection comes after the text, since its indices refer to it. An anchor beyond the
        // caret is a backward selection, which delete removes like a forward one.
        e->SetSel(c.anchor, c.caret, 1);
        int handled = 0;
        for (const Key& k : c.keys) handled = e->HandleKeyDown(k.key, k.modifiers);
        EXPECT_EQ(TextOf(e), c.after) << c.what;
        EXPECT_EQ(e->selAnchor, c.wantAnchor) << c.what;
        EXPECT_EQ(e->selCaret, c.wantCaret) << c.what;
        EXPECT_EQ(handled, c.handled) << c.what;
        ExpectInvariants(e, c.what);
    }
}

TEST(EditTextKeys, InsertTogglesOverwrite) {
    TextStage s;
    RichEdit* e = s.Field("plain");
    e->SetText("abc");
    e->SetSel(0, 0, 1);
    // The mode is a static member shared by all fields, and the test expects it to start at 1.
    e->HandleKeyDown(5, 0);
    EXPECT_EQ(RichEdit::m_insertMode.load(), 0);
    e->HandleKeyDown('X', 0);
    // In overwrite mode the X takes the place of the a; inserting would have given "Xabc".
    EXPECT_EQ(TextOf(e), "Xbc");
    // Restores insert mode, which the typing rows of the table depend on.
    e->HandleKeyDown(5, 0);
    EXPECT_EQ(RichEdit::m_insertMode.load(), 1);
}

// Page keys scroll by the field's height; FindCursor after the key brings the caret's line back.
TEST(EditTextKeys, PageKeysScrollAndTheCaretStaysInView) {
    TextStage s;
    RichEdit* e = s.Field("plain");
    e->SetText("0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11");
    ELineMetrics m;
    e->CalcLineMetrics(0, &m);
    // Three lines high, so a page is three lines.
    const SRECT r{0, 400, 0, 3 * m.height};
    e->SetBounds(&r);
    e->SetSel(0, 0, 1);
    e->vscroll = 0;
    e->HandleKeyDown(17, 0);  // page down: the caret on line 0 pulls the scroll back
    EXPECT_EQ(e->vscroll, 0);
    e->SetSel(e->RowColToIndex(5, 0), e->RowColToIndex(5, 0), 1);
    e->vscroll = 3;
    e->HandleKeyDown(17, 0);  // to line 6: the caret's line 5 above it, so back to 5
    EXPECT_EQ(e->vscroll, 5);
    e->HandleKeyDown(16, 0);  // page up to line 2: the caret's line 5 is the last visible one
    EXPECT_EQ(e->vscroll, 3);
}

// A double-byte character typed as two key events is inserted once, as one code.
TEST(EditTextKeys, ALeadByteWaitsForItsTrailByte) {
    VYSetUserDefault(kVYScriptKey, "1");
    // Drops the state already worked out, so that the new script setting is asked for again.
    ResetPlayerDoubleByteState();
    {
        // The inner block ends the stage's life before the script setting is removed.
        TextStage s;
        RichEdit* e = s.Field("plain");
        e->typingFormat.flags |= kVYFormatShiftJIS;  // no Orvane mapping
        e->SetText("");
        // The lead byte is accepted but inserts nothing; it waits in pendingLeadByte, where -1
        // means that none is waiting.
        EXPECT_EQ(e->HandleKeyDown(0x82, 0), 1);
        EXPECT_EQ(e->length, 0);
        EXPECT_EQ(e->pendingLeadByte, 0x82);
        e->HandleKeyDown(0xA0, 0);
        ASSERT_EQ(e->length, 1);
        // The first byte becomes the high one: 0x82 and 0xA0 make the single code 0x82A0.
        EXPECT_EQ(e->lines[0]->chars[0].code, 0x82A0);
        EXPECT_EQ(e->pendingLeadByte, -1);
    }
    VYRemoveUserDefault(kVYScriptKey);
    ResetPlayerDoubleByteState();
}

}  // namespace
}  // namespace flash::testing
