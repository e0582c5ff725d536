// The host's fonts: a fixed registry of font families and faces, the Glyphery font calls over it
// (font IDs, names from each font's 'name' table, horizontal metrics), and the process-wide text
// settings (anti-aliasing, the outline-font preference, the default size).
//
// The registry is a fixed table, not the machine's font list. Its families:
//
//   number  family name            faces (files of the Debian packages fonts-dejavu-*,
//                                  fonts-droid-fallback, found by fontconfig by family and style)
//   0       "System"               DejaVu Sans (the system font)
//   1       "Application"          DejaVu Sans (the application font)
//   20      "DejaVu Serif"         DejaVu Serif Book, Bold, Italic, Bold Italic
//   21      "DejaVu Sans"          DejaVu Sans Book, Bold, Oblique, Bold Oblique
//   22      "DejaVu Sans Mono"     DejaVu Sans Mono Book, Bold, Oblique, Bold Oblique
//   16384   "Droid Sans Fallback"  Droid Sans Fallback (the Japanese application font)
//   16896, 17408, 28672            the same face, as the traditional Chinese, Korean and simplified
//                                  Chinese application fonts (GetScriptVariable's selector 14)
//
// Besides the family names, "Helvetica" names family 21, "Courier" 22 and "Times" 20. A face of
// the table that fontconfig does not find (its package is not installed) is not registered; a
// style without its own face is drawn from the family's plain face, synthesised. A name outside the
// table is not installed: fontconfig's nearest match is never taken.
//
// Every face has a Glyphery font ID (1 upwards, in the order of the table); faces are opened once,
// with FreeType, and used under the registry's lock, so every call here is safe from any thread.
//
// Rendering options, fixed for every drawing of text (ports and drawing contexts alike), so that
// pixels are reproducible: FreeType's grey anti-aliasing (8 bits of coverage), no hinting, outlines
// scaled at 72 dpi, glyph origins on whole pixels (no sub-pixel positioning); advances are HarfBuzz's,
// in 1/64 pixel, summed exactly and rounded only where a glyph is placed.
#pragma once

#include <string>
#include <vector>

#include "host/core/types.h"
#include "host/text/text_encodings.h"

using FontFamilyID = SInt16;
using GYFontID = UInt32;
using FontNameCode = UInt32;
using FontPlatformCode = UInt32;
using FontScriptCode = UInt32;
using FontLanguageCode = UInt32;
using StyleField = UInt8;

// Face bits (TextFace, the style byte of the text-editing records).
inline constexpr StyleField kVYFaceBold = 0x01;
inline constexpr StyleField kVYFaceItalic = 0x02;
inline constexpr StyleField kVYFaceUnderline = 0x04;
inline constexpr StyleField kVYFaceOutline = 0x08;
inline constexpr StyleField kVYFaceShadow = 0x10;
inline constexpr StyleField kVYFaceCondense = 0x20;
inline constexpr StyleField kVYFaceExtend = 0x40;

inline constexpr FontFamilyID kVYSystemFont = 0;
inline constexpr FontFamilyID kVYApplFont = 1;
inline constexpr FontFamilyID kVYSerifFont = 20;
inline constexpr FontFamilyID kVYSansSerifFont = 21;
inline constexpr FontFamilyID kVYMonospaceFont = 22;

// The platform's monospaced font, by its full name (name code 4).
inline constexpr char kVYMonospacedFontFullName[] = "DejaVu Sans Mono";

// The ID no font has.
inline constexpr GYFontID kGYInvalidFontID = static_cast<GYFontID>(-8796);

// Name codes of a font's 'name' table.
inline constexpr FontNameCode kFontFamilyName = 1;
inline constexpr FontNameCode kFontStyleName = 2;
inline constexpr FontNameCode kFontUniqueName = 3;
inline constexpr FontNameCode kFontFullName = 4;
inline constexpr FontNameCode kFontPostscriptName = 6;
// "Any" for the platform, script and language of a name lookup.
inline constexpr FontPlatformCode kFontNoPlatformCode = 0xFFFFFFFFu;
inline constexpr FontScriptCode kFontNoScriptCode = 0xFFFFFFFFu;
inline constexpr FontLanguageCode kFontNoLanguageCode = 0xFFFFFFFFu;
inline constexpr FontPlatformCode kFontUnicodePlatform = 0;
inline constexpr FontPlatformCode kFontClassicPlatform = 1;  // the classic platform's name records
inline constexpr FontPlatformCode kFontMicrosoftPlatform = 3;

// --- Glyphery font calls -----------------------------------------------------------------------------

// The face of the family for the style's bold and italic bits (the family's plain face when it has
// no face of that style). kErrFontNotFound (-8796, *id kGYInvalidFontID) for a family that is not in
// the registry or whose faces are not installed; kErrParam for a null id.
VYStatus GYUFONDtoFontID(FontFamilyID family, StyleField style, GYFontID* id);
// The family and style of a face. kErrFontInvalid (-8795) for an ID of no face.
VYStatus GYUFontIDtoFOND(GYFontID id, FontFamilyID* family, StyleField* style);

// The first record of the face's 'name' table with that name code whose platform, script and
// language match (each may be "any"). With a platform given, the record's bytes as stored (UTF-16
// big-endian for the Unicode and Microsoft platforms); with kFontNoPlatformCode, the name in UTF-8,
// from the first record of the code that converts. At most maxNameLength bytes are copied into name
// (which may be null to ask the length); *actualNameLength (may be null) is the name's full length,
// *fontNameIndex (may be null) the record's index. kErrFontInvalid for an unknown ID,
// kErrFontNotFound when no record matches.
VYStatus GYUFindFontName(GYFontID id, FontNameCode code, FontPlatformCode platform, FontScriptCode script,
                         FontLanguageCode language, ByteCount maxNameLength, Ptr name,
                         ByteCount* actualNameLength, UInt32* fontNameIndex);
// The first face one of whose name records of that code (and matching platform, script and language)
// equals the name: its bytes as stored, or, for a Unicode or Microsoft record, its text in UTF-8. For
// the family and full names (codes 1 and 4) the aliases above count too ("Helvetica" is DejaVu Sans).
// kErrFontNotFound (*id kGYInvalidFontID) when none does; kErrParam for a null name with a length or a
// null id.
VYStatus GYUFindFontFromName(const void* name, ByteCount nameLength, FontNameCode code, FontPlatformCode platform,
                             FontScriptCode script, FontLanguageCode language, GYFontID* id);

// Horizontal metrics of a face per unit size (multiply by the point size for pixels at 72 dpi).
struct GYFontMetrics {
    float version;
    float ascent;   // above the baseline, positive
    float descent;  // below it, negative
    float leading;  // the line gap
    float avgAdvanceWidth;
    float maxAdvanceWidth;
    float minLeftSideBearing;
    float minRightSideBearing;
    float stemWidth;
    float stemHeight;
    float capHeight;
    float xHeight;
    float italicAngle;  // degrees, counter-clockwise from vertical (negative leans right)
    float underlinePosition;  // negative below the baseline
    float underlineThickness;
};
// kErrFontInvalid for an unknown ID, kErrParam for null metrics. The orientation is accepted and
// not used (metrics are horizontal).
VYStatus GYFontGetHorizontalMetrics(GYFontID id, UInt32 options, GYFontMetrics* metrics);

// --- Font families -----------------------------------------------------------------------------------

// The family of that name (a family name or an alias, compared exactly; a Pascal string), or 0 when
// none: 0 is also the system font's number, so callers compare the name with GetFontName(0).
void GetFNum(ConstStringPtr name, SInt16* familyID);
// The family's name as a Pascal string; empty for a number outside the registry.
void GetFontName(SInt16 familyID, StringPtr name);
// 12.
SInt16 GetDefFontSize();
// The family's script (0 Roman; 1, 2, 3, 25 for the application fonts of those scripts); the text
// given to the port calls in that family is in the script's encoding.
SInt16 FontToScript(SInt16 familyID);

// Anti-aliased text (process-wide): when enabled, text of at least the minimum size is drawn with
// grey coverage, smaller text with coverage rounded to on or off. Starts enabled, minimum size 0.
Boolean IsAntiAliasedTextEnabled(SInt16* minFontSize);
VYStatus SetAntiAliasedTextEnabled(Boolean enable, SInt16 minFontSize);
// The outline-font preference (process-wide; every face here is an outline font, so it changes
// nothing drawn, and is kept for the callers that save and restore it).
void SetOutlinePreferred(Boolean preferred);
Boolean GetOutlinePreferred();

// --- The registry, for the vistrel tool ---------------------------------------------------------------

struct VYFontFaceInfo {
    GYFontID id;
    FontFamilyID family;  // the first family the face serves
    std::string familyName;
    std::string styleName;  // fontconfig's style name
    std::string file;
    std::string fullName;        // name code 4, UTF-8
    std::string postScriptName;  // name code 6
};
// Every registered face, in ID order.
std::vector<VYFontFaceInfo> VYListFontFaces();
