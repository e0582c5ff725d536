// The DV benchmarks' sources: frames of ffmpeg's testsrc2 at 720 x 480 and 720 x 576 as raw
// '2vuy' (uyvy422) and ARGB, made once into a temporary folder that goes when the program ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DVBenchSources {
    std::string dir;
    bool ok = false;  // every source was made
    ~DVBenchSources();
    std::string Source(int height, bool argb) const;
};

// The sources of `frames` frames each (the first call's count holds for the program).
const DVBenchSources& GetDVBenchSources(int frames);

// A whole file's bytes (empty when it cannot be read).
std::vector<uint8_t> ReadWholeFile(const std::string& path);
