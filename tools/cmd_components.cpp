/*
 * Registers the bundle's components, then walks the component list and prints a table row for each
 * one whose info can be read, with a total at the end. One name handle is made before the walk,
 * passed to each info call and disposed after it.
 */
#include <cstdio>
#include <string>

#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "tools/commands.h"

namespace {
// Reads a length byte and that many characters after it. A null or empty handle, or a length past
// its end, gives an empty string: 4 bytes may carry a length of at most 3.
std::string pascalText(Handle h) {
    if (!h || GetHandleSize(h) < 1) return {};
    const size_t length = static_cast<unsigned char>((*h)[0]);
    if (static_cast<Size>(length + 1) > GetHandleSize(h)) return {};
    return std::string(*h + 1, length);
}

const ToolSyntax kSyntax{"components", {""}, "list every registered component", {}};

int runComponents(ToolArgs& args) {
    if (!args.Operands().empty()) return ToolUsageError(kSyntax, "takes no operands");
    if (VYStatus err = VistrelInitialize()) {
        std::fprintf(stderr, "vistrel components: registering the bundle failed: %d (%s)\n", err,
                     StatusName(err));
        return 1;
    }
    Handle name = NewHandle(0);
    std::printf("%-6s %-6s %-6s %-10s %-10s %-28s %s\n", "type", "sub", "manu", "flags", "version", "folder",
                "name");
    long count = 0;
    for (Component c = FindNextComponent(nullptr, nullptr); c; c = FindNextComponent(c, nullptr)) {
        ComponentDescription d{};
        // A component whose info cannot be read gets no row and no count.
        if (GetComponentInfo(c, &d, name, nullptr, nullptr) != kErrNone) continue;
        const std::string folder = GetComponentSourceFolder(c);
        std::printf("'%s' '%s' '%s' 0x%08X 0x%08X %-28s %s\n", FourCCString(d.componentType).c_str(),
                    FourCCString(d.componentSubType).c_str(), FourCCString(d.componentManufacturer).c_str(),
                    d.componentFlags, static_cast<unsigned>(GetComponentRegisteredVersion(c)),
                    folder.empty() ? "-" : folder.c_str(), pascalText(name).c_str());
        ++count;
    }
    DisposeHandle(name);
    std::printf("%ld component%s\n", count, count == 1 ? "" : "s");
    return 0;
}
const ToolCommandRegistrar reg({&kSyntax, runComponents});
}  // namespace
