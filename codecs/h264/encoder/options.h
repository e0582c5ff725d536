// The encoder's option parser: numbered option strings ("-20 500000", "-152 1", ...) set the
// fields of a parameter record and mark themselves given, a few keys select whole usage
// scenarios, and the final checks settle what depends on several options.
#pragma once

#include <string>

#include "codecs/h264/encoder/params.h"

namespace h264 {

// Parses argc tokens of argv (the scan also ends at a null token) into params, which the caller
// filled with JVTLibCompParametersDefault. haveFiles 0: no positional file names are expected
// (both names null and marked given); otherwise skipFirst nonzero skips the first token (the
// program name) and skipFirst 0 marks the picture size given. Returns 0, or -50 when parsing
// stopped (a missing or bad value, "-00", a failed final check); the record keeps what was set
// before the stop. The parser never ends the process, in standalone use (standalone nonzero)
// either: the front end prints its usage and exits on -50. flagsOut, when not null, receives
// the flags of the options given.
int JVTLibCompParseArgs(int standalone, int haveFiles, int skipFirst, int argc, const char* const* argv,
                        JVTLibCompParams* params, JVTLibCompFlags* flagsOut = nullptr);
// The same parse; on -50, *why (when not null) says what stopped it: the value out of its range
// (with the range), the option missing its values, or the check that failed.
int JVTLibCompParseArgsWithReason(int standalone, int haveFiles, int skipFirst, int argc,
                                  const char* const* argv, JVTLibCompParams* params,
                                  JVTLibCompFlags* flagsOut, std::string* why);

// The parser's reporting hooks: they print nothing.
void JVTLibCompPrintParams(const JVTLibCompParams* params);
void JVTLibCompPrintUsageInStandalone(const JVTLibCompParams* params, int argc);

// The option that marks a flag index (its first key in the comparison order), "files" and
// "size" for indexes 0 and 1, null for an index no option marks.
const char* JVTLibCompFlagOption(int index);

// The letter of "-101" that selects the conferencing scenario.
inline constexpr char kConferencingScenarioLetter = 't';

}  // namespace h264
