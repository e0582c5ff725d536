#include "host/bedrock/string_numbers.h"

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
    uint32_t value = 0;
    for (; i <= n && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10u + static_cast<uint32_t>(text[i] - '0');
    if (negative) value = 0u - value;
    *number = static_cast<int32_t>(value);
}

void NumToString(int32_t number, StringPtr text) {
    if (text == nullptr) return;
    char digits[12];
    int n = 0;
    uint32_t magnitude = number < 0 ? 0u - static_cast<uint32_t>(number) : static_cast<uint32_t>(number);
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    uint8_t len = 0;
    if (number < 0) text[++len] = '-';
    while (n) text[++len] = static_cast<uint8_t>(digits[--n]);
    text[0] = len;
}
