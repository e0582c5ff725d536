// The script manager's answers: the application's script and its fonts, the system's direction,
// region and double-click time. Each comes from a user default of the framework's domain (so from
// the vistrel tool's `--default KEY=VALUE`), with these defaults:
//
//   key               value                                                    default
//   script            0 Roman, 1 Japanese, 2 traditional Chinese, 3 Korean,    0
//                     25 simplified Chinese (host/settings/settings.h)
//   region            the region code, 0 to 32767                              0
//   direction         0 left to right, -1 right to left                        0
//   doubleClickTime   ticks (1/60 s) between two clicks of a double click,     30
//                     1 to 3600
//   highlightColor    the highlight colour (host/text/theme.h)                 light blue
//
// A value that is not one of these reads as the default. Every call is safe from any thread.
#pragma once

#include <string>
#include <vector>

#include "host/text/text_encodings.h"

inline constexpr char kVYRegionKey[] = "region";
inline constexpr char kVYDirectionKey[] = "direction";
inline constexpr char kVYDoubleClickTimeKey[] = "doubleClickTime";

inline constexpr SInt16 kVYDirectionLeftToRight = 0;
inline constexpr SInt16 kVYDirectionRightToLeft = -1;
inline constexpr UInt32 kVYDefaultDoubleClickTicks = 30;

// The application's script; the system script is the same.
ScriptCode GetApplicationScript();
// The system's line direction: kVYDirectionLeftToRight or kVYDirectionRightToLeft.
SInt16 GetSysDirection();
// The double-click time in ticks.
UInt32 GetDblTime();

// Script variables (GetScriptVariable's selectors): 14, the script's application font, as a font
// family number of the host's font registry:
//   script 0 Roman                 1      (the application font)
//   script 1 Japanese              16384
//   script 2 traditional Chinese   16896
//   script 3 Korean                17408
//   script 25 simplified Chinese   28672
// kVYSystemScript and kVYCurrentScript name the application's script. 0 for another selector or
// an unknown script.
inline constexpr SInt16 kVYScriptApplicationFont = 14;
inline constexpr SInt16 kVYFontApplication = 1;
inline constexpr SInt16 kVYFontJapanese = 16384;
inline constexpr SInt16 kVYFontChineseTrad = 16896;
inline constexpr SInt16 kVYFontKorean = 17408;
inline constexpr SInt16 kVYFontChineseSimp = 28672;
SInt32 GetScriptVariable(ScriptCode script, SInt16 selector);

// Script manager variables (GetScriptManagerVariable's selectors): 18 the system script, 36
// whether the system script is double-byte (1) or not (0), 40 the region code. 0 for another
// selector.
inline constexpr SInt16 kVYSMSystemScript = 18;
inline constexpr SInt16 kVYSMDoubleByte = 36;
inline constexpr SInt16 kVYSMRegionCode = 40;
SInt32 GetScriptManagerVariable(SInt16 selector);

// International resource tables of a script: table 2 (kVYIntlNumberPartsTable) is its number-parts
// table (host/bedrock/string_numbers.h), the system script's with the user's decimal point and
// thousands separator. *table is a new handle holding the table (the caller disposes it), *offset 0
// and *length its size; for another table, a script this host does not run, or when memory runs out,
// *table is null and *offset and *length 0. Any out argument may be null.
inline constexpr SInt16 kVYIntlNumberPartsTable = 2;
void GetIntlResourceTable(ScriptCode script, SInt16 tableCode, Handle* table, SInt32* offset, SInt32* length);

// One line per setting above as it now stands, for the vistrel tool's "settings" command.
std::vector<std::string> VYDescribeTextSettings();
