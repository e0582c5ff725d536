/*
 * Prints the host's current answers as plain text on standard output, one kind after another: its
 * own setting lines, text settings, script and location values, main device and theme numbers.
 * Nothing is changed here, so the output reflects whatever the global options set before the
 * command ran. Operands are refused as a usage error, and otherwise the command returns 0.
 */
#include <cstdio>

#include "host/dialogs/ui_services.h"
#include "host/graphics/graphics.h"
#include "host/settings/settings.h"
#include "host/text/script_manager.h"
#include "host/text/text_encodings.h"
#include "host/threads/time.h"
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
    // The system script's lead bytes and the machine location, as the Flash engine reads them.
    UInt8 lead[256] = {};
    // Stays 0 when the parse table cannot be filled; otherwise it counts the nonzero entries among
    // the 256 byte values.
    int leadBytes = 0;
    if (FillParseTable(lead, kVYSystemScript))
        for (UInt8 b : lead)
            leadBytes += b != 0;
    std::printf("system-script %d double-byte %d lead-bytes %d\n", static_cast<int>(GetScriptManagerVariable(kVYSMSystemScript)),
                static_cast<int>(GetScriptManagerVariable(kVYSMDoubleByte)), leadBytes);
    MachineLocation where{};
    ReadLocation(&where);
    const UInt32 word = static_cast<UInt32>(where.gmtDelta);
    // The low 24 bits are a signed count of seconds and bit 31 is the daylight-saving flag.
    // Shifting up and back drops the top byte and extends the sign: 0x80FFC7C0 becomes 0xFFC7C000,
    // then -14400, with daylight-saving 1.
    const SInt32 offset = static_cast<SInt32>(word << 8) >> 8;
    std::printf("location offset %d s daylight-saving %d\n", static_cast<int>(offset), (word & 0x80000000u) ? 1 : 0);
    // Without a main device the line is left out.
    if (GDHandle main = GetMainDevice()) {
        const Rect& r = (*main)->gdRect;
        std::printf("main-device %dx%d depth %d\n", r.right - r.left, r.bottom - r.top, (*(*main)->gdPMap)->pixelSize);
    }
    std::printf("theme metric %d: %d, metric %d: %d; theme font sizes 0: %d, 1: %d, %d: %d\n",
                static_cast<int>(kVYThemeMetricTabHeight), static_cast<int>(VYGetThemeMetric(kVYThemeMetricTabHeight)),
                static_cast<int>(kVYThemeMetricSmallTabHeight),
                static_cast<int>(VYGetThemeMetric(kVYThemeMetricSmallTabHeight)), VYThemeFontSize(0), VYThemeFontSize(1),
                kVYThemeCurrentPortFont, VYThemeFontSize(kVYThemeCurrentPortFont));
    return 0;
}
const ToolCommandRegistrar reg({&kSyntax, runSettings});
}  // namespace
