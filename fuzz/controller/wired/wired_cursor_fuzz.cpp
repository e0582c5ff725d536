// libFuzzer target for rebuilding colour cursors from stored 'crsr' data (the track media's
// property atoms hand such data to the cursor action): any bytes, of exactly their size, either
// give a cursor whose parts all lie inside them or -50.
//
// Build and run (from the repository root):
//     make fuzz
//     mkdir -p /tmp/cursor-corpus && cp fuzz/corpus/wired_cursor/* /tmp/cursor-corpus/
//     build/asan/fuzz/wired_cursor_fuzz -max_total_time=60 /tmp/cursor-corpus
// (fuzz/corpus/wired_cursor/ holds the controller's four cursors, written from
// controller/resources/cursors_crsr.inc by fuzz/make_wired_cursor_corpus.py.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "bundle/bundle.h"
#include "controller/wired/actions/wired_actions.h"
#include "host/memory/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VistrelInitialize() == kErrNone;
    if (!ready) std::abort();
    VYColorCursor* cursor = nullptr;
    const VYStatus err = unflattenColorCursor(data, static_cast<Size>(size), &cursor);
    if (err == kErrNone) {
        if (!cursor) std::abort();
        // Every byte the cursor holds is read, so that a part copied from outside the input shows.
        unsigned sum = 0;
        for (Handle h : {cursor->pixels, cursor->colourTable})
            for (Size i = 0; h && i < GetHandleSize(h); ++i)
                sum += static_cast<uint8_t>((*h)[i]);
        if (sum == 0xFFFFFFFFu) std::abort();
    } else if (cursor) {
        std::abort();
    }
    disposeColorCursor(cursor);
    return 0;
}
