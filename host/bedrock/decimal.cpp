/*
 * Converts numbers between text, decimal records and doubles. Scanning and conversion from binary
 * both gather a plain digit string and an exponent, and FromDigits turns these into a record, so
 * the rules on leading zeros and length live in one place. Going the other way, dec2num prints the
 * record for strtod, and dec2str places the digits by their weight. NaN and infinity travel as a
 * letter in the first digit place, which readers of a record test before treating the text as
 * digits.
 */
#include "host/bedrock/decimal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

void SetZero(decimal* d) {
    std::memset(d, 0, sizeof *d);
    d->sig.length = 1;
    d->sig.text[0] = '0';
}

// Fills the record from a sign and a digit string whose value is digits x 10^exp.
void FromDigits(decimal* d, bool negative, const std::string& digits, long exp) {
    // Starting from zero lets the all-zero case return early with a valid record and exponent 0.
    // Trailing zeros are kept: "0150" with exp -2 becomes "150" x 10^-2.
    SetZero(d);
    d->sgn = negative ? 1 : 0;
    size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return;  // zero keeps its sign
    std::string sig = digits.substr(first);
    if (sig.size() > static_cast<size_t>(kVYSigDigLen)) {
        // Each digit dropped at the right multiplies the weight of the rest by ten: 70 digits with
        // exp 0 keep 64 and get exp 6. The tail is cut, not rounded.
        exp += static_cast<long>(sig.size()) - kVYSigDigLen;
        sig.resize(kVYSigDigLen);
    }
    // Keeps the exponent within int16_t before the narrowing below.
    exp = std::clamp<long>(exp, -32000, 32000);
    d->exp = static_cast<int16_t>(exp);
    d->sig.length = static_cast<uint8_t>(sig.size());
    std::memcpy(d->sig.text, sig.data(), sig.size());
}

}  // namespace

void str2dec(const char* text, int16_t* ix, decimal* d, int16_t* validPrefix) {
    SetZero(d);
    *validPrefix = 0;
    if (!text || *ix < 0) return;
    const char* p = text + *ix;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    std::string digits;
    long exp = 0;
    int count = 0;
    for (; IsDigit(*p); ++p, ++count)
        digits += *p;
    if (*p == '.') {
        const char* q = p + 1;
        int fraction = 0;
        for (; IsDigit(*q); ++q, ++fraction)
            digits += *q;
        // A lone "." has no digits on either side, so p stays and the count check below reports no
        // number. "5." is accepted, point included.
        if (count + fraction > 0) p = q;
        exp -= fraction;
        count += fraction;
    }
    if (count == 0) return;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        bool expNegative = false;
        if (*q == '+' || *q == '-') expNegative = *q++ == '-';
        // The exponent is taken only when a digit follows: "5e+" scans as 5 and leaves *ix at the
        // 'e'. "12.5e3" gives digits 125 and exp -1 + 3 = 2.
        if (IsDigit(*q)) {
            long e = 0;
            for (; IsDigit(*q); ++q)
                e = std::min<long>(e * 10 + (*q - '0'), 100000);
            exp += expNegative ? -e : e;
            p = q;
        }
    }
    FromDigits(d, negative, digits, exp);
    *ix = static_cast<int16_t>(std::min<long>(p - text, INT16_MAX));
    *validPrefix = 1;
}

double dec2num(const decimal* d) {
    const int len = std::min<int>(d->sig.length, kVYSigDigLen);
    if (len >= 1 && d->sig.text[0] == 'N') return d->sgn ? -NAN : NAN;
    if (len >= 1 && d->sig.text[0] == 'I') return d->sgn ? -HUGE_VAL : HUGE_VAL;
    // Room for a sign, 64 digits, the longest exponent "e-32768" and the NUL: 73 bytes of 80.
    char buf[kVYSigDigLen + 16];
    int n = 0;
    if (d->sgn) buf[n++] = '-';
    if (len == 0) buf[n++] = '0';
    for (int i = 0; i < len; ++i)
        buf[n++] = IsDigit(static_cast<char>(d->sig.text[i])) ? static_cast<char>(d->sig.text[i]) : '0';
    std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), "e%d", d->exp);
    return std::strtod(buf, nullptr);  // digits and an exponent only: no locale's point involved
}

void num2dec(const decform* f, double x, decimal* d) {
    SetZero(d);
    // signbit also sees the sign of -0.0, which a comparison with 0 would miss.
    d->sgn = std::signbit(x) ? 1 : 0;
    if (std::isnan(x) || std::isinf(x)) {
        d->sig.text[0] = std::isnan(x) ? 'N' : 'I';
        return;
    }
    // The longest fixed text is 309 whole digits, a point, 20 places and the NUL, which fits.
    char buf[400];
    if (f->style == FIXEDDECIMAL) {
        const int places = std::clamp<int>(f->digits, 0, 20);
        std::snprintf(buf, sizeof buf, "%.*f", places, std::fabs(x));
        std::string digits;
        for (const char* p = buf; *p; ++p)
            if (IsDigit(*p)) digits += *p;
        FromDigits(d, d->sgn, digits, -places);
    } else {
        const int sig = std::clamp<int>(f->digits, 1, 17);
        std::snprintf(buf, sizeof buf, "%.*e", sig - 1, std::fabs(x));
        std::string digits;
        const char* p = buf;
        for (; *p && *p != 'e'; ++p)
            if (IsDigit(*p)) digits += *p;
        const long e = *p == 'e' ? std::strtol(p + 1, nullptr, 10) : 0;
        // The digits are read as a whole number, so the exponent drops by the places after the
        // point: 1234.5 to 3 digits prints 1.23e+03, giving 123 with exp 3 - 2 = 1.
        FromDigits(d, d->sgn, digits, e - (sig - 1));
    }
}

void dec2str(const decform* f, const decimal* d, char* text) {
    // Written into a fixed buffer, cut at kVYDecStrLen - 1 characters.
    char out[kVYDecStrLen];
    int n = 0;
    auto put = [&](char ch) {
        if (n < kVYDecStrLen - 1) out[n++] = ch;
    };
    const int len = std::min<int>(d->sig.length, kVYSigDigLen);
    char sig[kVYSigDigLen + 1];
    int sigLen = 0;
    for (int i = 0; i < len; ++i)
        sig[sigLen++] = static_cast<char>(d->sig.text[i]);
    if (sigLen == 0) sig[sigLen++] = '0';
    if (d->sgn) put('-');
    if (sig[0] == 'N' || sig[0] == 'I') {
        for (const char* p = sig[0] == 'N' ? "NAN" : "INF"; *p; ++p)
            put(*p);
    } else if (f->style == FIXEDDECIMAL) {
        const long places = std::clamp<int>(f->digits, 0, 20);
        // Digit k (0 the most significant) has the weight 10^(exp + sigLen - 1 - k); write every
        // place from the highest whole place (at least the units) down to 10^-places.
        const long top = std::max<long>(0, static_cast<long>(d->exp) + sigLen - 1);
        // With sig "5", exp -2 and 2 places, top is 0 and k runs -2, -1, 0, which writes "0.05".
        // Digits below the last place are left out; rounding is done in num2dec.
        for (long w = top; w >= -places; --w) {
            const long k = static_cast<long>(d->exp) + sigLen - 1 - w;
            put(k >= 0 && k < sigLen ? sig[k] : '0');
            if (w == 0 && places > 0) put('.');
        }
    } else {
        put(sig[0]);
        if (sigLen > 1) put('.');
        for (int i = 1; i < sigLen; ++i)
            put(sig[i]);
        // The exponent belongs to the first digit: "125" with exp -1 gives "1.25e+1". Zero is
        // written with e+0 whatever exponent the record has.
        const long e = (sigLen == 1 && sig[0] == '0') ? 0 : static_cast<long>(d->exp) + sigLen - 1;
        char buf[32];
        std::snprintf(buf, sizeof buf, "e%+ld", e);
        for (const char* p = buf; *p; ++p)
            put(*p);
    }
    out[n] = 0;
    std::memcpy(text, out, static_cast<size_t>(n) + 1);
}
