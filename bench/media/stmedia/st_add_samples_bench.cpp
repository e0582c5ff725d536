// Adding samples one at a time, as a capture or an importer adds them: a reference per call
// (with the sample time asked for, so the reuse search runs and must give up at once for data
// past the media's end) and a one-entry host table per call (B-frame display offsets, so the
// composition values change with every add). Frame sizes vary, every tenth is a sync sample.
// The figure is the time of one add on a media that grows to the iteration count.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bundle/bundle.h"
#include "host/atoms/sample_table_object.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "media/stmedia/st_add_samples.h"

namespace {

struct BenchMedia {
    Movie movie = nullptr;
    ComponentInstance handler = nullptr;
    Handle description = nullptr;

    BenchMedia() {
        VistrelInitialize();
        movie = NewMovie(0);
        Track track = NewMovieTrack(movie, 0, 0, 0);
        Media media = NewTrackMedia(track, kBaseMediaHandlerSubType, 600, nullptr, 0);
        OpenADefaultComponent(kMediaHandlerComponentType, kBaseMediaHandlerSubType, &handler);
        Handle ref = NewHandle(4);
        std::memcpy(*ref, "file", 4);
        MediaHandlerInit(handler, media, ref, FourCC("bRef"));
        DisposeHandle(ref);
        MediaMediaTimeScaleChanged(handler, 600);
        description = NewHandleClear(16);
        (*description)[3] = 16;
        std::memcpy(*description + 4, "bnch", 4);
    }
    ~BenchMedia() {
        DisposeHandle(description);
        CloseComponent(handler);
        DisposeMovie(movie);
    }
};

void BM_AddReferenceEach(benchmark::State& state) {
    BenchMedia m;
    int64_t offset = 0;
    uint32_t i = 0;
    for (auto _ : state) {
        uint8_t record[kSTSampleReference64Size];
        const uint32_t size = 2000 + (i * 7919) % 3000;
        STStoreSampleReference64(record, 0, {offset, size, 20, 1, static_cast<uint16_t>(i % 10 ? 1 : 0)});
        TimeValue time = 0;
        if (MediaSTAddSampleReferencesS64(m.handler, m.description, 0, &time, nullptr, 0, 0, record, nullptr))
            state.SkipWithError("add failed");
        offset += size + (i % 3 ? 0 : 500);  // now and then another track's data in between
        ++i;
    }
}
BENCHMARK(BM_AddReferenceEach)->Iterations(200000);

void BM_AddTableEntryEach(benchmark::State& state) {
    BenchMedia m;
    int64_t offset = 0;
    uint32_t i = 0;
    static const int64_t kOffsets[4] = {40, 80, 20, 40};
    for (auto _ : state) {
        VYMutableSampleTableRef table = nullptr;
        VYSampleTableCreateMutable(nullptr, 600, &table);
        const uint32_t size = 2000 + (i * 7919) % 3000;
        VYSampleTableAddEntry(table, offset, size, 20, kOffsets[i % 4], 1, i % 10 ? kVYSampleFlagNotSync : 0);
        SInt64 time = 0;
        if (MediaSTAddSampleTable(m.handler, m.description, 0, &time, nullptr, 1, 1, table, nullptr))
            state.SkipWithError("add failed");
        VYSampleTableRelease(table);
        offset += size;
        ++i;
    }
}
BENCHMARK(BM_AddTableEntryEach)->Iterations(200000);

}  // namespace
