// Numbers as the capture panels show them: in the system script's digits and decimal point,
// without grouping separators.
#pragma once

#include <cstdint>

#include "host/bedrock/string_numbers.h"
#include "host/core/types.h"

// A format of at most seven whole digits (at least one) and `precision` fraction digits, forced
// when forceZeros is set; precision -1 gives as many as fit. *numberParts receives the system
// script's table, its quotes made blanks where they equal its thousands separator.
FormatStatus SGCreateCanonicalNumberFormat(int16_t precision, NumFormatString* format,
                                           NumberParts* numberParts, bool forceZeros);
// A sample rate (unsigned 16.16 hertz) with three fraction digits: 44100 Hz is "44100.000".
FormatStatus SGSampleRateToString(uint32_t sampleRate, StringPtr text);
