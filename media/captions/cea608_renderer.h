// The CEA-608 renderer: the decoder state of one caption channel. It keeps the displayed and the
// non-displayed caption memories (15 rows of 32 cells with their styles), carries out the commands the
// parser decodes (pop-on, roll-up and paint-on captioning, cursor moves, attributes, erasures, the
// memory swap), and knows which cells changed since the last drawing and how far a roll-up has gone.
// Drawing is left to its subclasses, which read the displayed memory.
//
// Times are in units of 1/30000 s. Rows are 1-15 and columns 1-32; every index a command computes is
// kept inside them.
#pragma once

#include <array>
#include <memory>

#include "media/captions/text_parser.h"

struct CaptionColor {
    float red, green, blue, alpha;
};

namespace caption_colors {
inline constexpr CaptionColor kBlack{0, 0, 0, 1}, kTransparent{0, 0, 0, 0}, kMagenta{1, 0, 1, 1},
    kYellow{1, 1, 0, 1}, kRed{1, 0, 0, 1}, kCyan{0, 1, 1, 1}, kBlue{0, 0, 1, 1}, kGreen{0, 1, 0, 1},
    kWhite{1, 1, 1, 1};
// The semi-transparent forms.
inline constexpr CaptionColor kBlackST{0, 0, 0, 0.5f}, kMagentaST{1, 0, 1, 0.5f}, kYellowST{1, 1, 0, 0.5f},
    kRedST{1, 0, 0, 0.5f}, kCyanST{0, 1, 1, 0.5f}, kBlueST{0, 0, 1, 0.5f}, kGreenST{0, 1, 0, 0.5f},
    kWhiteST{1, 1, 1, 0.5f};
}  // namespace caption_colors

// Flag values of a style: 0 leaves the property as it is, 1 sets it, 2 clears it.
inline constexpr UInt32 kCaptionFlagUnchanged = 0;
inline constexpr UInt32 kCaptionFlagOn = 1;
inline constexpr UInt32 kCaptionFlagOff = 2;

struct CaptionStyle {
    const CaptionColor* foreground;  // null: none (unchanged)
    const CaptionColor* background;
    UInt32 underline;
    UInt32 italic;
    UInt32 flash;
};

extern const CaptionStyle kCaptionDefaultStyle;  // white on black, underline, italic and flash off
extern const CaptionStyle kCaptionFlashOnStyle;  // changes nothing

enum CaptionMode : UInt32 {
    kCaptionModeNone = 0,
    kCaptionModeRollUp = 1,
    kCaptionModePopOn = 2,
    kCaptionModePaintOn = 3,
    kCaptionModeText = 4,
};

inline constexpr int kCaptionRows = 15;
inline constexpr int kCaptionColumns = 32;

struct MemoryCell {
    CaptionStyle baseStyle{};      // from a preamble address code, when hasBase
    CaptionStyle modifierStyle{};  // from a mid-row or attribute code or flash-on, when hasModifier
    bool hasBase = false;
    bool hasModifier = false;
    UInt32 displayable = 0;  // holds a character that is not transparent
    UInt32 dirty = 0;        // changed since the last drawing

    // A space without styles; dirty when it showed something.
    void Erase(UniChar* character);
};

class MemoryRow {
  public:
    std::array<MemoryCell, kCaptionColumns> cells;  // columns 1-32
    UniChar* characters = nullptr;                  // this row's 32 units of the memory's array

    MemoryCell& Cell(int column) { return cells[static_cast<size_t>(column - 1)]; }
    const MemoryCell& Cell(int column) const { return cells[static_cast<size_t>(column - 1)]; }
    UniChar& Character(int column) { return characters[column - 1]; }
    UniChar Character(int column) const { return characters[column - 1]; }
    bool IsDirty() const;
    bool IsDisplayable() const;
    void SetDirty(bool dirty);
    void Erase();
    // The style of a cell (columns from 1) and whether it shows a character.
    CaptionStyle GetStyleForCell(int column, bool* displayable) const;
    // The first column after column where the style or the displayable flag changes; 33 for none.
    int GetNextStyleChange(int column) const;
};

class Memory {
  public:
    Memory();
    UInt8 cursorRow = kCaptionRows;  // 1-15
    UInt8 cursorColumn = 1;          // 1-32

    MemoryRow& Row(int row) { return *rows[static_cast<size_t>(row - 1)]; }
    const MemoryRow& Row(int row) const { return *rows[static_cast<size_t>(row - 1)]; }
    MemoryCell& CursorCell() { return Row(cursorRow).Cell(cursorColumn); }
    void Erase();
    void SetDirty(bool dirty);
    bool IsDirty() const;
    // Rotates the rows |n| times, upwards for negative n; the row that wraps around is erased.
    void ShiftRows(int n);
    const UniChar* GetCharacters() const { return characters.data(); }

  private:
    std::array<UniChar, kCaptionRows * kCaptionColumns> characters;
    std::array<std::unique_ptr<MemoryRow>, kCaptionRows> rows;  // each keeps its slice when moved
};

class CEA608Renderer : public TextRendererBase {
  public:
    CEA608Renderer();
    ~CEA608Renderer() override = default;

    SInt32 GetTimeScale() const override { return 30000; }
    Boolean IsDisplayDirty() const override;

    virtual void ResumeCaptionLoading(UInt8 channel);
    virtual void RollUpCaptions(UInt8 channel, UInt8 rows);
    virtual void ResumeDirectCaptioning(UInt8 channel);
    virtual void EndOfCaption(UInt8 channel);
    virtual void Character(UInt8 channel, UniChar c, Boolean transparent);
    virtual void Backspace(UInt8 channel);
    virtual void CarriageReturn(UInt8 channel);
    virtual void DeleteToEndOfRow(UInt8 channel);
    virtual void PreambleAddressCode(UInt8 channel, UInt8 row, const CaptionStyle* style, UInt8 indent);
    virtual void MidRowCode(UInt8 channel, const CaptionStyle* style);
    virtual void TabOffset(UInt8 channel, UInt8 columns);
    virtual void FlashOn(UInt8 channel);
    virtual void EraseDisplayedMemory(UInt8 channel);
    virtual void EraseNonDisplayedMemory(UInt8 channel);
    virtual void TextRestart(UInt8 channel);
    virtual void TextDisplay(UInt8 channel);
    virtual void InvalidData();

    // 1.0 when no roll-up runs; else the part of the 13013-unit movement done at the current time.
    float RollUpCompletedPercentage() const;

    const Memory& DisplayedMemory() const { return *mDisplayed; }
    const Memory& NonDisplayedMemory() const { return *mNonDisplayed; }
    UInt32 Mode() const { return mMode; }
    UInt32 PreviousMode() const { return mPreviousMode; }
    UInt8 RollUpRows() const { return mRollUpRows; }
    UInt8 LastChannel() const { return mLastChannel; }
    SInt64 RollUpStart() const { return mRollUpStart; }
    bool TargetIsDisplayed() const { return mTarget == mDisplayed.get(); }

    // The drawing and callback renderers enter their rows of the renderer registry.
    static void RegisterRenderers();

  protected:
    // After a drawing: the displayed memory is clean and the display flag recorded (with the time when
    // the drawing itself, not a callback, did it).
    void DidRender(bool recordTime);
    // A drawing that showed nothing (the display off): only the display flag is recorded.
    void DidRenderNothing() { mLastRenderedDisplay = mDoDisplay; }

  private:
    bool Obeys(UInt8 channel);          // records the channel; whether it is the selected one
    bool Writes() const;                // writing commands act in pop-on, roll-up and paint-on
    void SetMode(UInt32 mode);
    void EraseMemory(Memory& memory);
    void WriteAtCursor(UniChar c, bool transparent);

    std::unique_ptr<Memory> mNonDisplayed;
    std::unique_ptr<Memory> mDisplayed;
    Memory* mTarget;                 // where characters and styles go
    UInt8 mRollUpRows = 0;           // 2, 3 or 4 once set
    UInt8 mLastChannel = 0;
    UInt8 mSelectedChannel = 1;
    UInt32 mPreviousMode = kCaptionModeNone;
    UInt32 mMode = kCaptionModeNone;
    SInt64 mRollUpStart = -1;        // time of the last carriage return in roll-up mode
    UInt32 mLastRenderedDisplay = 0; // the display flag at the last drawing
    SInt64 mLastRenderTime = -1;
    // False from a drawing until the next command: the displayed memory is then known to be clean and
    // is not scanned for dirty cells on every idle.
    bool mMaybeDirty = true;
};
