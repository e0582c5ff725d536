// Penwright text: each port's text settings (font family, size, face bits, transfer mode), measuring
// and drawing text in the port's font at the pen's position, and text drawn in a box.
//
// Text is bytes in the encoding of the font family's script (host/text/fonts.h: Orvane Roman for
// the Roman families), shaped by HarfBuzz and drawn with the registry's fixed rendering options, in
// the fore colour, through the port's clip and visible regions. Face bits without a face of their own
// are synthesised: bold by emboldening (and widening), italic by a slant, underline as a line under
// the text, condense and extend by a pixel less or more a character; outline and shadow draw plain.
// Transfer modes: kSrcCopyMode fills the text's box (its advance, from ascent to descent) with the back
// colour under the glyphs; every other mode draws only the glyphs (kSrcOrMode, kTransparentMode). A
// port whose pixel map cannot be drawn draws nothing (PWError says why). Every call sets PWError.
#pragma once

#include "host/graphics/graphics.h"
#include "host/text/fonts.h"

void TextFont(SInt16 font);
void TextSize(SInt16 size);  // 0: the default size
void TextFace(StyleField face);
void TextMode(SInt16 mode);
SInt16 GetPortTextFont(CGrafPtr port);
SInt16 GetPortTextSize(CGrafPtr port);
StyleField GetPortTextFace(CGrafPtr port);
SInt16 GetPortTextMode(CGrafPtr port);

struct FontInfo {
    SInt16 ascent;
    SInt16 descent;
    SInt16 widMax;
    SInt16 leading;
};
// The current port's font: ascent and descent rounded up to whole pixels, leading rounded, the
// widest advance.
void GetFontInfo(FontInfo* info);

// Widths in whole pixels: the HarfBuzz advances of the text, summed in 1/64 pixel, then rounded.
// kErrParam (and 0) for a null text with bytes or a negative offset or count.
SInt16 TextWidth(const void* textBuf, SInt16 firstByte, SInt16 byteCount);
SInt16 StringWidth(ConstStringPtr s);
SInt16 CharWidth(SInt16 ch);

// Truncation to a width in the current port's font: codes and results.
inline constexpr SInt16 kVYTruncEnd = 0;          // keep the start, an ellipsis at the end
inline constexpr SInt16 kVYTruncMiddle = 0x4000;  // keep both ends, an ellipsis between them
inline constexpr SInt16 kVYNotTruncated = 0;
inline constexpr SInt16 kVYTruncated = 1;
inline constexpr SInt16 kVYTruncError = -1;
// The ellipsis of Orvane Roman, put where the text was cut.
inline constexpr UInt8 kVYEllipsisByte = 0xC9;
// Cuts the text (length bytes at textPtr) so that it fits width pixels, in place: kVYNotTruncated
// when it fits as it is; else kVYTruncated, with as many bytes kept as fit beside the ellipsis
// (taken alternately from the start and the end for kVYTruncMiddle, from the start for
// kVYTruncEnd), and *length the new length (0 when not even the ellipsis fits). kVYTruncError for
// a null text or length, a negative length or width, or another code; the text is then unchanged.
SInt16 TruncText(SInt16 width, Ptr textPtr, SInt16* length, SInt16 truncWhere);
// The same on a length-prefixed string.
SInt16 TruncString(SInt16 width, Str255 theString, SInt16 truncWhere);

// Draw at the pen's position (the baseline's left end) and move the pen by the text's advance.
void DrawText(const void* textBuf, SInt16 firstByte, SInt16 byteCount);
void DrawString(ConstStringPtr s);
void DrawChar(SInt16 ch);

// Text-editing justifications.
inline constexpr SInt16 kVYTEJustLeft = 0;  // the system's direction: left, or right for right to left
inline constexpr SInt16 kVYTEJustCenter = 1;
inline constexpr SInt16 kVYTEJustRight = -1;
inline constexpr SInt16 kVYTEFlushLeft = -2;

// Draws the text in box in the current port's font, wrapped to the box's width as TECalText wraps
// (host/text/text_edit.h), each line aligned by the justification and the first baseline the font's
// ascent below the box's top; lines one line height (ascent + descent + leading) apart. Drawing is
// limited to the box; the box is not erased. kErrParam for a null box, a negative length or a null
// text with a length.
void TETextBox(const void* text, SInt32 length, const Rect* box, SInt16 just);
