// Conversions between frame numbers, time codes, counters and their text. They depend only on
// their arguments: the definition that says how the time code counts, and the value.
#pragma once

#include "host/interfaces/timecode_types.h"

namespace timecode {

// A definition whose frames per second can be divided by: at least 1, and at least 2 under the
// drop-frame flag. Every conversion refuses another with -50 rather than divide by zero.
bool DefinitionUsable(const TimeCodeDef& def);
// The time scale and frame duration a lookup divides by are both nonzero, besides the above.
bool DefinitionUsableForLookup(const TimeCodeDef& def);

// 32-bit family.
VYStatus FrameNumberToTimeCode(SInt32 frameNumber, const TimeCodeDef& def, TimeCodeRecord* record);
VYStatus TimeCodeToFrameNumber(const TimeCodeDef& def, const TimeCodeRecord& record, SInt32* frameNumber);
// A counted string of at most 255 characters into out[256].
VYStatus TimeCodeToString(const TimeCodeDef& def, const TimeCodeRecord& record, StringPtr out);

// 64-bit family.
VYStatus FrameNumberToTimeCodeTime(SInt64 frameNumber, const TimeCodeDef& def, TimeCodeTime* time);
VYStatus TimeCodeTimeToFrameNumber(const TimeCodeDef& def, const TimeCodeTime& time, SInt64* frameNumber);
VYStatus TimeCodeCounterToFrameNumber(const TimeCodeDef& def, SInt64 counter, SInt64* frameNumber);
VYStatus FrameNumberToTimeCodeCounter(SInt64 frameNumber, const TimeCodeDef& def, SInt64* counter);
// The type check of a time record against the definition's frames per second.
VYStatus CheckTimeCodeType(const TimeCodeDef& def, const TimeCodeTime& time);

// The twelve-character text: sign, hours mod 100, minutes, seconds, ';' under drop frame or ':',
// frames; a counted string into out[13].
void TwelveCharacterText(bool negative, SInt32 hours, SInt32 minutes, SInt32 seconds, SInt32 frames,
                         bool dropFrame, StringPtr out);
// A counter as decimal text ("%llu"), a counted string into out[256].
void CounterText(UInt64 counter, StringPtr out);

}  // namespace timecode
