// Styled text-editing records: text of up to 32767 bytes with style runs, wrapped into lines at the
// destination rectangle's width, on the host's fonts (host/text/port_text.h measures and draws the
// same way).
//
// The record and its style record are our own, in handles, native byte order. Text is bytes in the
// encoding of each run's font family's script; offsets are byte offsets. Lines break at the line-break
// opportunities of Unicode's line-breaking rules (UAX #14, through ICU): a line takes every break
// opportunity whose text up to it, less its trailing white space, fits the width; a CR (or any
// mandatory break) ends a line; a line where no opportunity fits breaks inside the word after as many
// characters as fit, at least one, so a width of 0 gives one character a line.
//
// Each line has a height and an ascent (lhTab): the largest ascent of its runs' fonts, plus the
// largest descent + leading. Lines are laid from the destination rectangle's top.
//
// The style scrap (kScrapFlavorTypeTextStyle, host/text/scrap.h) is a handle of a signed 16-bit count
// and that many 20-byte elements, big-endian: start (32-bit, from the scrap's first byte), height,
// ascent, font (16-bit each), face (8-bit), a pad byte, size (16-bit), colour (red, green, blue,
// 16-bit each).
//
// Calls with a null or unknown handle, a length or offset past the text, or text that would pass
// 32767 bytes give kErrParam and change nothing.
#pragma once

#include "host/graphics/graphics.h"
#include "host/text/fonts.h"

inline constexpr SInt32 kVYTEMaxLength = 32767;

struct TextStyle {
    SInt16 tsFont;
    StyleField tsFace;
    UInt8 tsPad;
    SInt16 tsSize;
    RGBColor tsColor;
};

// One entry of the style table (18 bytes): how many runs use it, the font's line height and ascent,
// then the style.
struct STElement {
    SInt16 stCount;
    SInt16 stHeight;
    SInt16 stAscent;
    SInt16 stFont;
    StyleField stFace;
    UInt8 stPad;
    SInt16 stSize;
    RGBColor stColor;
};
static_assert(sizeof(STElement) == 18);
using STPtr = STElement*;
using STHandle = STElement**;

struct LHElement {
    SInt16 lhHeight;
    SInt16 lhAscent;
};
using LHHandle = LHElement**;

struct StyleRun {
    SInt16 startChar;
    SInt16 styleIndex;
};

// The style record: nRuns runs (runs[nRuns] is a stop entry whose start is the text's length + 1),
// nStyles entries in the style table, the line heights.
struct TEStyleRec {
    SInt16 nRuns;
    SInt16 nStyles;
    STHandle styleTab;
    LHHandle lhTab;  // an entry a line
    SInt32 teRefCon;
    StyleRun runs[1];  // nRuns + 1 entries
};
using TEStyleHandle = TEStyleRec**;

inline constexpr SInt32 kVYTEMaxLines = kVYTEMaxLength + 1;

struct TERec {
    Rect destRect;  // where lines are laid; its width is the wrapping width
    Rect viewRect;
    SInt16 lineHeight;  // -1: each line's own height, from lhTab
    SInt16 fontAscent;  // -1 likewise
    SInt16 selStart;
    SInt16 selEnd;
    SInt16 just;  // kVYTEJustLeft, kVYTEJustCenter, kVYTEJustRight, kVYTEFlushLeft (host/text/port_text.h)
    SInt16 teLength;
    Handle hText;
    TEStyleHandle styleHandle;
    GrafPtr inPort;  // the port current when the record was made
    SInt16 active;      // TEActivate / TEDeactivate
    SInt16 caretShown;  // the caret's blink state while active with an empty selection
    UInt32 caretTime;   // the tick count of the caret's last change
    SInt16 clickAnchor;  // where the last click's selection started (TEClick with extend)
    SInt16 nLines;
    SInt16 lineStarts[kVYTEMaxLines + 1];  // nLines + 1 entries, the last the text's length
};
using TEPtr = TERec*;
using TEHandle = TERec**;

// A scrap of style elements, as the scrap stores it (see above).
using StScrpHandle = Handle;
inline constexpr size_t kVYStyleScrapElementSize = 20;

// A styled record with no text and one style: the current port's font, face, size and fore colour.
// Null when memory runs out.
TEHandle TEStyleNew(const Rect* destRect, const Rect* viewRect);
void TEDispose(TEHandle hTE);
// Replaces the text, in the style of the text's first run; the selection goes to its end.
VYStatus TESetText(const void* text, SInt32 length, TEHandle hTE);
// The selection, each end pinned to [0, teLength] (32767 reaches the end).
VYStatus TESetSelect(SInt32 selStart, SInt32 selEnd, TEHandle hTE);
// Inserts the text before the selection (which moves with its text) in the scrap's styles (a null
// scrap: the style at the insertion point). A scrap's elements past the text are ignored; kErrParam
// for a damaged scrap.
VYStatus TEStyleInsert(const void* text, SInt32 length, StScrpHandle hST, TEHandle hTE);

// TESetStyle's modes: which parts of the style change over the selection.
inline constexpr SInt16 kVYTEDoFont = 1;
inline constexpr SInt16 kVYTEDoFace = 2;
inline constexpr SInt16 kVYTEDoSize = 4;
inline constexpr SInt16 kVYTEDoColor = 8;
inline constexpr SInt16 kVYTEDoAll = 15;
inline constexpr SInt16 kVYTEAddSize = 16;   // the size is added to each run's
inline constexpr SInt16 kVYTEDoToggle = 32;  // with kVYTEDoFace: the face bits go where any run lacks them,
                                             // else they are removed
// Gives the selection the style's parts of that mode (nothing for an empty selection); runs of one
// style are merged.
VYStatus TESetStyle(SInt16 mode, const TextStyle* newStyle, Boolean fRedraw, TEHandle hTE);
// A new scrap of the selection's runs (of the style at the caret for an empty selection); the caller
// disposes it. Null when memory runs out or the handle is not a record.
StScrpHandle TEGetStyleScrapHandle(TEHandle hTE);
// Wraps the text into lines again (the other calls do it themselves).
VYStatus TECalText(TEHandle hTE);
// The point of the offset's left edge: h from the destination's left (with the line's alignment), v
// the bottom of its line. An offset at a line's start is on that line; the text's length is at the end
// of the last line. (0, 0) for a bad offset or handle.
Point TEGetPoint(SInt16 offset, TEHandle hTE);
// The height of lines startLine to endLine (numbered from 1, either order, pinned to the lines there
// are).
SInt32 TEGetHeight(SInt32 endLine, SInt32 startLine, TEHandle hTE);

// ---- Editing as a person does ----
//
// The text-edit scrap is one for the process (under a lock): TECut and TECopy put the selection's bytes
// there, TEPaste inserts them; TEToScrap and TEFromScrap move it to and from the current scrap's 'TEXT'.

// The caret blinks every kVYTECaretTicks while the record is active and its selection empty.
inline constexpr UInt32 kVYTECaretTicks = 30;
// A key at the selection: backspace (8) removes the selection or the byte before it, forward delete
// (127) the selection or the byte after it, the arrows left (28) and right (29) move the caret (to the
// selection's start or end first), up (30) and down (31) to the text's start and end; any other byte
// replaces the selection. Nothing changes when the text would pass kVYTEMaxLength.
void TEKey(SInt16 key, TEHandle hTE);
// A click at pt (in the destination's coordinates): the caret at the offset nearest it on the line under
// it (the first or last line above or below the text); with extend, the selection from the last click's
// anchor to there.
void TEClick(Point pt, Boolean extend, TEHandle hTE);
// The offset nearest pt (as TEClick places the caret); 0 for a bad handle.
SInt16 TEGetOffset(Point pt, TEHandle hTE);
void TEActivate(TEHandle hTE);
void TEDeactivate(TEHandle hTE);  // the caret is hidden
// The caret's blink: its state turns once kVYTECaretTicks have passed since its last change.
void TEIdle(TEHandle hTE);
// The selection removed (TEDelete), copied to the text-edit scrap (TECopy) or both (TECut); TEPaste
// replaces the selection with the text-edit scrap's bytes.
void TEDelete(TEHandle hTE);
void TECopy(TEHandle hTE);
void TECut(TEHandle hTE);
void TEPaste(TEHandle hTE);
// The text-edit scrap's bytes to the current scrap as 'TEXT' (cleared first), and back; TEFromScrap
// gives the scrap manager's status (the text-edit scrap empty when it has no 'TEXT').
VYStatus TEToScrap();
VYStatus TEFromScrap();
SInt32 TEGetScrapLength();
