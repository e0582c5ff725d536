// The ffmpeg-made DV streams of tests/data/export/dv/make_dv_streams.sh, made once per version of
// the script into a folder that appears whole (made beside it, then renamed into place).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

// The folder, or empty when the script failed.
inline const std::string& DVStreamsDir() {
    static const std::string dir = [] {
        const std::string script = std::string(VISTREL_TEST_DATA "/export/dv/make_dv_streams.sh");
        uint64_t hash = 1469598103934665603ull;
        for (unsigned char ch : ReadFileBytes(script)) hash = (hash ^ ch) * 1099511628211ull;
        char name[64];
        std::snprintf(name, sizeof name, "vistrel-dvstreams-%016llx", static_cast<unsigned long long>(hash));
        const std::filesystem::path final = std::filesystem::temp_directory_path() / name;
        std::error_code ec;
        if (std::filesystem::exists(final / "done", ec)) return final.string();
        const std::filesystem::path scratch = final.string() + "-" + std::to_string(static_cast<long>(getpid()));
        if (RunCommand(ShellQuoted(script) + " " + ShellQuoted(scratch.string())).status != 0 ||
            !WriteFileBytes((scratch / "done").string(), ""))
            return std::string();
        std::filesystem::rename(scratch, final, ec);
        if (ec) std::filesystem::remove_all(scratch, ec);  // another process was first
        return std::filesystem::exists(final / "done", ec) ? final.string() : std::string();
    }();
    return dir;
}
