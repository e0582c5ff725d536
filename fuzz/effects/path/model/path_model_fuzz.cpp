// libFuzzer target for the path format: any bytes as a path block (paths reach the codec from movie
// samples and from other components).
//
// Build and run (from the repository root):
//     make fuzz
//     build/asan/fuzz/path_model_fuzz -max_total_time=60 fuzz/corpus/path_model
// (fuzz/corpus/path_model/ holds the seeds, made by fuzz/make_path_corpus.py.)
//
// Every input walks both ways and is edited without a crash or an out-of-bounds access; a well-formed
// path stays well formed through an insertion.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "effects/path/model/path_model.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

namespace {

int32_t Count(const FixedPoint* p, void* c) {
    *static_cast<int64_t*>(c) += p[0].x & 1;
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int64_t sink = 0;
    PathWalker(data, size, Count, Count, Count, Count, &sink);
    const bool wellFormed = PathIsWellFormed(data, size);
    if (size >= 4) {
        // Segment walks of every contour, with and without control words, until one does not fit.
        for (int control = 0; control < 2; ++control) {
            const uint8_t* p = data + 4;
            for (int c = 0; c < 64 && p != nullptr && p < data + size; ++c) {
                PathWalkState s;
                p = PathWalkSetup(p, data + size, control != 0, true, &s);
                for (int steps = 0; PathWalkStep(&s); ++steps) {
                    if (steps > (1 << 25)) std::abort();
                    sink += s.pointX & 1;
                }
            }
        }
    }
    if (size == 0) return 0;
    Handle h = NewHandle(static_cast<Size>(size));
    if (h == nullptr) return 0;
    std::memcpy(*h, data, size);
    const uint32_t n = CountPointsInPath(h, 0);
    FixedPoint pt{0x10000, 0x20000};
    Boolean on = 0;
    if (n > 0 && GetPathPoint(h, 0, static_cast<int32_t>(n - 1), &pt, &on) != kErrNone) std::abort();
    Curve_CDSetPathPoint(h, 1, 0, &pt, 0);
    const VYStatus err = InsertPointIntoPath(&pt, h, 0, static_cast<int32_t>(n / 2), on);
    if (wellFormed && err == kErrNone) {
        if (!PathIsWellFormed(reinterpret_cast<const uint8_t*>(*h), static_cast<size_t>(GetHandleSize(h)))) {
            std::abort();
        }
        if (CountPointsInPath(h, 0) != n + 1) std::abort();
    }
    DisposeHandle(h);
    (void)sink;
    return 0;
}
