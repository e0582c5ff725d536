#include <cstdio>

#include "host/graphics/graphics.h"
#include "host/settings/settings.h"
#include "host/text/script_manager.h"
#include "tools/commands.h"

namespace {
// Shows what the host answers, after the global options have been applied.
const ToolSyntax kSyntax{"settings",
                         {""},
                         "print the host's attribute answers, debug keys, defaults, properties, framework "
                         "preferences, text settings and the main device's size and depth (after the global options, which set them)",
                         {}};

int runSettings(ToolArgs& args) {
    if (!args.Operands().empty()) return ToolUsageError(kSyntax, "takes no operands");
    for (const std::string& line : VYDescribeHostSettings())
        std::printf("%s\n", line.c_str());
    for (const std::string& line : VYDescribeTextSettings())
        std::printf("%s\n", line.c_str());
    if (GDHandle main = GetMainDevice()) {
        const Rect& r = (*main)->gdRect;
        std::printf("main-device %dx%d depth %d\n", r.right - r.left, r.bottom - r.top, (*(*main)->gdPMap)->pixelSize);
    }
    return 0;
}
const ToolCommandRegistrar reg({&kSyntax, runSettings});
}  // namespace
