// Dates as text in the system script's forms.
#pragma once

#include "host/core/types.h"

// The date forms of DateString; the short one is month/day/two-digit year, without leading zeros
// ("12/30/26"), as this host's system script writes dates.
using DateForm = uint8_t;
inline constexpr DateForm kShortDate = 0;

// The date of dateTime (seconds since 1904-01-01 00:00:00, local time) as a counted string in the
// form asked; a form other than the short one gives an empty text. intlHandle is not used.
void DateString(UInt32 dateTime, DateForm form, Str255 result, Handle intlHandle);
