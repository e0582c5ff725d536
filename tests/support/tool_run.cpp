#include "tests/support/tool_run.h"

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

std::string VistrelToolPath() {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    std::filesystem::path tool = self.parent_path().parent_path() / "tools" / "vistrel";
    return std::filesystem::exists(tool) ? tool.string() : std::string();
}

std::string ShellQuoted(const std::string& s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

ToolRun RunVistrel(const std::string& args, bool wantStderr) {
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
