// Bedrock strings: immutable and mutable sequences of UTF-16 code units, with conversion to and from
// the host's text encodings. Lengths, indexes and ranges count UTF-16 units (a character outside the
// basic plane is two). Ranges are checked: a range outside the string makes the call fail (null, false
// or 0) instead of reading beyond it.
#pragma once

#include <cstdarg>

#include "host/bedrock/bkbase.h"

using UniChar = uint16_t;
using BKStringEncoding = UInt32;

// Encoding values of the host's text encoding converter. A script's own encoding has the script's
// number; the Unicode forms are 0x100 with the form in bits 26-29.
inline constexpr BKStringEncoding kBKStringEncodingOrvaneRoman = 0;
inline constexpr BKStringEncoding kBKStringEncodingOrvaneJapanese = 1;      // Shift-JIS
inline constexpr BKStringEncoding kBKStringEncodingOrvaneChineseTrad = 2;   // Big5
inline constexpr BKStringEncoding kBKStringEncodingOrvaneKorean = 3;        // EUC-KR
inline constexpr BKStringEncoding kBKStringEncodingOrvaneChineseSimp = 25;  // GB 2312 (EUC-CN)
inline constexpr BKStringEncoding kBKStringEncodingUnicode = 0x0100;  // UTF-16; host order, or by BOM
inline constexpr BKStringEncoding kBKStringEncodingISOLatin1 = 0x0201;
inline constexpr BKStringEncoding kBKStringEncodingWindowsLatin1 = 0x0500;
inline constexpr BKStringEncoding kBKStringEncodingASCII = 0x0600;
inline constexpr BKStringEncoding kBKStringEncodingUTF8 = 0x08000100;
inline constexpr BKStringEncoding kBKStringEncodingUTF16BE = 0x10000100;
inline constexpr BKStringEncoding kBKStringEncodingUTF16LE = 0x14000100;
inline constexpr BKStringEncoding kBKStringEncodingUTF32 = 0x0C000100;  // host order, or by BOM
inline constexpr BKStringEncoding kBKStringEncodingUTF32BE = 0x18000100;
inline constexpr BKStringEncoding kBKStringEncodingUTF32LE = 0x1C000100;
inline constexpr BKStringEncoding kBKStringEncodingInvalidId = 0xFFFFFFFF;

struct BKString;
using BKStringRef = const BKString*;
using BKMutableStringRef = BKString*;

enum : BKOptionFlags {
    kBKCompareCaseInsensitive = 1,  // simple case folding: Latin, Greek and Cyrillic letters
    kBKCompareBackwards = 4,        // find: the last match
    kBKCompareAnchored = 8,         // find: only at the start (or, backwards, at the end) of the range
};

BKTypeID BKStringGetTypeID();

// Creation. A byte sequence that is not valid in its encoding gives null; so does an unknown encoding.
// With isExternalRepresentation, "Unicode" (UTF-16) and UTF-32 text may start with a byte-order
// mark (big-endian without one) and UTF-8 text may start with EF BB BF; the mark is not part of the
// string. UTF-16 units are taken as they are (a surrogate need not be paired); the other encodings
// must be well formed (host/bedrock/bkconverter.h gives the rules and the script encodings'
// stand-ins).
BKStringRef BKStringCreateWithCString(BKAllocatorRef alloc, const char* cString, BKStringEncoding encoding);
BKStringRef BKStringCreateWithBytes(BKAllocatorRef alloc, const UInt8* bytes, BKIndex numBytes,
                                    BKStringEncoding encoding, Boolean isExternalRepresentation);
BKStringRef BKStringCreateWithPascalString(BKAllocatorRef alloc, ConstStringPtr pString,
                                           BKStringEncoding encoding);
BKStringRef BKStringCreateWithCharacters(BKAllocatorRef alloc, const UniChar* chars, BKIndex numChars);
BKStringRef BKStringCreateWithSubstring(BKAllocatorRef alloc, BKStringRef str, BKRange range);
BKStringRef BKStringCreateCopy(BKAllocatorRef alloc, BKStringRef str);
// maxLength 0: no limit. Appends that would pass a limit are refused and leave the string unchanged.
BKMutableStringRef BKStringCreateMutable(BKAllocatorRef alloc, BKIndex maxLength);
BKMutableStringRef BKStringCreateMutableCopy(BKAllocatorRef alloc, BKIndex maxLength, BKStringRef str);
// Formatted strings. The format's characters are copied, each conversion replaced by its argument:
//   %@  a string (BKStringRef), its characters
//   %s  a NUL-terminated C string, its bytes in the Orvane Roman encoding
//   %d, %i, %u, %ld, %li, %lu  a decimal int, unsigned, long or unsigned long
//   %%  a percent sign
// formatOptions is accepted and not used. A null format, a null or non-string %@ argument, a null or
// undecodable %s argument, or any other conversion (flags, widths and precisions included) gives null.
BKStringRef BKStringCreateWithFormat(BKAllocatorRef alloc, BKTypeRef formatOptions, BKStringRef format, ...);
BKStringRef BKStringCreateWithFormatAndArguments(BKAllocatorRef alloc, BKTypeRef formatOptions,
                                                 BKStringRef format, va_list arguments);

// Access.
BKIndex BKStringGetLength(BKStringRef str);
UniChar BKStringGetCharacterAtIndex(BKStringRef str, BKIndex index);  // 0 outside the string
Boolean BKStringGetCharacters(BKStringRef str, BKRange range, UniChar* buffer);
// Pointer to the characters, valid until the string changes or is freed.
const UniChar* BKStringGetCharactersPtr(BKStringRef str);

// Conversion out. Converts the range into buffer (null: only measure), at most maxBufLen bytes, and
// returns the number of UTF-16 units converted; *usedBufLen gets the bytes written. A character the
// encoding cannot hold is written as lossByte, or, with lossByte 0, ends the conversion there.
// isExternalRepresentation writes a byte-order mark first for "Unicode" (UTF-16) and UTF-32, which
// are then big-endian. A surrogate pair is one character; a surrogate alone has bytes only in UTF-16.
BKIndex BKStringGetBytes(BKStringRef str, BKRange range, BKStringEncoding encoding, UInt8 lossByte,
                         Boolean isExternalRepresentation, UInt8* buffer, BKIndex maxBufLen,
                         BKIndex* usedBufLen);
// The whole string, NUL-terminated, into bufferSize bytes; false (buffer holding an empty string) when it
// does not fit or a character cannot be encoded.
Boolean BKStringGetCString(BKStringRef str, char* buffer, BKIndex bufferSize, BKStringEncoding encoding);
// Bytes that length UTF-16 units can need in the encoding, terminator not included.
BKIndex BKStringGetMaximumSizeForEncoding(BKIndex length, BKStringEncoding encoding);
Boolean BKStringIsEncodingAvailable(BKStringEncoding encoding);
// The encoding text of a language (a language code) is kept in:
//   0-9, 13, 34, 35, 130  (English, French, German, Italian, Dutch, Swedish, Spanish, Danish,
//                          Portuguese, Norwegian, Finnish, Flemish, Irish, Catalan)  Orvane Roman
//   11 Japanese                                                                   Orvane Japanese
//   19 traditional Chinese                                                Orvane traditional Chinese
//   23 Korean                                                                       Orvane Korean
//   33 simplified Chinese                                                  Orvane simplified Chinese
// and kBKStringEncodingInvalidId for every other language, whose script encodings this host's
// converter does not have.
BKStringEncoding VYTextEncodingForLanguage(SInt16 language);

// Language codes: the classic language codes (0-94 and 128-150) beside their ISO 639-2/T codes,
// which media headers store packed five bits a letter ('a' = 1) in the low 15 bits ("und" is
// 0x55C4). The table is data of this host: no font or script system is asked.
inline constexpr UInt32 kVYLanguageInfoClassicFromPacked = 3;  // packed ISO 639-2/T code -> classic code
inline constexpr UInt32 kVYLanguageInfoPackedFromClassic = 4;  // classic code -> packed ISO 639-2/T code
inline constexpr SInt16 kVYPackedLanguageUndetermined = 0x55C4;
inline constexpr SInt16 kVYClassicLanguageUnspecified = 0x7FFF;
// Answers selector 3 (code: a packed ISO code; *result its classic code, the first of the table's
// codes of that language) or selector 4 (code: a classic code; *result its packed ISO code).
// kErrParam for another selector, a null result or a code the table does not have (the result is
// then left as it was).
VYStatus VYGetLanguageCodeInfo(UInt32 selector, SInt16 code, SInt16* result);
// The classic and packed ISO codes of a locale's language ("fr", "fr_FR", "fra", "en-US", ...:
// two-letter ISO 639-1 or three-letter ISO 639-2/T, letters in either case, up to the first '_',
// '-' or '.'). Either output may be null. kErrParam for a language the table does not have.
VYStatus VYGetLanguageCodeInfoFromLocale(const char* locale, SInt16* classicCode, SInt16* packedCode);
// The encoding of text in a language given as a packed ISO 639-2/T code: that of its classic code
// (VYTextEncodingForLanguage). kErrParam when the table or the converter has no encoding for it.
VYStatus VYGetTextEncodingFromISOLangCode(SInt16 packedCode, BKStringEncoding* encoding);

// The bytes of one character (a Unicode code point) in an encoding, into buffer (bufferSize bytes);
// *byteCount gets their number. kErrParam (-50) for a surrogate or a value past U+10FFFF, for a
// character the encoding has no bytes for and for a buffer too small (nothing is written);
// kErrTextUnsupportedEncoding for an encoding the converter does not have.
VYStatus VYConvertCharacterToBytes(UInt32 character, BKStringEncoding encoding, UInt8* buffer,
                                   BKIndex bufferSize, BKIndex* byteCount);

// Comparison and search.
BKComparisonResult BKStringCompare(BKStringRef a, BKStringRef b, BKOptionFlags options);
Boolean BKStringFindWithOptions(BKStringRef str, BKStringRef find, BKRange range, BKOptionFlags options,
                                BKRange* result);
Boolean BKStringHasPrefix(BKStringRef str, BKStringRef prefix);
Boolean BKStringHasSuffix(BKStringRef str, BKStringRef suffix);

// Changes to a mutable string. Each returns whether it happened (a bad range or a passed limit: no).
Boolean BKStringAppend(BKMutableStringRef str, BKStringRef appended);
Boolean BKStringAppendCharacters(BKMutableStringRef str, const UniChar* chars, BKIndex numChars);
Boolean BKStringAppendCString(BKMutableStringRef str, const char* cString, BKStringEncoding encoding);
Boolean BKStringReplace(BKMutableStringRef str, BKRange range, BKStringRef replacement);
Boolean BKStringDelete(BKMutableStringRef str, BKRange range);
void BKStringTrimWhitespace(BKMutableStringRef str);  // spaces, tabs, line ends at both ends

// Character sets: only the predefined ones that callers test characters against.
struct BKCharacterSet;
using BKCharacterSetRef = const BKCharacterSet*;
enum : BKIndex {
    kBKCharacterSetWhitespace = 1,
    kBKCharacterSetUppercaseLetter = 7,
};
BKCharacterSetRef BKCharacterSetGetPredefined(BKIndex setIdentifier);  // null for others; never freed
Boolean BKCharacterSetIsCharacterMember(BKCharacterSetRef set, UniChar c);
