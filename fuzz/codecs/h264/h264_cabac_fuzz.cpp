// The CABAC macroblock layer over hostile input: a run of units, each a 16-bit big-endian
// length and that many bytes of one RBSP, pushed in order through the parse-only walker of
// the tests: the parameter sets stored, and every slice walked macroblock by macroblock
// through the arithmetic decoder as the slice data loops walk it. The seeds are each CABAC
// fixture's parameter sets and first slices, so that mutations land in the slice data.
#include <cstddef>
#include <cstdint>

#include "host/core/endian.h"
#include "tests/support/h264_walker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    H264Walker::Options options;
    options.record = false;
    H264Walker walker(options);
    for (size_t at = 0; at + 2 <= size;) {
        const size_t length = LoadBE16(data + at);
        at += 2;
        if (length > size - at) break;
        walker.PushNalUnit(data + at, length);  // copies exactly the unit's bytes
        at += length;
    }
    return 0;
}
