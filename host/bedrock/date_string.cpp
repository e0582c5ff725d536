/*
 * Splits the seconds into calendar fields and prints them into a counted string, whose length byte
 * is zeroed first so that an early return after that leaves an empty text.
 */
#include "host/bedrock/date_string.h"

#include <cstdio>
#include <cstring>

#include "host/threads/time.h"

void DateString(UInt32 dateTime, DateForm form, Str255 result, Handle) {
    if (!result) return;
    result[0] = 0;
    if (form != kShortDate) return;
    const LongDateTime seconds = dateTime;
    LongDateRec date{};
    LongSecondsToDate(&seconds, &date);
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%d/%d/%02d", date.month, date.day, date.year % 100);
    if (n <= 0) return;
    result[0] = static_cast<uint8_t>(n);
    std::memcpy(result + 1, text, static_cast<size_t>(n));
}
