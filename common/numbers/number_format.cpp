/*
 * Builds one digit pattern in the user's number format and passes values through it in both
 * directions, to text and back. Each conversion makes the pattern and the parts table afresh in
 * locals, so no state is kept here between calls. Output to text asks for optional decimals, while
 * parsing asks for required ones.
 */
#include "common/numbers/number_format.h"

#include <cstring>

FormatStatus vyCreateCannonicalFormat(int16_t decimals, NumFormatString* format, NumberParts* parts,
                                      Boolean optionalDecimals) {
    VYGetNumberParts(-1, parts);
    const uint8_t thousands = VYNumberPartsChar(*parts, kVYTokThousands);
    if (thousands == VYNumberPartsChar(*parts, kVYTokLeftQuote)) VYSetNumberPartsChar(parts, kVYTokLeftQuote, ' ');
    if (thousands == VYNumberPartsChar(*parts, kVYTokRightQuote)) VYSetNumberPartsChar(parts, kVYTokRightQuote, ' ');
    const int d = decimals == -1 ? 18 : decimals < 0 ? 0 : decimals;
    const uint8_t nonLeading = VYNumberPartsChar(*parts, kVYTokNonLeadingDigit);
    const uint8_t zeroLeading = VYNumberPartsChar(*parts, kVYTokZeroLeadingDigit);
    Str255 pattern{};
    // With 2 decimals the length is 10: whole places at indexes 1 to 7, the point at 8 and digits
    // at 9 and 10. With 18 it would be 26, so the cut at 15 leaves decimals at 9 to 15.
    int length = d == 0 ? 7 : d + 8 > 15 ? 15 : d + 8;
    std::memset(pattern + 1, nonLeading, static_cast<size_t>(length));
    if (d > 0) {
        pattern[7] = zeroLeading;
        pattern[8] = VYNumberPartsChar(*parts, kVYTokDecimalPoint);
        for (int i = 9; i <= length; ++i) pattern[i] = optionalDecimals ? nonLeading : zeroLeading;
    }
    pattern[0] = static_cast<uint8_t>(length);
    return StringToFormatRec(pattern, parts, format);
}

void vyConvertDoubleToString(double value, StringPtr text, int16_t decimals) {
    if (text == nullptr) return;
    if (value == 0) {
        text[0] = 1;
        text[1] = '0';
        return;
    }
    NumFormatString format;
    NumberParts parts;
    vyCreateCannonicalFormat(decimals, &format, &parts, true);
    ExtendedToString(value, &format, &parts, text);
}

double ConvertStringToDouble(ConstStringPtr text, int16_t decimals) {
    NumFormatString format;
    NumberParts parts;
    vyCreateCannonicalFormat(decimals, &format, &parts, false);
    double value = 0;
    StringToExtended(text, &format, &parts, &value);
    return value;
}
