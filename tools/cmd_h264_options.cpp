// vistrel h264-options -- OPTION ...: the H.264 encoder's option strings as its parser takes
// them, then the profile and level and the options' validation; prints every field of the
// parameter record, the options marked as given and the mode decision's candidates.
#include <cstdio>
#include <string>
#include <vector>

#include "bundle/h264_options.h"
#include "host/core/status.h"
#include "tools/commands.h"

namespace {

// Hands the operands to the library's option parser and prints the report it fills. The parser
// does all the judging; the command only copies the strings in and writes the result out in a
// fixed order. Nothing reaches stdout until the parser has succeeded, so refused options leave one
// line on stderr and status 1, never a partial record.
const ToolSyntax kSyntax{
    "h264-options",
    {"-- WIDTH HEIGHT [OPTION [VALUE ...] ...]"},
    "parse H.264 encoder option strings and print the parameter record they make",
    {},
    "The options follow '--' as they would follow the encoder's program name, without file names; "
    "the picture size is the first two of them. Each output line is 'name value', the record's fields "
    "in order, then 'given KEY' for each option marked as given, then the profile and level and "
    "whether the validation changed an option, then the mode decision's candidates ('candidate intra N', "
    "'candidate p N', 'candidate b N', then each P and B record in build order: Pskip, P and the shape, "
    "Bskip, B and the mb_type, t for the 8x8 transform). A stop of the parser (a missing or bad value, '-00', "
    "a failed check) is an error, status 1."};

int runH264Options(ToolArgs& args) {
    std::vector<std::string> options(args.Operands().begin(), args.Operands().end());
    // Only a fully empty list is caught here, as a usage error. A lone width, for instance, passes
    // this test and is left to the parser.
    if (options.empty()) return ToolUsageError(kSyntax, "no options given (the picture size comes first)");
    VistrelH264Options report;
    const VYStatus err = VistrelH264ParseOptions(options, &report);
    if (err != kErrNone) {
        std::fprintf(stderr, "vistrel h264-options: the options were refused: %d (%s)\n", err, StatusName(err));
        return 1;
    }
    // These strings are printed as they come, names and values included, while the given keys and
    // the candidates below get their leading word here.
    for (const std::string& line : report.fields) std::printf("%s\n", line.c_str());
    for (const std::string& key : report.given) std::printf("given %s\n", key.c_str());
    // The validation flag is written as 1 or 0, like the numbers around it.
    std::printf("profile_idc %d\nlevel_idc %d\nconstraint_set3_flag %d\nvalidation_changed %d\n", report.profileIdc,
                report.levelIdc, report.constraintSet3, report.validationChanged ? 1 : 0);
    for (const std::string& line : report.candidates) std::printf("candidate %s\n", line.c_str());
    return 0;
}

const ToolCommandRegistrar kRegistrar({&kSyntax, runH264Options});

}  // namespace
