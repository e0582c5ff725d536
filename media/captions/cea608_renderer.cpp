/*
 * Applies caption commands to two memories, one shown and one hidden. Obeys notes a command's
 * channel and tells whether it is the selected one; text is then written at the cursor of mTarget,
 * which the mode commands point at either memory, and EndOfCaption swaps the two. Styles are kept
 * as marks on cells and worked out when a row is read. Changes leave dirty marks, which
 * IsDisplayDirty looks for and DidRender clears after drawing.
 */
#include "media/captions/cea608_renderer.h"

#include <algorithm>
#include <cstdlib>

#include "media/captions/callback_renderers.h"
#include "media/captions/cea608_drawing_renderer.h"

using namespace caption_colors;

const CaptionStyle kCaptionDefaultStyle{&kWhite, &kBlack, kCaptionFlagOff, kCaptionFlagOff, kCaptionFlagOff};
const CaptionStyle kCaptionFlashOnStyle{nullptr, nullptr, kCaptionFlagUnchanged, kCaptionFlagUnchanged,
                                        kCaptionFlagUnchanged};

namespace {

constexpr UniChar kSpace = 0x0020;
// 13 pairs of 1001/30000 s: the time a roll-up movement takes.
constexpr SInt64 kRollUpDuration = 13013;

int ClampRow(int row) {
    return std::clamp(row, 1, kCaptionRows);
}

// Compares values, so two pointers to equal colours do not split a run. A null matches only
// another null.
bool SameColor(const CaptionColor* a, const CaptionColor* b) {
    if (!a || !b) return a == b;
    return a->red == b->red && a->green == b->green && a->blue == b->blue && a->alpha == b->alpha;
}

// Each field of the modifier that says something replaces the style's.
void ApplyModifier(CaptionStyle* style, const CaptionStyle& modifier) {
    if (modifier.foreground) style->foreground = modifier.foreground;
    if (modifier.background) style->background = modifier.background;
    if (modifier.underline) style->underline = modifier.underline;
    if (modifier.italic) style->italic = modifier.italic;
    if (modifier.flash) style->flash = modifier.flash;
}

}  // namespace

// ---- Cells, rows and memories ----

void MemoryCell::Erase(UniChar* character) {
    *character = kSpace;
    hasBase = hasModifier = false;
    // Taken before displayable is cleared: only a cell that was showing needs drawing again.
    dirty = displayable;
    displayable = 0;
}

bool MemoryRow::IsDirty() const {
    return std::any_of(cells.begin(), cells.end(), [](const MemoryCell& c) { return c.dirty != 0; });
}

bool MemoryRow::IsDisplayable() const {
    return std::any_of(cells.begin(), cells.end(), [](const MemoryCell& c) { return c.displayable != 0; });
}

void MemoryRow::SetDirty(bool dirty) {
    for (MemoryCell& c : cells) c.dirty = dirty ? 1 : 0;
}

void MemoryRow::Erase() {
    for (int column = 1; column <= kCaptionColumns; ++column) Cell(column).Erase(&Character(column));
}

// Styles build up from column 1: a base style replaces everything before it, and a modifier
// changes only the fields it sets. With a white base at 1 and a green modifier at 5, showing
// column 3 is white and column 7 green. A column that is hidden or outside 1 to 32 gives the
// default style.
CaptionStyle MemoryRow::GetStyleForCell(int column, bool* displayable) const {
    CaptionStyle style = kCaptionDefaultStyle;
    const bool shows = column >= 1 && column <= kCaptionColumns && Cell(column).displayable;
    if (displayable) *displayable = shows;
    if (!shows) return style;
    for (int c = 1; c <= column; ++c) {
        const MemoryCell& cell = Cell(c);
        if (cell.hasBase) style = cell.baseStyle;
        if (cell.hasModifier) ApplyModifier(&style, cell.modifierStyle);
    }
    return style;
}

int MemoryRow::GetNextStyleChange(int column) const {
    if (column < 0) column = 0;
    bool displayable = false;
    CaptionStyle running = GetStyleForCell(column, &displayable);
    if (column < 1 || !displayable) {
        // The running style of a cell that shows nothing is the one built up to it.
        running = kCaptionDefaultStyle;
        for (int c = 1; c <= std::min(column, kCaptionColumns); ++c) {
            if (Cell(c).hasBase) running = Cell(c).baseStyle;
            if (Cell(c).hasModifier) ApplyModifier(&running, Cell(c).modifierStyle);
        }
    }
    for (int c = std::max(column + 1, 1); c <= kCaptionColumns; ++c) {
        const MemoryCell& cell = Cell(c);
        if (cell.hasBase) running = cell.baseStyle;
        if (cell.hasModifier) {
            const CaptionStyle& m = cell.modifierStyle;
            // A colour counts only if it differs from the running one. A flag counts even if it
            // repeats the running value, which merely cuts one run into two alike.
            if ((m.foreground && !SameColor(m.foreground, running.foreground)) ||
                (m.background && !SameColor(m.background, running.background)) || m.underline || m.italic ||
                m.flash)
                return c;
        }
        if ((cell.displayable != 0) != displayable) return c;
    }
    return kCaptionColumns + 1;
}

Memory::Memory() {
    characters.fill(kSpace);
    for (int r = 0; r < kCaptionRows; ++r) {
        rows[static_cast<size_t>(r)] = std::make_unique<MemoryRow>();
        // Each row keeps its own 32 of the 480 characters. The rows are held by pointer, so
        // ShiftRows can reorder them without moving any text.
        rows[static_cast<size_t>(r)]->characters = characters.data() + r * kCaptionColumns;
    }
}

void Memory::Erase() {
    for (auto& row : rows) row->Erase();
}

void Memory::SetDirty(bool dirty) {
    for (auto& row : rows) row->SetDirty(dirty);
}

bool Memory::IsDirty() const {
    return std::any_of(rows.begin(), rows.end(), [](const auto& row) { return row->IsDirty(); });
}

void Memory::ShiftRows(int n) {
    const int steps = std::min(std::abs(n), kCaptionRows);
    for (int s = 0; s < steps; ++s) {
        std::array<bool, kCaptionRows> shows;
        // Visibility is noted before the rotation, because a position must be redrawn if it showed
        // something before or shows something now.
        for (int r = 0; r < kCaptionRows; ++r) shows[static_cast<size_t>(r)] = rows[static_cast<size_t>(r)]->IsDisplayable();
        std::array<int, kCaptionRows> from;  // the position each row came from
        size_t wrapped;
        if (n < 0) {
            std::rotate(rows.begin(), rows.begin() + 1, rows.end());
            for (int r = 0; r < kCaptionRows; ++r) from[static_cast<size_t>(r)] = (r + 1) % kCaptionRows;
            wrapped = kCaptionRows - 1;
        } else {
            std::rotate(rows.rbegin(), rows.rbegin() + 1, rows.rend());
            for (int r = 0; r < kCaptionRows; ++r) from[static_cast<size_t>(r)] = (r + kCaptionRows - 1) % kCaptionRows;
            wrapped = 0;
        }
        // The row that wraps round is emptied before the dirty marks are set, since Erase would
        // reset them on hidden cells.
        rows[wrapped]->Erase();
        for (int r = 0; r < kCaptionRows; ++r) {
            if (shows[static_cast<size_t>(from[static_cast<size_t>(r)])] || shows[static_cast<size_t>(r)])
                rows[static_cast<size_t>(r)]->SetDirty(true);
        }
    }
}

// ---- The renderer ----

CEA608Renderer::CEA608Renderer()
    : mNonDisplayed(std::make_unique<Memory>()), mDisplayed(std::make_unique<Memory>()), mTarget(mNonDisplayed.get()) {}

void CEA608Renderer::RegisterRenderers() {
    RegisterRendererFactory(kCaptionMediaType, kCEA608Format, kTextRendererKindDrawing,
                            CEA608FCCSlateworkRenderer::CreateRenderer);
    RegisterRendererFactory(kCaptionMediaType, kCEA608Format, kTextRendererKindCallback,
                            CEA608CustomRenderer::CreateRenderer);
}

// Notes the channel even when the answer is no: the characters that follow have no channel of
// their own and belong to this one.
bool CEA608Renderer::Obeys(UInt8 channel) {
    mMaybeDirty = true;
    mLastChannel = channel;
    return mLastChannel == mSelectedChannel;
}

bool CEA608Renderer::Writes() const {
    return mMode != kCaptionModeNone && mMode != kCaptionModeText;
}

// mPreviousMode holds the mode before this call; RollUpCaptions uses it to see that text mode
// interrupted a roll-up.
void CEA608Renderer::SetMode(UInt32 mode) {
    mMaybeDirty = true;
    if (mPreviousMode != mMode) mPreviousMode = mMode;
    mMode = mode;
}

void CEA608Renderer::EraseMemory(Memory& memory) {
    memory.Erase();
}

void CEA608Renderer::ResumeCaptionLoading(UInt8 channel) {
    if (!Obeys(channel)) return;
    mTarget = mNonDisplayed.get();
    SetMode(kCaptionModePopOn);
    mRollUpRows = 4;
}

void CEA608Renderer::ResumeDirectCaptioning(UInt8 channel) {
    if (!Obeys(channel)) return;
    mTarget = mDisplayed.get();
    SetMode(kCaptionModePaintOn);
    mRollUpRows = 4;
}

void CEA608Renderer::RollUpCaptions(UInt8 channel, UInt8 rows) {
    if (!Obeys(channel)) return;
    rows = static_cast<UInt8>(std::clamp<int>(rows, 1, kCaptionRows));
    mTarget = mDisplayed.get();
    Memory& m = *mTarget;
    if (mMode == kCaptionModeRollUp || (mMode == kCaptionModeText && mPreviousMode == kCaptionModeRollUp)) {
        // The window must fit between row 1 and the cursor row. With the cursor on row 2 and 4
        // rows wanted, everything moves down by 2 and the cursor goes to row 4.
        if (rows > m.cursorRow) {
            m.ShiftRows(rows - m.cursorRow);
            m.cursorRow = rows;
        }
        // Shrinking from 4 rows to 2 with the cursor on row 15 erases rows 13 and 12 and keeps 14
        // and 15.
        if (rows < mRollUpRows) {
            // The rows that leave the window.
            for (int r = m.cursorRow - rows; r >= m.cursorRow - mRollUpRows + 1; --r) {
                if (r >= 1 && r <= kCaptionRows) m.Row(r).Erase();
            }
        }
    } else {
        // Coming from another mode, roll-up starts empty on the bottom row, and a start of -1
        // means no movement is under way.
        EraseDisplayedMemory(channel);
        EraseNonDisplayedMemory(channel);
        m.cursorRow = kCaptionRows;
        m.cursorColumn = 1;
        mRollUpStart = -1;
    }
    SetMode(kCaptionModeRollUp);
    mRollUpRows = rows;
}

void CEA608Renderer::EndOfCaption(UInt8 channel) {
    if (!Obeys(channel)) return;
    for (int r = 1; r <= kCaptionRows; ++r) {
        // A row that showed in the old caption must be redrawn even if it is empty in the new one.
        // The marks go on the hidden memory before the swap, because IsDisplayDirty looks at the
        // memory that is displayed afterwards.
        const MemoryRow& shown = mDisplayed->Row(r);
        if (shown.IsDisplayable() || shown.IsDirty()) mNonDisplayed->Row(r).SetDirty(true);
    }
    std::swap(mDisplayed, mNonDisplayed);
    // mTarget is a plain pointer that does not follow the swap, so without this line it could
    // point at the memory now on display.
    mTarget = mNonDisplayed.get();
    SetMode(kCaptionModePopOn);
    mRollUpRows = 4;
}

// Does not check the mode; callers do that first. The base style is kept, so overwriting a row's
// first character does not lose its preamble style. At column 32 the cursor stays, and further
// characters overwrite that cell.
void CEA608Renderer::WriteAtCursor(UniChar c, bool transparent) {
    Memory& m = *mTarget;
    MemoryRow& row = m.Row(m.cursorRow);
    MemoryCell& cell = row.Cell(m.cursorColumn);
    row.Character(m.cursorColumn) = c;
    cell.dirty = 1;
    cell.displayable = transparent ? 0 : 1;
    cell.hasModifier = false;
    if (m.cursorColumn < kCaptionColumns) ++m.cursorColumn;
}

void CEA608Renderer::Character(UInt8 channel, UniChar c, Boolean transparent) {
    mMaybeDirty = true;
    if (channel != 0) mLastChannel = channel;
    if (mLastChannel != mSelectedChannel || !Writes()) return;
    WriteAtCursor(c, transparent);
}

void CEA608Renderer::Backspace(UInt8 channel) {
    if (!Obeys(channel) || !Writes()) return;
    Memory& m = *mTarget;
    MemoryRow& row = m.Row(m.cursorRow);
    auto clear = [&](int column) {
        row.Character(column) = kSpace;
        MemoryCell& cell = row.Cell(column);
        cell.hasModifier = false;
        cell.displayable = 0;
        cell.dirty = 1;
    };
    if (m.cursorColumn <= 1) return;
    // The cursor rests at 32 both before and after that cell is filled, so the last two cells are
    // cleared and it moves to 31.
    if (m.cursorColumn == kCaptionColumns) {
        clear(kCaptionColumns);
        clear(kCaptionColumns - 1);
        m.cursorColumn = kCaptionColumns - 1;
        return;
    }
    --m.cursorColumn;
    clear(m.cursorColumn);
}

void CEA608Renderer::CarriageReturn(UInt8 channel) {
    if (!Obeys(channel) || mMode != kCaptionModeRollUp) return;
    Memory& m = *mTarget;
    // The window's top row is erased before the shift, or its text would move to the row above the
    // window. With the cursor on 15 and 3 rows, row 13 is erased, 14 and 15 move up to 13 and 14,
    // and 15 is left empty.
    m.Row(ClampRow(m.cursorRow - mRollUpRows + 1)).Erase();
    m.ShiftRows(-1);
    mRollUpStart = mCurrentTime;
    m.cursorColumn = 1;
}

void CEA608Renderer::DeleteToEndOfRow(UInt8 channel) {
    if (!Obeys(channel) || !Writes()) return;
    Memory& m = *mTarget;
    MemoryRow& row = m.Row(m.cursorRow);
    int from = m.cursorColumn;
    // The cell after a showing one is blanked but keeps its style marks, while the cells after it
    // lose theirs. With the cursor at 10 and 9 showing, 10 is blanked and 11 to 32 are erased.
    if (from > 1 && row.Cell(from - 1).displayable) {
        row.Character(from) = kSpace;
        row.Cell(from).displayable = 0;
        row.Cell(from).dirty = 1;
        ++from;
    }
    for (int c = from; c <= kCaptionColumns; ++c) row.Cell(c).Erase(&row.Character(c));
}

void CEA608Renderer::PreambleAddressCode(UInt8 channel, UInt8 row, const CaptionStyle* style, UInt8 indent) {
    if (!Obeys(channel) || !Writes()) return;
    Memory& m = *mTarget;
    int r = ClampRow(row);
    if (mMode == kCaptionModeRollUp) {
        // The window must fit above the cursor here too: row 2 with a 3-row window becomes row 3.
        // The shift then carries the text already shown along with the window.
        r = ClampRow(std::max<int>(r, mRollUpRows));
        if (r != m.cursorRow) m.ShiftRows(r - m.cursorRow);
    }
    m.cursorRow = static_cast<UInt8>(r);
    m.cursorColumn = static_cast<UInt8>(std::min<int>(indent + 1, kCaptionColumns));
    MemoryRow& line = m.Row(r);
    // Right after a showing cell the base style is left alone, so a preamble does not restyle a
    // text from its middle.
    if (m.cursorColumn > 1 && line.Cell(m.cursorColumn - 1).displayable) return;
    MemoryCell& cell = line.Cell(m.cursorColumn);
    cell.hasBase = style != nullptr;
    if (style) cell.baseStyle = *style;
    cell.dirty = 1;
}

void CEA608Renderer::MidRowCode(UInt8 channel, const CaptionStyle* style) {
    if (!Obeys(channel) || !Writes()) return;
    Memory& m = *mTarget;
    // The position is noted first, as WriteAtCursor moves the cursor and clears the modifier. It
    // cannot be worked out afterwards, because at column 32 the cursor does not move.
    const int row = m.cursorRow, column = m.cursorColumn;
    WriteAtCursor(kSpace, false);
    MemoryCell& cell = m.Row(row).Cell(column);
    cell.hasModifier = style != nullptr;
    if (style) cell.modifierStyle = *style;
    cell.dirty = 1;
}

void CEA608Renderer::TabOffset(UInt8 channel, UInt8 columns) {
    if (!Obeys(channel) || !Writes()) return;
    Memory& m = *mTarget;
    // The cells passed over keep their contents.
    m.cursorColumn = static_cast<UInt8>(std::min<int>(m.cursorColumn + columns, kCaptionColumns));
}

void CEA608Renderer::FlashOn(UInt8 channel) {
    if (!Obeys(channel)) return;
    Memory& m = *mTarget;
    const int row = m.cursorRow, column = m.cursorColumn;
    if (Writes()) WriteAtCursor(kSpace, false);
    MemoryCell& cell = m.Row(row).Cell(column);
    cell.hasModifier = true;
    cell.modifierStyle = kCaptionFlashOnStyle;
    cell.dirty = 1;
}

void CEA608Renderer::EraseDisplayedMemory(UInt8 channel) {
    if (!Obeys(channel)) return;
    EraseMemory(*mDisplayed);
}

void CEA608Renderer::EraseNonDisplayedMemory(UInt8 channel) {
    if (!Obeys(channel)) return;
    EraseMemory(*mNonDisplayed);
}

void CEA608Renderer::TextRestart(UInt8 channel) {
    SetMode(kCaptionModeText);
    EraseDisplayedMemory(channel);
    EraseNonDisplayedMemory(channel);
}

void CEA608Renderer::TextDisplay(UInt8 channel) {
    SetMode(kCaptionModeText);
    EraseDisplayedMemory(channel);
    EraseNonDisplayedMemory(channel);
}

void CEA608Renderer::InvalidData() {
    // The display is reset whatever channel spoke last: a jump must not leave an old caption showing.
    EraseMemory(*mDisplayed);
    EraseMemory(*mNonDisplayed);
    // In this mode Writes is false, so characters are dropped until a mode command arrives.
    SetMode(kCaptionModeNone);
}

// The result runs from 0 to 1, not to 100: 1001 units after the start it is 1/13. A current time
// before the start gives 0.
float CEA608Renderer::RollUpCompletedPercentage() const {
    if (mRollUpStart < 0) return 1.0f;
    const SInt64 elapsed = mCurrentTime - mRollUpStart;
    if (elapsed <= 0) return 0.0f;
    if (elapsed < kRollUpDuration) return static_cast<float>(elapsed) / static_cast<float>(kRollUpDuration);
    return 1.0f;
}

Boolean CEA608Renderer::IsDisplayDirty() const {
    if (mLastRenderedDisplay != mDoDisplay) return true;
    if (!mDoDisplay) return false;
    // A movement needs drawing at each new time though no cell is dirty. The test uses the last
    // drawn time, so the final position is drawn too: last drawn 12000 units after the start and
    // asked at 14000, the answer is still true.
    if (mMode == kCaptionModeRollUp && mCurrentTime != mLastRenderTime &&
        mLastRenderTime - mRollUpStart < kRollUpDuration)
        return true;
    return mMaybeDirty && mDisplayed->IsDirty();
}

void CEA608Renderer::DidRender(bool recordTime) {
    // The hidden memory keeps its marks for when it is swapped in.
    mDisplayed->SetDirty(false);
    mMaybeDirty = false;
    mLastRenderedDisplay = mDoDisplay;
    if (recordTime) mLastRenderTime = mCurrentTime;
}
