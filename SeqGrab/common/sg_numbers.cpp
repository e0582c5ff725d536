/*
 * Builds a number format from the system script's number-parts table and uses it to turn 16.16
 * sample rates into text. The pattern is assembled from the table's own characters and parsed
 * against that same table, which the caller then passes on when formatting. Nothing is cached: the
 * table is fetched anew for each format.
 */
#include "SeqGrab/common/sg_numbers.h"

#include <algorithm>
#include <cstring>

#include "host/memory/memory.h"
#include "host/text/script_manager.h"

FormatStatus SGCreateCanonicalNumberFormat(int16_t precision, NumFormatString* format,
                                           NumberParts* numberParts, bool forceZeros) {
    Handle table = nullptr;
    SInt32 offset = 0, tableLength = 0;
    GetIntlResourceTable(static_cast<ScriptCode>(GetScriptManagerVariable(kVYSMSystemScript)),
                         kVYIntlNumberPartsTable, &table, &offset, &tableLength);
    // Both the reported length and the bytes left after the offset must cover a NumberParts, or
    // the copy would read past the handle.
    const bool whole = table && offset >= 0 && tableLength >= static_cast<SInt32>(sizeof(NumberParts)) &&
                       GetHandleSize(table) - offset >= tableLength;
    if (whole) std::memcpy(numberParts, *table + offset, sizeof(NumberParts));
    DisposeHandle(table);
    if (!whole) return kVYFormatBadPartsTable;
    const uint8_t thousands = VYNumberPartsChar(*numberParts, kVYTokThousands);
    if (thousands == VYNumberPartsChar(*numberParts, kVYTokLeftQuote))
        VYSetNumberPartsChar(numberParts, kVYTokLeftQuote, ' ');
    if (thousands == VYNumberPartsChar(*numberParts, kVYTokRightQuote))
        VYSetNumberPartsChar(numberParts, kVYTokRightQuote, ' ');

    const uint8_t optional = VYNumberPartsChar(*numberParts, kVYTokNonLeadingDigit);
    const uint8_t forced = VYNumberPartsChar(*numberParts, kVYTokZeroLeadingDigit);
    // Seven whole digits, a point, then the fraction: precision 3 gives 11 characters, the point
    // at 8 and digits at 9 to 11. Precision -1 asks for 18 and is cut to 15, leaving seven
    // fraction digits.
    int length = precision == 0 ? 7 : (precision == -1 ? 18 : precision + 8);
    length = std::clamp(length, 0, 15);
    Str255 pattern{};
    pattern[0] = static_cast<uint8_t>(length);
    for (int i = 1; i <= length; ++i)
        pattern[i] = optional;
    if ((precision >= 1 || precision == -1) && length >= 8) {
        pattern[7] = forced;
        pattern[8] = VYNumberPartsChar(*numberParts, kVYTokDecimalPoint);
        if (forceZeros)
            for (int i = 9; i <= length; ++i)
                pattern[i] = forced;
    }
    return StringToFormatRec(pattern, numberParts, format);
}

FormatStatus SGSampleRateToString(uint32_t sampleRate, StringPtr text) {
    NumFormatString format{};
    NumberParts parts{};
    text[0] = 0;
    const FormatStatus made = SGCreateCanonicalNumberFormat(3, &format, &parts, true);
    if (made != kVYFormatOK) return made;
    // Dividing by 65536 keeps the fraction: 0x56EE8BA3 becomes about 22254.545.
    return ExtendedToString(static_cast<double>(sampleRate) / 65536.0, &format, &parts, text);
}
