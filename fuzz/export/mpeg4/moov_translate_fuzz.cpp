// The MPEG-4 atom translators from untrusted bytes: the input, as a handle of exactly its size, is
// translated to an MPEG-4 'moov' and to a movie atom, and what each makes is translated back.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "export/mpeg4/atom_translators.h"
#include "host/memory/memory.h"
#include "host/movies/movie_errors.h"

namespace {
void TranslateBothWays(const uint8_t* data, size_t size, bool toMP4First) {
    Handle h = NewHandle(static_cast<Size>(size));
    if (!h) return;
    if (size) std::memcpy(*h, data, size);
    static const int target = 0;
    const VYStatus err = toMP4First ? moov_TranslateMovieAtom(&h, nullptr, nullptr, 0, 1, true)
                                    : mp4_TranslateMovieAtom(&h, &target, nullptr, 0);
    if (err == kErrNone) {
        if (toMP4First) mp4_TranslateMovieAtom(&h, &target, nullptr, 0);
        else moov_TranslateMovieAtom(&h, nullptr, nullptr, 0, 0, true);
    }
    VYClearMovieErrors(&target);
    DisposeHandle(h);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    TranslateBothWays(data, size, true);
    TranslateBothWays(data, size, false);
    return 0;
}
