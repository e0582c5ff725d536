// libFuzzer target for the audio channel's magic-cookie walk: any bytes a client hands the channel as
// its cookie, walked as an atom list. The span it keeps must lie inside the bytes.
//
// Build and run (from the repository root):
//     make fuzz
//     build/asan/fuzz/cookie_walk_fuzz -max_total_time=60 -max_len=256 fuzz/corpus/cookie_walk
// Seeds: fuzz/corpus/cookie_walk/ (fuzz/make_cookie_walk_corpus.py writes them).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "SeqGrab/audio/channel/sg_audio_cookie.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    // A copy of exactly the input's size, so reading past it is caught.
    std::vector<uint8_t> bytes(data, data + size);
    const SGAudioCookieSpan s = SGAudioFindMagicCookie(bytes.data(), static_cast<uint32_t>(size));
    if (static_cast<size_t>(s.offset) + s.size > size) std::abort();
    std::vector<uint8_t> kept(bytes.begin() + s.offset, bytes.begin() + s.offset + s.size);
    (void)kept;
    return 0;
}
