#include <cstdio>
#include <thread>

#include "bundle/bundle.h"
#include "tools/commands.h"

namespace {
const ToolSyntax kSyntax{"version", {""}, "print the version and build facts", {}};

int runVersion(ToolArgs& args) {
    if (!args.Operands().empty()) return ToolUsageError(kSyntax, "takes no operands");
    std::printf("vistrel %s\n", VistrelBundleVersionString());
    std::printf("compiler: %s\n", __VERSION__);
    std::printf("pointer width: %zu bits\n", sizeof(void*) * 8);
    const unsigned probe = 1;
    std::printf("host byte order: %s (files and atoms are big-endian regardless)\n",
                *reinterpret_cast<const unsigned char*>(&probe) ? "little-endian" : "big-endian");
    std::printf("processors: %u\n", std::thread::hardware_concurrency());
#if defined(VISTREL_CHECKED_HANDLES)
    std::printf("checked handles: on\n");
#else
    std::printf("checked handles: off\n");
#endif
    return 0;
}
const ToolCommandRegistrar reg({&kSyntax, runVersion});
}  // namespace
