#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/core/log.h"
#include "host/movies/movies.h"
#include "host/settings/settings.h"
#include "tools/commands.h"

namespace {
std::vector<ToolCommand>& commandTable() {
    static std::vector<ToolCommand> table;
    return table;
}

void printUsage(FILE* out) {
    std::fprintf(out, "usage: vistrel [GLOBAL OPTIONS] COMMAND [ARGS]\n\ncommands:\n");
    std::vector<ToolCommand> sorted = commandTable();
    std::sort(sorted.begin(), sorted.end(),
              [](const ToolCommand& a, const ToolCommand& b) { return std::strcmp(a.name, b.name) < 0; });
    for (const ToolCommand& c : sorted)
        std::fprintf(out, "  %-34s %s\n", c.usage, c.summary);
    std::fprintf(out,
                 "\nglobal options (before COMMAND; each may be repeated):\n"
                 "  --debug-key [SECTION:]KEY=VALUE    set a debug key, e.g. VideoMedia=1 or\n"
                 "                                     ScheduledData=YES; without SECTION it answers\n"
                 "                                     lookups in any section\n"
                 "  --default KEY=VALUE                set a user default of the framework's domain,\n"
                 "                                     e.g. VYReportFrameDrops=YES\n"
                 "  --process-property ID=INT[:SIZE]   set a process property of class 'wplx',\n"
                 "                                     e.g. snda=2 (SIZE 1, 2 or 4; 'ciok' and 'spot'\n"
                 "                                     default to 1 byte, others to 4)\n"
                 "  --trace                            switch trace events on and print them, with\n"
                 "                                     system-log lines, on standard error\n"
                 "  --syslog                           print system-log lines on standard error\n"
                 "  --follow-data-references           let a movie's data references name other files\n"
                 "                                     (by default a movie read from a file reads only\n"
                 "                                     that file; relative references that climb out\n"
                 "                                     of its folder are never followed)\n");
}

enum class OptionValue { other, missing, given };

// Takes the value of an option given as "--name VALUE" or "--name=VALUE".
OptionValue optionValue(int argc, char** argv, int& i, const char* name, std::string* value) {
    const size_t n = std::strlen(name);
    if (std::strncmp(argv[i], name, n) != 0) return OptionValue::other;
    if (argv[i][n] == '=') {
        value->assign(argv[i] + n + 1);
        return OptionValue::given;
    }
    if (argv[i][n] != '\0') return OptionValue::other;
    if (i + 1 >= argc) return OptionValue::missing;
    value->assign(argv[++i]);
    return OptionValue::given;
}
}  // namespace

const std::vector<ToolCommand>& ToolCommands() {
    return commandTable();
}

ToolCommandRegistrar::ToolCommandRegistrar(const ToolCommand& command) {
    commandTable().push_back(command);
}

int main(int argc, char** argv) {
    // Global options set the host's settings before the command runs; the system
    // reads no environment variables, so this is the only way to change them.
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        if (!std::strcmp(argv[i], "--help")) break;
        std::string value, error;
        bool ok = true;
        if (!std::strcmp(argv[i], "--trace")) {
            VYSetTraceEnabled(true);
            VYSetHostLogEcho(stderr);
            continue;
        }
        if (!std::strcmp(argv[i], "--syslog")) {
            VYSetHostLogEcho(stderr);
            continue;
        }
        if (!std::strcmp(argv[i], "--follow-data-references")) {
            VYSetMoviesFollowDataReferences(true);
            continue;
        }
        using Apply = bool (*)(const std::string&, std::string*);
        const struct {
            const char* name;
            Apply apply;
        } kSettingOptions[] = {{"--debug-key", VYApplyDebugKeyText},
                               {"--default", VYApplyUserDefaultText},
                               {"--process-property", VYApplyProcessPropertyText}};
        bool known = false;
        for (const auto& option : kSettingOptions) {
            const OptionValue got = optionValue(argc, argv, i, option.name, &value);
            if (got == OptionValue::other) continue;
            known = true;
            ok = got == OptionValue::given && option.apply(value, &error);
            break;
        }
        if (!known) {
            std::fprintf(stderr, "vistrel: unknown option '%s'\n", argv[i]);
            printUsage(stderr);
            return 2;
        }
        if (!ok) {
            std::fprintf(stderr, "vistrel: %s: %s\n", argv[i],
                         error.empty() ? "missing value" : error.c_str());
            return 2;
        }
    }
    if (i >= argc || !std::strcmp(argv[i], "help") || !std::strcmp(argv[i], "--help") ||
        !std::strcmp(argv[i], "-h")) {
        printUsage(i >= argc ? stderr : stdout);
        return i >= argc ? 2 : 0;
    }
    for (const ToolCommand& c : commandTable()) {
        if (!std::strcmp(c.name, argv[i])) return c.run(std::vector<std::string>(argv + i + 1, argv + argc));
    }
    std::fprintf(stderr, "vistrel: unknown command '%s'\n", argv[i]);
    printUsage(stderr);
    return 2;
}
