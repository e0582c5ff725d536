// The vistrel command's sub-commands. Each lives in its own file and registers
// itself with a static ToolCommandRegistrar, so adding one touches no other file.
#pragma once

#include <string>
#include <vector>

struct ToolCommand {
    const char* name;
    const char* usage;                                 // e.g. "probe FILE [--json]"
    const char* summary;                               // one line for the help text
    int (*run)(const std::vector<std::string>& args);  // args after the command name
};

const std::vector<ToolCommand>& ToolCommands();

struct ToolCommandRegistrar {
    explicit ToolCommandRegistrar(const ToolCommand& command);
};
