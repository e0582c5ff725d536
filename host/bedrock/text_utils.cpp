/*
 * Compares Orvane Roman texts and classifies characters by first turning their bytes into Unicode
 * values, then asking ICU about case, decomposition and category. The string comparisons share one
 * routine that runs up to three passes over the texts, while IdenticalText has a simpler loop of
 * its own. CharacterType uses the Roman table for script 0 and a double-byte table for other known
 * scripts.
 */
#include "host/bedrock/text_utils.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>

#include <algorithm>

#include "host/bedrock/bkconverter.h"
#include "host/settings/settings.h"

namespace {

uint32_t RomanCharacter(uint8_t b) {
    bedrock::Codec roman;
    bedrock::CodecFor(kBKStringEncodingOrvaneRoman, &roman);
    return roman.single[b];
}

// A letter with marks gives the letter of its canonical decomposition.
uint32_t BaseOf(uint32_t c) {
    // Only letters are reduced, so a symbol that has a decomposition still compares as itself.
    if (!u_isalpha(static_cast<UChar32>(c))) return c;
    UErrorCode err = U_ZERO_ERROR;
    const UNormalizer2* nfd = unorm2_getNFDInstance(&err);
    if (U_FAILURE(err)) return c;
    UChar d[8];
    const int32_t n = unorm2_getRawDecomposition(nfd, static_cast<UChar32>(c), d, 8, &err);
    if (U_FAILURE(err) || n <= 0 || U16_IS_SURROGATE(d[0]) || !u_isalpha(d[0])) return c;
    return BaseOf(d[0]);  // Ǻ decomposes to Å and a mark
}

uint32_t Upper(uint32_t c) {
    return static_cast<uint32_t>(u_toupper(static_cast<UChar32>(c)));
}

// A later pass runs only when the earlier ones tie over the whole text. "éa" sorts before "eb"
// even when marks count, because A < B settles the first pass. Texts of different length cannot
// tie there, so later passes see equal lengths.
int Compare(const uint8_t* a, size_t an, const uint8_t* b, size_t bn, bool caseSensitive, bool diacSensitive) {
    auto pass = [&](auto key) {
        const size_t n = std::min(an, bn);
        for (size_t i = 0; i < n; ++i) {
            const uint32_t x = key(RomanCharacter(a[i])), y = key(RomanCharacter(b[i]));
            if (x != y) return x < y ? -1 : 1;
        }
        return an == bn ? 0 : (an < bn ? -1 : 1);
    };
    int r = pass([](uint32_t c) { return Upper(BaseOf(c)); });
    if (r == 0 && diacSensitive) r = pass(Upper);
    // When marks do not count, this pass must drop them too, or "é" and "e" would differ here
    // after tying on their base.
    if (r == 0 && caseSensitive) r = pass([&](uint32_t c) { return diacSensitive ? c : BaseOf(c); });
    return r;
}

// "A" gives kVYCharAscii | kVYCharUpper = 0x4001, "É" gives 0x4007 and "5" gives 0x0100.
SInt16 ClassOf(uint32_t c) {
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_UPPERCASE_LETTER:
        case U_TITLECASE_LETTER:
            return static_cast<SInt16>((c < 0x80 ? kVYCharAscii : kVYCharOtherLetter) | kVYCharUpper);
        case U_LOWERCASE_LETTER:
        case U_MODIFIER_LETTER:
        case U_OTHER_LETTER:
            return c < 0x80 ? kVYCharAscii : kVYCharOtherLetter;
        case U_DECIMAL_DIGIT_NUMBER:
        case U_LETTER_NUMBER:
        case U_OTHER_NUMBER:
            return kVYPunctNumber;
        case U_MATH_SYMBOL:
        case U_CURRENCY_SYMBOL:
        case U_MODIFIER_SYMBOL:
        case U_OTHER_SYMBOL:
            return kVYPunctSymbol;
        case U_SPACE_SEPARATOR:
            return kVYPunctBlank;
        default:
            return kVYPunctNormal;
    }
}

}  // namespace

// Marks are kept because BaseOf is not applied: "É" matches "é" but not "e".
SInt16 IdenticalText(const void* aPtr, const void* bPtr, SInt16 aLen, SInt16 bLen, Handle) {
    const size_t an = aLen > 0 ? static_cast<size_t>(aLen) : 0;
    const size_t bn = bLen > 0 ? static_cast<size_t>(bLen) : 0;
    if (an != bn) return 1;
    if (an && (!aPtr || !bPtr)) return 1;
    const uint8_t* a = static_cast<const uint8_t*>(aPtr);
    const uint8_t* b = static_cast<const uint8_t*>(bPtr);
    for (size_t i = 0; i < an; ++i)
        if (Upper(RomanCharacter(a[i])) != Upper(RomanCharacter(b[i]))) return 1;
    return 0;
}

SInt16 RelString(ConstStringPtr a, ConstStringPtr b, Boolean caseSensitive, Boolean diacSensitive) {
    const uint8_t empty = 0;
    if (!a) a = &empty;
    if (!b) b = &empty;
    return static_cast<SInt16>(Compare(a + 1, a[0], b + 1, b[0], caseSensitive, diacSensitive));
}

Boolean EqualString(ConstStringPtr a, ConstStringPtr b, Boolean caseSensitive, Boolean diacSensitive) {
    return RelString(a, b, caseSensitive, diacSensitive) == 0;
}

SInt16 CharacterType(const void* textBuf, SInt16 textOffset, SInt16 script) {
    if (!textBuf || textOffset < 0) return kVYCharPunctuation;
    if (script == -1 || script == -2) script = VYGetScriptSetting();
    const uint8_t* p = static_cast<const uint8_t*>(textBuf);
    if (script == 0) return ClassOf(RomanCharacter(p[textOffset]));
    if (VYScriptLanguage(script) == 0) return kVYCharPunctuation;
    const bedrock::DoubleByteTable* t = bedrock::ScriptTable(static_cast<BKStringEncoding>(script));
    if (!t) return kVYCharPunctuation;
    // The offset may fall on a second byte, which means nothing by itself, so the class is taken
    // from the character's first byte.
    const size_t start = bedrock::CharacterStart(*t, p, static_cast<size_t>(textOffset));
    const uint8_t lead = p[start];
    if (!t->lead[lead]) {
        if (lead < 0x80) return ClassOf(lead);
        return t->single[lead] == bedrock::kNoCharacter ? kVYCharPunctuation : ClassOf(t->single[lead]);
    }
    // At a lead byte the byte after it is not read: it may lie past the caller's text.
    if (start == static_cast<size_t>(textOffset)) return kVYCharDoubleByte;
    // Here start lies before textOffset, so the byte at start + 1 is no further than the one the
    // caller asked about.
    const uint16_t u = t->pairs[lead][p[start + 1]];
    if (u == bedrock::kNoCharacter) return kVYCharPunctuation;
    // An ideograph gives 0x8007, which is negative as an SInt16, so test the bits and not the
    // sign.
    return static_cast<SInt16>(ClassOf(u) | kVYCharDoubleByte);
}
