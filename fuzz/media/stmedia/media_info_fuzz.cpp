// libFuzzer target for the media information atom as the sample-table media handler reads it.
//
// Build and run (from the repository root):
//     make fuzz
//     mkdir -p /tmp/minf-corpus && cp fuzz/corpus/media_info/* /tmp/minf-corpus/
//     build/asan/fuzz/media_info_fuzz -max_total_time=60 -max_len=8192 /tmp/minf-corpus
// (fuzz/corpus/media_info/ holds the seeds, the 'minf' atoms of the committed movies, cut out by
// fuzz/make_media_info_corpus.py.)
//
// Every input is handed to a fresh handler as a 'minf' atom. What reads is asked for its next
// interesting times and a state cache, then written out and read back: once the writer's form is
// reached, reading and writing again must give the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "fuzz/media/stmedia/media_info_input.h"
#include "host/atoms/atom_cursor.h"
#include "host/atoms/atoms.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "media/stmedia/st_sample_table.h"

namespace {

using fuzz_media_info::Read;

ComponentInstance OpenOn(Media media) {
    return fuzz_media_info::OpenOn(kBaseMediaHandlerSubType, media);
}

std::vector<uint8_t> Write(ComponentInstance mh, VYStatus* status) {
    return fuzz_media_info::Write(mh, true, status);
}

void Ask(ComponentInstance mh) {
    UInt32 samples = 0;
    MediaSTGetSampleCount(mh, &samples);
    STSampleTimeInfo last{};
    if (samples == 0 || MediaSTSampleNumToDecodeTime(mh, samples, &last) != kErrNone) return;
    const TimeValue64 end = last.decodeTime + last.duration;
    const TimeValue64 step = end / 16 + 1;
    const SInt16 flags[] = {kNextTimeMediaSample, kNextTimeSyncSample, kNextTimePartialSyncSample,
                            kNextTimeMediaEdit, kNextTimeMediaSample | kNextTimeEdgeOK};
    for (TimeValue64 t = 0; t <= end; t += step) {
        for (SInt16 f : flags) {
            for (Fixed rate : {0x10000, -0x10000}) {
                TimeValue64 out = 0;
                MediaNextInterestingTime64(mh, 1, f, &t, rate, &out, nullptr, &t);
                MediaNextInterestingTime64(mh, 0, f | kNextTimeEdgeOK, &t, rate, &out, nullptr, &t);
                TimeValue out32 = 0;
                MediaNextInterestingTime(mh, f, static_cast<TimeValue>(t), rate, &out32, nullptr,
                                         static_cast<TimeValue>(t));
            }
        }
    }
    void* cache = nullptr;
    if (MediaNewMediaStateCache(mh, 0, &cache) == kErrNone) {
        for (TimeValue64 t = -1; t <= end; t += step) {
            SInt32 sample = 0;
            MediaMediaStateCacheMediaTimeToSampleNum(mh, cache, &t, &sample, nullptr, nullptr);
        }
        MediaDisposeMediaStateCache(mh, cache);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VistrelInitialize() == kErrNone;
    static Movie movie = NewMovie(0);
    static Media media =
        NewTrackMedia(NewMovieTrack(movie, 0, 0, 0), kBaseMediaHandlerSubType, 600, nullptr, 0);
    if (!ready || !media) abort();

    ComponentInstance first = OpenOn(media);
    if (!first) abort();
    if (Read(first, data, size) == kErrNone) {
        Ask(first);
        // What this handler writes, read back, writes the same bytes. (The first write may
        // differ from the input: the writer's order and the tables it leaves out.)
        VYStatus status = kErrNone;
        std::vector<uint8_t> written = Write(first, &status);
        for (int round = 0; round < 2 && status == kErrNone; ++round) {
            ComponentInstance next = OpenOn(media);
            if (!next) abort();
            if (Read(next, written.data(), written.size()) != kErrNone) abort();
            std::vector<uint8_t> again = Write(next, &status);
            if (status != kErrNone || (round == 1 && again != written)) abort();
            written = std::move(again);
            CloseComponent(next);
        }
    }
    CloseComponent(first);
    return 0;
}
