/*
 * Converts between counted strings (length in byte 0, text from byte 1) and numbers, by two
 * separate routes. Plain 32-bit integers go straight through digit loops. Formatted doubles go
 * through a compiled record: StringToFormatRec turns a picture such as #,##0.00 into pairs of kind
 * and character, and both ExtendedToString and StringToExtended expand that record into a Layout
 * before they touch the number. The token characters come from a number-parts table, which
 * VYGetNumberParts can fill and which the caller passes to each of these steps.
 */
#include "host/bedrock/string_numbers.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "host/settings/settings.h"

// Takes leading spaces, one optional sign and then digits, stopping without complaint at the first
// other character: 12ab gives 12, and text with no digits gives 0.
void StringToNum(ConstStringPtr text, int32_t* number) {
    if (number == nullptr) return;
    *number = 0;
    if (text == nullptr) return;
    const unsigned n = text[0];
    unsigned i = 1;
    while (i <= n && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i <= n && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    // Unsigned arithmetic makes a long number wrap modulo 2^32 instead of overflowing a signed
    // type: 4294967297 gives 1. It also lets -2147483648 through with no special case.
    uint32_t value = 0;
    for (; i <= n && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10u + static_cast<uint32_t>(text[i] - '0');
    if (negative) value = 0u - value;
    *number = static_cast<int32_t>(value);
}

// The caller's buffer must hold up to 12 bytes: the length byte, a sign and ten digits.
void NumToString(int32_t number, StringPtr text) {
    if (text == nullptr) return;
    char digits[12];
    int n = 0;
    // Negating as unsigned covers the lowest value too: its magnitude, 2147483648, does not fit in
    // an int32_t.
    uint32_t magnitude = number < 0 ? 0u - static_cast<uint32_t>(number) : static_cast<uint32_t>(number);
    // Testing at the bottom of the loop gives 0 its one digit. Digits come out lowest first, so
    // they are copied to the text in reverse.
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    uint8_t len = 0;
    if (number < 0) text[++len] = '-';
    while (n) text[++len] = static_cast<uint8_t>(digits[--n]);
    text[0] = len;
}

// ---- The number-parts table and number formats ----


namespace {

// One printable ASCII character other than a digit, from a user default.
std::optional<uint8_t> CharacterDefault(const char* key) {
    const std::optional<std::string> v = VYGetUserDefault(key);
    // The size counts bytes, so a character that UTF-8 encodes in several bytes is turned down
    // along with an empty value.
    if (!v || v->size() != 1) return std::nullopt;
    const auto c = static_cast<uint8_t>((*v)[0]);
    if (c < 0x20 || c > 0x7E || (c >= '0' && c <= '9')) return std::nullopt;
    return c;
}

// The parts of a format record.
enum : uint8_t { kNonLeading = 1, kZeroLeading, kPoint, kThousands, kLiteral };

// What a record asks for, in numbers: #,##0.00 gives wholePlaces 4, wholeMinimum 1, fractionPlaces
// 2, fractionMinimum 2 and grouped true.
struct Layout {
    int wholePlaces = 0;      // digit places before the point
    int wholeMinimum = 0;     // whole digits always shown (from the leftmost zero-leading place)
    int fractionPlaces = 0;   // digit places after the point
    int fractionMinimum = 0;  // fraction digits always shown (to the last zero-leading place)
    bool grouped = false;
    std::string prefix, suffix;  // literal text before and after the number
};

// Decodes a record and writes *out only on success. A record that StringToFormatRec failed to
// build still has version 0 and is refused here.
bool ReadLayout(const NumFormatString* record, Layout* out) {
    if (record == nullptr || record->fVersion != 1 || record->fLength % 2 || record->fLength > sizeof record->data)
        return false;
    Layout l;
    bool seenPlace = false, seenPoint = false;
    int wholeFromRight = 0;
    for (unsigned i = 0; i < record->fLength; i += 2) {
        const uint8_t kind = record->data[i], c = record->data[i + 1];
        switch (kind) {
            case kLiteral:
                (seenPlace ? l.suffix : l.prefix) += static_cast<char>(c);
                break;
            case kNonLeading:
            case kZeroLeading:
                seenPlace = true;
                if (seenPoint) {
                    ++l.fractionPlaces;
                    if (kind == kZeroLeading) l.fractionMinimum = l.fractionPlaces;
                } else {
                    ++l.wholePlaces;
                }
                break;
            case kPoint:
                // The point counts as a place, so literals after it go to the suffix even if no
                // digit place came first.
                seenPlace = true;
                seenPoint = true;
                break;
            case kThousands:
                // Only the presence of a separator matters, not its position: #,# groups in threes
                // just as #,### does.
                l.grouped = true;
                break;
            default:
                return false;
        }
    }
    // The leftmost zero-leading whole place fixes how many whole digits are always shown.
    for (unsigned i = 0; i < record->fLength && record->data[i] != kPoint; i += 2) {
        const uint8_t kind = record->data[i];
        if (kind == kNonLeading || kind == kZeroLeading) {
            // wholeFromRight holds the number of whole places already passed, counting from the
            // left. In #,##0 three come before the zero, so 4 - 3 = 1 digit is always shown; in
            // 0,000 none do, which gives 4.
            if (kind == kZeroLeading && l.wholeMinimum == 0) l.wholeMinimum = l.wholePlaces - wholeFromRight;
            ++wholeFromRight;
        }
    }
    *out = l;
    return true;
}

// The five tokens that drive parsing and output must be present and all different, or a character
// could be read in two ways. The quotes are not checked, so StringToFormatRec tests them for zero
// itself.
bool PartsUsable(const NumberParts* parts) {
    if (parts == nullptr) return false;
    const uint8_t chars[] = {VYNumberPartsChar(*parts, kVYTokNonLeadingDigit), VYNumberPartsChar(*parts, kVYTokZeroLeadingDigit),
                             VYNumberPartsChar(*parts, kVYTokDecimalPoint), VYNumberPartsChar(*parts, kVYTokThousands),
                             VYNumberPartsChar(*parts, kVYTokMinusSign)};
    for (size_t i = 0; i < sizeof chars; ++i) {
        if (chars[i] == 0) return false;
        for (size_t j = 0; j < i; ++j)
            if (chars[i] == chars[j]) return false;
    }
    return true;
}

// Text past 255 bytes is cut, as the length byte can count no further. The destination needs room
// for the length byte and the text.
void PutCounted(const std::string& s, StringPtr text) {
    const size_t n = s.size() > 255 ? 255 : s.size();
    text[0] = static_cast<uint8_t>(n);
    std::memcpy(text + 1, s.data(), n);
}

}  // namespace

void VYGetNumberParts(SInt16 script, NumberParts* parts) {
    if (parts == nullptr) return;
    std::memset(parts, 0, sizeof *parts);
    parts->version = kVYNumberPartsVersion;
    VYSetNumberPartsChar(parts, kVYTokLeftQuote, '\'');
    VYSetNumberPartsChar(parts, kVYTokRightQuote, '\'');
    VYSetNumberPartsChar(parts, kVYTokNonLeadingDigit, '#');
    VYSetNumberPartsChar(parts, kVYTokZeroLeadingDigit, '0');
    VYSetNumberPartsChar(parts, kVYTokPlusSign, '+');
    VYSetNumberPartsChar(parts, kVYTokMinusSign, '-');
    uint8_t point = '.', thousands = ',';
    // User defaults apply for -1 or the current script setting; other scripts keep the period and
    // comma.
    if (script == -1 || script == VYGetScriptSetting()) {
        const std::optional<uint8_t> p = CharacterDefault(kVYNumberDecimalPointKey);
        const std::optional<uint8_t> t = CharacterDefault(kVYNumberThousandsKey);
        const uint8_t newPoint = p.value_or(point), newThousands = t.value_or(thousands);
        // The two must differ and must not be one of the table's other tokens.
        auto clashes = [](uint8_t c) { return c == '#' || c == '+' || c == '-'; };
        // The two characters are taken together or not at all. If the user sets only the decimal
        // point, to a comma, it equals the standing thousands comma, and both built-in characters
        // stay.
        if (newPoint != newThousands && !clashes(newPoint) && !clashes(newThousands)) {
            point = newPoint;
            thousands = newThousands;
        }
    }
    VYSetNumberPartsChar(parts, kVYTokThousands, thousands);
    VYSetNumberPartsChar(parts, kVYTokDecimalPoint, point);
}

// The version is set only at the very end, so after an early return the record may hold some pairs
// but ReadLayout will not accept it.
FormatStatus StringToFormatRec(ConstStringPtr format, const NumberParts* parts, NumFormatString* record) {
    if (record == nullptr) return kVYFormatBadRecord;
    std::memset(record, 0, sizeof *record);
    if (!PartsUsable(parts)) return kVYFormatBadPartsTable;
    if (format == nullptr || format[0] == 0) return kVYFormatEmpty;
    const uint8_t leftQuote = VYNumberPartsChar(*parts, kVYTokLeftQuote);
    const uint8_t rightQuote = VYNumberPartsChar(*parts, kVYTokRightQuote);
    const uint8_t nonLeading = VYNumberPartsChar(*parts, kVYTokNonLeadingDigit);
    const uint8_t zeroLeading = VYNumberPartsChar(*parts, kVYTokZeroLeadingDigit);
    const uint8_t point = VYNumberPartsChar(*parts, kVYTokDecimalPoint);
    const uint8_t thousands = VYNumberPartsChar(*parts, kVYTokThousands);
    unsigned used = 0;
    bool places = false, afterPlaces = false, seenPoint = false, quoted = false;
    for (unsigned i = 1; i <= format[0]; ++i) {
        const uint8_t c = format[i];
        uint8_t kind;
        if (quoted) {
            // Inside quotes the closing quote is tested first, because VYGetNumberParts uses the
            // same character for both quotes. Other tokens in quotes are plain literals.
            if (c == rightQuote && rightQuote != 0) {
                quoted = false;
                continue;
            }
            kind = kLiteral;
        } else if (c == leftQuote && leftQuote != 0) {
            quoted = true;
            continue;
        } else if (c == nonLeading) {
            kind = kNonLeading;
        } else if (c == zeroLeading) {
            kind = kZeroLeading;
        } else if (c == point) {
            if (seenPoint) return kVYFormatExtraDecimal;
            seenPoint = true;
            kind = kPoint;
        } else if (c == thousands) {
            // A separator needs a place before it and must come before the point, so ,# and #.#,
            // are both refused.
            if (seenPoint || !places) return kVYFormatMisplacedLiteral;
            kind = kThousands;
        } else {
            kind = kLiteral;
        }
        if (kind == kLiteral) {
            // A literal after the first place ends the number part. Any later place, point or
            // separator is then misplaced, as in #x#.
            if (places) afterPlaces = true;
        } else {
            if (afterPlaces) return kVYFormatMisplacedLiteral;
            if (kind != kThousands) places = true;
        }
        if (used + 2 > sizeof record->data) {
            std::memset(record, 0, sizeof *record);
            return kVYFormatTooLong;
        }
        record->data[used++] = kind;
        record->data[used++] = c;
    }
    if (quoted) {
        std::memset(record, 0, sizeof *record);
        return kVYFormatMissingQuote;
    }
    bool digit = false;
    for (unsigned i = 0; i < used; i += 2)
        digit = digit || record->data[i] == kNonLeading || record->data[i] == kZeroLeading;
    // Literals or a lone point give no place for a digit, so such a format counts as empty.
    if (!digit) {
        std::memset(record, 0, sizeof *record);
        return kVYFormatEmpty;
    }
    record->fLength = static_cast<uint8_t>(used);
    record->fVersion = 1;
    return kVYFormatOK;
}

// Overflow comes in two forms: a number too wide for its places is still written out in full,
// while text that would pass 255 characters leaves the string empty.
FormatStatus ExtendedToString(double x, const NumFormatString* record, const NumberParts* parts, StringPtr text) {
    if (text == nullptr) return kVYFormatBadRecord;
    text[0] = 0;
    Layout l;
    if (!ReadLayout(record, &l)) return kVYFormatBadRecord;
    if (!PartsUsable(parts)) return kVYFormatBadPartsTable;
    const char minus = static_cast<char>(VYNumberPartsChar(*parts, kVYTokMinusSign));
    if (std::isnan(x)) {
        PutCounted(l.prefix + "NAN" + l.suffix, text);
        return kVYFormatNotANumber;
    }
    if (std::isinf(x)) {
        PutCounted(l.prefix + (x < 0 ? std::string(1, minus) : std::string()) + "INF" + l.suffix, text);
        return kVYFormatOverflow;
    }
    char buf[400];
    // Rounding happens here, before the digits are counted: 9.99 with one fraction place becomes
    // 10.0 and so has two whole digits. The sign is left out and added later.
    const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::fixed, l.fractionPlaces);
    if (r.ec != std::errc() || r.ptr - buf > 255) return kVYFormatOverflow;
    const int length = static_cast<int>(r.ptr - buf);
    int dot = 0;
    while (dot < length && buf[dot] != '.') ++dot;
    int first = 0;  // the first significant whole digit
    while (first < dot && buf[first] == '0') ++first;
    const int wholeDigits = dot - first;
    // Trailing zeros are trimmed down to fractionMinimum: under #.0##, 1.25 is converted as 1.250
    // and shown as 1.25, while 2 is shown as 2.0.
    int fractionDigits = dot < length ? length - dot - 1 : 0;
    while (fractionDigits > l.fractionMinimum && buf[dot + fractionDigits] == '0') --fractionDigits;
    bool allZero = true;
    for (int i = 0; i < length; ++i) allZero = allZero && (buf[i] == '0' || buf[i] == '.');
    // A grouped format's whole places have no bound.
    const FormatStatus status = wholeDigits > l.wholePlaces && !l.grouped ? kVYFormatOverflow : kVYFormatOK;
    int shown = wholeDigits < l.wholeMinimum ? l.wholeMinimum : wholeDigits;
    if (shown == 0 && fractionDigits == 0) shown = 1;  // at least one digit
    const char sep = static_cast<char>(VYNumberPartsChar(*parts, kVYTokThousands));
    std::string out = l.prefix;
    // A negative number that rounds to zero gets no minus: -0.001 with two places is shown as
    // zero.
    if (x < 0 && !allZero) out += minus;
    for (int i = 0; i < shown; ++i) {
        // fromRight counts the digits left, this one included. For 1234 the first digit has 4, and
        // (4 - 1) % 3 is 0, so the separator follows the 1. Padding zeros are grouped too: 7 under
        // 0,000 gives 0,007.
        const int fromRight = shown - i;
        out += i < shown - wholeDigits ? '0' : buf[first + i - (shown - wholeDigits)];
        if (l.grouped && fromRight > 1 && (fromRight - 1) % 3 == 0) out += sep;
    }
    if (fractionDigits > 0) {
        out += static_cast<char>(VYNumberPartsChar(*parts, kVYTokDecimalPoint));
        out.append(buf + dot + 1, static_cast<size_t>(fractionDigits));
    }
    out += l.suffix;
    if (out.size() > 255) return kVYFormatOverflow;
    PutCounted(out, text);
    return status;
}

// Only the prefix and suffix are used from the record; the number of digits and the grouping in
// the text are not held against its places.
FormatStatus StringToExtended(ConstStringPtr text, const NumFormatString* record, const NumberParts* parts,
                              double* x) {
    if (x == nullptr) return kVYFormatBadRecord;
    *x = 0;
    Layout l;
    if (!ReadLayout(record, &l)) return kVYFormatBadRecord;
    if (!PartsUsable(parts)) return kVYFormatBadPartsTable;
    if (text == nullptr) return kVYFormatNoDigits;
    const uint8_t point = VYNumberPartsChar(*parts, kVYTokDecimalPoint);
    const uint8_t thousands = VYNumberPartsChar(*parts, kVYTokThousands);
    const uint8_t minus = VYNumberPartsChar(*parts, kVYTokMinusSign);
    const uint8_t plus = VYNumberPartsChar(*parts, kVYTokPlusSign);
    const unsigned n = text[0];
    unsigned i = 1;
    auto skipSpaces = [&] {
        while (i <= n && text[i] == ' ') ++i;
    };
    auto skipLiteral = [&](const std::string& lit) {
        // The position never passes n + 1, so the unsigned subtraction cannot wrap. A literal that
        // is absent is simply not skipped.
        if (!lit.empty() && n + 1 - i >= lit.size() && std::memcmp(text + i, lit.data(), lit.size()) == 0)
            i += static_cast<unsigned>(lit.size());
    };
    // Trying the prefix on both sides of the spaces accepts it with or without spaces in front.
    skipLiteral(l.prefix);
    skipSpaces();
    skipLiteral(l.prefix);
    skipSpaces();
    std::string number;
    if (i <= n && (text[i] == minus || text[i] == plus)) {
        if (text[i] == minus) number += '-';
        ++i;
    }
    bool anyDigit = false;
    for (; i <= n; ++i) {
        if (text[i] >= '0' && text[i] <= '9') {
            number += static_cast<char>(text[i]);
            anyDigit = true;
        } else if (text[i] == thousands && anyDigit && i < n && text[i + 1] >= '0' && text[i + 1] <= '9') {
            // A separator is dropped only between two digits, whatever the group size: 1,2,3 reads
            // as 123, but the last comma of 1,234, ends the number.
            continue;
        } else {
            break;
        }
    }
    // Digits may be missing on one side of the point, so 5. and .5 are both read, but a point
    // alone has no digits.
    if (i <= n && text[i] == point) {
        ++i;
        number += '.';
        for (; i <= n && text[i] >= '0' && text[i] <= '9'; ++i) {
            number += static_cast<char>(text[i]);
            anyDigit = true;
        }
    }
    if (!anyDigit) return kVYFormatNoDigits;
    double value = 0;
    const char* first = number.data();
    if (number[0] == '-') ++first;  // from_chars takes no sign of its own for the magnitude
    const auto r = std::from_chars(first, number.data() + number.size(), value, std::chars_format::fixed);
    if (r.ec == std::errc::result_out_of_range) value = HUGE_VAL;
    *x = number[0] == '-' ? -value : value;
    skipLiteral(l.suffix);
    skipSpaces();
    skipLiteral(l.suffix);
    skipSpaces();
    // Overflow is reported ahead of leftover characters. In both cases *x has already been set, so
    // the caller has a value beside the status.
    if (std::isinf(value)) return kVYFormatOverflow;
    return i <= n ? kVYFormatSpuriousChars : kVYFormatOK;
}
