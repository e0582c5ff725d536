// The vistrel command's sub-commands. Each lives in its own file and registers itself with a
// static ToolCommandRegistrar, so adding one touches no other file. A command's options are its
// syntax table (tools/tool_options.h): main reads the arguments from it, prints its help from it,
// and hands the command what was given.
#pragma once

#include <string>
#include <vector>

#include "tools/tool_options.h"

struct ToolCommand {
    const ToolSyntax* syntax;
    int (*run)(ToolArgs& args);  // the exit status
};

const std::vector<ToolCommand>& ToolCommands();

struct ToolCommandRegistrar {
    explicit ToolCommandRegistrar(const ToolCommand& command);
};

// What `vistrel version` and `vistrel --version` print: the version and build facts, the
// processor's features and the kernel variant each family chose on it.
void PrintVersionFacts();
