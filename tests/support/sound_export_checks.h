// What the sound exporters' tests ask of their outputs: the sources under tests/data/export/sources,
// the samples ffmpeg decodes from a file, the streams ffprobe sees, a field soxi reports, and the
// 16-bit samples of decoded bytes.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/core/types.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace sound_export_checks {

inline std::string Fixture(const char* name) { return TestDataPath("/export/sources/", name); }

// The output ffmpeg writes to standard output for the file with `options` (the output format).
inline std::string Ffmpeg(const std::string& path, const std::string& options) {
    const ToolRun run =
        RunCommand("ffmpeg -v error -nostdin -threads 1 -i " + ShellQuoted(path) + " " + options + " - 2>/dev/null");
    EXPECT_EQ(0, run.status) << path << " " << options;
    return run.out;
}

// Each stream's codec, rate and channels as ffprobe reports them ("pcm_s16le|48000|2").
inline std::string Probe(const std::string& path) {
    const ToolRun run = RunCommand("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of "
                                   "compact=nk=1:p=0 " +
                                   ShellQuoted(path));
    std::string s = run.out;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// One field soxi reports (`what` its option, as "-r").
inline std::string Soxi(const std::string& path, const char* what) {
    std::string s = RunCommand(std::string("soxi -V1 ") + what + " " + ShellQuoted(path) + " 2>/dev/null").out;
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

inline std::vector<SInt16> Shorts(const std::string& bytes) {
    std::vector<SInt16> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

}  // namespace sound_export_checks
