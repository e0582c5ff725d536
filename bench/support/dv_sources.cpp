/*
 * Has ffmpeg write four raw test files into a temporary folder on the first request, then hands
 * out the same set for the rest of the program. Callers check ok, take a path from Source and can
 * load it with ReadWholeFile.
 */
#include "bench/support/dv_sources.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

DVBenchSources::~DVBenchSources() {
    // An empty dir means no folder was made, so there is nothing to remove.
    if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
}

std::string DVBenchSources::Source(int height, bool argb) const {
    return dir + "/src" + std::to_string(height) + (argb ? ".argb" : ".2vuy");
}

const DVBenchSources& GetDVBenchSources(int frames) {
    // A static local is initialised once, so a later call with another frame count gets the first
    // set.
    static const DVBenchSources sources = [frames] {
        DVBenchSources s;
        char tmpl[] = "/tmp/vistrel-dv-bench-XXXXXX";
        if (!mkdtemp(tmpl)) return s;
        s.dir = tmpl;
        for (int h : {480, 576})
            for (bool argb : {false, true}) {
                const std::string cmd = "ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=720x" + std::to_string(h) +
                                        ":rate=25 -frames:v " + std::to_string(frames) + " -f rawvideo -pix_fmt " +
                                        (argb ? "argb" : "uyvy422") + " '" + s.Source(h, argb) + "'";
                // One failed command leaves ok false, even if other files were written.
                if (std::system(cmd.c_str()) != 0) return s;
            }
        s.ok = true;
        return s;
    }();
    return sources;
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
