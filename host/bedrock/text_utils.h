// Text utilities: comparing texts of the Orvane Roman set the way names and labels are compared, and
// the class of a character in a script's encoding. Safe from any thread.
//
// Comparison rule. Each byte is read as its Orvane Roman character. A character's base is its first
// letter when it is a letter with diacritical marks (the letter of its canonical decomposition: é
// gives e, Å gives A), else the character itself. Texts compare character by character, shorter
// texts first when one is the start of the other, on up to three keys in turn:
//   1. the base in upper case (always);
//   2. the character in upper case, when diacritical marks count (e sorts before é, é before f);
//   3. the character itself, or its base when marks do not count, when case counts (capitals sort
//      before small letters);
// and order is that of the keys' Unicode values. Letters without a decomposition (ß, Æ, ø, œ) are
// their own base.
#pragma once

#include "host/core/types.h"

// 0 when the two texts are equal without regard to the case of letters (marks count), 1 otherwise:
// the host's text comparison, for names, labels and MIME types. A negative length counts as 0; the
// handle of the script's tables is not used.
SInt16 IdenticalText(const void* aPtr, const void* bPtr, SInt16 aLen, SInt16 bLen, Handle itl2Handle);

// -1, 0 or 1 as length-prefixed text a sorts before, with or after b, by the rule above. A null
// string counts as empty.
SInt16 RelString(ConstStringPtr a, ConstStringPtr b, Boolean caseSensitive, Boolean diacSensitive);
// RelString(a, b, ...) == 0.
Boolean EqualString(ConstStringPtr a, ConstStringPtr b, Boolean caseSensitive, Boolean diacSensitive);

// The class of the character that byte textOffset of textBuf belongs to (the whole character, when
// the byte is the second of a double-byte one), in a script's encoding (the scripts of
// host/text/text_encodings.h; -1 and -2 name the application's script). Bits:
inline constexpr SInt16 kVYCharTypeMask = 0x000F;
inline constexpr SInt16 kVYCharPunctuation = 0x0000;  // type: punctuation, digits, symbols, spaces, controls
inline constexpr SInt16 kVYCharAscii = 0x0001;        // type: an ASCII letter
inline constexpr SInt16 kVYCharOtherLetter = 0x0007;  // type: any other letter (accented, kana, ideographs)
inline constexpr SInt16 kVYCharClassMask = 0x0F00;    // for punctuation:
inline constexpr SInt16 kVYPunctNormal = 0x0000;      //   punctuation marks and controls
inline constexpr SInt16 kVYPunctNumber = 0x0100;      //   digits and other numbers
inline constexpr SInt16 kVYPunctSymbol = 0x0200;      //   symbols (math, currency, others)
inline constexpr SInt16 kVYPunctBlank = 0x0300;       //   spaces
inline constexpr SInt16 kVYCharUpper = 0x4000;        // a capital letter
inline constexpr SInt16 kVYCharDoubleByte = static_cast<SInt16>(0x8000);  // two bytes in the encoding
// At a lead byte only kVYCharDoubleByte is answered (the byte after it is not read). A byte of no
// character (malformed) is punctuation; so is a call with a null text, a negative offset or an
// unknown script.
SInt16 CharacterType(const void* textBuf, SInt16 textOffset, SInt16 script);
