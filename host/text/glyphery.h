// Glyphery: Unicode text layout over the host's fonts (host/text/fonts.h). Styles carry attributes
// (face, size, colour, font matrix...); a text layout holds UTF-16 text, style runs over it and
// controls, shapes each run with HarfBuzz, breaks lines on ICU's line breaks (UAX #14), moves the caret
// on ICU's character and word breaks, and draws into a Slatework context (host/drawing/slatework.h).
//
// Units: positions, widths, ascents and descents are 16.16 values in pixels at 72 dpi (a size of
// 12 points is 12 pixels to the em). Drawing positions (GYUDrawText, GYUHighlightText) are in the
// attached context's space, y up; bounds, hit tests and caret positions are relative to the line's
// origin with y growing downwards (GYUGetGlyphBounds, GYUPositionToOffset, GYUOffsetToPosition). A
// line's origin is the left end of its baseline; a line rotated by -90 degrees runs downwards from it,
// its ascent side to the right.
//
// Lines: a layout's lines are the stretches between its soft line breaks (GYUSetSoftLineBreak,
// GYUBreakLine). Within a line of a set line width, the flush factor places the line (0 start, 0.5
// centred, 1 end) and a justification factor above 0 spreads the room over its spaces (not on a
// paragraph's last line). Line ascent and descent are the largest of the line's faces (whole pixels,
// rounded up) unless the line ascent and descent controls say otherwise; a line of vertical characters
// is one em wide, half on each side of its centre line.
//
// Styles are shared: a layout refers to its styles, so a change to a style reaches every layout using
// it. A layout keeps its shaped runs until its text, styles or controls change, so drawing, bounds and
// hit tests do not shape again. A style or layout is used by one thread at a time; faces are shared
// safely (host/text/fonts.h).
//
// Rendering: the registry's fixed options (grey anti-aliasing, no hinting, glyph origins on whole
// pixels), so text drawn here and by DrawString into a port (host/text/port_text.h) gives the same
// pixels. Styles without a face of their own are synthesised as the port's text is.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/core/geometry.h"
#include "host/bedrock/bkstring.h"
#include "host/core/types.h"
#include "host/drawing/slatework.h"
#include "host/memory/memory.h"
#include "host/text/fonts.h"

struct GYUStyleRecord;
using GYUStyle = GYUStyleRecord*;
struct GYUTextLayoutRecord;
using GYUTextLayout = GYUTextLayoutRecord*;

using GYUAttributeTag = UInt32;
using GYUAttributeValuePtr = void*;
using ConstGYUAttributeValuePtr = const void*;
using UniCharArrayOffset = UInt32;
using UniCharCount = UInt32;
using UniCharArrayPtr = const UniChar*;
using GYULineLayoutOptions = UInt32;

// A break inside a word: nothing of the line fitted up to a line break opportunity.
inline constexpr VYStatus kErrGYULineBreakInWord = -8808;

// Style attributes (values: Boolean for the face attributes, GYFontID, Fixed size, UInt16 vertical
// character, four floats red, green, blue, alpha, six floats a, b, c, d, tx, ty, Fixed width).
inline constexpr GYUAttributeTag kGYUBoldfaceTag = 256;   // the family's bold face, else synthesised
inline constexpr GYUAttributeTag kGYUItalicTag = 257;     // the family's italic face, else slanted
inline constexpr GYUAttributeTag kGYUUnderlineTag = 258;  // a line under the text
inline constexpr GYUAttributeTag kGYUCondensedTag = 259;  // a pixel less a character
inline constexpr GYUAttributeTag kGYUExtendedTag = 260;   // a pixel more a character
inline constexpr GYUAttributeTag kGYUFontTag = 261;       // default: the application font's plain face
inline constexpr GYUAttributeTag kGYUSizeTag = 262;       // default 12 points; 1..32767 (rounded to whole pixels)
inline constexpr GYUAttributeTag kGYUVerticalCharacterTag = 265;  // 1: upright in vertical lines (shaped top to bottom)
inline constexpr GYUAttributeTag kGYUImposeWidthTag = 266;        // every glyph advances exactly this; 0 none
inline constexpr GYUAttributeTag kGYURGBAlphaColorTag = 288;      // default opaque black
inline constexpr GYUAttributeTag kGYUFontMatrixTag = 289;         // glyph transform; default identity
inline constexpr UInt16 kGYUStronglyHorizontal = 0;
inline constexpr UInt16 kGYUStronglyVertical = 1;

struct GYURGBAlphaColor {
    float red, green, blue, alpha;
};

// Layout and line controls.
inline constexpr GYUAttributeTag kGYULineWidthTag = 1;           // Fixed; 0: no width (no flush, no justification)
inline constexpr GYUAttributeTag kGYULineRotationTag = 2;        // Fixed degrees, counter-clockwise
inline constexpr GYUAttributeTag kGYULineJustificationFactorTag = 4;  // Fract 0..1
inline constexpr GYUAttributeTag kGYULineFlushFactorTag = 5;          // Fract 0..1
inline constexpr GYUAttributeTag kGYULineLayoutOptionsTag = 7;        // GYULineLayoutOptions
inline constexpr GYUAttributeTag kGYULineAscentTag = 8;               // Fixed; kGYUseLineHeight: the line's own
inline constexpr GYUAttributeTag kGYULineDescentTag = 9;              // Fixed; kGYUseLineHeight: the line's own
inline constexpr GYUAttributeTag kGYULineHighlightColorTag = 17;      // ZGColorRef (layouts only; retained)
inline constexpr GYUAttributeTag kGYUZGContextTag = 32767;            // ZGContextRef (layouts only; not retained:
                                                                      // set another or none before releasing it)
inline constexpr Fixed kGYUseLineHeight = 0x7FFFFFFF;
// Lines are laid at their breaks only: kept and answered (a line is never shrunk to its width, so it
// changes nothing drawn).
inline constexpr GYULineLayoutOptions kGYULineBreakAtSoftBreaksOnly = 0x2000;

// Most attributes or controls in one call.
inline constexpr UInt32 kGYUMaxAttributes = 64;

// The text range "to the end of the text".
inline constexpr UniCharCount kGYUToTextEnd = 0xFFFFFFFFu;
// GYUBreakLine's width "the line width control".
inline constexpr Fixed kGYUUseLineControlWidth = 0x7FFFFFFF;

// --- Styles ----------------------------------------------------------------------------------------

// A style with no attribute set. kErrParam for a null pointer.
VYStatus GYUCreateStyle(GYUStyle* style);
VYStatus GYUDisposeStyle(GYUStyle style);
// Sets count attributes (at most kGYUMaxAttributes), all or none: kErrParam for a null style or
// arrays, an unknown tag, a size other than the tag's or a value out of range (a size of 0 or less, a
// font that is not registered: kErrFontInvalid). Disposing a style in use by a layout is the caller's
// fault, as with any other object.
VYStatus GYUSetAttributes(GYUStyle style, UInt32 count, const GYUAttributeTag tags[], const ByteCount sizes[],
                          const ConstGYUAttributeValuePtr values[]);
// Every attribute of source set on dest (those dest had and source has not stay).
VYStatus GYUCopyAttributes(GYUStyle source, GYUStyle dest);
// The attribute's value (its default when it is not set) into value, of at most expectedSize bytes;
// *actualSize (may be null) is the value's size. kErrParam for a null style, an unknown tag or a buffer
// too small.
VYStatus GYUGetAttribute(GYUStyle style, GYUAttributeTag tag, ByteCount expectedSize, GYUAttributeValuePtr value,
                         ByteCount* actualSize);

// --- Layouts ---------------------------------------------------------------------------------------

// A layout over a copy of the text's totalLength code units, laid out over [offset, offset + length)
// (length kGYUToTextEnd: to the end), with runCount runs of the given lengths and styles covering the
// range (the last run's length may be kGYUToTextEnd; runs that add up to less than the range give the
// rest the last style). kErrParam for a null text with a length, a range past the text, a total length
// above 2^24 code units, a null style or more run lengths than the range.
VYStatus GYUCreateTextLayoutWithTextPtr(UniCharArrayPtr text, UniCharArrayOffset offset, UniCharCount length,
                                        UniCharCount totalLength, UInt32 runCount, const UniCharCount runLengths[],
                                        const GYUStyle styles[], GYUTextLayout* layout);
// As above, over the text in a handle of UTF-16 code units (its size gives at least totalLength units).
VYStatus GYUCreateTextLayoutWithTextHandle(Handle text, UniCharArrayOffset offset, UniCharCount length,
                                           UniCharCount totalLength, UInt32 runCount,
                                           const UniCharCount runLengths[], const GYUStyle styles[],
                                           GYUTextLayout* layout);
// A layout with no text (set later with GYUSetTextPointerLocation).
VYStatus GYUCreateTextLayout(GYUTextLayout* layout);
// Replaces the text (a copy) and its range; every run becomes one run of the first style (or a default
// style) over the range; soft breaks are dropped.
VYStatus GYUSetTextPointerLocation(GYUTextLayout layout, UniCharArrayPtr text, UniCharArrayOffset offset,
                                   UniCharCount length, UniCharCount totalLength);
VYStatus GYUDisposeTextLayout(GYUTextLayout layout);
// Gives [start, start + length) the style (length kGYUToTextEnd: to the range's end). kErrParam for a
// range past the layout's.
VYStatus GYUSetRunStyle(GYUTextLayout layout, GYUStyle style, UniCharArrayOffset start, UniCharCount length);
// Characters a run's face has no glyph for take the first registered face that has one.
VYStatus GYUSetTransientFontMatching(GYUTextLayout layout, Boolean on);
// Layout controls (every line's unless the line has its own). kErrParam as GYUSetAttributes.
VYStatus GYUSetLayoutControls(GYUTextLayout layout, UInt32 count, const GYUAttributeTag tags[],
                              const ByteCount sizes[], const ConstGYUAttributeValuePtr values[]);
VYStatus GYUGetLayoutControl(GYUTextLayout layout, GYUAttributeTag tag, ByteCount expectedSize,
                             GYUAttributeValuePtr value, ByteCount* actualSize);
// Controls of the line that starts at lineStart (width, rotation, justification, flush, options,
// ascent, descent).
VYStatus GYUSetLineControls(GYUTextLayout layout, UniCharArrayOffset lineStart, UInt32 count,
                            const GYUAttributeTag tags[], const ByteCount sizes[],
                            const ConstGYUAttributeValuePtr values[]);

// --- Lines -----------------------------------------------------------------------------------------

// The end of the line that starts at lineStart within lineWidth (kGYUUseLineControlWidth: the line's
// width control): the last line break opportunity up to which the text fits (trailing spaces hang
// past the width), a forced break (line and paragraph separators) when one comes first, or the range's
// end. When not even the first word fits, the line ends at the last character that fits (at least one)
// and the status is kErrGYULineBreakInWord. With setSoftBreak, the soft breaks inside the line are
// dropped and the break (unless at the range's end) becomes one. kErrParam for a null result, a start
// outside the range or a width of 0 or less.
VYStatus GYUBreakLine(GYUTextLayout layout, UniCharArrayOffset lineStart, Fixed lineWidth, Boolean setSoftBreak,
                      UniCharArrayOffset* lineBreak);
// kErrParam for an offset outside the range; a break at the range's start or end is not kept.
VYStatus GYUSetSoftLineBreak(GYUTextLayout layout, UniCharArrayOffset offset);
// The soft breaks within [start, start + length) in order: *count is their number; breaks (may be null
// to ask the count) gets them. kErrParam for a range past the layout's, or maxCount below the count
// with a buffer (*count then says how many there are).
VYStatus GYUGetSoftLineBreaks(GYUTextLayout layout, UniCharArrayOffset start, UniCharCount length, UInt32 maxCount,
                              UniCharArrayOffset breaks[], UInt32* count);
// The range's advance before justification (textBefore 0, textAfter the advance) and the line's ascent
// and descent (both positive). Pointers may be null.
VYStatus GYUGetUnjustifiedBounds(GYUTextLayout layout, UniCharArrayOffset start, UniCharCount length,
                                 Fixed* textBefore, Fixed* textAfter, Fixed* ascent, Fixed* descent);

// --- Drawing and geometry --------------------------------------------------------------------------

// Draws [start, start + length) as one line at (x, y) of the attached context. kErrParam for a range
// past the layout's; kErrParam without a context.
VYStatus GYUDrawText(GYUTextLayout layout, UniCharArrayOffset start, UniCharCount length, Fixed x, Fixed y);

inline constexpr UInt16 kGYUseCaretOrigins = 0;       // the bounds run from caret to caret
inline constexpr UInt16 kGYUseDeviceOrigins = 1;      // from glyph origin to glyph origin, whole pixels
inline constexpr UInt16 kGYUseFractionalOrigins = 2;  // from glyph origin to glyph origin, exact
struct GYUTrapezoid {
    FixedPoint upperLeft, upperRight, lowerRight, lowerLeft;
};
// The bounds of [start, start + length) (within one line: the line that holds start) as trapezoids
// about the origin (x, y), y down: the text's advance (with the line's flush and justification) from
// ascent to descent, turned with the line. One trapezoid here; *count (may be null) 1, or 0 for an
// empty range. kErrParam for a range past the layout's or maxCount 0 with bounds.
VYStatus GYUGetGlyphBounds(GYUTextLayout layout, Fixed x, Fixed y, UniCharArrayOffset start, UniCharCount length,
                           UInt16 typeOfBounds, UInt32 maxCount, GYUTrapezoid bounds[], UInt32* count);
// The bounding box of the ink of the range drawn at the origin, in whole pixels, y down (an empty
// rectangle for white space).
VYStatus GYUMeasureTextImage(GYUTextLayout layout, UniCharArrayOffset start, UniCharCount length, Fixed x, Fixed y,
                             Rect* box);

// Highlighting: kGYUInvertHighlighting inverts the range's bounds; kGYURedrawHighlighting fills them
// with the highlight colour and draws the range's text again over it (and GYUUnhighlightText fills
// with the un-highlight background colour, then draws the text).
using GYUHighlightMethod = UInt32;
inline constexpr GYUHighlightMethod kGYUInvertHighlighting = 0;
inline constexpr GYUHighlightMethod kGYURedrawHighlighting = 1;
struct GYUUnhighlightData {
    GYURGBAlphaColor backColor;
};
VYStatus GYUSetHighlightingMethod(GYUTextLayout layout, GYUHighlightMethod method,
                                  const GYUUnhighlightData* unhighlightData);
// Highlights [start, start + length) (within the line that holds start) drawn at (x, y) of the
// attached context; the highlight colour is the control's, else the host's (LMGetHiliteRGB).
VYStatus GYUHighlightText(GYUTextLayout layout, Fixed x, Fixed y, UniCharArrayOffset start, UniCharCount length);
VYStatus GYUUnhighlightText(GYUTextLayout layout, Fixed x, Fixed y, UniCharArrayOffset start, UniCharCount length);

// --- Hit testing and the caret ---------------------------------------------------------------------

// The caret offset nearest the location (relative to the origin of the line that starts at
// *ioOffset, y down): the offset before the character when the point is on its leading half
// (*isLeading true), after it on its trailing half (*isLeading false); before the line its start,
// past it its end. *secondaryOffset (may be null) is the same offset. kErrParam for a line start
// outside the range.
VYStatus GYUPositionToOffset(GYUTextLayout layout, Fixed x, Fixed y, UniCharArrayOffset* ioOffset,
                             Boolean* isLeading, UniCharArrayOffset* secondaryOffset);
struct GYUCaret {
    Fixed fX, fY;        // top of the caret, relative to the line's origin, y down
    Fixed fDeltaX, fDeltaY;  // its bottom
};
// The caret at offset (on the leading or trailing edge, the same here without bidirectional text),
// relative to its line's origin; *caretIsSplit (may be null) false. kErrParam for an offset outside
// the range.
VYStatus GYUOffsetToPosition(GYUTextLayout layout, UniCharArrayOffset offset, Boolean isLeading, GYUCaret* main,
                             GYUCaret* secondary, Boolean* caretIsSplit);

using GYUCursorMovementType = UInt16;
inline constexpr GYUCursorMovementType kGYUByCharacter = 0;            // one code point
inline constexpr GYUCursorMovementType kGYUByTypographicCluster = 1;   // one user-perceived character
inline constexpr GYUCursorMovementType kGYUByWord = 2;                 // ICU's word boundaries
inline constexpr GYUCursorMovementType kGYUByCharacterCluster = 3;     // as kGYUByTypographicCluster
// The next (previous) caret position from offset, within the range (its end, its start at most).
// kErrParam for an offset outside the range or an unknown movement.
VYStatus GYUNextCursorPosition(GYUTextLayout layout, UniCharArrayOffset offset, GYUCursorMovementType movement,
                               UniCharArrayOffset* newOffset);
VYStatus GYUPreviousCursorPosition(GYUTextLayout layout, UniCharArrayOffset offset, GYUCursorMovementType movement,
                                   UniCharArrayOffset* newOffset);
