/*
 * Answers from the environment alone: the value of CI, and a walk through PATH that stops at the
 * first entry this process may execute.
 */
#include "tests/support/requirements.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

bool RunningUnderCi() {
    const char* ci = std::getenv("CI");
    return ci && std::strcmp(ci, "true") == 0;
}

bool ProgramOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path || name.empty() || name.find('/') != std::string::npos) return false;
    std::string_view rest(path);
    while (true) {
        const size_t colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        // An empty PATH entry means the current folder: "a::b" tries a, then ., then b.
        if (dir.empty()) dir = ".";
        if (::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
        if (colon == std::string_view::npos) return false;
        rest.remove_prefix(colon + 1);
    }
}
