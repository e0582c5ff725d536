/*
 * Prints the parsed records of one SMIL document to standard output. The options first become the
 * bitrate, language and MIME types that the document's system tests are judged by. The path is
 * then checked and made absolute, the bundle is initialised, and a single dump call does the
 * parsing and formatting. That call yields either the finished text or a status with an error text
 * and line, which go to standard error with exit code 1.
 */
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bundle/bundle.h"
#include "bundle/smil_records.h"
#include "host/core/refusal.h"
#include "host/core/status.h"
#include "tools/commands.h"
#include "tools/movie_report.h"

namespace {
const ToolSyntax kSyntax{
    "smil",
    {"FILE [--json] [--bitrate N] [--language TAG] [--mime-types LIST]"},
    "print the parsed records of a SMIL presentation",
    {
        {"json", nullptr, "the records as one JSON object instead of indented lines"},
        {"bitrate", "N", "the available bitrate the system tests compare with, in bits per second (default 2147483647)"},
        {"language", "TAG", "the user's language the system tests compare with (default en-us)"},
        {"mime-types", "LIST", "the supported MIME types, separated by commas (default none)"},
    },
    "The root's switches, the head (root layout, regions, meta data) and the body tree: each par, seq, "
    "switch and media object with its timing, link, anchors and system attributes, and whether it passes "
    "its system tests (test=pass or test=fail; a switch's selected child). Absent values are left out. "
    "A document that does not parse prints the parser's error text, the status and the line, and exits 1.\n"};

// Words for the statuses listed here; any other value falls back to the general status name.
const char* StatusWords(VYStatus err) {
    switch (err) {
    case -43: return "the text ends before an expected construct";
    case -2158: return "malformed construct";
    case -2159: return "not a SMIL document";
    case -8738: return "text encoding refused";
    case -1: return "no XML parser";
    default: return StatusName(err);
    }
}

int runSMIL(ToolArgs& args) {
    if (args.Operands().size() != 1) return ToolUsageError(kSyntax, "takes one FILE");
    long long bitrate = 0x7FFFFFFF;
    // Without the option the value is 0x7FFFFFFF. A given one must lie between 0 and that limit,
    // so the narrowing to SInt32 below loses nothing.
    if (!args.Integer("bitrate", 0, 0x7FFFFFFF, 0x7FFFFFFF, &bitrate)) return ToolUsageError(kSyntax, args.Error());
    VistrelSMILTests tests;
    tests.availableBitrate = static_cast<SInt32>(bitrate);
    tests.userLanguage = args.Value("language", "en-us");
    tests.mimeTypes = args.Value("mime-types");
    const std::string& path = args.Operands()[0];
    char absolute[PATH_MAX];
    if (ToolRefuseUnreadableInput("smil", path)) return 1;
    // The dump call gets the absolute form, while messages keep the path as typed.
    if (!realpath(path.c_str(), absolute)) {
        std::fprintf(stderr, "vistrel smil: %s: %s: %d (%s)\n", path.c_str(), std::strerror(errno), kErrBadName,
                     StatusName(kErrBadName));
        return 1;
    }
    if (VYStatus err = VistrelInitialize()) {
        std::fprintf(stderr, "vistrel smil: registering the bundle failed: %d (%s)\n", err, StatusName(err));
        return 1;
    }
    std::string dump, text;
    SInt32 line = 0;
    if (VYStatus err = VistrelDumpSMILFile(absolute, tests, args.Has("json"), &dump, &text, &line)) {
        // What was refused, when the reader said (a body nested too deep is no other fault).
        const std::string refused = VYTakeRefusal(err);
        // The most specific explanation wins: the parser's text with its line, then the recorded
        // refusal, then the status in words.
        if (!text.empty())
            std::fprintf(stderr, "vistrel smil: %s: %s (status %d, %s), line %d\n", path.c_str(), text.c_str(), err,
                         StatusWords(err), line);
        else if (!refused.empty())
            std::fprintf(stderr, "vistrel smil: %s: %s: status %d\n", path.c_str(), refused.c_str(), err);
        else
            std::fprintf(stderr, "vistrel smil: %s: status %d, %s\n", path.c_str(), err, StatusWords(err));
        return 1;
    }
    // Written by length, so percent signs or zero bytes in the records pass through unchanged.
    std::fwrite(dump.data(), 1, dump.size(), stdout);
    return 0;
}
const ToolCommandRegistrar reg({&kSyntax, runSMIL});
}  // namespace
