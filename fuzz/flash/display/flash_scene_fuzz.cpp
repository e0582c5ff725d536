// Scenes of paths characters from untrusted text through the display list (VistrelFlashScene):
// the first byte picks the quality, the rest is the scene. Refusals are fine; nothing may read or
// write outside its buffers, and a scene accepted gives frames of the stage's size.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bundle/flash_display.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 1 || size > 8192) return 0;
    const int factor = input[0] % 3 == 0 ? 1 : input[0] % 3 == 1 ? 2 : 4;
    const std::string text(reinterpret_cast<const char*>(input + 1), size - 1);
    // Small stages only: a stage of 4096 x 4096 a frame is the tool's to pay for, not the fuzzer's.
    if (text.find("stage") != std::string::npos) {
        const size_t at = text.find("stage");
        int w = 0, h = 0;
        if (std::sscanf(text.c_str() + at, "stage %d %d", &w, &h) == 2 && (w > 256 || h > 256)) return 0;
    }
    std::vector<VistrelFlashSceneFrame> frames;
    int w = 0, h = 0;
    std::string why;
    if (VistrelFlashScene(text.data(), text.size(), factor, &w, &h, &frames, &why) == 0) {
        for (const VistrelFlashSceneFrame& f : frames) {
            if (f.argb.size() != static_cast<size_t>(w) * h * 4 || f.rectangles.size() % 4) std::abort();
        }
    }
    return 0;
}
