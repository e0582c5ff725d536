// MPEG-4 visual configuration headers from untrusted bytes, in a handle of exactly the input's size,
// parsed with an error target whose reports are then dropped.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "export/mpeg4/mp4_structures.h"
#include "host/memory/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    Handle h = NewHandle(static_cast<Size>(size));
    if (!h) return 0;
    if (size) std::memcpy(*h, data, size);
    int target = 0;
    UInt32 width = 0, height = 0;
    (void)MP4VParseVisualHeaders(h, &target, &width, &height);
    VYClearMovieErrors(&target);
    DisposeHandle(h);
    return 0;
}
