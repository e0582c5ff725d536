/*
 * Prints facts about the build and the processor, then the variant chosen for each kernel family.
 * The printing function has external linkage so that code outside this command can call it too;
 * the command itself only turns operands away.
 */
#include <cstdio>
#include <thread>

#include "bundle/bundle.h"
#include "bundle/kernel_families.h"
#include "tools/commands.h"

void PrintVersionFacts() {
    std::printf("vistrel %s\n", VistrelBundleVersionString());
    std::printf("compiler: %s\n", __VERSION__);
    std::printf("pointer width: %zu bits\n", sizeof(void*) * 8);
    // The lowest-addressed byte of an unsigned 1 is 1 on a little-endian host and 0 on a
    // big-endian one.
    const unsigned probe = 1;
    std::printf("host byte order: %s (files and atoms are big-endian regardless)\n",
                *reinterpret_cast<const unsigned char*>(&probe) ? "little-endian" : "big-endian");
    // The standard library may return 0 here when it cannot tell the count.
    std::printf("processors: %u\n", std::thread::hardware_concurrency());
#if defined(VISTREL_CHECKED_HANDLES)
    std::printf("checked handles: on\n");
#else
    std::printf("checked handles: off\n");
#endif
    std::printf("processor features: %s\n", VistrelKernelFeatureNames(VistrelKernelFeatures()).c_str());
    // What ran: the variant each kernel family chose on this processor (plain when the vector units are
    // turned off).
    std::printf("kernels:\n");
    for (const VistrelKernelFamilyFacts& family : VistrelKernelFamilies())
        std::printf("  %s: %s\n", family.name.c_str(), family.chosen.c_str());
}

namespace {
const ToolSyntax kSyntax{"version", {""}, "print the version, build facts and the kernels chosen", {}};

int runVersion(ToolArgs& args) {
    if (!args.Operands().empty()) return ToolUsageError(kSyntax, "takes no operands");
    PrintVersionFacts();
    return 0;
}
const ToolCommandRegistrar reg({&kSyntax, runVersion});
}  // namespace
