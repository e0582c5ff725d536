// Text encoding services: telling which Unicode form a text buffer is in, converting text between
// encodings into a handle, the encoding of a language and of a script, and the byte structure of
// the script encodings. Every conversion goes through Bedrock's converter (host/bedrock/
// bkconverter.h, which also gives the script encodings' stand-ins and the rules for malformed
// input), so these calls and Bedrock strings agree byte for byte. Every call is safe from any
// thread.
#pragma once

#include "host/bedrock/bkstring.h"
#include "host/core/types.h"

using ByteCount = UInt32;  // as the component properties and multiprocessing calls count bytes
using TextEncoding = UInt32;
using ScriptCode = SInt16;
using LangCode = SInt16;
using RegionCode = SInt16;

// ---- Unicode forms ------------------------------------------------------------------------------
//
// A Unicode form is the encoding's bits 26-29: the encoding of form f is (f & 0xF) << 26 | 0x100.
inline constexpr UInt32 kVYUnicodeDefaultForm = 0;  // UTF-16, by byte-order mark or the host's order
inline constexpr UInt32 kVYUnicodeUTF8Form = 2;
inline constexpr UInt32 kVYUnicodeUTF32Form = 3;    // by byte-order mark or the host's order
inline constexpr UInt32 kVYUnicodeUTF16BEForm = 4;
inline constexpr UInt32 kVYUnicodeUTF16LEForm = 5;
inline constexpr UInt32 kVYUnicodeUTF32BEForm = 6;
inline constexpr UInt32 kVYUnicodeUTF32LEForm = 7;

inline constexpr TextEncoding VYUnicodeEncodingOfForm(UInt32 form) {
    return (form & 0xF) << 26 | kBKStringEncodingUnicode;
}

// Which form `length` bytes of text are in, where the text proper starts (*textOffset: after a
// byte-order mark) and how long it is (*textLength). Marks, longest first: 00 00 FE FF UTF-32
// big-endian, FF FE 00 00 UTF-32 little-endian, FE FF UTF-16 big-endian, FF FE UTF-16
// little-endian, EF BB BF UTF-8. Without a mark the content decides: text that is UTF-8 with no
// zero byte (a single zero byte at the very end, a terminator, is allowed) is UTF-8; otherwise an
// even length whose zero bytes fall on even offsets is UTF-16 big-endian, on odd offsets
// little-endian (the side with more zeros wins; zeros of a two-byte terminator at the end do not
// count); anything else is UTF-8. Reads only the `length` bytes. kErrParam for a null text or
// output (a length of 0 is UTF-8 of no bytes).
VYStatus VYIdentifyTextBufferFormat(const void* text, ByteCount length, UInt32* form, ByteCount* textOffset,
                                    ByteCount* textLength);

// Converts `length` bytes of text from one encoding to another, replacing the contents of `result`
// (resized to the converted bytes). A byte-order mark at the start of "Unicode" (UTF-16), UTF-32
// and UTF-8 text is read and dropped; without one those two generic forms are in the host's order,
// which is also the order they are written in, without a mark. Lossy: every malformed element of
// the input and every character the output encoding has no bytes for becomes '?'.
// kErrTextUnsupportedEncoding when the converter lacks either encoding; kErrParam for a null text
// with a length or an invalid handle; kErrMemFull when the converted text would pass 2^31 - 1
// bytes (refused before anything is allocated) or the handle cannot grow. On failure the handle
// is unchanged. The text may lie in the result's own block.
VYStatus VYTextConvertBufferToHandle(const void* text, ByteCount length, TextEncoding fromEncoding,
                                     TextEncoding toEncoding, Handle result);

// The encoding of text in a language: VYTextEncodingForLanguage's table (host/bedrock/bkstring.h).
// kErrParam for a language of no encoding of this host (the encoding is then left as it was).
VYStatus VYGetTextEncodingFromLangCode(LangCode language, TextEncoding* encoding);

// ---- Scripts and encodings ----------------------------------------------------------------------
//
// The scripts this host knows, each with its encoding (its own number) and, for the double-byte
// ones, its language: Roman 0 (every Roman language), Japanese 1 (11), traditional Chinese 2 (19),
// Korean 3 (23), simplified Chinese 25 (33). -128 is "none": a script, language or region the
// caller does not specify, or one a call does not determine.
inline constexpr ScriptCode kVYScriptRoman = 0;
inline constexpr ScriptCode kVYScriptJapanese = 1;
inline constexpr ScriptCode kVYScriptChineseTrad = 2;
inline constexpr ScriptCode kVYScriptKorean = 3;
inline constexpr ScriptCode kVYScriptChineseSimp = 25;
inline constexpr SInt16 kVYTextNone = -128;
// Script arguments that name the system script (the application's script here) and the current
// script (the same).
inline constexpr ScriptCode kVYSystemScript = -1;
inline constexpr ScriptCode kVYCurrentScript = -2;

// True for the five scripts above.
bool VYIsKnownScript(ScriptCode script);
// The language of a double-byte script, kVYTextNone for Roman and every other script.
LangCode VYLanguageOfScript(ScriptCode script);

// The encoding of a script, else of an installed font's script (a font name, used only when the
// script is none: host/text/fonts.h), else of a language, else (all none) of the application's
// script. kErrParam for a font name that is not installed, an unknown script or a language of no
// encoding. The region is not used.
VYStatus UpgradeScriptInfoToTextEncoding(ScriptCode script, LangCode language, RegionCode region,
                                         ConstStringPtr fontName, TextEncoding* encoding);
// The script and language of a script encoding: *language is the script's language, kVYTextNone
// for Roman; fontName (when given) is set empty, no font being tied to an encoding. kErrParam for an
// encoding that is not one of the scripts' (Unicode forms among them).
VYStatus RevertTextEncodingToScriptInfo(TextEncoding encoding, ScriptCode* script, LangCode* language,
                                        StringPtr fontName);

// The encoding of the application's script (host/text/script_manager.h).
TextEncoding GetApplicationTextEncoding();

// What byte `textOffset` of textBuf is in the script's encoding, reading the text from its start:
inline constexpr SInt16 kVYFirstByte = -1;   // the first byte of a character of several bytes
inline constexpr SInt16 kVYSingleByte = 0;   // a character of one byte
inline constexpr SInt16 kVYLastByte = 1;     // the last byte of a character of several bytes
inline constexpr SInt16 kVYMiddleByte = 2;   // a byte inside a longer character (none here)
// A lead byte is a first byte wherever it stands, also as the text's last byte. A single byte for
// Roman and unknown scripts, for a null text and for a negative offset.
SInt16 CharacterByteType(const void* textBuf, SInt16 textOffset, ScriptCode script);

// Fills table[0..255] with 1 for the lead bytes of the script's encoding and 0 for the others (all 0
// for Roman). False, with the table untouched, for an unknown script or a null table.
Boolean FillParseTable(UInt8* table, ScriptCode script);
