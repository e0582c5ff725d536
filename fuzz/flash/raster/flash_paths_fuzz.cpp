// The paths text reader of the flash-raster command on any bytes, and what it accepts drawn at a
// small size (the stage held to 64 x 64 pixels so that a run stays quick).
#include <cstddef>
#include <cstdint>
#include <string>

#include "bundle/flash_display.h"
#include "flash/raster/paths_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    flash::PathsScene scene;
    std::string why;
    const char* text = reinterpret_cast<const char*>(data);
    if (!flash::ParsePathsText(text, size, &scene, &why)) return 0;
    if (scene.width > 64 || scene.height > 64) return 0;
    VistrelFlashRasterOptions options;
    options.factor = 1 + (static_cast<int>(size) & 1) * 3;
    // Indexed worlds too, by the input's length: depth, palette and dithering.
    static const int kDepths[5] = {0, 8, 4, 2, 1};
    options.indexedDepth = kDepths[(size >> 1) % 5];
    options.palette = static_cast<int>(size >> 4) & 1;
    options.dither = static_cast<int>((size >> 5) % 3);
    VistrelFlashRasterResult result;
    VistrelFlashRasterPaths(text, size, options, &result, &why);
    return 0;
}
