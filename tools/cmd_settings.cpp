#include <cstdio>

#include "host/settings/settings.h"
#include "tools/commands.h"

namespace {
// Shows what the host answers, after the global options have been applied.
int runSettings(const std::vector<std::string>& args) {
    if (!args.empty()) {
        std::fprintf(stderr, "usage: vistrel [GLOBAL OPTIONS] settings\n");
        return 2;
    }
    for (const std::string& line : VYDescribeHostSettings())
        std::printf("%s\n", line.c_str());
    return 0;
}
const ToolCommandRegistrar reg({"settings", "settings",
                                "print the host's attribute answers, debug keys, defaults and properties",
                                runSettings});
}  // namespace
