#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/commands.h"

namespace {
std::vector<ToolCommand>& commandTable() {
    static std::vector<ToolCommand> table;
    return table;
}

void printUsage(FILE* out) {
    std::fprintf(out, "usage: vistrel COMMAND [ARGS]\n\ncommands:\n");
    std::vector<ToolCommand> sorted = commandTable();
    std::sort(sorted.begin(), sorted.end(),
              [](const ToolCommand& a, const ToolCommand& b) { return std::strcmp(a.name, b.name) < 0; });
    for (const ToolCommand& c : sorted) std::fprintf(out, "  %-34s %s\n", c.usage, c.summary);
}
}  // namespace

const std::vector<ToolCommand>& ToolCommands() { return commandTable(); }

ToolCommandRegistrar::ToolCommandRegistrar(const ToolCommand& command) { commandTable().push_back(command); }

int main(int argc, char** argv) {
    if (argc < 2 || !std::strcmp(argv[1], "help") || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        printUsage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    for (const ToolCommand& c : commandTable()) {
        if (!std::strcmp(c.name, argv[1])) return c.run(std::vector<std::string>(argv + 2, argv + argc));
    }
    std::fprintf(stderr, "vistrel: unknown command '%s'\n", argv[1]);
    printUsage(stderr);
    return 2;
}
