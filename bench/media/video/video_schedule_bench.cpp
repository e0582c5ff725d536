// The classic video handler's schedule queue against plain pread of the same bytes, in one run.
//
// BM_Schedule1080pRaw: a 1080p 'raw ' movie that ffmpeg makes in a temporary folder at start-up
// (not committed) is prerolled and then scheduled by task-sized passes; every loaded element is
// handed to a decompressor that draws nothing, and finished elements are recycled, until every
// frame has been decoded. The same byte ranges are then read with pread right after each play, and
// each play's ratio is pread's time over the handler's (1.0: as fast as pread), by wall time.
// "first_vs_pread" is the first play's: its preroll runs before any decompression sequence exists,
// so the whole second of frames goes to fresh fake codec memory whose pages its reads fault in.
// Each play ends as a stop does, freeing the purged fake codec memory; the process keeps two of those
// blocks (host/icm/codec_memory_blocks.h). "second_vs_pread" is the second play's: the sequence the
// first play made now serves the frames, so they are read into codec memory, two 6.2 MB blocks
// (the two kept ones: no page faults; fresh ones would be about 3,000) the sequence then keeps.
// "vs_pread" is the median of the later plays (the benchmark's iterations
// after the second play), which read into blocks already faulted in, and "vs_pread_low" and
// "vs_pread_high" their range.
//
// The pread side reads every range into one buffer, allocated once and reused by every play, so it
// faults nothing. The cold pread reads each range instead into a fresh block, as a play must read
// into memory it has just allocated: n blocks of the largest range + 4096 bytes are mapped
// anonymously (never touched) at the pass's start, range k goes to block k mod n at its file
// offset modulo 4096 (where fake codec memory puts it), so its read faults in the block's pages, and
// the blocks are unmapped at the pass's end; mapping, reading and unmapping are timed. The first
// play holds every frame of its preroll in a block of its own (n = the frames, 24), the second play
// the two codec-memory blocks it alternates between (n = 2, as if they were fresh): "first_vs_cold_pread" and
// "second_vs_cold_pread" are the cold pread's wall time over the play's. The page faults of each
// side (getrusage's minor faults of the process over the play or the pass) are counted as
// "first_faults", "first_cold_pread_faults", "second_faults", "second_cold_pread_faults" and
// "later_faults" (the later plays' median).
//
// BM_ElementCost: 100,000 tiny frames (16 bytes, 100 to a chunk) scheduled 100 at a time and
// recycled; the counter "ns_per_element" is the cost of one element, from scheduling to emptying.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/media/video/video_bench_support.h"
#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/icm/image_description.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/interfaces/videomedia_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "media/video/video_schedule.h"

namespace {

// ---- A decompressor that draws nothing ----

struct NullCodec {
    int16_t height = 0;
};

VYStatus NullOpen(NullCodec*, ComponentInstance self) {
    SetComponentInstanceStorage(self, new NullCodec{});
    return kErrNone;
}
VYStatus NullClose(NullCodec* c, ComponentInstance) {
    delete c;
    return kErrNone;
}
VYStatus NullVersion(NullCodec*) {
    return 0x00010001;
}
VYStatus NullPreDecompress(NullCodec*, CodecDecompressParams* p) {
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    CodecCapabilities& caps = *p->capabilities;
    caps.flags = 0;
    caps.bandMin = caps.bandInc = f.height;
    caps.wantedPixelSize = 32;
    return kErrNone;
}
VYStatus NullBandDecompress(NullCodec*, CodecDecompressParams* p) {
    benchmark::DoNotOptimize(p->data[0]);
    return kErrNone;
}
VYStatus NullBusy(NullCodec*, ImageSequence) {
    return 0;
}
VYStatus NullFlush(NullCodec*) {
    return kErrNone;
}

constexpr SelectorEntry kNullSelectors[] = {
    ROW(ComponentVersion, NullVersion),
    CANDO,
    ROW(ComponentClose, NullClose),
    ROW(ComponentOpen, NullOpen),
    ROW(ImageCodecPreDecompress, NullPreDecompress),
    ROW(ImageCodecBandDecompress, NullBandDecompress),
    ROW(ImageCodecBusy, NullBusy),
    ROW(ImageCodecFlush, NullFlush),
};
constexpr SelectorRange kNullRanges[] = {{0x43, kSelectorRefuse}};
constexpr SelectorTable kNullTable{kNullSelectors, 4, kNullRanges};
VYStatus NullDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kNullTable>(params, storage);
}

Component NullCodecComponent() {
    static Component c =
        RegisterComponentWithEntry({{kImageDecompressorComponentType, FourCC("raw "), FourCC("vybn"), 0, 0},
                                    NullDispatch,
                                    "Null raw decompressor",
                                    nullptr,
                                    0x00010001});
    return c;
}

// The process's minor page faults so far.
long MinorFaults() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

// ---- The movies ----

std::string TempDir() {
    static const std::string dir = [] {
        const char* base = std::getenv("TMPDIR");
        std::string d = std::string(base && *base ? base : "/tmp") + "/vistrel-video-schedule-bench-XXXXXX";
        if (!::mkdtemp(d.data())) std::abort();
        static std::string remove = d;
        std::atexit([] { RunForOutput("rm -rf '" + remove + "'"); });
        return d;
    }();
    return dir;
}

constexpr int kFrames1080 = 24;

const std::string& RawMoviePath() {
    static const std::string path = [] {
        const std::string p = TempDir() + "/raw1080.mov";
        RunForOutput(
            "ffmpeg -hide_banner -loglevel error -nostdin -f lavfi -i testsrc2=size=1920x1080:rate=24 "
            "-frames:v " +
            std::to_string(kFrames1080) + " -c:v rawvideo -pix_fmt rgb24 -y '" + p + "' 2>&1");
        return p;
    }();
    return path;
}

Video1Globals* Globals(ComponentInstance mh) {
    return static_cast<Video1Globals*>(GetComponentInstanceStorage(mh));
}

void LoadQueued(Video1Globals* g, ComponentInstance dh) {
    DataHFinishData(dh, nullptr, false);
    for (int i = 0; i < 1000; ++i) {
        bool all = true;
        for (auto* e = video::QueueHead(g); e; e = e->next)
            all = all && e->loaded.load();
        if (all) return;
        DataHTask(dh);
    }
}

// Decodes every loaded element not yet handed over; returns how many.
int DecodeLoaded(Video1Globals* g) {
    int n = 0;
    for (auto* e = video::QueueHead(g); e; e = e->next) {
        if (e->done.load() || !e->loaded.load()) continue;
        const Ptr base = e->ownData ? e->ownData : *e->chunkHandle;
        CodecFlags out = 0;
        if (video::DecompressVideoFrame1(g, e->sampleDescIndex, base + e->dataOffset + e->offsetInChunk,
                                         e->sampleSize, 0, &out, nullptr, e->trackTime, e->duration, false,
                                         e->sampleNumber, -1, 0) != kErrNone)
            return -1;
        e->queued = 1;
        e->done = 1;
        ++n;
    }
    return n;
}

void BM_Schedule1080pRaw(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) {
        state.SkipWithError("init");
        return;
    }
    // The queue measured is the classic handler's ('vide' media opens the second one).
    video_bench::VideMediaHandler classic(kVideo1MediaHandlerRegistration, kVideo2MediaHandlerRegistration);
    const std::string& path = RawMoviePath();
    Movie movie = nullptr;
    if (VYNewMovieFromPath(&movie, path.c_str(), 0) != kErrNone || !movie) {
        state.SkipWithError("the 1080p movie (ffmpeg)");
        return;
    }
    Track track = GetMovieIndTrackType(movie, 1, FourCC("vide"));
    ComponentInstance mh = track ? GetMediaHandler(GetTrackMedia(track)) : nullptr;
    Video1Globals* g = mh ? Globals(mh) : nullptr;
    ComponentInstance dh = nullptr;
    if (!g || MediaSTGetChunkDataHandler(g->target, 1, &dh) != kErrNone || !dh) {
        state.SkipWithError("handler");
        DisposeMovie(movie);
        return;
    }
    VideoMediaSetDecompressor(mh, FourCC("raw "), 512, NullCodecComponent());
    // The byte ranges pread reads.
    struct Range {
        SInt64 offset;
        UInt32 size;
    };
    std::vector<Range> ranges;
    UInt32 samples = 0;
    MediaSTGetSampleCount(g->target, &samples);
    for (UInt32 n = 1; n <= samples; ++n) {
        STChunkInfo ci{};
        UInt32 size = 0, chunkSize = 0, before = 0;
        SInt64 offset = 0;
        MediaSTSampleNumToChunkInfo(g->target, n, &ci);
        MediaSTGetSizeOfSamples(g->target, n, 1, &size);
        MediaSTGetChunkOffset64Size(g->target, ci.chunkNumber, &chunkSize, &offset);
        if (n > ci.firstSampleInChunk)
            MediaSTGetSizeOfSamples(g->target, ci.firstSampleInChunk, n - ci.firstSampleInChunk, &before);
        ranges.push_back({offset + before, size});
    }
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::vector<char> buffer(ranges.empty() ? 1 : ranges.front().size);
    UInt32 largest = 0;
    for (const Range& r : ranges)
        largest = std::max(largest, r.size);
    const size_t coldBlock = largest + size_t{4096};
    // One play of the whole movie: its seconds and page faults; false when a frame was not decoded.
    auto play = [&](double* seconds, long* faults) {
        const long f0 = MinorFaults();
        const auto t0 = std::chrono::steady_clock::now();
        int decoded = 0;
        MediaPreRoll(mh, 0, 0x10000);
        for (int pass = 0; pass < 10 * kFrames1080 && decoded < static_cast<int>(samples); ++pass) {
            LoadQueued(g, dh);
            const int n = DecodeLoaded(g);
            if (n < 0) break;
            decoded += n;
            video::ReleaseScheduleMemory(g);
            if (g->nextScheduleTime >= 0)
                video::VideoSchedule(g, g->nextScheduleTime, g->movieTimeScale, false, 3);
        }
        video::EmptyScheduleQueue(g, false);
        // The play ends as a stop does: the purged fake codec memory is freed.
        video::DisposePurgedFakeCodecMemory(g);
        *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        *faults = MinorFaults() - f0;
        return decoded == static_cast<int>(samples);
    };
    // pread of every range into the one reused buffer: its seconds.
    auto warmRead = [&] {
        const auto t0 = std::chrono::steady_clock::now();
        for (const Range& r : ranges) {
            if (buffer.size() < r.size) buffer.resize(r.size);
            if (::pread(fd, buffer.data(), r.size, r.offset) != static_cast<ssize_t>(r.size)) std::abort();
            benchmark::DoNotOptimize(buffer.data());
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    // pread of every range into `blocks` fresh blocks (range k into block k mod blocks): its seconds
    // and page faults.
    auto coldRead = [&](size_t blocks, double* seconds, long* faults) {
        const long f0 = MinorFaults();
        const auto t0 = std::chrono::steady_clock::now();
        std::vector<char*> mapped(blocks, nullptr);
        for (char*& b : mapped) {
            void* m = ::mmap(nullptr, coldBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (m == MAP_FAILED) std::abort();
            b = static_cast<char*>(m);
        }
        for (size_t k = 0; k < ranges.size(); ++k) {
            const Range& r = ranges[k];
            char* dest = mapped[k % blocks] + r.offset % 4096;
            if (::pread(fd, dest, r.size, r.offset) != static_cast<ssize_t>(r.size)) std::abort();
            benchmark::DoNotOptimize(dest);
        }
        for (char* b : mapped)
            ::munmap(b, coldBlock);
        *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        *faults = MinorFaults() - f0;
    };
    bool complete = true;
    // One play, then the warm pread and, when coldBlocks > 0, the cold pread: the ratios.
    struct Ratios {
        double warm = 0, cold = 0;
        long faults = 0, coldFaults = 0;
    };
    auto measure = [&](size_t coldBlocks) {
        Ratios r;
        double ours = 0;
        complete = play(&ours, &r.faults) && complete;
        const double warm = warmRead();
        r.warm = ours > 0 ? warm / ours : 0.0;
        if (coldBlocks > 0) {
            double cold = 0;
            coldRead(coldBlocks, &cold, &r.coldFaults);
            r.cold = ours > 0 ? cold / ours : 0.0;
        }
        return r;
    };
    const Ratios first = measure(samples);
    const Ratios second = measure(2);
    std::vector<double> later;
    std::vector<long> laterFaults;
    for (auto _ : state) {
        const Ratios r = measure(0);
        later.push_back(r.warm);
        laterFaults.push_back(r.faults);
    }
    ::close(fd);
    if (!complete) state.SkipWithError("not every frame was decoded");
    std::sort(later.begin(), later.end());
    std::sort(laterFaults.begin(), laterFaults.end());
    state.counters["first_vs_pread"] = first.warm;
    state.counters["first_vs_cold_pread"] = first.cold;
    state.counters["first_faults"] = static_cast<double>(first.faults);
    state.counters["first_cold_pread_faults"] = static_cast<double>(first.coldFaults);
    state.counters["second_vs_pread"] = second.warm;
    state.counters["second_vs_cold_pread"] = second.cold;
    state.counters["second_faults"] = static_cast<double>(second.faults);
    state.counters["second_cold_pread_faults"] = static_cast<double>(second.coldFaults);
    if (!later.empty()) {
        state.counters["vs_pread"] = later[later.size() / 2];
        state.counters["vs_pread_low"] = later.front();
        state.counters["vs_pread_high"] = later.back();
        state.counters["later_faults"] = static_cast<double>(laterFaults[laterFaults.size() / 2]);
    }
    state.counters["frames"] = samples;
    DisposeMovie(movie);
}
BENCHMARK(BM_Schedule1080pRaw)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);

constexpr int kTinyFrames = 100000;
constexpr int kTinyPerChunk = 100;
constexpr int kTinySize = 16;

void BM_ElementCost(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) {
        state.SkipWithError("init");
        return;
    }
    // The queue measured is the classic handler's ('vide' media opens the second one).
    video_bench::VideMediaHandler classic(kVideo1MediaHandlerRegistration, kVideo2MediaHandlerRegistration);
    const std::string path = TempDir() + "/tiny.raw";
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char> bytes(static_cast<size_t>(kTinyFrames) * kTinySize, 7);
        if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
        ::close(fd);
    }
    Movie movie = NewMovie(0);
    SetMovieTimeScale(movie, 600);
    Track track = NewMovieTrack(movie, 16 << 16, 16 << 16, 0);
    Handle ref = nullptr;
    VYNewFileURLDataRef(path.c_str(), &ref);
    Media media = NewTrackMedia(track, FourCC("vide"), 600, ref, FourCC("url "));
    DisposeHandle(ref);
    ComponentInstance mh = media ? GetMediaHandler(media) : nullptr;
    if (!mh) {
        state.SkipWithError("media");
        DisposeMovie(movie);
        return;
    }
    // A 'tiny' description no decompressor serves: the elements only go through the queue.
    Handle d = NewHandleClear(86);
    StoreBE32(reinterpret_cast<UInt8*>(*d), 86);
    StoreBE32(reinterpret_cast<UInt8*>(*d) + 4, FourCC("tiny"));
    StoreBE16(reinterpret_cast<UInt8*>(*d) + 32, 16);
    StoreBE16(reinterpret_cast<UInt8*>(*d) + 34, 16);
    for (int k = 0; k < kTinyFrames; k += kTinyPerChunk) {
        TimeValue t = 0;
        MediaAddSampleReference(mh, k * kTinySize, kTinyPerChunk * kTinySize, 1, d, kTinyPerChunk, 0, &t);
    }
    DisposeHandle(d);
    VYSetMediaDuration64(media, kTinyFrames);
    InsertMediaIntoTrack(track, 0, 0, kTinyFrames, 0x10000);
    UInt8 record[kMovieCompleteRecordSize]{};
    VYBuildMovieCompleteRecord(media, record);
    MediaGetMovieComplete(mh, record);
    Video1Globals* g = Globals(mh);
    ComponentInstance dh = nullptr;
    MediaSTGetChunkDataHandler(g->target, 1, &dh);
    int64_t elements = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        MediaPreRoll(mh, 0, 0x10000);
        int scheduled = 0;
        std::vector<char> seen(kTinyFrames + 1, 0);
        SInt32 firstSample = 0;
        while (dh) {
            DataHFinishData(dh, nullptr, false);
            int n = 0;
            for (auto* e = video::QueueHead(g); e; e = e->next)
                if (!e->done.load()) {
                    if (e->sampleNumber >= 1 && e->sampleNumber <= kTinyFrames) seen[e->sampleNumber] = 1;
                    e->queued = 1;
                    e->done = 1;
                    ++n;
                }
            scheduled += n;
            video::ReleaseScheduleMemory(g);
            if (g->nextScheduleTime < 0 || g->nextScheduleTime >= kTinyFrames || n == 0) break;
            video::VideoSchedule(g, g->nextScheduleTime, kTinyFrames, true, 0);
        }
        video::EmptyScheduleQueue(g, false);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        elements += scheduled;
        for (int k = kTinyFrames; k >= 1; --k)
            if (!seen[k]) firstSample = k;
        if (scheduled != kTinyFrames) {
            state.SkipWithError(("scheduled " + std::to_string(scheduled) + " of the frames, next " +
                                 std::to_string(g->nextScheduleTime) + " missing " +
                                 std::to_string(firstSample))
                                    .c_str());
            break;
        }
    }
    state.counters["ns_per_element"] = elements > 0 ? seconds * 1e9 / static_cast<double>(elements) : 0;
    DisposeMovie(movie);
}
BENCHMARK(BM_ElementCost)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
