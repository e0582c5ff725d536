// libFuzzer target for the media information atom as the generic media handler reads it: its
// 'gmhd' header (with 'gmin' and the derived handler's own atom) and, through the base, the
// 'hdlr', 'dinf', 'stbl' and 'code' atoms.
//
// Build and run (from the repository root):
//     make fuzz
//     mkdir -p /tmp/gmhd-corpus && cp fuzz/corpus/media_info/* /tmp/gmhd-corpus/
//     build/asan/fuzz/generic_media_info_fuzz -max_total_time=180 -max_len=8192 /tmp/gmhd-corpus
//
// Every input is handed to a fresh generic handler as a 'minf' atom. What reads is asked for its
// samples, times and header values, then written out and read back by another handler.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bundle/bundle.h"
#include "fuzz/media/stmedia/media_info_input.h"
#include "host/atoms/atom_cursor.h"
#include "host/atoms/atoms.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "media/stmedia/st_sample_table.h"

namespace {

using fuzz_media_info::Read;

ComponentInstance OpenOn(Media media) {
    return fuzz_media_info::OpenOn(kGenericMediaHandlerSubType, media);
}

std::vector<uint8_t> Write(ComponentInstance mh, VYStatus* status) {
    return fuzz_media_info::Write(mh, false, status);
}

void Ask(ComponentInstance mh) {
    UInt32 samples = 0, chunks = 0;
    MediaSTGetSampleCount(mh, &samples);
    MediaSTGetNumChunks(mh, &chunks);
    samples = samples > 256 ? 256 : samples;
    for (UInt32 s = 1; s <= samples; ++s) {
        STSampleTimeInfo time{};
        SInt64 shown = 0, size = 0;
        MediaSTSampleNumToDisplayTime(mh, s, &time, &shown, nullptr);
        MediaSTGetSizeOfSamples64(mh, s, 1, &size);
    }
    chunks = chunks > 256 ? 256 : chunks;
    for (UInt32 c = 1; c <= chunks; ++c) {
        STChunkInfo info{};
        SInt64 offset = 0;
        MediaSTChunkNumToChunkInfo(mh, c, &info);
        MediaSTGetChunkOffset64Size(mh, c, nullptr, &offset);
    }
    SInt32 mode = 0;
    RGBColor color{};
    MediaGetGraphicsMode(mh, &mode, &color);
    SInt16 balance = 0;
    MediaGetSoundBalance(mh, &balance);
    TimeValue out = 0;
    MediaNextInterestingTime(mh, kNextTimeMediaSample | kNextTimeEdgeOK, 0, 0x10000, &out, nullptr, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VistrelInitialize() == kErrNone;
    static Movie movie = NewMovie(0);
    static Media media =
        NewTrackMedia(NewMovieTrack(movie, 0, 0, 0), kGenericMediaHandlerSubType, 600, nullptr, 0);
    if (!ready || !media) abort();

    ComponentInstance first = OpenOn(media);
    if (!first) abort();
    if (Read(first, data, size) == kErrNone) {
        Ask(first);
        VYStatus status = kErrNone;
        std::vector<uint8_t> written = Write(first, &status);
        if (status == kErrNone) {
            ComponentInstance next = OpenOn(media);
            if (!next) abort();
            if (Read(next, written.data(), written.size()) == kErrNone) Ask(next);
            CloseComponent(next);
        }
    }
    CloseComponent(first);
    return 0;
}
