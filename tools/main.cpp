/*
 * Runs the vistrel command line: global options are applied to the host as they are parsed, then
 * the first operand picks a command from a table, its arguments are parsed against its syntax, and
 * it is run. Commands enter the table through ToolCommandRegistrar, which must have happened
 * before main looks one up. Wrong usage exits with 2, an unusable display or exhausted memory with
 * 1, and otherwise the command's own result is the exit status.
 */
#include <getopt.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/log.h"
#include "host/core/status.h"
#include "host/dialogs/windows.h"
#include "host/movies/default_movie_properties.h"
#include "host/movies/movies.h"
#include "host/net/net_policy.h"
#include "host/settings/settings.h"
#include "tools/commands.h"
#include "tools/tool_output.h"

namespace {
// The table is a local static, so it is built on first use. A registrar that runs during static
// initialization therefore finds it ready, whatever order the source files are initialized in.
std::vector<ToolCommand>& commandTable() {
    static std::vector<ToolCommand> table;
    return table;
}

// The options that come before the command: they set the host's settings (the system reads no
// environment variables, so this is the only way to change them).
const struct GlobalOption {
    // run() picks an option's action by comparing this name, so renaming an entry means changing
    // its branch there too. An entry that no branch matches is accepted and does nothing.
    const char* name;
    // Null means the option takes no value; run() derives required_argument or no_argument from
    // it.
    const char* value;
    const char* help;
} kGlobalOptions[] = {
    {"debug-key", "[SECTION:]KEY=VALUE",
     "set a debug key, e.g. VideoMedia=1 or ScheduledData=YES; without SECTION it answers lookups in any "
     "section"},
    {"default", "KEY=VALUE", "set a user default of the framework's domain, e.g. VYReportFrameDrops=YES"},
    {"process-property", "ID=INT[:SIZE]",
     "set a process property of class 'wplx', e.g. snda=2 (SIZE 1, 2 or 4; 'ciok' and 'spot' default to 1 "
     "byte, others to 4)"},
    {"movie-property", "CLASS:ID=INT",
     "give every movie this property (a 32-bit integer) before its tracks' handlers start, e.g. "
     "moov:flsc=4 (its Flash tracks play without the allow-list)"},
    {"preference", "TYPE=INT",
     "set a framework preference for the run, e.g. legc=1 (the legacy codecs are offered)"},
    {"trace", nullptr, "switch trace events on and print them, with system-log lines, on standard error"},
    {"syslog", nullptr, "print system-log lines on standard error"},
    {"follow-data-references", nullptr,
     "let a movie's data references name other files (by default a movie read from a file reads only that "
     "file; relative references that climb out of its folder are never followed)"},
    {"allow-network", "HOST[:PORT][,HOST...]|all",
     "let URL loads and sockets reach these hosts (on every port unless one is given; an IPv6 address in "
     "brackets); network access is off without it"},
    {"display", "NAME",
     "show windows on the X display NAME (e.g. :0), which must offer TrueColor of 24 or 32 bits; without it "
     "the host stays headless"},
    {"version", nullptr, "print the version and stop"},
    {"help", nullptr, "print this help"},
};

// Sorts a copy, leaving the table in registration order and pointers into it undisturbed.
std::vector<ToolCommand> sortedCommands() {
    std::vector<ToolCommand> sorted = commandTable();
    std::sort(sorted.begin(), sorted.end(), [](const ToolCommand& a, const ToolCommand& b) {
        return std::strcmp(a.syntax->command, b.syntax->command) < 0;
    });
    return sorted;
}

void printUsage(FILE* out) {
    std::fprintf(out,
                 "usage: vistrel [GLOBAL OPTIONS] COMMAND [ARGS]\n"
                 "       vistrel help COMMAND   (or vistrel COMMAND --help: the command's options)\n"
                 "       vistrel --version\n\ncommands:\n");
    // The summaries start two columns past the longest command's name, so every name has its gap.
    size_t column = 0;
    // The 4 is two spaces of indent and two of gap. With a longest name of 8 letters the column is
    // 12, and "decode" is padded by 4.
    for (const ToolCommand& c : commandTable())
        column = std::max(column, std::strlen(c.syntax->command) + 4);
    for (const ToolCommand& c : sortedCommands()) {
        std::string left = std::string("  ") + c.syntax->command;
        // The count is unsigned, so it must not go below zero. The column computed above
        // guarantees at least 2.
        left.append(column - left.size(), ' ');
        std::fprintf(out, "%s%s\n", left.c_str(), WrapText(c.syntax->summary, column, column).c_str());
    }
    std::fprintf(out, "\nglobal options (before COMMAND; each may be repeated):\n");
    for (const GlobalOption& o : kGlobalOptions) {
        std::string left = std::string("  --") + o.name + (o.value ? std::string(" ") + o.value : "");
        // An option too wide for the column puts its help on the next line. "  --trace" is 9
        // characters and gets 28 spaces; "  --allow-network" with its value is 43 and breaks. The
        // widest that stays on one line is 35, which leaves a gap of two.
        if (left.size() + 1 >= 37) {
            left += '\n';
            left.append(37, ' ');
        } else {
            left.append(37 - left.size(), ' ');
        }
        std::fprintf(out, "%s%s\n", left.c_str(), WrapText(o.help, 37, 37).c_str());
    }
}

// The pointer leads into the table itself, so it holds only while no further command is
// registered: growing the vector may move its elements.
const ToolCommand* findCommand(const char* name) {
    for (const ToolCommand& c : commandTable())
        if (!std::strcmp(c.syntax->command, name)) return &c;
    return nullptr;
}

int unknownCommand(const char* name) {
    std::fprintf(stderr, "vistrel: unknown command '%s' (vistrel --help lists them)\n", name);
    return 2;
}

// Global options take effect one by one, so those before a faulty one have already been applied
// when it is refused. --help and --version likewise stop the run without looking at what follows
// them.
int run(int argc, char** argv) {
    std::vector<option> table;
    // Entries go in the same order as kGlobalOptions, because the index getopt_long reports is
    // used on that array. Each has a null flag and value 0, so every long option returns 0 and is
    // told apart by its index.
    for (const GlobalOption& o : kGlobalOptions)
        table.push_back({o.name, o.value ? required_argument : no_argument, nullptr, 0});
    // getopt_long finds the end of the table by this all-zero entry.
    table.push_back({nullptr, 0, nullptr, 0});
    // "+": the first operand is the command, and what follows it is the command's.
    opterr = 0;
    // opterr is off so that the messages below are the only ones printed. The ':' after the '+'
    // makes a missing value return ':' instead of '?', which gives it a message of its own.
    for (;;) {
        int index = -1;
        const int c = getopt_long(argc, argv, "+:h", table.data(), &index);
        if (c == -1) break;
        // The short form sets no index, so it borrows that of the last entry: "help" must stay
        // last in kGlobalOptions.
        if (c == 'h') index = static_cast<int>(std::size(kGlobalOptions)) - 1;
        if (c == ':') {
            std::fprintf(stderr, "vistrel: %s needs a value\n", argv[optind - 1]);
            return 2;
        }
        if (c == '?') {
            std::fprintf(stderr, "vistrel: unknown option '%s' (vistrel --help lists them)\n",
                         argv[optind - 1]);
            return 2;
        }
        const std::string name = kGlobalOptions[index].name;
        std::string error;
        bool ok = true;
        if (name == "help") {
            printUsage(stdout);
            return 0;
        } else if (name == "version") {
            PrintVersionFacts();
            return 0;
        } else if (name == "trace") {
            // Trace switches on the log echo as well, so --syslog is not needed beside it.
            VYSetTraceEnabled(true);
            VYSetHostLogEcho(stderr);
        } else if (name == "syslog") {
            VYSetHostLogEcho(stderr);
        } else if (name == "follow-data-references") {
            VYSetMoviesFollowDataReferences(true);
        } else if (name == "allow-network") {
            if (VYSetNetworkPolicy(optarg) != kErrNone) {
                std::fprintf(stderr, "vistrel: --allow-network %s: not a list of hosts: %d (%s)\n", optarg,
                             static_cast<int>(kErrParam), StatusName(kErrParam));
                return 2;
            }
        } else if (name == "display") {
            const VYStatus status = VYSetWindowDisplay(optarg);
            if (status != kErrNone) {
                std::fprintf(stderr, "vistrel: --display %s: the display cannot be used: %d (%s)\n", optarg,
                             static_cast<int>(status), StatusName(static_cast<VYStatus>(status)));
                // The option was well formed but the display could not be used, hence 1 rather
                // than the 2 of a usage error.
                return 1;
            }
        } else if (name == "debug-key") {
            ok = VYApplyDebugKeyText(optarg, &error);
        } else if (name == "default") {
            ok = VYApplyUserDefaultText(optarg, &error);
        } else if (name == "process-property") {
            ok = VYApplyProcessPropertyText(optarg, &error);
        } else if (name == "movie-property") {
            ok = VYApplyMoviePropertyText(optarg, &error);
        } else if (name == "preference") {
            ok = VYApplyFrameworkPreferenceText(optarg, &error);
        }
        // Only the VYApply... calls clear ok, and their options all require a value, so optarg is
        // not null when it is printed here.
        if (!ok) {
            std::fprintf(stderr, "vistrel: --%s %s: %s\n", name.c_str(), optarg,
                         error.empty() ? "not understood" : error.c_str());
            return 2;
        }
    }
    // A missing command prints the usage on standard error and fails, whereas help that was asked
    // for goes to standard output and succeeds.
    if (optind >= argc) {
        printUsage(stderr);
        return 2;
    }
    const char* name = argv[optind];
    if (!std::strcmp(name, "help")) {
        if (optind + 1 >= argc) {
            printUsage(stdout);
            return 0;
        }
        // Help needs only the command's syntax; the command is not run and its arguments are not
        // parsed.
        const ToolCommand* c = findCommand(argv[optind + 1]);
        if (!c) return unknownCommand(argv[optind + 1]);
        PrintToolHelp(*c->syntax, stdout);
        return 0;
    }
    const ToolCommand* c = findCommand(name);
    if (!c) return unknownCommand(name);
    // Made outside the try block so that the handler below can still read the operands.
    ToolArgs args(*c->syntax);
    const int parsed =
        ParseToolArgs(*c->syntax, std::vector<std::string>(argv + optind + 1, argv + argc), &args);
    // Zero or more is an exit status to end with now; a negative result means the arguments are
    // ready and the command can run.
    if (parsed >= 0) return parsed;
    try {
        return c->run(args);
    } catch (const std::bad_alloc&) {
        // Temporaries go first, before the message is built. This inner handler exists because the
        // command and its first operand are known here: it can print "vistrel decode: a.mov: out
        // of memory (-108)", where the one in main can name neither.
        ToolRemoveTemporaries();
        const std::vector<std::string>& files = args.Operands();
        std::fprintf(stderr, "vistrel %s: %s%sout of memory (-108)\n", name,
                     files.empty() ? "" : files[0].c_str(), files.empty() ? "" : ": ");
        return 1;
    }
}
}  // namespace

const std::vector<ToolCommand>& ToolCommands() {
    return commandTable();
}

// Appends without checking for duplicates. If two commands share a name, findCommand returns the
// one registered first.
ToolCommandRegistrar::ToolCommandRegistrar(const ToolCommand& command) {
    commandTable().push_back(command);
}

int main(int argc, char** argv) {
    // Installed before any option or command runs, so that the handling is in place before a
    // command can create a temporary.
    ToolRemoveTemporariesOnSignals();
    // No allocation failure leaves the tool unexplained: a claimed size that the data cannot
    // hold is refused before it is allocated, and anything else that runs out ends here.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        // Catches what run() does not handle itself, such as an allocation failing while options
        // are parsed or the usage text is built.
        ToolRemoveTemporaries();
        std::fprintf(stderr, "vistrel: out of memory (-108)\n");
        return 1;
    }
}
