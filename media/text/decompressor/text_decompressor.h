// The text decompressor ('imdc'/'text'): draws one frame of the text media handler's decompressor
// input (media/text/common/flat_atoms.h: the atoms 'tovr', 'todr', 'tosd' and 'totd') with Glyphery,
// answers hit tests on the text it laid out and takes changes (draw box, highlights, colours, shadow)
// through the sequence's data sources. It stands alone: no base codec, no target.
//
// Frame data (all big-endian, as stored):
//   'tovr'  the text box, four 16.16 values left, top, right, bottom (required)
//   'todr'  the draw box, the same layout (the text box when absent): lines wrap to its width
//   'tosd'  the style set: a 158-byte header (flags, alignments, justification, vertical mode,
//           background, shadow, borders, run count) and 96-byte style runs (required)
//   'totd'  the text, UTF-16 code units (absent or empty: only the box is drawn)
// A frame whose atoms are short, whose run count passes its 'tosd' atom or whose runs end before
// they start or past the text is refused with kErrParam, and nothing is drawn.
//
// Data sources (TextGlypherySourceChanged; each record big-endian, as the handler stores it):
//   'todr' 16 bytes, the draw box          'tsbc' 8 bytes, background colour (words 2-4)
//   'hlit' highlight records, 20 bytes each; the data size is the number of records
//   'tsbo' 8 bytes, every border side's colour (words 2-4)
//   'tsdc' 8 bytes, shadow colour (alpha, red, green, blue)   'tsdm' 36 bytes, shadow matrix
//   'tsfc' 8 bytes, every base style's colour (alpha, red, green, blue)
//
// Hit tests (TextGlypheryHitTestDataWithFlags): 0x0000 point to offset, 0x1000 destination point to
// offset, 0x0800 word around an offset, 0x2000 size of the laid-out text, 0x4000 caret rectangle,
// 0x8000 rectangle of a range; the answers are native values in the caller's buffer.
//
// Drawing follows the paths of system version 0x1030 and later only (highlights drawn by Glyphery in
// the redraw method, inverse highlights as inverted colours); the version is read once in Open.
#pragma once

#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr OSType kTextDecompressorSubType = FourCC("text");
inline constexpr UInt32 kTextDecompressorVersion = 0x0001000C;

// The frame-input atoms and the data-source types.
inline constexpr OSType kTextBoxAtom = FourCC("tovr");
inline constexpr OSType kTextDrawBoxAtom = FourCC("todr");
inline constexpr OSType kTextStyleSetAtom = FourCC("tosd");
inline constexpr OSType kTextDataAtom = FourCC("totd");
inline constexpr OSType kTextHighlightSource = FourCC("hlit");
inline constexpr OSType kTextBackColorSource = FourCC("tsbc");
inline constexpr OSType kTextBorderColorSource = FourCC("tsbo");
inline constexpr OSType kTextShadowColorSource = FourCC("tsdc");
inline constexpr OSType kTextShadowMatrixSource = FourCC("tsdm");
inline constexpr OSType kTextForeColorSource = FourCC("tsfc");

// Style set layout ('tosd').
inline constexpr Size kTextStyleSetHeaderSize = 158;
inline constexpr Size kTextStyleRunSize = 96;
inline constexpr UInt32 kTextStyleSetNoWrap = 0x1;      // lines break only at CR, LF, U+2028, U+2029
inline constexpr UInt32 kTextStyleSetDropShadow = 0x2;  // the shadow fields are used
inline constexpr Size kTextHighlightRecordSize = 20;

// Highlight kinds.
inline constexpr UInt32 kTextHighlightTheme = 1;    // the theme's highlight colour behind the text
inline constexpr UInt32 kTextHighlightInverse = 2;  // colours inverted
inline constexpr UInt32 kTextHighlightColour = 4;   // the record's colour behind the text
inline constexpr UInt32 kTextHighlightTextColour = 8;  // the text drawn in the record's colour

// Hit-test requests.
inline constexpr int32_t kTextHitPointToOffset = 0x0000;
inline constexpr int32_t kTextHitDestinationPoint = 0x1000;
inline constexpr int32_t kTextHitWord = 0x0800;
inline constexpr int32_t kTextHitTextSize = 0x2000;
inline constexpr int32_t kTextHitCaret = 0x4000;
inline constexpr int32_t kTextHitRangeRect = 0x8000;

extern const ComponentRegistration kTextDecompressorRegistration;
VYStatus TextGlypheryComponentDispatch(ComponentParameters* params, void* storage);
