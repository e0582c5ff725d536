/*
 * Runs shell command lines through popen and picks apart what they print. RunVistrel finds the
 * tool from the running test's own location, quotes its path and passes the line to RunCommand.
 */
#include "tests/support/tool_run.h"

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

std::string VistrelToolPath() {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    std::filesystem::path tool = self.parent_path().parent_path() / "tools" / "vistrel";
    return std::filesystem::exists(tool) ? tool.string() : std::string();
}

std::string ShellQuoted(const std::string& s) {
    // A quote inside closes the string, adds an escaped quote and reopens it: a'b becomes
    // 'a'\''b'.
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

ToolRun RunVistrel(const std::string& args, bool wantStderr) {
    // Standard error is pointed at the pipe before standard output is discarded; the reverse order
    // would lose both.
    return RunCommand(ShellQuoted(VistrelToolPath()) + " " + args +
                      (wantStderr ? " 2>&1 >/dev/null" : " 2>/dev/null"));
}

ToolRun RunCommand(const std::string& cmd) {
    ToolRun r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[1 << 16];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

std::vector<std::string> FrameMd5Hashes(const std::string& framemd5) {
    std::vector<std::string> hashes;
    std::istringstream in(framemd5);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        // The hash is the last field, so the search runs from the end.
        const size_t comma = line.rfind(',');
        if (comma == std::string::npos) continue;
        const size_t at = line.find_first_not_of(' ', comma + 1);
        if (at != std::string::npos) hashes.push_back(line.substr(at));
    }
    return hashes;
}
