// The keys of a focused edit-text field: caret moves, selection, typing and deleting.
#include <algorithm>
#include <cstring>

#include "flash/core/engine_strings.h"
#include "flash/core/multibyte.h"
#include "flash/display/char_maps.h"
#include "flash/edittext/rich_edit.h"
#include "host/memory/memory.h"
#include "host/text/scrap.h"

namespace flash {

namespace {

// With shift the anchor stays; without it the selection collapses at the caret.
void MoveCaret(RichEdit* e, int caret, int shift) {
    e->SetSel(shift ? e->selAnchor : caret, caret, 1);
}

}  // namespace

// 0 means that no character stands at the index, as at the end of the text. Each call resolves the
// row and column anew.
uint16_t RichEdit::CodeAt(int index) {
    int row, col;
    IndexToRowCol(index, row, col);
    if (row < 0 || row >= lineCount || col >= lines[row]->length) return 0;
    return lines[row]->chars[col].code;
}

// Goes over word characters from i, stopping before a line break or other character. breakAfter is
// read before i moves, because it concerns the character being passed. Where a line may break
// between two double-byte characters, the word ends there too, so it can be a single character.
int RichEdit::WordEnd(int i) {
    const int len = static_cast<int>(length);
    while (i < len && !IsLineBreak(CodeAt(i)) && IsWordChar(CodeAt(i))) {
        const bool breakAfter = LineBreakOK_Index(i) != 0;
        ++i;
        if (breakAfter) break;
    }
    return i;
}

// The mirror of WordEnd: it looks at the character before i and stops where a line could break
// after that character.
int RichEdit::WordStart(int i) {
    while (i > 0 && !IsLineBreak(CodeAt(i - 1)) && IsWordChar(CodeAt(i - 1)) && !LineBreakOK_Index(i - 1)) --i;
    return i;
}

int RichEdit::HandleKeyDown(int key, int modifiers) {
    Locked lock(this);
    // In a Shift-JIS field a byte may be half of a pair, so it is left unmapped; codes outside one
    // byte are not mapped either.
    if (!(typingFormat.flags & kVYFormatShiftJIS) && key >= 0 && key <= 0xFF) key = MapSingleChar(static_cast<uint16_t>(key), 1);
    const int shift = (modifiers & kVYEditModShift) ? 1 : 0, word = (modifiers & kVYEditModControl) ? 1 : 0;
    const bool readOnly = (flags & kVYEditReadOnly) != 0;
    switch (key) {
    case kVYEditKeyLeft: CursorLeft(word, shift); break;
    case kVYEditKeyRight: CursorRight(word, shift); break;
    case kVYEditKeyHome: CursorHome(word, shift); break;
    case kVYEditKeyEnd: CursorEnd(word, shift); break;
    case kVYEditKeyInsert: m_insertMode = m_insertMode.load() ? 0 : 1; break;
    case kVYEditKeyDelete:
        if (!readOnly) DeleteKey();
        break;
    case kVYEditKeyClear:
        if (!readOnly) Clear();
        break;
    case kVYEditKeyBackspace:
        if (!readOnly) Backspace();
        break;
    // Cut, Copy and Paste test the field's flags themselves, so no read-only check stands here.
    case kVYEditKeyCut: Cut(); break;
    case kVYEditKeyCopy: Copy(); break;
    case kVYEditKeyPaste: Paste(); break;
    case kVYEditKeySelectAll: SelectAll(); break;
    case kVYEditKeyEnter:
        if (!readOnly && (flags & kVYEditMultiline)) KeyDown(10);
        break;
    case kVYEditKeyUp: CursorUp(word, shift); break;
    case kVYEditKeyDown: CursorDown(word, shift); break;
    case kVYEditKeyPageUp: CursorPageUp(word, shift); break;
    case kVYEditKeyPageDown: CursorPageDown(word, shift); break;
    default:
        // A command combination not handled above returns 0, the one case where the key is
        // reported as not taken.
        if (modifiers & kVYEditModCommand) return 0;
        if (!readOnly) {
            // A double-byte character comes as two keys. The lead byte waits in pendingLeadByte
            // and nothing is inserted until the next one: 0x82 then 0xA0 gives the single code
            // 0x82A0. The mark is reset to -1 before the insertion.
            if (pendingLeadByte >= 0) {
                const uint16_t code = static_cast<uint16_t>(pendingLeadByte << 8 | (key & 0xFF));
                pendingLeadByte = -1;
                KeyDown(code);
            } else if (key >= 0 && key <= 0xFF && PlayerIsLeadByte(static_cast<unsigned char>(key))) {
                pendingLeadByte = key;
            } else {
                KeyDown(static_cast<uint16_t>(key));
            }
        }
        break;
    }
    FindCursor();
    return 1;
}

void RichEdit::KeyDown(uint16_t code) {
    if (flags & kVYEditReadOnly) return;
    Insert(&code, 1, 1);
    FindCursor();
}

void RichEdit::Backspace() {
    if (flags & kVYEditReadOnly) return;
    if (selAnchor != selCaret) {
        Clear();
    } else if (selCaret > 0) {
        // Taken before Delete, so the new caret is worked out from the old position whatever
        // Delete does to the selection. One index is one character, also for a double-byte code.
        const int at = selCaret;
        Delete(at - 1, at);
        SetSel(at - 1, at - 1, 1);
    }
    FindCursor();
}

void RichEdit::DeleteKey() {
    if (flags & kVYEditReadOnly) return;
    if (selAnchor != selCaret) {
        Clear();
    } else if (selCaret < length) {
        Delete(selCaret, selCaret + 1);
    }
    FindCursor();
}

void RichEdit::CursorRight(int word, int shift) {
    const int len = static_cast<int>(length);
    if (!word) {
        // An arrow without shift collapses a selection to its edge instead of moving past it: with
        // 3 to 7 selected, right goes to 7 and left, in CursorLeft, to 3.
        if (selAnchor != selCaret && !shift) {
            const int r = std::max(selAnchor, selCaret);
            SetSel(r, r, 1);
        } else {
            MoveCaret(this, std::min(selCaret + 1, len), shift);
        }
        return;
    }
    // First skips whatever is not inside a word, then lets WordEnd cross the word. In "ab cd",
    // with letters as word characters, the caret at 2 passes the space to 3 and ends at 5.
    int i = selCaret;
    while (i < len && (IsLineBreak(CodeAt(i)) || LineBreakOK_Index(i) || !IsWordChar(CodeAt(i)))) ++i;
    MoveCaret(this, WordEnd(i), shift);
}

void RichEdit::CursorLeft(int word, int shift) {
    if (!word) {
        if (selAnchor != selCaret && !shift) {
            const int l = std::min(selAnchor, selCaret);
            SetSel(l, l, 1);
        } else {
            MoveCaret(this, std::max(selCaret - 1, 0), shift);
        }
        return;
    }
    // Skips backwards over what is not inside a word before WordStart crosses the word: in "ab cd"
    // the caret at 3 passes the space to 2 and ends at 0.
    int i = selCaret;
    while (i > 0 && (IsLineBreak(CodeAt(i - 1)) || LineBreakOK_Index(i - 1) || !IsWordChar(CodeAt(i - 1)))) --i;
    MoveCaret(this, WordStart(i), shift);
}

// A row is a line as laid out, so in wrapped text this goes to the start of the wrapped line, not
// of the paragraph.
void RichEdit::CursorHome(int word, int shift) {
    int row, col;
    IndexToRowCol(selCaret, row, col);
    MoveCaret(this, word ? 0 : RowColToIndex(row, 0), shift);
}

void RichEdit::CursorEnd(int word, int shift) {
    int row, col;
    IndexToRowCol(selCaret, row, col);
    MoveCaret(this, word ? static_cast<int>(length) : RowColToIndex(row, 0x7FFFFFFF), shift);
}

void RichEdit::CursorUp(int word, int shift) {
    if (word) return;
    int row, col;
    IndexToRowCol(selCaret, row, col);
    // The column is kept as a count of characters, not as a horizontal position. From the first
    // row the caret goes to the start of the text.
    MoveCaret(this, row == 0 ? 0 : RowColToIndex(row - 1, col), shift);
    FindCursor();
}

void RichEdit::CursorDown(int word, int shift) {
    if (word) return;
    int row, col;
    IndexToRowCol(selCaret, row, col);
    // On the last row the selection is left as it is.
    if (row + 1 < lineCount) MoveCaret(this, RowColToIndex(row + 1, col), shift);
    FindCursor();
}

// Moves the view by one field height and leaves the caret and selection alone, so the word and
// shift arguments have no use.
void RichEdit::CursorPageUp(int, int) {
    SetVScroll(CalcLineY(vscroll) - (bounds.ymax - bounds.ymin));
}

void RichEdit::CursorPageDown(int, int) {
    SetVScroll(CalcLineY(vscroll) + (bounds.ymax - bounds.ymin));
}

// ---- Clipboard ----

long ShimGetScrap(Handle h, uint32_t flavor, long offset) {
    (void)offset;
    ScrapRef scrap = nullptr;
    // Errors come back through the same return value as the size, so callers have to check the
    // number they get.
    if (VYStatus err = GetCurrentScrap(&scrap)) return err;
    Size size = 0;
    if (VYStatus err = GetScrapFlavorSize(scrap, flavor, &size)) return err;
    // Without a handle the call just reports the size.
    if (h) {
        // A handle that cannot take the data keeps what it held: nothing is copied.
        if (VYStatus err = VYSetHandleSize(h, size)) return err;
        // The data is written through the dereferenced handle, so the block must not move until
        // the copy is done.
        HLock(h);
        Size n = size;
        const VYStatus err = GetScrapFlavorData(scrap, flavor, &n, *h);
        HUnlock(h);
        if (err) return err;
    }
    return static_cast<long>(size);
}

char* EClipboard::GetClipboard() {
    const long size = ShimGetScrap(nullptr, kScrapFlavorTypeText, 0);
    if (size <= 0) return nullptr;
    Handle h = NewHandle(0);
    if (!h) return nullptr;
    char* out = nullptr;
    // The size was asked for in a separate call; if the second answer differs, the clipboard data
    // is not used and the result is null.
    if (ShimGetScrap(h, kScrapFlavorTypeText, 0) == size) {
        out = CreateStr(*h, size);  // up to a NUL the data may hold
        if (out) {
            for (char* c = out; *c; ++c) {
                if (*c == '\r') *c = '\n';
            }
        }
    }
    DisposeHandle(h);
    return out;
}

void RichEdit::Copy() {
    if ((flags & kVYEditPassword) || selAnchor == selCaret) return;
    const int s = std::min(selAnchor, selCaret), e = std::max(selAnchor, selCaret);
    char* text = GetText(s, e, "\r", PlayerIsMultiByte() ? 0 : 1);
    if (!text) return;
    ScrapRef scrap = nullptr;
    // Clearing comes before the scrap is fetched, since a reference obtained earlier no longer
    // holds after a clear.
    if (ClearCurrentScrap() == 0 && GetCurrentScrap(&scrap) == 0) {
        // The count takes in the terminating NUL, where GetClipboard's copy ends when the text is
        // read back.
        PutScrapFlavor(scrap, kScrapFlavorTypeText, 0, static_cast<Size>(std::strlen(text) + 1), text);
    }
    FreeStr(text);
}

void RichEdit::Cut() {
    // Copy refuses a password field, so Cut has to refuse it as well; otherwise Clear would delete
    // text that was not copied.
    if ((flags & kVYEditReadOnly) || (flags & kVYEditPassword)) return;
    Copy();
    Clear();
}

void RichEdit::Paste() {
    if (flags & kVYEditReadOnly) return;
    char* text = EClipboard::GetClipboard();
    if (!text) return;
    // The text is this method's own copy, so it can be mapped in place, in the same direction as
    // typed keys.
    if (!(typingFormat.flags & kVYFormatShiftJIS)) MapCharsForString(text, 1);
    Insert(text, static_cast<int>(std::min<size_t>(std::strlen(text), 0x7FFFFFFF)), 1);
    FreeStr(text);
    FindCursor();
}

}  // namespace flash
