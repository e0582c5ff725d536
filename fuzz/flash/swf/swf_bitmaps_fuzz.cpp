// The bitmap reader on untrusted bytes: the input is a movie (its header fixed up to "FWS" with the
// true length) whose definition tags are run; then every bitmap character is decoded, its cache
// freed and decoded again (JPEGTables with DefineBits, DefineBitsJPEG2 and 3, both lossless tags).
// Seeds: the reader's fixtures (tests/data/flash/swf/bitmaps). No read may leave the defining tag;
// a decoded bitmap must keep its pixels within its handle.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "flash/player/recording_display.h"
#include "flash/swf/script_player.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    static const bool ready = VistrelInitialize() == kErrNone;
    if (!ready || size < 8 || size > (1 << 20)) return 0;
    std::vector<uint8_t> movie(input, input + size);
    std::memcpy(movie.data(), "FWS", 3);
    const uint32_t n = static_cast<uint32_t>(movie.size());
    for (int i = 0; i < 4; ++i) movie[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
    flash::HeadlessPlayer p;
    flash::RecordingDisplay d(&p);
    flash::ScriptPlayer* m = p.Level0();
    if (!m) return 0;
    m->PushDataBuf(movie.data(), static_cast<long>(movie.size()));
    for (int i = 0; i < 64 && m->DoTag() == 0; ++i) {
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (flash::SCharacter* head : m->dictionary) {
            for (flash::SCharacter* ch = head; ch; ch = ch->next) {
                if (ch->type != flash::kVYCharKindBitmap) continue;
                m->BuildBits(ch);
                flash::SBitmapCore& bm = ch->bitmap;
                if (!bm.pixelHandle) continue;
                if (int64_t{bm.rowBytes} * bm.height > GetHandleSize(bm.pixelHandle)) std::abort();
                if (bm.format <= flash::kVYBitmap8 && (!bm.colorTable || bm.colorTable->n > 256)) std::abort();
            }
        }
        m->FreeCache();
    }
    return 0;
}
