// Runs the vistrel command built beside the tests, as a separate program.
#pragma once

#include <string>
#include <vector>

// The tool sits beside the tests in the build tree: build/X/tests/.. -> build/X/tools/vistrel.
// Empty when it is not built.
std::string VistrelToolPath();

// s in single quotes for the shell.
std::string ShellQuoted(const std::string& s);

struct ToolRun {
    int status = -1;  // exit status; -1 when the program did not exit normally
    std::string out;  // standard output, or standard error with standard output discarded
};

// Runs `vistrel ARGS` (args as the shell reads them).
ToolRun RunVistrel(const std::string& args, bool wantStderr = false);

// Runs a shell command line and collects its standard output (redirect inside the line
// for anything else).
ToolRun RunCommand(const std::string& commandLine);

// The hash column of framemd5 lines (ffmpeg's, or the tool's): one entry per frame line, comment
// lines left out.
std::vector<std::string> FrameMd5Hashes(const std::string& framemd5);
