// libFuzzer target for `vistrel path`'s SVG reader and its drawing: any bytes read as a document of the
// subset and, when accepted, drawn into a small world at each depth.
//
// Build and run (from the repository root):
//     make fuzz
//     build/asan/fuzz/svg_subset_fuzz -max_total_time=60 fuzz/corpus/svg_subset
// (fuzz/corpus/svg_subset/ holds the seeds: the hand-written documents of tests/data/effects/path/svg/.)
//
// Every input is refused or drawn without a crash, an overflow or an unbounded expansion.
#include <cstddef>
#include <cstdint>
#include <string>

#include "bundle/path_draw.h"
#include "effects/path/svg/svg_subset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    const char* text = reinterpret_cast<const char*>(data);
    SvgSubsetDocument doc;
    std::string why;
    if (!ReadSvgSubset(text, size, &doc, &why)) return 0;
    for (const int depth : {1, 8, 16, 32}) {
        VistrelPathPicture pic;
        VistrelDrawSvgPaths(text, size, 48, 32, depth, depth != 1, &pic, &why);
    }
    return 0;
}
